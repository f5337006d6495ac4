// The settings editor's window, menus, event loop and actions.
#include "editor/editor_window.h"

#include "dos/dos.h"
#include "editor/texts.h"
#include "gadtools/gadtools.h"
#include "reaction/reaction.h"
#include "requester/requester.h"
#include "settings/settings.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Builds the editor's window from a record, runs it until the user saves, uses, cancels or quits,
// and takes it down again. One global, g_editor, joins the parts: the run function fills it, the
// builders store each gadget under its id, and the actions read and set gadgets through it. While
// the window is open the gadgets themselves hold the edited values; a record is made from them
// only on Save or Use. Gadget events and menu picks both end in handle_action, whose true result
// closes the window. The classes must be set before an object is made.
const char *const VERSION_TEXT = "1.0 (05.12.2026)";
const char *const URL_PREFS = "SYS:Prefs/URL";
const uint32 URL_PREFS_STACK = 65536;

struct Editor {
    IClass *const *classes;
    Object *window;
    // Null until the window opens, so attributes can be set on the gadgets before then without a
    // window to draw in.
    Window *win;                // while open
    // Indexed by the GID_ numbers, which start at 1, so slot 0 stays null. The MID_ numbers lie
    // beyond the end and must not be used as an index here.
    Object *gadgets[GID_CANCEL + 1];
    Menu *menus;
    // The record as it was at start. It is not changed while the window runs, so Restore can
    // return to it at any time.
    EditorSettings start_values;
    // Only browser and mailer are read from this record: they have no gadget and would otherwise
    // be lost on saving.
    EditorSettings kept_values;
};

Editor g_editor;

// Packs the arguments into a tag list that lives until the call returns. The caller must end the
// list with TAG_END itself, unlike with set() below. The result is null when the object cannot be
// made.
template <typename... A>
Object *make(int cls, A... tags) {
    platform_detail::TagPack<A...> p(tags...);
    return IIntuition->NewObjectA(g_editor.classes[cls], nullptr, p.items);
}

// Stores the pointer even when it is null, then passes it through so that creation can stand
// inside a layout's tag list.
Object *keep(uint32 id, Object *o) {
    g_editor.gadgets[id] = o;
    return o;
}

Object *check_box(uint32 id, int32 text, int32 checked) {
    return keep(id, make(CLASS_CHECKBOX, GA_ID, id, GA_RelVerify, TRUE, GA_TabCycle, TRUE, GA_Text,
                         ui_text(text), GA_Selected, checked ? TRUE : FALSE, TAG_END));
}

Object *chooser(uint32 id, const char **labels, int32 selected) {
    return keep(id, make(CLASS_CHOOSER, GA_ID, id, GA_RelVerify, TRUE, GA_TabCycle, TRUE, CHOOSER_PopUp,
                         TRUE, CHOOSER_LabelArray, labels, CHOOSER_Selected, selected, TAG_END));
}

Object *button(uint32 id, int32 text) {
    return keep(id, make(CLASS_BUTTON, GA_ID, id, GA_RelVerify, TRUE, GA_TabCycle, TRUE, GA_Text,
                         ui_text(text), TAG_END));
}

Object *label(const char *text) { return make(CLASS_LABEL, LABEL_Text, text, TAG_END); }

Object *file_chooser(uint32 id, const char *path) {
    return keep(id, make(CLASS_GETFILE, GA_ID, id, GA_RelVerify, TRUE, GA_TabCycle, TRUE,
                         GETFILE_TitleText, ui_text(TXT_FONT_REQUEST), GETFILE_FullFile, path,
                         GETFILE_Pattern, "#?.(ttf|otf|ttc)", GETFILE_DoPatterns, TRUE,
                         GETFILE_RejectIcons, TRUE, TAG_END));
}

Object *size_field(int32 size) {
    return keep(GID_SIZE, make(CLASS_INTEGER, GA_ID, GID_SIZE, GA_RelVerify, TRUE, GA_TabCycle, TRUE,
                               INTEGER_MaxChars, 2, INTEGER_Minimum, FONT_SIZE_MIN, INTEGER_Maximum, FONT_SIZE_MAX,
                               INTEGER_Arrows, TRUE, INTEGER_Number, size, TAG_END));
}

// Answers 0 when the gadget does not supply the attribute, since value is set before the call.
// Text attributes come back as a pointer in the same integer type.
uintptr_t attr(uint32 id, uint32 attribute) {
    uintptr_t value = 0;
    IIntuition->GetAttr(attribute, g_editor.gadgets[id], &value);
    return value;
}

template <typename... A>
void set(uint32 id, A... tags) {
    // Passing the window lets a gadget redraw itself at once; with win still null only the
    // attribute changes. TAG_END is added here, so callers leave it out.
    IIntuition->SetGadgetAttrs(reinterpret_cast<Gadget *>(g_editor.gadgets[id]), g_editor.win, nullptr,
                               tags..., TAG_END);
}

// ---- Mapping between gadgets and records ---------------------------------------------

void update_font_gadgets() {
    // The font files and the size can be edited only while the TrueType box is ticked. Their
    // values stay in the gadgets when disabled and are still read on saving.
    BOOL off = attr(GID_TTF, GA_Selected) ? FALSE : TRUE;
    for (uint32 id : {GID_FONT, GID_MONO_FONT, GID_EMOJI_FONT, GID_SIZE})
        set(id, GA_Disabled, off);
}

void gadgets_from_settings(const EditorSettings *e) {
    GadgetValues v;
    editor_values_from_settings(e, &v);
    set(GID_TTF, GA_Selected, v.ttf_checked);
    set(GID_FONT, GETFILE_FullFile, v.font);
    set(GID_MONO_FONT, GETFILE_FullFile, v.mono_font);
    set(GID_EMOJI_FONT, GETFILE_FullFile, v.emoji_font);
    set(GID_SIZE, INTEGER_Number, v.size);
    set(GID_CHARSET, CHOOSER_Selected, v.charset_choice);
    set(GID_WEB_IMAGES, GA_Selected, v.web_checked);
    set(GID_RUN_LINKS, CHOOSER_Selected, v.links_choice);
    // These two have no gadget, so they travel beside the others. Without this step, loading the
    // last saved settings and then saving would write the old browser and mailer back.
    std::memcpy(g_editor.kept_values.browser, e->browser, sizeof e->browser);
    std::memcpy(g_editor.kept_values.mailer, e->mailer, sizeof e->mailer);
    // The tick may have changed above, and setting it from code does not go through handle_action,
    // so the dependent gadgets are brought into line here.
    update_font_gadgets();
}

void copy_path(char (&to)[256], uintptr_t from) {
    // A gadget without a path may answer null, which becomes an empty string. The text belongs to
    // the gadget, so it is copied out, at most 255 bytes of it.
    const char *text = from ? reinterpret_cast<const char *>(from) : "";
    size_t n = strnlen(text, sizeof to - 1);
    std::memcpy(to, text, n);
    to[n] = 0;
}

void settings_from_gadgets(EditorSettings *e) {
    GadgetValues v;
    std::memset(&v, 0, sizeof v);
    v.ttf_checked = attr(GID_TTF, GA_Selected) != 0;
    copy_path(v.font, attr(GID_FONT, GETFILE_FullFile));
    copy_path(v.mono_font, attr(GID_MONO_FONT, GETFILE_FullFile));
    copy_path(v.emoji_font, attr(GID_EMOJI_FONT, GETFILE_FullFile));
    // Goes through the signed type first, so that a negative number keeps its sign and is then
    // raised to the minimum by the mapping.
    v.size = static_cast<int32>(static_cast<intptr_t>(attr(GID_SIZE, INTEGER_Number)));
    v.charset_choice = static_cast<int32>(attr(GID_CHARSET, CHOOSER_Selected));
    v.web_checked = attr(GID_WEB_IMAGES, GA_Selected) != 0;
    v.links_choice = static_cast<int32>(attr(GID_RUN_LINKS, CHOOSER_Selected));
    // The range limits are applied in this call, which also adds the kept browser and mailer.
    editor_settings_from_values(&v, &g_editor.kept_values, e);
}

// ---- Actions -------------------------------------------------------------------------------

// A requester with one "OK" and the picture of its kind (REQIMAGE_*): the
// text formatted with the argument, then the system's reason for the last
// failure (reason_code, an IoErr code; 0 for none) on a line of its own.
void show_message(uint32 image, const char *title, const char *format, const char *argument,
                  int32 reason_code = 0) {
    char reason[200] = "";
    char body[600];
    if (reason_code && IDOS->Fault(reason_code, nullptr, reason, sizeof reason) > 0)
        std::snprintf(body, sizeof body, "%s\n%%s", format);
    else
        std::snprintf(body, sizeof body, "%s", format);
    uintptr_t arguments[2] = {reinterpret_cast<uintptr_t>(argument), reinterpret_cast<uintptr_t>(reason)};
    Object *req = make(CLASS_REQUESTER, REQ_Type, REQTYPE_INFO, REQ_Image, image, REQ_TitleText, title,
                       REQ_BodyText, body, REQ_VarArgs, arguments, REQ_GadgetText, ui_text(TXT_OK), TAG_END);
    if (req) {
        IIntuition->IDoMethod(req, RM_OPENREQ, nullptr, g_editor.win, nullptr);
        IIntuition->DisposeObject(req);
    }
}

void start_url_prefs() {
    BPTR in = IDOS->Open("NIL:", MODE_OLDFILE);
    BPTR out = IDOS->Open("NIL:", MODE_NEWFILE);
    // With SYS_Asynch the started shell takes over both file handles and closes them itself, so
    // the successful path must not close them.
    if (in && out &&
        IDOS->SystemTags(URL_PREFS, SYS_Input, in, SYS_Output, out, SYS_Asynch, TRUE, NP_StackSize,
                         URL_PREFS_STACK, TAG_END) == 0)
        return;
    // Read before the Close calls, which may replace the error code. On failure the handles still
    // belong to this function.
    int32 reason = IDOS->IoErr();
    if (in)
        IDOS->Close(in);
    if (out)
        IDOS->Close(out);
    show_message(REQIMAGE_ERROR, ui_text(TXT_TITLE), ui_text(TXT_CANNOT_START), URL_PREFS, reason);
}

// Save (ENVARC: and ENV:) or Use (ENV:); true when the window may close.
bool store(bool save) {
    EditorSettings e;
    settings_from_gadgets(&e);
    const char *failed = nullptr;
    // The record is built afresh from the gadgets for each attempt. After a failure the window
    // stays open with the values as they were, so the user can try again.
    if (save ? editor_save(&e, &failed) : editor_use(&e, &failed))
        return true;
    show_message(REQIMAGE_ERROR, ui_text(TXT_TITLE), ui_text(TXT_CANNOT_WRITE), failed, IDOS->IoErr());
    return false;
}

// Takes gadget ids (1 to 12) and menu ids (13 to 17) alike, as the two ranges do not overlap. True
// means the window should close. Gadgets without a case, such as the size or the charset, need no
// action because their state is read on saving.
bool handle_action(uint32 id) {
    EditorSettings e;
    switch (id) {
    case GID_TTF:
        update_font_gadgets();
        return false;
    case GID_FONT:
    case GID_MONO_FONT:
    case GID_EMOJI_FONT:
        // The gadget opens its own file requester and keeps the chosen path, so nothing is copied
        // here.
        IIntuition->IDoMethod(g_editor.gadgets[id], GFILE_REQUEST, g_editor.win);
        return false;
    case GID_URL_PREFS:
        start_url_prefs();
        return false;
    case GID_SAVE:
        return store(true);
    case GID_USE:
        return store(false);
    case GID_CANCEL:
    case MID_QUIT:
        return true;
    case MID_ABOUT:
        show_message(REQIMAGE_INFO, ui_text(TXT_ABOUT_TITLE), ui_text(TXT_ABOUT), VERSION_TEXT);
        return false;
    case MID_RESET:
        // The three cases from here change only the gadgets and the kept strings; no file is
        // written until Save or Use.
        editor_defaults(&e);
        gadgets_from_settings(&e);
        return false;
    case MID_LAST_SAVED:
        editor_load(&e, 1);
        gadgets_from_settings(&e);
        return false;
    case MID_RESTORE:
        gadgets_from_settings(&g_editor.start_values);
        return false;
    default:
        return false;
    }
}

// ---- Building --------------------------------------------------------------------------------

Menu *build_menus(GadToolsIFace *gadtools, Screen *screen, APTR *visual_info) {
    *visual_info = gadtools->GetVisualInfo(screen, TAG_END);
    // The window can work without menus, so the caller treats null as no menu strip, not as an
    // error.
    if (!*visual_info)
        return nullptr;
    // The last column carries the action id as a pointer-sized number, which the event loop casts
    // back. Title and bar rows have none.
    const NewMenu table[] = {
        {NM_TITLE, ui_text(TXT_MENU_PROJECT), nullptr, 0, 0, nullptr},
        {NM_ITEM, ui_text(TXT_MENU_ABOUT), "?", 0, 0, reinterpret_cast<APTR>(MID_ABOUT)},
        {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
        {NM_ITEM, ui_text(TXT_MENU_QUIT), "Q", 0, 0, reinterpret_cast<APTR>(MID_QUIT)},
        {NM_TITLE, ui_text(TXT_MENU_EDIT), nullptr, 0, 0, nullptr},
        {NM_ITEM, ui_text(TXT_MENU_RESET), "D", 0, 0, reinterpret_cast<APTR>(MID_RESET)},
        {NM_ITEM, ui_text(TXT_MENU_LAST_SAVED), "L", 0, 0, reinterpret_cast<APTR>(MID_LAST_SAVED)},
        {NM_ITEM, ui_text(TXT_MENU_RESTORE), "R", 0, 0, reinterpret_cast<APTR>(MID_RESTORE)},
        {NM_END, nullptr, nullptr, 0, 0, nullptr},
    };
    Menu *menus = gadtools->CreateMenus(table, TAG_END);
    // Menus that cannot be laid out are freed here, but the visual info remains the caller's to
    // free in both outcomes.
    if (menus && !gadtools->LayoutMenus(menus, *visual_info, GTMN_NewLookMenus, TRUE, TAG_END)) {
        gadtools->FreeMenus(menus);
        menus = nullptr;
    }
    return menus;
}

Object *text_group(const GadgetValues &v) {
    // Static because the chooser is handed the array's address and uses it after this function has
    // returned. The null entry ends the list.
    static const char *charsets[4];
    // The order must match CHARSET_OF_CHOICE in the settings code: the position picked is the
    // number stored as charset_choice.
    charsets[0] = ui_text(TXT_CHARSET_SYSTEM);
    charsets[1] = ui_text(TXT_CHARSET_LATIN1);
    charsets[2] = ui_text(TXT_CHARSET_LATIN5);
    charsets[3] = nullptr;
    // Each CHILD_ tag applies to the child or image added just before it, so a label must directly
    // follow its gadget.
    return make(CLASS_LAYOUT, LAYOUT_Orientation, LAYOUT_ORIENT_VERT, LAYOUT_BevelStyle, BVS_GROUP,
                LAYOUT_Label, ui_text(TXT_GROUP_TEXT), LAYOUT_SpaceOuter, TRUE, LAYOUT_SpaceInner, TRUE,
                LAYOUT_AddChild, check_box(GID_TTF, TXT_TTF, v.ttf_checked),
                LAYOUT_AddChild, file_chooser(GID_FONT, v.font),
                CHILD_Label, label(ui_text(TXT_TEXT_FONT)),
                LAYOUT_AddChild, file_chooser(GID_MONO_FONT, v.mono_font),
                CHILD_Label, label(ui_text(TXT_CODE_FONT)),
                LAYOUT_AddChild, file_chooser(GID_EMOJI_FONT, v.emoji_font),
                CHILD_Label, label(ui_text(TXT_EMOJI_FONT)),
                LAYOUT_AddChild, size_field(v.size),
                CHILD_Label, label(ui_text(TXT_SIZE)), CHILD_WeightedWidth, 0,
                LAYOUT_AddChild, chooser(GID_CHARSET, charsets, v.charset_choice),
                CHILD_Label, label(ui_text(TXT_CHARSET)),
                TAG_END);
}

// Its labels end where those of the group given end, so the two line up.
Object *links_group(const GadgetValues &v, Object *aligned_with) {
    static const char *links[4];
    // Asking comes first here, although its stored value is 1. The order must match
    // RUN_LINKS_OF_CHOICE.
    links[0] = ui_text(TXT_LINKS_ASK);
    links[1] = ui_text(TXT_LINKS_NEVER);
    links[2] = ui_text(TXT_LINKS_ALWAYS);
    links[3] = nullptr;
    Object *url_row = make(CLASS_LAYOUT, LAYOUT_Orientation, LAYOUT_ORIENT_HORIZ, LAYOUT_SpaceInner, TRUE,
                           LAYOUT_VertAlignment, LALIGN_CENTER,
                           LAYOUT_AddImage, label(ui_text(TXT_URL_NOTE)), CHILD_WeightedWidth, 100,
                           LAYOUT_AddChild, button(GID_URL_PREFS, TXT_URL_PREFS), CHILD_WeightedWidth, 0,
                           TAG_END);
    return make(CLASS_LAYOUT, LAYOUT_Orientation, LAYOUT_ORIENT_VERT, LAYOUT_BevelStyle, BVS_GROUP,
                LAYOUT_Label, ui_text(TXT_GROUP_LINKS), LAYOUT_SpaceOuter, TRUE, LAYOUT_SpaceInner, TRUE,
                LAYOUT_AlignLabels, aligned_with,
                LAYOUT_AddChild, check_box(GID_WEB_IMAGES, TXT_WEB_IMAGES, v.web_checked),
                LAYOUT_AddChild, chooser(GID_RUN_LINKS, links, v.links_choice),
                CHILD_Label, label(ui_text(TXT_RUN_LINKS)),
                LAYOUT_AddChild, url_row,
                TAG_END);
}

// The empty labels take up the spare width while the buttons, with weight 0, do not grow. This
// spreads the three across the row.
Object *button_row() {
    return make(CLASS_LAYOUT, LAYOUT_Orientation, LAYOUT_ORIENT_HORIZ, LAYOUT_EvenSize, TRUE,
                LAYOUT_AddChild, button(GID_SAVE, TXT_SAVE), CHILD_WeightedWidth, 0,
                LAYOUT_AddImage, label(""),
                LAYOUT_AddChild, button(GID_USE, TXT_USE), CHILD_WeightedWidth, 0,
                LAYOUT_AddImage, label(""),
                LAYOUT_AddChild, button(GID_CANCEL, TXT_CANCEL), CHILD_WeightedWidth, 0,
                TAG_END);
}

// The root layout, null when one of the groups could not be made.
Object *build_layout(const EditorSettings *e) {
    GadgetValues v;
    editor_values_from_settings(e, &v);
    Object *text = text_group(v);
    // The links group needs the finished text group for aligning its labels, so it is skipped when
    // that one is missing.
    Object *links = text ? links_group(v, text) : nullptr;
    Object *note = make(CLASS_LABEL, LABEL_Text, ui_text(TXT_APPLY_NOTE), LABEL_Justification, LJ_CENTER,
                        TAG_END);
    Object *buttons = button_row();
    if (!text || !links || !note || !buttons) {
        // Nothing has joined these parts yet, so each one that was made must be disposed of
        // separately. Once in the root layout they are disposed of with it.
        for (Object *o : {text, links, note, buttons})
            IIntuition->DisposeObject(o);
        return nullptr;
    }
    return make(CLASS_LAYOUT, LAYOUT_Orientation, LAYOUT_ORIENT_VERT, LAYOUT_SpaceOuter, TRUE,
                LAYOUT_SpaceInner, TRUE, LAYOUT_DeferLayout, TRUE,
                LAYOUT_AddChild, text, CHILD_WeightedHeight, 0,
                LAYOUT_AddChild, links, CHILD_WeightedHeight, 0,
                LAYOUT_AddImage, note, CHILD_WeightedHeight, 0,
                LAYOUT_AddChild, buttons, CHILD_WeightedHeight, 0,
                TAG_END);
}

void event_loop() {
    uintptr_t mask = 0;
    // The signal mask belongs to the open window, so this runs only after opening has succeeded.
    IIntuition->GetAttr(WINDOW_SigMask, g_editor.window, &mask);
    for (;;) {
        // Sleeps until the window has input or a Ctrl-C break arrives; the break closes the editor
        // without saving.
        uint32 got = IExec->Wait(static_cast<uint32>(mask) | SIGBREAKF_CTRL_C);
        if (got & SIGBREAKF_CTRL_C)
            return;
        uint16 code = 0;
        uint32 result;
        // One signal can stand for several messages, so all are taken before waiting again.
        while ((result = RA_HandleInput(g_editor.window, &code)) != WMHI_LASTMSG) {
            switch (result & WMHI_CLASSMASK) {
            case WMHI_CLOSEWINDOW:
                return;
            case WMHI_GADGETUP:
                if (handle_action(result & WMHI_GADGETMASK))
                    return;
                break;
            case WMHI_MENUPICK:
                // One menu action can pick several items, linked through NextSelect. They run in
                // order until MENUNULL, and an action that closes the window drops the rest.
                for (uint16 number = code; number != MENUNULL;) {
                    MenuItem *item = IIntuition->ItemAddress(g_editor.menus, number);
                    if (!item)
                        break;
                    if (handle_action(static_cast<uint32>(reinterpret_cast<uintptr_t>(GTMENUITEM_USERDATA(item)))))
                        return;
                    number = item->NextSelect;
                }
                break;
            default:
                break;
            }
        }
    }
}

}  // namespace

int editor_window_run(IClass *const classes[CLASS_COUNT], GadToolsIFace *gadtools, Screen *screen,
                      const EditorSettings *start_values) {
    // Clears what an earlier run left, so that the checks for null below can be relied on.
    std::memset(&g_editor, 0, sizeof g_editor);
    g_editor.classes = classes;
    g_editor.start_values = *start_values;
    g_editor.kept_values = *start_values;

    APTR visual_info = nullptr;
    g_editor.menus = build_menus(gadtools, screen, &visual_info);
    Object *root = build_layout(start_values);
    if (root) {
        g_editor.window = make(CLASS_WINDOW, WA_Title, ui_text(TXT_TITLE), WA_ScreenTitle, ui_text(TXT_TITLE),
                               WA_PubScreen, screen, WA_DragBar, TRUE, WA_DepthGadget, TRUE,
                               WA_CloseGadget, TRUE, WA_SizeGadget, TRUE, WA_Activate, TRUE,
                               WINDOW_Position, WPOS_CENTERSCREEN, WINDOW_UniqueID, "Sorvanet",
                               g_editor.menus ? WINDOW_MenuStrip : TAG_IGNORE, g_editor.menus,
                               WINDOW_Layout, root, TAG_END);
        // A window object that was made owns the layout. Only when it could not be made is the
        // root still ours to dispose of.
        if (!g_editor.window)
            IIntuition->DisposeObject(root);
    }
    int rc = 0;
    if (g_editor.window) {
        // The gadgets were created enabled whatever the TrueType setting, so this must come before
        // opening for the first drawing to be right.
        update_font_gadgets();
        g_editor.win = RA_OpenWindow(g_editor.window);
    }
    if (g_editor.win) {
        event_loop();
    } else {
        std::printf("Sorvanet: cannot open the window\n");
        rc = 20;
    }
    // The order matters: disposing of the window object closes the window and frees its gadgets,
    // and only then may the menus attached to it go, followed by the visual info they were laid
    // out with.
    IIntuition->DisposeObject(g_editor.window);
    gadtools->FreeMenus(g_editor.menus);
    gadtools->FreeVisualInfo(visual_info);
    std::memset(&g_editor, 0, sizeof g_editor);
    return rc;
}
