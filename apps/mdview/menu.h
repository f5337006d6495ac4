// mdview's menu of the document's trigger methods (DTA_TriggerMethods: the
// search commands) and the window's own commands, opened with the right mouse
// button and reached by their keys: Ctrl+F, F3 and Shift+F3 for the triggers.
// A trigger's pick sends DTM_TRIGGER to the object.
// Used by the document window (window.cpp).
#pragma once

#include <FL/Fl_Menu_Item.H>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session.h"

class TriggerMenu {
public:
    // Reads the object's trigger methods; no menu when it offers none. The
    // triggers go to the session shown at the time (the window may replace it).
    explicit TriggerMenu(std::unique_ptr<Session> &session);
    TriggerMenu(const TriggerMenu &) = delete;
    TriggerMenu &operator=(const TriggerMenu &) = delete;

    // A command of the viewer's own after the triggers, with its key; greyed
    // out while active, when given, answers false. A divider may follow it.
    void add_command(const std::string &label, int shortcut, std::function<void()> run,
                     std::function<bool()> active = nullptr, bool divider = false);

    // A key of an item or a right-button press: the trigger is sent or the
    // command run; true when the event was the menu's.
    bool handle(int event);

private:
    void build_items();
    void grey_items(bool popup);
    void pick(const Fl_Menu_Item *item);
    void send(uint32 method);

    std::unique_ptr<Session> &session_;
    std::vector<std::string> labels_;
    std::vector<uint32> methods_;
    std::vector<int> shortcuts_;
    std::vector<std::function<void()>> commands_;  // after the triggers, by index
    std::vector<std::function<bool()>> active_;    // of the commands
    std::vector<bool> dividers_;                   // of the commands
    std::vector<Fl_Menu_Item> items_;
};
