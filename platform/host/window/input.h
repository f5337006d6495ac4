// Window host: pointer input for one gadget object, delivered as the platform's
// input handler does: on its own process, a press inside the gadget makes it
// active (GM_HITTEST, GM_GOACTIVE), then every event goes to GM_HANDLEINPUT,
// with timer ticks while it stays active. Used by the programs' windows.
#pragma once

#include "intuition/intuition.h"

namespace host {

struct PointerInput;

// Starts the handler for the gadget in the window record; null when it cannot
// start. changed(data) runs on the handler after each event it delivered.
PointerInput *start_pointer_input(Object *gadget, ::Window *window, void (*changed)(void *),
                                  void *data);
// Ends the handler (an active gadget is told it was aborted); null is harmless.
void stop_pointer_input(PointerInput *input);

// Queues a raw mouse event (SELECTDOWN, SELECTUP, MENUDOWN, IECODE_NOBUTTON for
// a move) at a window-relative point, time-stamped now.
void pointer_event(PointerInput *input, uint16 code, int x, int y);
// Queues a call that runs on the handler's process after the events before it.
void pointer_input_call(PointerInput *input, void (*fn)(void *), void *data);

}  // namespace host
