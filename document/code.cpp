// Code blocks: fences, info-word languages, row cutting and the colouriser.
#include "document/code.h"

#include <cstring>

#include "document/builder.h"
#include "document/model.h"
#include "fonts/fontset.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace {

// A hit is an offset below the line length, so the largest uint32 cannot be mistaken for one.
const uint32 NOT_FOUND = 0xFFFFFFFFu;

// Bytes from 0x80 up count as letters, so a UTF-8 name is read as one word without decoding, and
// the two bytes of an accented letter stay in the same piece.
inline bool is_word_start(uint8 c) { return ascii_is_letter(c) || c == '_' || c >= 0x80; }
inline bool is_word(uint8 c) { return is_word_start(c) || ascii_is_digit(c); }

// A comment or string marker of at most three bytes, copied out of the
// language table once per line so that tests at every byte stay cheap.
struct Marker {
    uint32 length;  // 0: the language has no such marker
    uint8 text[4];

    // A null or empty m leaves length 0, which at() treats as no match. Three bytes is the limit:
    // a longer marker would be cut and then match on its first three bytes alone. No terminator is
    // written, so text must be read together with length.
    void set(const char *m) {
        length = 0;
        while (m && m[length] && length < 3) {
            text[length] = (uint8)m[length];
            length++;
        }
    }
    // rest is the number of bytes left from s on. It is checked before s[0] is read, so a marker
    // that would cross the end of the line is refused without reading beyond it.
    bool at(const uint8 *s, uint32 rest) const {
        if (length == 0 || rest < length || s[0] != text[0])
            return false;
        for (uint32 i = 1; i < length; i++)
            if (s[i] != text[i])
                return false;
        return true;
    }
};

// Offset of the first marker in s[from, length), or NOT_FOUND.
uint32 find_marker(const uint8 *s, uint32 from, uint32 length, const char *marker) {
    // The marker must be a non-empty string, since its first byte drives the search below.
    uint32 m = (uint32)strlen(marker);
    // from <= length is tested first because the subtraction is unsigned and would wrap to a huge
    // value.
    while (from <= length && length - from >= m) {
        // Only starts where the whole marker still fits are searched, so memcmp stays inside the
        // line. With length 10, from 4 and a two-byte marker that is 10 - 4 - 2 + 1 = 5 starts,
        // offsets 4 to 8.
        const void *hit = memchr(s + from, (uint8)marker[0], length - from - m + 1);
        if (!hit)
            return NOT_FOUND;
        uint32 at = (uint32)((const uint8 *)hit - s);
        if (memcmp(s + at, marker, m) == 0)
            return at;
        from = at + 1;
    }
    return NOT_FOUND;
}

// Joins neighbouring pieces of one class before handing them to the reporter.
struct PieceOutput {
    CodeTokenReporter reporter;
    void *data;
    // The piece waiting to be reported is [start, end); equal values mean that none is waiting.
    uint32 start;
    uint32 end;
    int colour_class;

    // Pieces must arrive in line order, because only the latest one is held back for joining.
    // Empty ranges are dropped, so callers need not test for them. Without a reporter nothing is
    // recorded, which makes a run that only wants the end state cheaper.
    void add(uint32 s, uint32 e, int c) {
        if (!reporter || e <= s)
            return;
        if (end > start && end == s && c == colour_class) {
            end = e;
            return;
        }
        flush();
        start = s;
        end = e;
        colour_class = c;
    }
    // The last piece is still waiting when scanning ends, so each return of colour_code_line that
    // follows an add has to flush first or the end of the line goes unreported.
    void flush() {
        if (reporter && end > start)
            reporter(data, start, end, colour_class);
        start = end;
    }
};

// Looks the word up by the same hash and slot-by-slot probing that insert_words used to fill the
// table; the two must stay in step or stored words are no longer found.
int word_class(const CodeLanguage &lang, const uint8 *w, uint32 n) {
    // This must precede the lowering loop, which writes n bytes into a buffer of CODE_WORD_MAX.
    if (n > CODE_WORD_MAX)
        return CODE_CLASS_PLAIN;
    char lowered[CODE_WORD_MAX];
    const char *key = (const char *)w;
    // Only the line's word is lowered, because these tables hold lower case already: "SELECT" is
    // looked up as "select". Other languages compare the line's bytes directly, without a copy.
    if (lang.flags & CODE_LF_NOCASE) {
        for (uint32 i = 0; i < n; i++)
            lowered[i] = (char)ascii_lower(w[i]);
        key = lowered;
    }
    uint32 h = code_word_hash(key, n) & lang.word_mask;
    // The loop ends because the tables are at most half full, so probing reaches an empty slot.
    // The generic table has a single empty slot and stops at once.
    for (;;) {
        const CodeWord &slot = lang.words[h];
        if (!slot.text)
            return CODE_CLASS_PLAIN;
        // slot.text points into a longer word list and has no terminator of its own, so the length
        // decides where the word ends and keeps "int" from matching "int8".
        if (slot.length == n) {
            uint32 i = 0;
            while (i < n && slot.text[i] == key[i])
                i++;
            if (i == n)
                return slot.colour_class;
        }
        h = (h + 1) & lang.word_mask;
    }
}

}  // namespace

// ---- Fences and languages ---------------------------------------------------

int parse_fence(const char *line, uint32 length, char *fence_char, uint32 *run_length,
                uint32 *info_start, uint32 *info_length) {
    if (!line)
        return 0;
    uint32 p = 0;
    while (p < length && line[p] == ' ')
        p++;
    // Just spaces are skipped above, in any number; a tab before the run means the line is no
    // fence.
    if (p >= length || (line[p] != '`' && line[p] != '~'))
        return 0;
    char c = line[p];
    uint32 run_end = p;
    while (run_end < length && line[run_end] == c)
        run_end++;
    if (run_end - p < 3)
        return 0;
    // Backticks later in the line mean inline code, as in a run, a word and a closing run on one
    // line. Tilde fences have no such limit.
    if (c == '`' && memchr(line + run_end, '`', length - run_end))
        return 0;
    // Trimming stops at run_end, so an info string of blanks gives end == run_end and a word
    // length of 0.
    uint32 end = length;
    while (end > run_end && (line[end - 1] == ' ' || line[end - 1] == '\r'))
        end--;
    uint32 info = run_end;
    while (info < end && line[info] == ' ')
        info++;
    // A "{" ends the word, except one that opens it ("{.lang}").
    uint32 word_end = info;
    while (word_end < end && line[word_end] != ' ' && !(line[word_end] == '{' && word_end > info))
        word_end++;
    if (fence_char)
        *fence_char = c;
    if (run_length)
        *run_length = run_end - p;
    if (info_start)
        *info_start = info;
    // For "~~~ c++ title" the run length is 3, the info offset 4 and the word length 7 - 4 = 3.
    if (info_length)
        *info_length = word_end - info;
    return 1;
}

int detect_language(const char *word, uint32 length) {
    if (!word)
        return CODE_LANG_GENERIC;
    uint32 start = 0, end = length;
    // Strips the attribute form: "{.python}" has start 2 and end 8, leaving the six bytes of
    // "python". A word made up of stripped characters alone ends as generic.
    while (start < end && (word[start] == ' ' || word[start] == '.' || word[start] == '{'))
        start++;
    while (end > start && (word[end - 1] == '\r' || word[end - 1] == ' ' || word[end - 1] == '}'))
        end--;
    uint32 n = end - start;
    if (n == 0)
        return CODE_LANG_GENERIC;
    // The bound leaves out the generic entry, which is reached as the fallback and not through an
    // alias.
    for (int lang = 0; lang < CODE_LANG_COUNT; lang++) {
        const char *alias = code_languages[lang].aliases;
        while (*alias) {
            const char *bar = strchr(alias, '|');
            uint32 alias_length = bar ? (uint32)(bar - alias) : (uint32)strlen(alias);
            // Equal length is required first, so "c" does not match the start of "cpp". Only the
            // word is lowered, so the aliases have to be lower case in the table.
            if (alias_length == n) {
                uint32 i = 0;
                while (i < n && ascii_lower((uint8)word[start + i]) == (uint8)alias[i])
                    i++;
                if (i == n)
                    return lang;
            }
            // This lands on the next bar or on the terminator. The bar is skipped; the terminator
            // ends the loop.
            alias += alias_length;
            if (*alias == '|')
                alias++;
        }
    }
    return CODE_LANG_GENERIC;
}

// ---- Colouring --------------------------------------------------------------

int colour_code_line(int language, int state, const char *line, uint32 length,
                     CodeTokenReporter reporter, void *data) {
    PieceOutput out = {reporter, data, 0, 0, CODE_CLASS_PLAIN};
    // A null line acts like an empty one: a comment or string that was open stays open.
    if (!line)
        length = 0;
    if (language == CODE_LANG_NONE) {
        out.add(0, length, CODE_CLASS_PLAIN);
        out.flush();
        return CODE_STATE_NORMAL;
    }
    if (language < 0 || language >= CODE_LANG_COUNT)
        language = CODE_LANG_COUNT;  // the generic entry
    const CodeLanguage &lang = code_languages[language];
    const uint8 *s = (const uint8 *)line;
    uint32 pos = 0;

    // A comment or string carried in from the line before.
    const char *closer = nullptr;
    int colour = CODE_CLASS_PLAIN;
    if (state == CODE_STATE_BLOCK_COMMENT && lang.block_end) {
        closer = lang.block_end;
        colour = CODE_CLASS_COMMENT;
    } else if (state == CODE_STATE_TRIPLE_DOUBLE && (lang.flags & CODE_LF_TRIPLE_QUOTES)) {
        closer = "\"\"\"";
        colour = CODE_CLASS_STRING;
    } else if (state == CODE_STATE_TRIPLE_SINGLE && (lang.flags & CODE_LF_TRIPLE_QUOTES)) {
        closer = "'''";
        colour = CODE_CLASS_STRING;
    }
    if (closer) {
        uint32 at = find_marker(s, 0, length, closer);
        if (at == NOT_FOUND) {
            out.add(0, length, colour);
            out.flush();
            return state;
        }
        pos = at + (uint32)strlen(closer);
        out.add(0, pos, colour);
    }

    // Preprocessor directive: "#" and its words, then an optional <header>.
    if (lang.flags & CODE_LF_PREPROCESSOR) {
        // The test starts at pos, so a "#" that follows a comment closed on this line still counts
        // as first.
        uint32 p = pos;
        while (p < length && ascii_is_blank(s[p]))
            p++;
        if (p < length && s[p] == '#') {
            out.add(pos, p, CODE_CLASS_PLAIN);
            // The end moves only past non-space bytes, which keeps trailing spaces out of the
            // directive. In "#include <x.h>" the directive is [0, 8), the space is plain and the
            // header is [9, 14).
            uint32 directive_end = p + 1;
            for (uint32 q = p + 1; q < length && (is_word(s[q]) || s[q] == ' '); q++)
                if (s[q] != ' ')
                    directive_end = q + 1;
            out.add(p, directive_end, CODE_CLASS_PREPROCESSOR);
            pos = directive_end;
            uint32 r = pos;
            while (r < length && ascii_is_blank(s[r]))
                r++;
            if (r < length && s[r] == '<') {
                out.add(pos, r, CODE_CLASS_PLAIN);
                const void *gt = memchr(s + r + 1, '>', length - r - 1);
                // A header without ">" takes the rest of the line.
                pos = gt ? (uint32)((const uint8 *)gt - s) + 1 : length;
                out.add(r, pos, CODE_CLASS_STRING);
            }
        }
    }

    Marker line_comment[2], block_start, block_end;
    line_comment[0].set(lang.line_comments[0]);
    line_comment[1].set(lang.line_comments[1]);
    block_start.set(lang.block_start);
    block_end.set(lang.block_end);
    const char *quotes = lang.quotes;
    const bool triple = (lang.flags & CODE_LF_TRIPLE_QUOTES) != 0;
    const bool assembler = (lang.flags & CODE_LF_ASSEMBLER) != 0;

    int result = CODE_STATE_NORMAL;
    // The order of the tests matters: comments come before strings, so a quote inside a comment
    // opens nothing, and triple quotes come before single ones. Each turn moves pos forward and
    // adds exactly the bytes it passed, which keeps the pieces free of gaps.
    while (pos < length) {
        uint8 c = s[pos];
        uint32 rest = length - pos;
        if (ascii_is_blank(c)) {
            uint32 e = pos + 1;
            while (e < length && ascii_is_blank(s[e]))
                e++;
            out.add(pos, e, CODE_CLASS_PLAIN);
            pos = e;
            continue;
        }
        if (line_comment[0].at(s + pos, rest) || line_comment[1].at(s + pos, rest) ||
            (assembler && pos == 0 && c == '*')) {
            out.add(pos, length, CODE_CLASS_COMMENT);
            pos = length;
            break;
        }
        if (block_start.at(s + pos, rest)) {
            uint32 at = find_marker(s, pos + block_start.length, length, lang.block_end);
            if (at == NOT_FOUND) {
                out.add(pos, length, CODE_CLASS_COMMENT);
                pos = length;
                result = CODE_STATE_BLOCK_COMMENT;
                break;
            }
            uint32 e = at + block_end.length;
            out.add(pos, e, CODE_CLASS_COMMENT);
            pos = e;
            continue;
        }
        // Tested before the one-line strings, which would read three quotes as an empty string
        // followed by a new opening quote.
        if (triple && (c == '"' || c == '\'') && rest >= 3 && s[pos + 1] == c &&
            s[pos + 2] == c) {
            const char *closing = c == '"' ? "\"\"\"" : "'''";
            uint32 at = find_marker(s, pos + 3, length, closing);
            if (at == NOT_FOUND) {
                out.add(pos, length, CODE_CLASS_STRING);
                pos = length;
                result = c == '"' ? CODE_STATE_TRIPLE_DOUBLE : CODE_STATE_TRIPLE_SINGLE;
                break;
            }
            out.add(pos, at + 3, CODE_CLASS_STRING);
            pos = at + 3;
            continue;
        }
        bool quote = false;
        for (const char *q = quotes; *q && !quote; q++)
            quote = c == (uint8)*q;
        if (quote) {
            uint32 e = pos + 1;
            // A backslash takes the next byte with it, so an escaped quote does not close the
            // string. A backslash in the last byte steps by one, which keeps e from passing
            // length.
            while (e < length && s[e] != c)
                e += s[e] == '\\' && e + 1 < length ? 2 : 1;
            // An unclosed string ends with the line; result stays normal, so the next line starts
            // outside it.
            e = e < length ? e + 1 : length;
            out.add(pos, e, CODE_CLASS_STRING);
            pos = e;
            continue;
        }
        // In assembler "#10" is one number, while in "#$FF" the "#" is plain, because "$" is no
        // hex digit, and the number starts at "$".
        if ((ascii_is_digit(c) && !(pos > 0 && is_word(s[pos - 1]))) ||
            (assembler && (c == '#' || c == '$') && rest >= 2 && ascii_is_hex(s[pos + 1]))) {
            // Letters are taken too, which covers "0xFF" and suffixes. A sign is not: "1.5e-3"
            // gives the number "1.5e", a plain "-" and the number "3".
            uint32 e = pos + 1;
            while (e < length && (is_word(s[e]) || s[e] == '.'))
                e++;
            out.add(pos, e, CODE_CLASS_NUMBER);
            pos = e;
            continue;
        }
        if (is_word_start(c)) {
            uint32 e = pos + 1;
            while (e < length && is_word(s[e]))
                e++;
            int word = word_class(lang, s + pos, e - pos);
            // Only words outside the vocabulary can become functions, so "if (" stays a keyword.
            // The spaces and the bracket are just looked at here and get their own pieces in later
            // turns.
            if (word == CODE_CLASS_PLAIN) {
                uint32 next = e;
                while (next < length && s[next] == ' ')
                    next++;
                if (next < length && s[next] == '(')
                    word = CODE_CLASS_FUNCTION;
            }
            out.add(pos, e, word);
            pos = e;
            continue;
        }
        out.add(pos, pos + 1, CODE_CLASS_PLAIN);
        pos++;
    }
    out.flush();
    return result;
}

// ---- Cutting lines into rows ------------------------------------------------

int32 code_row_columns(int32 width, int32 left_margin, int32 indent, int32 char_width) {
    // wrap_code_line passes 0 when the document has no fonts; this avoids dividing by it.
    if (char_width < 1)
        char_width = 1;
    // Done in 64 bits so that extreme margins cannot overflow. Width 640, margin 10, indent 0 and
    // character width 8 give 608 / 8 = 76, and the answer is 75.
    int64 columns = ((int64)width - left_margin - indent - 22) / char_width;
    if (columns < 10)
        return 9;
    if (columns > 0x40000000)
        columns = 0x40000000;
    return (int32)(columns - 1);
}

namespace {

// End of the row that starts at start (see code_split_line).
uint32 row_end(const char *text, uint32 start, uint32 end, int32 columns) {
    const uint8 *s = (const uint8 *)text;
    uint32 limit = columns > 0 ? (uint32)columns : 1;
    uint32 half = limit / 2;
    uint32 col = 0;
    uint32 blank_break = 0;  // 0: no blank beyond half the row yet
    uint32 p = start;
    while (p < end) {
        uint32 width = s[p] == '\t' ? 4 : 1;
        // The p > start test lets the first character through even if it is too wide, such as a
        // tab in a row of 2 columns; otherwise the row would be empty and the splitting would
        // never advance. With 10 columns, "abcdefg hijk" overflows at "j" and is cut at 8, so the
        // blank ends the first row and "hijk" starts the next.
        if (col + width > limit && p > start)
            return blank_break ? blank_break : p;
        if (ascii_is_blank(s[p]) && col > half)
            blank_break = p + 1;
        col += width;
        p = utf8_skip_char(text, p, end);
    }
    return end;
}

}  // namespace

uint32 code_split_line(const char *text, uint32 line_start, uint32 line_end, int32 columns,
                       CodeRowSink sink, void *data) {
    // Bad input shrinks to an empty range, which still yields one empty row and never reads text.
    if (!text || line_end < line_start)
        line_end = line_start;
    uint32 rows = 0;
    uint32 p = line_start;
    do {
        uint32 e = p < line_end ? row_end(text, p, line_end, columns) : line_end;
        // Each row starts where the previous one ended, so no byte of the line is lost. A null
        // sink just counts the rows.
        if (sink)
            sink(data, p, e);
        rows++;
        p = e;
    } while (p < line_end);
    return rows;
}

namespace {

// Context for push_code_row. It lives on the stack of wrap_code_line and is valid only during the
// split.
struct CodeRows {
    Document *doc;
    Message *message;
    uint32 line_start;
    const BlockState *block;
};

void push_code_row(void *data, uint32 start, uint32 end) {
    const CodeRows *c = static_cast<const CodeRows *>(data);
    Row *row = push_row(c->doc, c->message, start, end - start, ROW_CODE);
    if (!row)
        return;
    row->line_start = c->line_start;
    row->code_language = c->block->code_language;
    // This is the state at line_start, not at the row's own start, so the rows of one line all
    // carry the same value.
    row->code_state = c->block->code_state;
    row->quote_depth = c->block->code_quote_depth;
    row->bar_colour = c->block->bar_colour;
    row->indent = c->block->code_indent;
}

}  // namespace

void wrap_code_line(Document *doc, Message *message, const char *text, uint32 line_start,
                    uint32 line_end, BlockState *block) {
    if (!doc || !block || !text)
        return;
    if (line_end < line_start)
        line_end = line_start;
    int32 char_width = doc->fonts ? doc->fonts->char_width : 0;
    int32 columns = code_row_columns(doc->width, doc->left_margin, block->code_indent, char_width);
    CodeRows rows = {doc, message, line_start, block};
    code_split_line(text, line_start, line_end, columns, push_code_row, &rows);
    // Must follow the split, because the rows copy the state from before this line. Without a
    // reporter the call only works out the state, and its values 0 to 3 fit the byte.
    block->code_state = (uint8)colour_code_line(block->code_language, block->code_state,
                                                text + line_start, line_end - line_start,
                                                nullptr, nullptr);
}
