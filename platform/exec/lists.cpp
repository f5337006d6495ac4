// exec lists: doubly linked with the overlapping head and tail sentinels.
#include "exec/exec.h"

// Links and unlinks nodes without a special case for the ends: lh_Head and lh_Tail read as one
// sentinel node, lh_Tail and lh_TailPred as a second one, so even the first and last node have a
// neighbour to write to. A list must be set up here before other calls use it.
void ExecIFace::NewList(List *list) {
    list->lh_Head = reinterpret_cast<Node *>(&list->lh_Tail);
    list->lh_Tail = nullptr;
    list->lh_TailPred = reinterpret_cast<Node *>(&list->lh_Head);
}

void ExecIFace::AddHead(List *list, Node *node) {
    Node *first = list->lh_Head;
    node->ln_Succ = first;
    node->ln_Pred = reinterpret_cast<Node *>(&list->lh_Head);
    first->ln_Pred = node;
    list->lh_Head = node;
}

void ExecIFace::AddTail(List *list, Node *node) {
    Node *last = list->lh_TailPred;
    node->ln_Succ = reinterpret_cast<Node *>(&list->lh_Tail);
    node->ln_Pred = last;
    last->ln_Succ = node;
    list->lh_TailPred = node;
}

void ExecIFace::Remove(Node *node) {
    node->ln_Pred->ln_Succ = node->ln_Succ;
    node->ln_Succ->ln_Pred = node->ln_Pred;
}

Node *ExecIFace::RemHead(List *list) {
    Node *first = list->lh_Head;
    // A null ln_Succ is found only in the tail sentinel: the list is empty.
    if (!first->ln_Succ)
        return nullptr;
    Remove(first);
    return first;
}

Node *ExecIFace::RemTail(List *list) {
    Node *last = list->lh_TailPred;
    if (!last->ln_Pred)
        return nullptr;
    Remove(last);
    return last;
}
