// The editor's record: loading through the settings chains, saving both
// copies, and the gadget mapping.
#include "editor/editor_settings.h"

#include "dos/dos.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstring>

namespace {

// Moves the editor's record between three forms: the Settings that the viewer's reader and writer
// handle, EditorSettings, and the plain gadget values the window shows. Loading fills a Settings
// with defaults, reads one file over it and copies the shared fields out; saving fills a fresh
// Settings the other way. Strings are cut to the target array's size less one and end with a zero
// byte. No state is held here between calls, so the caller owns each record.
template <size_t N>
void copy_text(char (&to)[N], const char *from) {
    size_t n = strnlen(from, N - 1);
    std::memcpy(to, from, n);
    to[n] = 0;
}

void from_full(const Settings *s, int32 charset, EditorSettings *e) {
    std::memset(e, 0, sizeof *e);
    e->ttf = s->ttf;
    copy_text(e->font, s->font);
    copy_text(e->mono_font, s->mono_font);
    copy_text(e->emoji_font, s->emoji_font);
    e->font_size = s->font_size;
    e->charset = charset;
    e->web_images = s->web_images;
    e->run_links = s->run_links;
    copy_text(e->browser, s->browser);
    copy_text(e->mailer, s->mailer);
}

}  // namespace

int editor_read_file(EditorSettings *e, const char *path) {
    Settings s;
    settings_defaults(&s);
    if (!settings_read(&s, path))
        return 0;
    // The value of s.charset alone does not tell whether the file named it. Without a CHARSET=
    // line the record gets -1, whatever number the defaults left there.
    from_full(&s, s.charset_named ? s.charset : -1, e);
    return 1;
}

void editor_defaults(EditorSettings *e) {
    Settings s;
    settings_defaults(&s);
    from_full(&s, -1, e);
}

void editor_load(EditorSettings *e, int last_saved) {
    if (last_saved) {
        // The first file that opens supplies the whole record; later ones are not merged in. A
        // failed read leaves *e unwritten.
        for (const char *path : SETTINGS_SAVED_CHAIN)
            if (editor_read_file(e, path))
                return;
    } else {
        for (const char *path : SETTINGS_CHAIN)
            if (editor_read_file(e, path))
                return;
    }
    editor_defaults(e);
}

void ensure_drawer(const char *path) {
    BPTR lock = IDOS->Lock(path, SHARED_LOCK);
    if (!lock)
        lock = IDOS->CreateDir(path);
    if (lock)
        IDOS->UnLock(lock);
}

int editor_write(const EditorSettings *e, const char *path) {
    Settings s;
    // Starts from zero, not from the defaults: a field of Settings that is not copied below
    // reaches the writer as 0.
    std::memset(&s, 0, sizeof s);
    s.ttf = e->ttf;
    copy_text(s.font, e->font);
    copy_text(s.mono_font, e->mono_font);
    copy_text(s.emoji_font, e->emoji_font);
    s.font_size = e->font_size;
    s.charset = e->charset;
    s.web_images = e->web_images;
    s.run_links = e->run_links;
    copy_text(s.browser, e->browser);
    copy_text(s.mailer, e->mailer);
    return settings_write(&s, path);
}

int editor_save(const EditorSettings *e, const char **failed_path) {
    ensure_drawer("ENVARC:DataTypes");
    ensure_drawer("ENV:DataTypes");
    const char *paths[] = {SETTINGS_ENVARC_FILE, SETTINGS_ENV_FILE};
    // The first failure ends the loop. If ENVARC: was written and ENV: then fails, the new ENVARC:
    // file stays.
    for (const char *path : paths) {
        if (!editor_write(e, path)) {
            *failed_path = path;
            return 0;
        }
    }
    return 1;
}

int editor_use(const EditorSettings *e, const char **failed_path) {
    ensure_drawer("ENV:DataTypes");
    if (!editor_write(e, SETTINGS_ENV_FILE)) {
        *failed_path = SETTINGS_ENV_FILE;
        return 0;
    }
    return 1;
}

void editor_values_from_settings(const EditorSettings *e, GadgetValues *v) {
    std::memset(v, 0, sizeof *v);
    v->ttf_checked = e->ttf != 0;
    copy_text(v->font, e->font);
    copy_text(v->mono_font, e->mono_font);
    copy_text(v->emoji_font, e->emoji_font);
    v->size = e->font_size;
    // Charsets -1, 0 and 1 become choices 0, 1 and 2. Another number, say 7, also shows as choice
    // 1.
    v->charset_choice = e->charset == -1 ? 0 : e->charset == 1 ? 2 : 1;
    v->web_checked = e->web_images != 0;
    // run_links 0, 1 and 2 become choices 1, 0 and 2; an unknown value falls back to asking.
    v->links_choice = e->run_links == 0 ? 1 : e->run_links == 2 ? 2 : 0;
}

void editor_settings_from_values(const GadgetValues *v, const EditorSettings *kept,
                                 EditorSettings *e) {
    // The tables undo the two mappings above and are indexed by gadget choice: charset choice 2
    // gives 1, links choice 1 gives 0. The clamps below keep the index inside the three entries.
    static const int32 CHARSET_OF_CHOICE[] = {-1, 0, 1};
    static const int32 RUN_LINKS_OF_CHOICE[] = {1, 0, 2};
    std::memset(e, 0, sizeof *e);
    e->ttf = v->ttf_checked ? 1 : 0;
    copy_text(e->font, v->font);
    copy_text(e->mono_font, v->mono_font);
    copy_text(e->emoji_font, v->emoji_font);
    e->font_size = std::clamp<int32>(v->size, FONT_SIZE_MIN, FONT_SIZE_MAX);
    e->charset = CHARSET_OF_CHOICE[std::clamp<int32>(v->charset_choice, 0, 2)];
    e->web_images = v->web_checked ? 1 : 0;
    e->run_links = RUN_LINKS_OF_CHOICE[std::clamp<int32>(v->links_choice, 0, 2)];
    copy_text(e->browser, kept->browser);
    copy_text(e->mailer, kept->mailer);
}
