// The jump list as two bounded stacks.
#include "jumps.h"

void JumpList::push(std::deque<int> &list, int row) {
    list.push_back(row);
    if (list.size() > JUMPS_MAX)
        list.pop_front();
}

void JumpList::jumped(int from) {
    push(back_, from);
    forward_.clear();
}

bool JumpList::back(int shown, int &row) {
    if (back_.empty())
        return false;
    row = back_.back();
    back_.pop_back();
    push(forward_, shown);
    return true;
}

bool JumpList::forward(int shown, int &row) {
    if (forward_.empty())
        return false;
    row = forward_.back();
    forward_.pop_back();
    push(back_, shown);
    return true;
}

void JumpList::clear() {
    back_.clear();
    forward_.clear();
}
