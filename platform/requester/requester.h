// requester.class: modal message and string requesters as objects, opened
// with IIntuition->OpenClass("requester.class"). RM_OPENREQ shows one on a
// screen and answers the chosen gadget. Used by the viewer's search process
// and the settings editor's messages.
#pragma once

#include "intuition/intuition.h"

#define REQ_Dummy (TAG_USER + 0x5045000)
#define REQ_Type (REQ_Dummy + 1)        // REQTYPE_*
#define REQ_TitleText (REQ_Dummy + 2)   // CONST_STRPTR
#define REQ_BodyText (REQ_Dummy + 3)    // CONST_STRPTR
#define REQ_GadgetText (REQ_Dummy + 4)  // labels separated by "|", "_" before a key letter
#define REQ_VarArgs (REQ_Dummy + 5)     // uintptr_t *: the arguments of REQ_BodyText, a format then
#define REQ_Image (REQ_Dummy + 6)       // REQIMAGE_*: the picture beside the text

#define REQIMAGE_DEFAULT 0
#define REQIMAGE_INFO 1
#define REQIMAGE_WARNING 2
#define REQIMAGE_ERROR 3
#define REQIMAGE_QUESTION 4

#define REQTYPE_INFO 0    // a message with gadgets
#define REQTYPE_STRING 2  // a text field above the gadgets

#define REQS_Dummy (REQ_Dummy + 0x100)
#define REQS_AllowEmpty (REQS_Dummy + 1)  // BOOL: an empty text may be confirmed (default TRUE)
#define REQS_Buffer (REQS_Dummy + 3)      // STRPTR: the initial text, and the answer on confirmation
#define REQS_MaxChars (REQS_Dummy + 6)    // bytes of the buffer less its terminator
#define REQS_ReturnConfirms (REQS_Dummy + 7)  // BOOL: Return in the field confirms
#define REQS_SelectText (REQS_Dummy + 8)      // BOOL: the initial text starts selected

// Opens the requester modally and answers 1, 2, ... for the gadgets from the
// left and 0 for the rightmost; the buffer of a string requester changes only
// on an answer other than 0.
#define RM_OPENREQ 0x650001

struct orRequest {
    uint32 MethodID;
    TagItem *or_Attrs;  // ignored
    Window *or_Window;  // parent window, or null
    Screen *or_Screen;  // screen to open on, or null for the default one
};
