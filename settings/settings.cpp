// Settings: defaults, the reader (whole file, then line by line) and the
// editor's writer.
#include "settings/settings.h"

#include "dos/dos.h"
#include "text/ascii.h"
#include "text/charset.h"
#include "text/strbuf.h"

#include <cstddef>
#include <cstring>

namespace {

// Fills a Settings from KEY=value lines and writes part of it back. The table KEYS ties each name
// to a kind and a byte offset, and apply_line stores through these, so the table decides what the
// reader knows. settings_read changes just the fields its file names, apart from range
// corrections, so a new Settings needs settings_defaults first; settings_load_chain does both in
// that order. unescape and append_value mirror each other and must change together.
const int32 READ_BLOCK = 512;    // the file is read in blocks of this size
// Longer values are cut to this before they are read as a number or a charset name; "-2147483648"
// takes 11.
const uint32 NUMBER_CHARS = 15;  // unescaped characters that make a value's numeric form

enum KeyKind { KEY_TEXT, KEY_NUMBER, KEY_TRUTH, KEY_CHARSET, KEY_RUNLINKS };

// Fields of every kind but KEY_TEXT are written through an int32 pointer, so they must be int32 in
// Settings.
struct Key {
    const char *name;
    KeyKind kind;
    size_t offset;  // of the field in Settings
    size_t size;    // of a text field
};

// sizeof gives the room for the text, so the field must be a char array and not a pointer.
#define TEXT_KEY(name, field) {name, KEY_TEXT, offsetof(Settings, field), sizeof(Settings::field)}
#define VALUE_KEY(name, kind, field) {name, kind, offsetof(Settings, field), 0}

const Key KEYS[] = {
    TEXT_KEY("HOST", host),
    VALUE_KEY("PORT", KEY_NUMBER, port),
    TEXT_KEY("MODEL", model),
    TEXT_KEY("SYSTEM", system),
    VALUE_KEY("TEMPERATURE", KEY_NUMBER, temperature),
    VALUE_KEY("MAXTOKENS", KEY_NUMBER, max_tokens),
    VALUE_KEY("TIMEOUT", KEY_NUMBER, timeout),
    VALUE_KEY("SHOWREASONING", KEY_TRUTH, show_reasoning),
    VALUE_KEY("TTF", KEY_TRUTH, ttf),
    TEXT_KEY("FONT", font),
    TEXT_KEY("EMOJIFONT", emoji_font),
    TEXT_KEY("MONOFONT", mono_font),
    VALUE_KEY("FONTSIZE", KEY_NUMBER, font_size),
    VALUE_KEY("CHARSET", KEY_CHARSET, charset),
    TEXT_KEY("CHATDIR", chat_dir),
    TEXT_KEY("LANGUAGE", language),
    VALUE_KEY("WEBIMAGES", KEY_TRUTH, web_images),
    VALUE_KEY("RUNLINKS", KEY_RUNLINKS, run_links),
    TEXT_KEY("BROWSER", browser),
    TEXT_KEY("MAILER", mailer),
};

#undef TEXT_KEY
#undef VALUE_KEY

// Cuts text that is too long and always terminates. The size must be at least 1, since size - 1
// would wrap round at 0.
void copy_text(char *field, size_t size, const char *text) {
    size_t n = strlen(text);
    if (n > size - 1)
        n = size - 1;
    memcpy(field, text, n);
    field[n] = 0;
}

// "FONTS:_ttf/" + name when that file exists, else "FONTS:_TrueType/" + name
// when that one does, else the first anyway.
void default_font(char *field, size_t size, const char *name) {
    static const char *const FOLDERS[] = {"FONTS:_ttf/", "FONTS:_TrueType/"};
    char path[256];
    for (const char *folder : FOLDERS) {
        copy_text(path, sizeof path, folder);
        // Appends by copying to the current end, with the size reduced by what is already used.
        copy_text(path + strlen(path), sizeof path - strlen(path), name);
        // The lock serves as a test that the file exists and is given back at once.
        BPTR lock = IDOS->Lock(path, SHARED_LOCK);
        if (lock) {
            IDOS->UnLock(lock);
            copy_text(field, size, path);
            return;
        }
    }
    copy_text(field, size, FOLDERS[0]);
    copy_text(field + strlen(field), size - strlen(field), name);
}

// Copies value[0..len) with escapes undone into out, at most max bytes; answers
// the count. "\n" is a line feed, "\x" any other x, a final lone "\" stays.
size_t unescape(const char *value, size_t len, char *out, size_t max) {
    // Adds no terminator; the callers put one at the returned count, so max must leave a byte for
    // it. An escape pair makes one byte, so the limit cannot split it: the four characters "a\nb"
    // give three bytes.
    size_t n = 0;
    for (size_t i = 0; i < len && n < max; i++) {
        char c = value[i];
        if (c == '\\' && i + 1 < len) {
            c = value[++i];
            if (c == 'n')
                c = '\n';
            else if (c == 'r')
                c = '\r';
        }
        out[n++] = c;
    }
    return n;
}

// Optional sign, then decimal digits up to the first other character; no digits
// gives 0. Values past the 32-bit range saturate.
int32 parse_number(const char *text) {
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64 value = 0;
    // Digits after the value has passed INT32_MAX are skipped, which keeps it at or below
    // 21474836479, far inside int64. 3000000000 still gets in whole and is then cut to INT32_MAX,
    // and -2147483648 comes out exact.
    for (; *text >= '0' && *text <= '9'; text++)
        if (value <= INT32_MAX)
            value = value * 10 + (*text - '0');
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32>(value);
}

// Compares a prefix without regard to case, so word must be given in lower case and "Always yes"
// matches "always". The value has no terminator, hence the length test first.
bool begins_with_word(const char *value, size_t len, const char *word) {
    size_t n = strlen(word);
    if (len < n)
        return false;
    for (size_t i = 0; i < n; i++) {
        if (ascii_lower(value[i]) != word[i])
            return false;
    }
    return true;
}

void apply_line(Settings *s, const char *line, size_t len) {
    if (len == 0 || line[0] == '#')
        return;
    // The first "=" splits the line, so a value may contain more of them. Spaces are not trimmed:
    // "PORT =80" has the key "PORT " and is ignored.
    const char *equals = static_cast<const char *>(memchr(line, '=', len));
    if (!equals)
        return;
    size_t key_len = static_cast<size_t>(equals - line);
    const char *value = equals + 1;
    // For "PORT=80" the length is 7 and key_len 4, which leaves 2.
    size_t value_len = len - key_len - 1;

    const Key *key = nullptr;
    for (const Key &k : KEYS) {
        // The lengths must agree before the bytes are compared, or FONT would also match a
        // FONTSIZE line. Case matters.
        if (strlen(k.name) == key_len && memcmp(k.name, line, key_len) == 0) {
            key = &k;
            break;
        }
    }
    if (!key)
        return;

    // The value runs on into the rest of the file, so the number and charset parsers get this
    // terminated copy.
    char numeric[NUMBER_CHARS + 1];
    numeric[unescape(value, value_len, numeric, NUMBER_CHARS)] = 0;

    char *base = reinterpret_cast<char *>(s);
    int32 *number = reinterpret_cast<int32 *>(base + key->offset);
    switch (key->kind) {
    case KEY_TEXT: {
        char *field = base + key->offset;
        // Unescapes straight into the field and keeps one byte for the terminator. When a key is
        // repeated, the last line wins.
        field[unescape(value, value_len, field, key->size - 1)] = 0;
        break;
    }
    case KEY_NUMBER:
        *number = parse_number(numeric);
        break;
    case KEY_TRUTH:
        *number = parse_number(numeric) != 0;
        break;
    case KEY_CHARSET: {
        // Set even when the name is unknown; in that case the charset itself keeps its earlier
        // value.
        s->charset_named = 1;
        int32 charset = charset_from_name(numeric);
        if (charset >= 0)
            *number = charset;
        break;
    }
    case KEY_RUNLINKS:
        // Tested on the raw value. A digit counts only when it stands alone, so "0" gives 0 but
        // "00" gives 1, as does everything else not recognised.
        if (begins_with_word(value, value_len, "never") || (value_len == 1 && value[0] == '0'))
            *number = 0;
        else if (begins_with_word(value, value_len, "always") || (value_len == 1 && value[0] == '2'))
            *number = 2;
        else
            *number = 1;
        break;
    }
}

// A bad port goes back to the default and not to the nearest bound: 70000, or the 0 that
// "PORT=abc" gives, becomes 1234. The other fields are clamped, so a temperature of 250 becomes
// 200.
void correct_ranges(Settings *s) {
    if (s->port < 1 || s->port > 65535)
        s->port = 1234;
    if (s->font_size < FONT_SIZE_MIN)
        s->font_size = FONT_SIZE_MIN;
    else if (s->font_size > FONT_SIZE_MAX)
        s->font_size = FONT_SIZE_MAX;
    if (s->temperature < 0)
        s->temperature = 0;
    else if (s->temperature > 200)
        s->temperature = 200;
    if (s->timeout < 0)
        s->timeout = 0;
}

// Appends a value so that the reader gives it back unchanged: backslashes
// doubled, line feeds as "\n" (a raw line feed would start a new setting) and
// carriage returns as "\r" (a raw one before the line feed would end the line).
int append_value(StrBuf *sb, const char *value, size_t size) {
    // Stops at the terminator or after size bytes, whichever comes first.
    for (const char *p = value; p < value + size && *p; p++) {
        int ok;
        if (*p == '\\')
            ok = strbuf_append(sb, "\\\\", 2);
        else if (*p == '\n')
            ok = strbuf_append(sb, "\\n", 2);
        else if (*p == '\r')
            ok = strbuf_append(sb, "\\r", 2);
        else
            ok = strbuf_append_char(sb, *p);
        if (!ok)
            return 0;
    }
    return 1;
}

// Stops at the first failed append and may leave half a line in sb, so the caller has to discard
// the text on 0.
int append_line(StrBuf *sb, const char *key, const char *value, size_t size) {
    return strbuf_append_cstr(sb, key) && strbuf_append_char(sb, '=') &&
           append_value(sb, value, size) && strbuf_append_char(sb, '\n');
}

// Writes the display and link keys. HOST, MODEL, CHATDIR and the other keys of the reader do not
// go out, so a file written here does not carry them.
int build_file(const Settings *s, StrBuf *sb) {
    static const char *const RUN_LINKS[] = {"never", "ask", "always"};
    // The positions in RUN_LINKS are the numbers that apply_line stores, so both must keep the
    // same order.
    const char *run_links = (s->run_links >= 0 && s->run_links <= 2) ? RUN_LINKS[s->run_links] : "ask";
    if (!strbuf_append_cstr(sb, "# markdown.datatype settings (written by Sorvanet)\n") ||
        !strbuf_appendf(sb, "TTF=%ld\n", static_cast<long>(s->ttf ? 1 : 0)) ||
        !append_line(sb, "FONT", s->font, sizeof s->font) ||
        !append_line(sb, "MONOFONT", s->mono_font, sizeof s->mono_font) ||
        !append_line(sb, "EMOJIFONT", s->emoji_font, sizeof s->emoji_font) ||
        !strbuf_appendf(sb, "FONTSIZE=%ld\n", static_cast<long>(s->font_size)))
        return 0;
    // A negative charset has no line, so a later read leaves the charset as it was.
    if (s->charset >= 0 && !strbuf_appendf(sb, "CHARSET=%s\n", charset_name(s->charset)))
        return 0;
    if (!strbuf_appendf(sb, "WEBIMAGES=%ld\n", static_cast<long>(s->web_images ? 1 : 0)) ||
        !strbuf_appendf(sb, "RUNLINKS=%s\n", run_links))
        return 0;
    // An empty browser or mailer needs no line, because settings_defaults already leaves both
    // empty.
    if (s->browser[0] && !append_line(sb, "BROWSER", s->browser, sizeof s->browser))
        return 0;
    if (s->mailer[0] && !append_line(sb, "MAILER", s->mailer, sizeof s->mailer))
        return 0;
    return 1;
}

}  // namespace

void settings_defaults(Settings *s) {
    // Leaves the texts not set below empty and charset_named at 0.
    memset(s, 0, sizeof *s);
    copy_text(s->host, sizeof s->host, "127.0.0.1");
    s->port = 1234;
    s->temperature = 70;
    s->max_tokens = 0;
    s->timeout = 300;
    s->show_reasoning = 0;
    s->ttf = 1;
    default_font(s->font, sizeof s->font, "DejaVuSans.ttf");
    default_font(s->emoji_font, sizeof s->emoji_font, "NotoColorEmoji32.ttf");
    default_font(s->mono_font, sizeof s->mono_font, "DejaVuSansMono.ttf");
    s->font_size = 15;
    s->charset = charset_from_locale();
    copy_text(s->chat_dir, sizeof s->chat_dir, "PROGDIR:Chats");
    s->web_images = 1;
    s->run_links = 1;
}

// Answers 0 only when the file cannot be opened. Running out of memory still answers 1, with no
// line applied.
int settings_read(Settings *s, const char *path) {
    BPTR file = IDOS->Open(path, MODE_OLDFILE);
    if (!file)
        return 0;
    StrBuf text;
    strbuf_init(&text);
    char block[READ_BLOCK];
    bool complete = true;
    for (;;) {
        int32 got = IDOS->Read(file, block, READ_BLOCK);
        // The end of the file and a read error both stop here, and the text gathered so far is
        // used.
        if (got <= 0)
            break;
        if (!strbuf_append(&text, block, static_cast<uint32>(got))) {
            complete = false;
            break;
        }
    }
    IDOS->Close(file);

    // Out of memory: nothing is applied rather than a cut-off last setting.
    if (complete) {
        const char *p = text.data;
        const char *end = text.data + text.len;
        while (p && p < end) {
            const char *lf = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
            const char *line_end = lf ? lf : end;
            // A CR at the very end of a file without a final LF is not removed and becomes part of
            // the value.
            if (lf && line_end > p && line_end[-1] == '\r')
                line_end--;  // a CR before the LF ends the line too
            apply_line(s, p, static_cast<size_t>(line_end - p));
            p = lf ? lf + 1 : end;
        }
    }
    strbuf_free(&text);
    // Runs after all lines, so values that were already in s are corrected too.
    correct_ranges(s);
    return 1;
}

int settings_write(const Settings *s, const char *path) {
    StrBuf text;
    strbuf_init(&text);
    // The text is complete before the file is opened, because MODE_NEWFILE empties an existing
    // file. Running out of memory here leaves the old settings in place.
    if (!build_file(s, &text)) {
        strbuf_free(&text);
        return 0;
    }
    int ok = 0;
    BPTR file = IDOS->Open(path, MODE_NEWFILE);
    if (file) {
        ok = IDOS->Write(file, text.data, static_cast<int32>(text.len)) == static_cast<int32>(text.len);
        // Buffered data may reach the disk only on closing, so a failed Close counts as a failed
        // write.
        if (!IDOS->Close(file))
            ok = 0;
    }
    strbuf_free(&text);
    return ok;
}

// The first file that opens ends the search and later ones are not merged in. On 0 the defaults
// are in place and s can be used.
int settings_load_chain(Settings *s) {
    settings_defaults(s);
    for (const char *path : SETTINGS_CHAIN)
        if (settings_read(s, path))
            return 1;
    return 0;
}
