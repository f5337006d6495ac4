// Line analysis for the block parser: quote markers and indentation of a
// line, and the tests that classify its content (headings, breaks, list
// markers, definitions, HTML tags). Each test looks at one line only.
#include "document/builder.h"
#include "document/context.h"

#include "text/ascii.h"

#include <cstring>

namespace {


const uint32 MAX_MARKER_SPACES = 3;  // spaces allowed before each ">"
// Nine digits reach 999999999, which still fits a uint32.
const uint32 MAX_ORDINAL_DIGITS = 9;

}  // namespace

// Works on text[start, end) up to the first LF. The field next lies past that LF, while line_end
// lies before it and before a CR: for "ab\r\ncd" from 0, line_end is 2 and next is 4. Without an
// LF next is end, so a caller stepping by next arrives at the end of the text.
void scan_line(const char *text, uint32 start, uint32 end, LineInfo *line) {
    const void *lf = start < end ? memchr(text + start, '\n', end - start) : nullptr;
    uint32 line_end = lf ? (uint32)((const char *)lf - text) : end;
    line->line_start = start;
    line->next = lf ? line_end + 1 : end;
    if (line_end > start && text[line_end - 1] == '\r')
        line_end--;
    line->line_end = line_end;

    uint32 q = start;
    uint8 depth = 0;
    uint8 leading = 0;
    while (depth < QUOTE_DEPTH_MAX) {
        uint32 s = q;
        uint32 spaces = 0;
        while (s < line_end && text[s] == ' ' && spaces < MAX_MARKER_SPACES) {
            s++;
            spaces++;
        }
        // q has not moved past the spaces just read, so when no marker follows them they stay part
        // of the indentation measured below.
        if (s >= line_end || text[s] != '>')
            break;
        if (depth == 0)
            leading = (uint8)spaces;
        depth++;
        q = s + 1;
        // One space after a marker belongs to the marker: ">  x" leaves one column of indentation,
        // not two.
        if (q < line_end && text[q] == ' ')
            q++;
    }
    line->after_markers = q;
    line->quote_depth = depth;
    line->leading_spaces = leading;

    uint32 c = q;
    while (c < line_end && ascii_is_blank(text[c]))
        c++;
    line->content_start = c;
    line->indentation = blank_columns(text, q, c, 0);
    line->blank = c == line_end;
}

// Answers the width of the leading blanks in columns, with a tab stop at every fourth. The column
// argument says where from stands: a tab at column 2 adds 2, one at column 4 adds 4.
uint32 blank_columns(const char *text, uint32 from, uint32 to, uint32 column) {
    uint32 col = column;
    for (uint32 i = from; i < to; i++) {
        if (text[i] == '\t')
            col += 4 - col % 4;
        else if (text[i] == ' ')
            col++;
        else
            break;
    }
    return col - column;
}

// from must be at the first non-blank byte, because that byte picks the character the rest has to
// repeat. Blanks between are allowed, so "- - -" counts three and passes here as well as in
// parse_list_marker.
int is_thematic_break(const char *text, uint32 from, uint32 to) {
    if (from >= to)
        return 0;
    char c = text[from];
    if (c != '*' && c != '-' && c != '_')
        return 0;
    uint32 count = 0;
    for (uint32 i = from; i < to; i++) {
        if (text[i] == c)
            count++;
        else if (!ascii_is_blank(text[i]) && text[i] != '\r')
            return 0;
    }
    return count >= 3;
}

int parse_atx_heading(const char *text, uint32 from, uint32 to, int *level, uint32 *content_start,
                      uint32 *content_end) {
    uint32 n = 0;
    // The count may run to 7 so that seven signs are told from six and refused below.
    while (from + n < to && text[from + n] == '#' && n < 7)
        n++;
    if (n < 1 || n > 6)
        return 0;
    uint32 p = from + n;
    if (p < to && !ascii_is_blank(text[p]))
        return 0;
    while (p < to && ascii_is_blank(text[p]))
        p++;
    uint32 e = to;
    while (e > p && ascii_is_blank(text[e - 1]))
        e--;
    uint32 h = e;
    while (h > p && text[h - 1] == '#')
        h--;
    // The closing run is dropped when a blank stands before it: "# Title ##" gives "Title", but "#
    // C#" keeps its sign. A heading with no text is still a heading, with an empty range.
    if (h == p) {
        e = p;  // nothing but the closing run
    } else if (h < e && ascii_is_blank(text[h - 1])) {
        e = h;
        while (e > p && ascii_is_blank(text[e - 1]))
            e--;
    }
    *level = (int)n;
    *content_start = p;
    *content_end = e;
    return 1;
}

// A single character is enough, but the run must be unbroken: "== =" is refused. "---" passes
// is_thematic_break too, so a caller that asks both decides by their order.
int setext_level(const char *text, uint32 from, uint32 to) {
    if (from >= to || (text[from] != '=' && text[from] != '-'))
        return 0;
    char c = text[from];
    uint32 i = from;
    while (i < to && text[i] == c)
        i++;
    for (; i < to; i++)
        if (!ascii_is_blank(text[i]) && text[i] != '\r')
            return 0;
    return c == '=' ? 1 : 2;
}

// The output pointers may be null and are written on success alone. "12) [x] milk" from 0 gives
// bullet 0, number 12, task 2 and content_start 8, behind the task box.
int parse_list_marker(const char *text, uint32 from, uint32 to, uint8 *bullet, uint16 *number,
                      uint32 *content_start, int *task) {
    if (from >= to)
        return 0;
    uint32 p = from;
    char c = text[p];
    uint8 b = 0;
    uint16 num = 0;
    if (c == '-' || c == '*' || c == '+') {
        b = (uint8)c;
        p++;
    } else if (ascii_is_digit(c)) {
        uint32 value = 0;
        uint32 digits = 0;
        // A tenth digit is read so that a longer number can be refused. The value may wrap on it,
        // but is then discarded.
        while (p < to && ascii_is_digit(text[p]) && digits < MAX_ORDINAL_DIGITS + 1) {
            value = value * 10 + (uint32)(text[p] - '0');
            p++;
            digits++;
        }
        if (digits > MAX_ORDINAL_DIGITS || p >= to || (text[p] != '.' && text[p] != ')'))
            return 0;
        p++;
        // Bullets answer number 0, so the ordinal 0 needs a code of its own. Values beyond 16 bits
        // get the same code.
        num = (value == 0 || value > 65535) ? 0xFFFF : (uint16)value;
    } else {
        return 0;
    }
    // "-5" and "1.5" are text, not markers. A bare "-" passes as an empty item whose content
    // starts at to.
    if (p < to && !ascii_is_blank(text[p]))
        return 0;
    while (p < to && ascii_is_blank(text[p]))
        p++;
    int t = 0;
    if (to - p >= 3 && text[p] == '[' && text[p + 2] == ']' &&
        (text[p + 1] == ' ' || text[p + 1] == 'x' || text[p + 1] == 'X') &&
        (p + 3 == to || text[p + 3] == ' ')) {
        t = text[p + 1] == ' ' ? 1 : 2;
        p += 3;
        while (p < to && ascii_is_blank(text[p]))
            p++;
    }
    if (bullet)
        *bullet = b;
    if (number)
        *number = num;
    if (content_start)
        *content_start = p;
    if (task)
        *task = t;
    return 1;
}

// "[ab]: url" from 0 gives the label at 1 with length 2 and the destination at 6 with length 3.
// What follows the destination is ignored. def is untouched when the answer is 0.
int parse_link_definition(const char *text, uint32 from, uint32 to, LinkRefDef *def) {
    if (from >= to || text[from] != '[')
        return 0;
    uint32 close = from + 1;
    while (close < to && text[close] != ']') {
        if (text[close] == '[')
            return 0;
        close++;
    }
    // An empty label is refused; one that starts with ^ has the form parse_footnote_line takes.
    if (close >= to || close == from + 1 || text[from + 1] == '^')
        return 0;
    if (close + 1 >= to || text[close + 1] != ':')
        return 0;
    uint32 p = close + 2;
    while (p < to && ascii_is_blank(text[p]))
        p++;
    if (p >= to)
        return 0;
    uint32 d, e;
    if (text[p] == '<') {
        d = p + 1;
        const void *gt = memchr(text + d, '>', to - d);
        // Without a closing bracket the destination runs to the end of the range.
        e = gt ? (uint32)((const char *)gt - text) : to;
    } else {
        d = p;
        e = p;
        while (e < to && !ascii_is_blank(text[e]))
            e++;
    }
    def->label_start = from + 1;
    def->label_length = close - from - 1;
    def->dest_start = d;
    def->dest_length = e - d;
    return 1;
}

int parse_footnote_line(const char *text, uint32 from, uint32 to, uint32 *label_start,
                        uint32 *label_length, uint32 *text_start) {
    // The test for an empty range comes first, as to - from is unsigned and would wrap.
    if (from >= to || to - from < 2 || text[from] != '[' || text[from + 1] != '^')
        return 0;
    uint32 close = from + 2;
    while (close < to && text[close] != ']') {
        if (text[close] == '[')
            return 0;
        close++;
    }
    if (close >= to || close == from + 2 || close + 1 >= to || text[close + 1] != ':')
        return 0;
    uint32 p = close + 2;
    while (p < to && ascii_is_blank(text[p]))
        p++;
    *label_start = from + 2;
    *label_length = close - from - 2;
    *text_start = p;
    return 1;
}

namespace {

// Compares the name alone, not the rest of the tag. name must be lower case, since the text is
// lowered and the name is not.
int match_tag(const char *text, uint32 at, uint32 end, const char *name, bool closing) {
    uint32 p = at;
    if (p >= end || text[p] != '<')
        return 0;
    p++;
    if (closing) {
        if (p >= end || text[p] != '/')
            return 0;
        p++;
    }
    for (const char *n = name; *n; n++, p++)
        if (p >= end || ascii_lower(text[p]) != *n)
            return 0;
    if (p == end)
        return 1;
    // The byte after the name must end it, or "<p" would match "<pre>".
    char c = text[p];
    return c == '>' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/';
}

}  // namespace

int match_open_tag(const char *text, uint32 at, uint32 end, const char *name) {
    return match_tag(text, at, end, name, false);
}

int match_close_tag(const char *text, uint32 at, uint32 end, const char *name) {
    return match_tag(text, at, end, name, true);
}

int starts_block_tag(const char *text, uint32 at, uint32 end) {
    static const char *const names[] = {"p",   "h1",      "h2",      "h3",    "h4", "h5", "h6",
                                        "div", "details", "summary", "table", "hr"};
    if (at >= end || text[at] != '<')
        return 0;
    for (const char *name : names)
        if (match_open_tag(text, at, end, name) || match_close_tag(text, at, end, name))
            return 1;
    return 0;
}

// Answers to when nothing is found, so callers compare the result with to. An empty needle matches
// at from.
uint32 find_nocase(const char *text, uint32 from, uint32 to, const char *needle) {
    uint32 n = (uint32)strlen(needle);
    if (n == 0)
        return from;
    char first = ascii_lower(needle[0]);
    // Only letters have another case: any other first byte is found with memchr.
    bool exact_first = first < 'a' || first > 'z';
    for (uint32 i = from; i < to && to - i >= n; i++) {
        if (exact_first) {
            // The length covers just the positions where the whole needle still fits, so the
            // comparison below stays inside the range.
            const void *hit = memchr(text + i, first, to - i - n + 1);
            if (!hit)
                break;
            i = (uint32)(static_cast<const char *>(hit) - text);
        } else if (ascii_lower(text[i]) != first) {
            continue;
        }
        uint32 k = 1;
        while (k < n && ascii_lower(text[i + k]) == ascii_lower(needle[k]))
            k++;
        if (k == n)
            return i;
    }
    return to;
}
