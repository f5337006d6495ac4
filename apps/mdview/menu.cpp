// The trigger menu: FLTK items made from the object's DTMethod table.
#include "menu.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cstring>

namespace {

// The key of a trigger method, 0 for none.
int shortcut_of(uint32 method) {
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
    if (!session->object || !IIntuition->GetAttr(DTA_TriggerMethods, session->object, &table) || !table)
        return;
    for (auto *m = reinterpret_cast<const DTMethod *>(table); m->dtm_Label; m++) {
        labels_.push_back(m->dtm_Label);
        methods_.push_back(m->dtm_Method);
    }
    for (size_t i = 0; i < labels_.size(); i++) {
        Fl_Menu_Item item{};
        item.text = labels_[i].c_str();
        item.shortcut_ = shortcut_of(methods_[i]);
        item.argument(long(methods_[i]));
        items_.push_back(item);
    }
    items_.push_back(Fl_Menu_Item{});
}

bool TriggerMenu::handle(int event) {
    if (items_.size() <= 1)
        return false;
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
        const Fl_Menu_Item *hit = items_.data()->test_shortcut();
        if (!hit)
            return false;
        send(uint32(hit->argument()));
        return true;
    }
    if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE) {
        const Fl_Menu_Item *hit = items_.data()->popup(Fl::event_x(), Fl::event_y());
        if (hit)
            send(uint32(hit->argument()));
        return true;
    }
    return false;
}

void TriggerMenu::send(uint32 method) {
    dtTrigger msg = {DTM_TRIGGER, nullptr, method | STMD_VOID, nullptr};
    IDataTypes->DoDTMethodA(session_->object, &session_->window, nullptr, reinterpret_cast<Msg>(&msg));
}
