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

// One step from the top of one list: the shown row goes on the other.
bool JumpList::step(std::deque<int> &from, std::deque<int> &to, int shown, int &row) {
    if (from.empty())
        return false;
    row = from.back();
    from.pop_back();
    push(to, shown);
    return true;
}

bool JumpList::back(int shown, int &row) { return step(back_, forward_, shown, row); }
bool JumpList::forward(int shown, int &row) { return step(forward_, back_, shown, row); }

void JumpList::clear() {
    back_.clear();
    forward_.clear();
}
