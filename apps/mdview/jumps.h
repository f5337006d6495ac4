// The window's way back and forward: the rows that were at the top before each
// jump (a link into the document, a search hit, the outline, Home and End, the
// opening anchor). Bounded: past JUMPS_MAX the oldest are dropped. Used by
// window.cpp.
#pragma once

#include <cstddef>
#include <deque>

const size_t JUMPS_MAX = 100;

class JumpList {
public:
    // A jump away from the row: it becomes the way back, the way forward goes.
    void jumped(int from);
    // The row to go back to from the shown one, which becomes the way forward;
    // false when there is none.
    bool back(int shown, int &row);
    bool forward(int shown, int &row);
    bool can_back() const { return !back_.empty(); }
    bool can_forward() const { return !forward_.empty(); }
    void clear();

private:
    static void push(std::deque<int> &list, int row);
    static bool step(std::deque<int> &from, std::deque<int> &to, int shown, int &row);
    std::deque<int> back_, forward_;
};
