// The trigger menu: FLTK items made from the object's DTMethod table.
#include "menu.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cstring>

namespace {

// The key of a trigger method, 0 for none.
int shortcut_of(uint32 method) {
    // A method answered with 0 still gets its menu item, only without a key.
    switch (method) {
    case STM_SEARCH: return FL_CTRL + 'f';
    case STM_SEARCH_NEXT: return FL_F + 3;
    case STM_SEARCH_PREV: return FL_SHIFT + FL_F + 3;
    default: return 0;
    }
}

}  // namespace

TriggerMenu::TriggerMenu(std::unique_ptr<Session> &session) : session_(session) {
    uintptr_t table = 0;
    // Without an object or a table the menu starts empty, and add_command() can still fill it.
    if (!session->object || !IIntuition->GetAttr(DTA_TriggerMethods, session->object, &table) || !table)
        return;
    // The entry with a null label ends the table. These methods take the first places in labels_
    // and shortcuts_, so an index below methods_.size() is a method and a higher one is a command.
    for (auto *m = reinterpret_cast<const DTMethod *>(table); m->dtm_Label; m++) {
        labels_.push_back(m->dtm_Label);
        methods_.push_back(m->dtm_Method);
        shortcuts_.push_back(shortcut_of(m->dtm_Method));
    }
    build_items();
}

void TriggerMenu::add_command(const std::string &label, int shortcut, std::function<void()> run,
                              std::function<bool()> active, bool divider) {
    labels_.push_back(label);
    shortcuts_.push_back(shortcut);
    commands_.push_back(std::move(run));
    active_.push_back(std::move(active));
    dividers_.push_back(divider);
    build_items();
}

// The items point into labels_, so they are made again whenever it grows.
void TriggerMenu::build_items() {
    items_.clear();
    for (size_t i = 0; i < labels_.size(); i++) {
        Fl_Menu_Item item{};
        item.text = labels_[i].c_str();
        item.shortcut_ = shortcuts_[i];
        // The item carries its index, from which pick() finds the method or command.
        item.argument(long(i));
        // A line is drawn under the last method once commands follow, and under a command that
        // asked for one. With 3 methods, index 2 gets the first kind and index 3 looks at
        // dividers_[0].
        if ((i + 1 == methods_.size() && !commands_.empty()) ||
            (i >= methods_.size() && dividers_[i - methods_.size()]))
            item.flags = FL_MENU_DIVIDER;
        items_.push_back(item);
    }
    // FLTK reads a menu up to an item with null text, so this zeroed one must stay last.
    items_.push_back(Fl_Menu_Item{});
}

// Keys reach every command (each does nothing where it has nothing to do);
// the popup greys out the ones that would do nothing now.
void TriggerMenu::grey_items(bool popup) {
    for (size_t i = 0; i < commands_.size(); i++) {
        Fl_Menu_Item &item = items_[methods_.size() + i];
        // A command given no active test counts as active.
        if (!popup || !active_[i] || active_[i]())
            item.activate();
        else
            item.deactivate();
    }
}

void TriggerMenu::pick(const Fl_Menu_Item *item) {
    size_t i = size_t(item->argument());
    if (i < methods_.size())
        send(methods_[i]);
    else
        commands_[i - methods_.size()]();
}

bool TriggerMenu::handle(int event) {
    // One item is the end marker alone, and none means build_items() has not run.
    if (items_.size() <= 1)
        return false;
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
        // test_shortcut() passes over inactive items, so those greyed by an earlier popup are
        // activated first.
        grey_items(false);
        const Fl_Menu_Item *hit = items_.data()->test_shortcut();
        if (!hit)
            return false;
        pick(hit);
        return true;
    }
    if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE) {
        grey_items(true);
        const Fl_Menu_Item *hit = items_.data()->popup(Fl::event_x(), Fl::event_y());
        if (hit)
            pick(hit);
        // The right press counts as used even when the popup closes without a choice.
        return true;
    }
    return false;
}

void TriggerMenu::send(uint32 method) {
    // STMD_VOID marks a trigger that carries no data, hence the null last member. The object is
    // read through the shared session pointer at each send, so a replaced session gets the
    // message.
    dtTrigger msg = {DTM_TRIGGER, nullptr, method | STMD_VOID, nullptr};
    IDataTypes->DoDTMethodA(session_->object, &session_->window, nullptr, reinterpret_cast<Msg>(&msg));
}
