// What a client sees of the class "markdown.datatype" beyond datatypesclass:
// the class's own method identifiers and messages, and the read-only view of
// the laid-out document that the viewer program uses for its dump. Included by
// the dispatcher and by clients (header only: nothing here needs linking).
#pragma once

#include "intuition/intuition.h"

struct Document;
struct FontSet;

#define MARKDOWN_CLASS "markdown.datatype"  // the public class

// The global variable that hands an anchor to the next viewer of a file
// ("path<TAB>name"): set when a link leads into another Markdown file, taken
// (and deleted) when that file's object is created.
#define ANCHOR_VARIABLE "MarkdownAnchor"

#define MDM_RELAYOUT 0x4D444D01  // pictures arrived: publish the scroll values again
#define MDM_SEARCH 0x4D444D02    // one search step for the search process

// Outside the public method table (DTA_Methods does not list them).
#define MDM_VIEWDOCUMENT 0x4D444D80  // calls a hook with the laid-out document
#define MDM_SELECTEDTEXT 0x4D444D81  // calls a hook with the selected text
#define MDM_LINKAT 0x4D444D82        // the link under a point and its target
#define MDM_SELECTALL 0x4D444D83     // selects the whole document
#define MDM_HEADINGS 0x4D444D84      // the document's headings, for an outline

// MDM_RELAYOUT.
struct mdmRelayout {
    uint32 MethodID;
    GadgetInfo *mdm_GInfo;
};

// MDM_SEARCH: direction in the low 16 bits (0 forward, other backward).
struct mdmSearch {
    uint32 MethodID;
    GadgetInfo *mdm_GInfo;
    alignas(void *) uint32 mdm_Direction;
};

// MDM_VIEWDOCUMENT: lays the whole document out, then calls the hook as
// h_Entry(hook, const Document *, const FontSet *) while the document cannot
// change; its result is the method's result. Answers 0 without calling the
// hook when the document was never laid out. The hook runs under the lock
// that the object's worker and pointer input take: it only reads the two
// records and may not invoke any method on the object (that waits for the
// hook's end for ever).
struct mdmViewDocument {
    uint32 MethodID;
    GadgetInfo *mdm_GInfo;
    Hook *mdm_Hook;
};

// MDM_SELECTEDTEXT: the hook is called as h_Entry(hook, const char *utf8,
// uint32 *length) with the selected text; its result is the method's result.
// Answers 0 without calling the hook when nothing is selected.
struct mdmSelectedText {
    uint32 MethodID;
    GadgetInfo *mdm_GInfo;
    Hook *mdm_Hook;
};

// MDM_LINKAT: the link under a point of the display box (mdm_X, mdm_Y from
// its top left, on the page shown). Answers the link's 1-based number, 0 for
// none and while a layout holds the rows (never waits for one). Unless the
// number is mdm_Known, the hook is called as h_Entry(hook, const char *text,
// uint32 *kind) with what following it does: MDLINK_WEB and the address,
// MDLINK_FILE and the resolved path, MDLINK_PROGRAM and the path of the
// program it starts, MDLINK_HERE and the target as written ("#name", "^label"
// for a footnote, "[^label" for a footnote's way back). A link whose target
// is empty, or a details summary, answers 0.
enum { MDLINK_WEB = 1, MDLINK_FILE, MDLINK_PROGRAM, MDLINK_HERE };
struct mdmLinkAt {
    uint32 MethodID;
    GadgetInfo *mdm_GInfo;
    alignas(void *) int32 mdm_X;
    alignas(void *) int32 mdm_Y;
    alignas(void *) uint32 mdm_Known;
    Hook *mdm_Hook;
};

// MDM_HEADINGS: lays the whole document out, then calls the hook as
// h_Entry(hook, const mdHeading *, nullptr) for each heading in order, with
// no lock held (the hook may invoke the object's methods); the record lasts
// until the hook returns. Answers the number of headings. A link to
// "#" + mdh_Anchor leads to the heading.
struct mdHeading {
    int32 mdh_Level;         // 1 to 6
    const char *mdh_Text;    // UTF-8 as shown, zero-terminated
    const char *mdh_Anchor;  // zero-terminated
    int32 mdh_Row;           // its first row
};
struct mdmHeadings {
    uint32 MethodID;
    GadgetInfo *mdm_GInfo;
    Hook *mdm_Hook;
};

// MDM_SELECTALL (a dtGeneral): the selection becomes the document's whole
// text, laid out first; DTM_COPY then copies it. Call it on the process that
// delivers the object's pointer input.

// OM_NEW fails with this secondary error (IoErr) when no text face can be
// read: neither the settings' font nor any built-in fallback.
#define MDERR_NO_TEXT_FONT 0x4D440100

// Private attributes.
#define MDA_Downloading (TAG_USER + 0x4D440001)  // OM_GET: pictures are being downloaded; notified FALSE when they end
#define MDA_Charset (TAG_USER + 0x4D440004)      // OM_GET: character set of the clipboard
#define MDA_PageColour (TAG_USER + 0x4D440009)   // OM_GET: the page's colour, 0xRRGGBB
// OM_NEW, over the settings file: for the viewer program's command line.
#define MDA_TrueType (TAG_USER + 0x4D440002)     // 0: bitmap fonts only
#define MDA_FontSize (TAG_USER + 0x4D440003)     // body text size, 6 to 64
// OM_NEW: FALSE for a client that shows one page and is done: an asynchronous
// layout then lays out and publishes that page's rows only (DTA_Busy stays
// TRUE: DTA_TotalVert is not the document's yet), and the rest only when
// something needs it. Default TRUE: the rest follows in the background and is
// published when complete (DTA_Busy FALSE with the whole DTA_TotalVert).
// Either way the page at an anchor handed over (MarkdownAnchor) comes first.
#define MDA_LayoutAhead (TAG_USER + 0x4D440006)
// OM_NEW: TRUE for a client that only writes out what the object draws (no
// pointer input): the object keeps no page bitmap of its own, and GM_RENDER
// paints the page straight into the rastport it is given, clipped to the
// object's box. Default FALSE: the page is painted into the object's bitmap,
// which each GM_RENDER copies.
#define MDA_PaintInPlace (TAG_USER + 0x4D44000A)
// OM_NOTIFY only, beside DTA_TopVert: the object scrolled by itself to a
// link's target, a search hit or the anchor it was opened at; the value is
// the top row before. A client keeps it for going back.
#define MDA_JumpFrom (TAG_USER + 0x4D440007)
// OM_GET: the last layout, or a page painted since, ran out of memory (the
// document shown is incomplete, or the page blank); such a layout answers 0
// with ERROR_NO_FREE_STORE.
#define MDA_OutOfMemory (TAG_USER + 0x4D440005)
// OM_GET: the row of the anchor handed over at creation (MarkdownAnchor),
// once a layout has looked for it; -1 when the document has no such anchor
// or none was handed over.
#define MDA_AnchorRow (TAG_USER + 0x4D440008)
