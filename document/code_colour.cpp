// The syntax colouriser of code lines, and the points where the colouring of a
// wrapped piece can pick up without colouring the line from its start again.
// wrap_code_line finds the points once per line; the painter colours each code
// row from its point.
#include <cstring>

#include "document/code.h"
#include "document/model.h"
#include "text/ascii.h"

namespace {

const uint32 NOT_FOUND = 0xFFFFFFFFu;

inline bool is_word_start(uint8 c) { return ascii_is_letter(c) || c == '_' || c >= 0x80; }
inline bool is_word(uint8 c) { return is_word_start(c) || ascii_is_digit(c); }

// A comment or string marker of at most three bytes, copied out of the
// language table once per line so that tests at every byte stay cheap.
struct Marker {
    uint32 length;  // 0: the language has no such marker
    uint8 text[4];

    void set(const char *m) {
        length = 0;
        while (m && m[length] && length < 3) {
            text[length] = (uint8)m[length];
            length++;
        }
    }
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
    uint32 m = (uint32)strlen(marker);
    while (from <= length && length - from >= m) {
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

// Where a search for a closing marker of m bytes resumes at offset from: a
// marker may have begun up to m - 1 bytes before it, never before floor.
uint32 search_from(uint32 floor, uint32 from, uint32 m) {
    uint32 back = from + 1 >= m ? from + 1 - m : 0;
    return back > floor ? back : floor;
}

// Joins neighbouring pieces of one class before handing them to the reporter.
struct PieceOutput {
    CodeTokenReporter reporter;
    void *data;
    uint32 start;
    uint32 end;
    int colour_class;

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
    void flush() {
        if (reporter && end > start)
            reporter(data, start, end, colour_class);
        start = end;
    }
};

int word_class(const CodeLanguage &lang, const uint8 *w, uint32 n) {
    if (n > CODE_WORD_MAX)
        return CODE_CLASS_PLAIN;
    char lowered[CODE_WORD_MAX];
    const char *key = (const char *)w;
    if (lang.flags & CODE_LF_NOCASE) {
        for (uint32 i = 0; i < n; i++)
            lowered[i] = (char)ascii_lower(w[i]);
        key = lowered;
    }
    uint32 h = code_word_hash(key, n) & lang.word_mask;
    for (;;) {
        const CodeWord &slot = lang.words[h];
        if (!slot.text)
            return CODE_CLASS_PLAIN;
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

// The closer and colour of a comment or string carried into a line; null when
// the state carries nothing into this language.
const char *carried_closer(const CodeLanguage &lang, int state, int *colour) {
    *colour = CODE_CLASS_PLAIN;
    if (state == CODE_STATE_BLOCK_COMMENT && lang.block_end) {
        *colour = CODE_CLASS_COMMENT;
        return lang.block_end;
    }
    if ((lang.flags & CODE_LF_TRIPLE_QUOTES) &&
        (state == CODE_STATE_TRIPLE_DOUBLE || state == CODE_STATE_TRIPLE_SINGLE)) {
        *colour = CODE_CLASS_STRING;
        return state == CODE_STATE_TRIPLE_DOUBLE ? "\"\"\"" : "'''";
    }
    return nullptr;
}

// Colours one line, from its start or from a resume point. Pieces are
// reported from the offset the colouring starts at; with a row table the
// colouring notes where it stands at each row's first byte.
class Colourer {
public:
    Colourer(int language, int state, const char *line, uint32 length, CodeTokenReporter reporter,
             void *data)
        : lang_(code_languages[language < 0 || language >= CODE_LANG_COUNT ? CODE_LANG_COUNT
                                                                           : language]),
          s_((const uint8 *)line), length_(line ? length : 0), state_(state),
          out_{reporter, data, 0, 0, CODE_CLASS_PLAIN} {
        line_comment_[0].set(lang_.line_comments[0]);
        line_comment_[1].set(lang_.line_comments[1]);
        block_start_.set(lang_.block_start);
        block_end_.set(lang_.block_end);
        triple_ = (lang_.flags & CODE_LF_TRIPLE_QUOTES) != 0;
        assembler_ = (lang_.flags & CODE_LF_ASSEMBLER) != 0;
    }

    // Notes the resume point of each row of rows[0, count) at its piece start.
    void note_rows(Row *rows, uint32 count, uint32 line_start) {
        rows_ = rows;
        row_count_ = count;
        line_start_ = line_start;
    }

    int from_line_start() { return tokens(preprocessor(carried(0, 0))); }

    int from(CodeResume r, uint32 at) {
        if (r.mode == CODE_RESUME_LINE || r.at > at)
            return from_line_start();
        if (at >= length_)
            return finish();
        uint32 t = r.at;
        uint32 pos;
        switch (r.mode) {
        case CODE_RESUME_CARRIED:
            pos = preprocessor(carried(at, at));
            break;
        case CODE_RESUME_PREPROCESSOR:
            pos = preprocessor(at);
            break;
        case CODE_RESUME_DIRECTIVE:
            pos = after_directive(directive(at, at));
            break;
        case CODE_RESUME_AFTER_DIRECTIVE:
            pos = after_directive(at);
            break;
        case CODE_RESUME_HEADER:
            pos = header(at, at);
            break;
        case CODE_RESUME_LINE_COMMENT:
            out_.add(at, length_, CODE_CLASS_COMMENT);
            pos = length_;
            break;
        case CODE_RESUME_BLOCK_COMMENT:
            pos = !lang_.block_end ? at
                                   : block(at, search_from(t + block_start_.length, at,
                                                           block_end_.length));
            break;
        case CODE_RESUME_TRIPLE:
            pos = !triple_ ? at : triple(at, s_[t], search_from(t + 3, at, 3));
            break;
        case CODE_RESUME_STRING:
            pos = string(at, s_[t], at);
            break;
        case CODE_RESUME_STRING_ESCAPED:
            pos = string(at, s_[t], at + 1);
            break;
        case CODE_RESUME_NUMBER:
            pos = number(at, at);
            break;
        case CODE_RESUME_WORD:
            pos = word(t, at, at);
            break;
        default:
            pos = at;
            break;
        }
        return tokens(pos);
    }

private:
    // ---- Noting resume points ----

    // Rows whose piece starts in [start, end) get mode_at_start when they
    // start at start, else mode_inside with the token's offset at.
    void note(uint32 start, uint32 end, uint8 mode_at_start, uint8 mode_inside, uint32 at = 0) {
        while (next_row_ < row_count_) {
            uint32 p = rows_[next_row_].text_start - line_start_;
            if (p >= end)
                return;
            Row &row = rows_[next_row_++];
            if (p == 0)
                continue;  // the line's first piece colours from the start
            bool first = p <= start;
            row.code_resume = first ? mode_at_start : mode_inside;
            row.piece.resume_at = first ? 0 : at;
        }
    }

    // A string's rows: whether the piece starts on a byte a backslash escapes.
    void note_string(uint32 quote, uint32 end) {
        uint32 scan = quote + 1;
        while (next_row_ < row_count_) {
            uint32 p = rows_[next_row_].text_start - line_start_;
            if (p >= end)
                return;
            Row &row = rows_[next_row_++];
            if (p <= quote) {
                row.code_resume = CODE_RESUME_TOKEN;
                row.piece.resume_at = 0;
                continue;
            }
            while (scan < p)
                scan += s_[scan] == '\\' && scan + 1 < length_ ? 2 : 1;
            row.code_resume = scan == p ? CODE_RESUME_STRING : CODE_RESUME_STRING_ESCAPED;
            row.piece.resume_at = quote;
        }
    }

    int finish() {
        note(0, 0xFFFFFFFFu, CODE_RESUME_TOKEN, CODE_RESUME_TOKEN);
        out_.flush();
        return result_;
    }

    // ---- Steps of a line, each from a given offset ----

    // The comment or string carried into the line, reported from report and
    // closed by the first closer from search (or a few bytes before, where a
    // closer may have begun); answers the offset after it.
    uint32 carried(uint32 report, uint32 search) {
        int colour;
        const char *closer = carried_closer(lang_, state_, &colour);
        if (!closer)
            return report;
        uint32 m = (uint32)strlen(closer);
        uint32 at = find_marker(s_, search_from(0, search, m), length_, closer);
        uint32 end = at == NOT_FOUND ? length_ : at + m;
        if (at == NOT_FOUND)
            result_ = state_;
        note(0, end, CODE_RESUME_CARRIED, CODE_RESUME_CARRIED);
        out_.add(report, end, colour);
        return end;
    }

    // A directive: "#" and its words, then an optional <header>.
    uint32 preprocessor(uint32 pos) {
        if (!(lang_.flags & CODE_LF_PREPROCESSOR))
            return pos;
        uint32 p = pos;
        while (p < length_ && ascii_is_blank(s_[p]))
            p++;
        if (p >= length_ || s_[p] != '#')
            return pos;
        note(pos, p + 1, CODE_RESUME_PREPROCESSOR, CODE_RESUME_PREPROCESSOR);
        out_.add(pos, p, CODE_CLASS_PLAIN);
        return after_directive(directive(p, p + 1));
    }

    // The directive's words from scan on, reported from report.
    uint32 directive(uint32 report, uint32 scan) {
        uint32 end = scan;
        uint32 q = scan;
        for (; q < length_ && (is_word(s_[q]) || s_[q] == ' '); q++)
            if (s_[q] != ' ')
                end = q + 1;
        note(report, end, CODE_RESUME_DIRECTIVE, CODE_RESUME_DIRECTIVE);
        out_.add(report, end, CODE_CLASS_PREPROCESSOR);
        return end;
    }

    uint32 after_directive(uint32 pos) {
        uint32 r = pos;
        while (r < length_ && ascii_is_blank(s_[r]))
            r++;
        if (r >= length_ || s_[r] != '<')
            return pos;
        note(pos, r + 1, CODE_RESUME_AFTER_DIRECTIVE, CODE_RESUME_AFTER_DIRECTIVE);
        out_.add(pos, r, CODE_CLASS_PLAIN);
        return header(r, r + 1);
    }

    // A <header> up to its ">" from scan on, reported from report.
    uint32 header(uint32 report, uint32 scan) {
        const void *gt = scan < length_ ? memchr(s_ + scan, '>', length_ - scan) : nullptr;
        uint32 end = gt ? (uint32)((const uint8 *)gt - s_) + 1 : length_;
        note(report, end, CODE_RESUME_HEADER, CODE_RESUME_HEADER);
        out_.add(report, end, CODE_CLASS_STRING);
        return end;
    }

    // A block comment reported from report whose end marker is searched from
    // search; answers the offset after it (the line end when it stays open).
    uint32 block(uint32 report, uint32 search) {
        uint32 at = find_marker(s_, search, length_, lang_.block_end);
        uint32 end = at == NOT_FOUND ? length_ : at + block_end_.length;
        if (at == NOT_FOUND)
            result_ = CODE_STATE_BLOCK_COMMENT;
        out_.add(report, end, CODE_CLASS_COMMENT);
        return end;
    }

    // A string opened by three of quote, as block is for comments.
    uint32 triple(uint32 report, uint8 quote, uint32 search) {
        uint32 at = find_marker(s_, search, length_, quote == '"' ? "\"\"\"" : "'''");
        uint32 end = at == NOT_FOUND ? length_ : at + 3;
        if (at == NOT_FOUND)
            result_ = quote == '"' ? CODE_STATE_TRIPLE_DOUBLE : CODE_STATE_TRIPLE_SINGLE;
        out_.add(report, end, CODE_CLASS_STRING);
        return end;
    }

    // A one-line string closed by quote, scanned from scan (a backslash
    // skipping the byte after it); runs to the line end when unclosed.
    uint32 string(uint32 report, uint8 quote, uint32 scan) {
        uint32 e = scan;
        while (e < length_ && s_[e] != quote)
            e += s_[e] == '\\' && e + 1 < length_ ? 2 : 1;
        e = e < length_ ? e + 1 : length_;
        out_.add(report, e, CODE_CLASS_STRING);
        return e;
    }

    uint32 number(uint32 report, uint32 scan) {
        uint32 e = scan;
        while (e < length_ && (is_word(s_[e]) || s_[e] == '.'))
            e++;
        out_.add(report, e, CODE_CLASS_NUMBER);
        return e;
    }

    // The identifier that starts at start, scanned from scan.
    uint32 word(uint32 start, uint32 report, uint32 scan) {
        uint32 e = scan;
        while (e < length_ && is_word(s_[e]))
            e++;
        int colour = word_class(lang_, s_ + start, e - start);
        if (colour == CODE_CLASS_PLAIN) {
            uint32 next = e;
            while (next < length_ && s_[next] == ' ')
                next++;
            if (next < length_ && s_[next] == '(')
                colour = CODE_CLASS_FUNCTION;
        }
        out_.add(report, e, colour);
        return e;
    }

    // The token loop from pos to the line end.
    int tokens(uint32 pos) {
        while (pos < length_) {
            uint8 c = s_[pos];
            uint32 rest = length_ - pos;
            if (ascii_is_blank(c)) {
                uint32 e = pos + 1;
                while (e < length_ && ascii_is_blank(s_[e]))
                    e++;
                note(pos, e, CODE_RESUME_TOKEN, CODE_RESUME_TOKEN);
                out_.add(pos, e, CODE_CLASS_PLAIN);
                pos = e;
                continue;
            }
            if (line_comment_[0].at(s_ + pos, rest) || line_comment_[1].at(s_ + pos, rest) ||
                (assembler_ && pos == 0 && c == '*')) {
                note(pos, length_, CODE_RESUME_TOKEN, CODE_RESUME_LINE_COMMENT);
                out_.add(pos, length_, CODE_CLASS_COMMENT);
                break;
            }
            if (block_start_.at(s_ + pos, rest)) {
                uint32 e = block(pos, pos + block_start_.length);
                note(pos, e, CODE_RESUME_TOKEN, CODE_RESUME_BLOCK_COMMENT, pos);
                pos = e;
                continue;
            }
            if (triple_ && (c == '"' || c == '\'') && rest >= 3 && s_[pos + 1] == c &&
                s_[pos + 2] == c) {
                uint32 e = triple(pos, c, pos + 3);
                note(pos, e, CODE_RESUME_TOKEN, CODE_RESUME_TRIPLE, pos);
                pos = e;
                continue;
            }
            if (ascii_in_set(c, lang_.quotes)) {
                uint32 e = string(pos, c, pos + 1);
                note_string(pos, e);
                pos = e;
                continue;
            }
            uint32 e;
            if ((ascii_is_digit(c) && !(pos > 0 && is_word(s_[pos - 1]))) ||
                (assembler_ && (c == '#' || c == '$') && rest >= 2 && ascii_is_hex(s_[pos + 1]))) {
                e = number(pos, pos + 1);
                note(pos, e, CODE_RESUME_TOKEN, CODE_RESUME_NUMBER);
            } else if (is_word_start(c)) {
                e = word(pos, pos, pos + 1);
                note(pos, e, CODE_RESUME_TOKEN, CODE_RESUME_WORD, pos);
            } else {
                e = pos + 1;
                out_.add(pos, e, CODE_CLASS_PLAIN);
                note(pos, e, CODE_RESUME_TOKEN, CODE_RESUME_TOKEN);
            }
            pos = e;
        }
        return finish();
    }

    const CodeLanguage &lang_;
    const uint8 *s_;
    uint32 length_;
    int state_;   // carried into the line
    int result_ = CODE_STATE_NORMAL;  // the state carried to the next line
    PieceOutput out_;
    Marker line_comment_[2], block_start_, block_end_;
    bool triple_, assembler_;
    Row *rows_ = nullptr;  // rows whose resume points are noted, null when none
    uint32 row_count_ = 0;
    uint32 next_row_ = 0;
    uint32 line_start_ = 0;
};

}  // namespace

int colour_code_line(int language, int state, const char *line, uint32 length,
                     CodeTokenReporter reporter, void *data) {
    if (language == CODE_LANG_NONE) {
        PieceOutput out = {reporter, data, 0, 0, CODE_CLASS_PLAIN};
        out.add(0, line ? length : 0, CODE_CLASS_PLAIN);
        out.flush();
        return CODE_STATE_NORMAL;
    }
    return Colourer(language, state, line, length, reporter, data).from_line_start();
}

void colour_code_from(int language, int state, CodeResume resume, const char *line, uint32 from,
                      uint32 length, CodeTokenReporter reporter, void *data) {
    if (language == CODE_LANG_NONE || !line || from > length) {
        colour_code_line(language, state, line, length, reporter, data);
        return;
    }
    Colourer(language, state, line, length, reporter, data).from(resume, from);
}

int code_resume_rows(int language, int state, const char *line, uint32 length, Row *rows,
                     uint32 count, uint32 line_start) {
    if (language == CODE_LANG_NONE)
        return CODE_STATE_NORMAL;
    Colourer c(language, state, line, length, nullptr, nullptr);
    c.note_rows(rows, count, line_start);
    return c.from_line_start();
}
