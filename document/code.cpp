// Code blocks: fences, info-word languages and cutting lines into rows.
#include "document/code.h"

#include <cstring>

#include "document/builder.h"
#include "document/model.h"
#include "fonts/fontset.h"
#include "text/ascii.h"
#include "text/utf8.h"


// ---- Fences and languages ---------------------------------------------------

int parse_fence(const char *line, uint32 length, char *fence_char, uint32 *run_length,
                uint32 *info_start, uint32 *info_length) {
    if (!line)
        return 0;
    uint32 p = 0;
    while (p < length && line[p] == ' ')
        p++;
    // Leading spaces are skipped without a limit here, while a tab or other character before the
    // run means no fence. Outputs are written only on success, so after a 0 they keep their old
    // values.
    if (p >= length || (line[p] != '`' && line[p] != '~'))
        return 0;
    char c = line[p];
    uint32 run_end = p;
    while (run_end < length && line[run_end] == c)
        run_end++;
    if (run_end - p < 3)
        return 0;
    // A later backtick rules out a backtick fence, so "```a``` b" is left as ordinary text. A
    // tilde run has no such limit.
    if (c == '`' && memchr(line + run_end, '`', length - run_end))
        return 0;
    // Trimming stops at the end of the run, so a bare fence gives an info word of length 0.
    uint32 end = length;
    while (end > run_end && (line[end - 1] == ' ' || line[end - 1] == '\r'))
        end--;
    uint32 info = run_end;
    while (info < end && line[info] == ' ')
        info++;
    // A "{" ends the word, except one that opens it ("{.lang}").
    uint32 word_end = info;
    // For "```js{1} x" the word starts at 3 and ends at 5, giving "js". "{.lang}" is kept with its
    // braces, which detect_language strips.
    while (word_end < end && line[word_end] != ' ' && !(line[word_end] == '{' && word_end > info))
        word_end++;
    if (fence_char)
        *fence_char = c;
    if (run_length)
        *run_length = run_end - p;
    if (info_start)
        *info_start = info;
    if (info_length)
        *info_length = word_end - info;
    return 1;
}

// Strips the decoration around the info word ("{.c}" becomes "c") and compares it with each
// "|"-separated alias. The first language in table order wins; an empty or unknown word gives
// CODE_LANG_GENERIC.
int detect_language(const char *word, uint32 length) {
    if (!word)
        return CODE_LANG_GENERIC;
    uint32 start = 0, end = length;
    while (start < end && (word[start] == ' ' || word[start] == '.' || word[start] == '{'))
        start++;
    while (end > start && (word[end - 1] == '\r' || word[end - 1] == ' ' || word[end - 1] == '}'))
        end--;
    uint32 n = end - start;
    if (n == 0)
        return CODE_LANG_GENERIC;
    for (int lang = 0; lang < CODE_LANG_COUNT; lang++) {
        const char *alias = code_languages[lang].aliases;
        while (*alias) {
            const char *bar = strchr(alias, '|');
            uint32 alias_length = bar ? (uint32)(bar - alias) : (uint32)strlen(alias);
            // Equal lengths are required first, so a word never matches a mere prefix of an alias.
            // Only the word is lowered, so an alias must be stored in lower case to match.
            if (alias_length == n) {
                uint32 i = 0;
                while (i < n && ascii_lower((uint8)word[start + i]) == (uint8)alias[i])
                    i++;
                if (i == n)
                    return lang;
            }
            alias += alias_length;
            if (*alias == '|')
                alias++;
        }
    }
    return CODE_LANG_GENERIC;
}

// ---- Cutting lines into rows ------------------------------------------------

int32 code_row_columns(int32 width, int32 left_margin, int32 indent, int32 char_width) {
    // wrap_code_line passes 0 when the document has no fonts; this keeps the division valid.
    if (char_width < 1)
        char_width = 1;
    // Computed in 64 bits so that extreme widths can't overflow. With width 800, margin 20, indent
    // 10 and character width 8, 770 - 22 = 748 gives 93, and 92 is returned.
    int64 columns = ((int64)width - left_margin - indent - 22) / char_width;
    // Also catches negative results, so no row is ever narrower than 9 columns.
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
    // Without tabs no character is wider than its bytes.
    if (end - start <= limit && !memchr(s + start, '\t', end - start))
        return end;
    uint32 half = limit / 2;
    uint32 col = 0;
    uint32 blank_break = 0;  // 0: no blank beyond half the row yet
    uint32 p = start;
    while (p < end) {
        uint32 width = s[p] == '\t' ? 4 : 1;
        // The p > start test lets a row take at least one character, even a tab wider than the
        // limit. Without it the row would be empty and code_split_line would never advance.
        if (col + width > limit && p > start)
            return blank_break ? blank_break : p;
        // The blank stays on the row it ends. With limit 10, "abcdef ghijkl" has its blank at
        // column 6, past half, so the rows are "abcdef " and "ghijkl".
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
    if (!text || line_end < line_start)
        line_end = line_start;
    uint32 rows = 0;
    uint32 p = line_start;
    // The body runs once even for an empty line, which therefore still gets one row. Rows adjoin
    // without gaps, and a null sink just counts them.
    do {
        uint32 e = p < line_end ? row_end(text, p, line_end, columns) : line_end;
        if (sink)
            sink(data, p, e);
        rows++;
        p = e;
    } while (p < line_end);
    return rows;
}

namespace {

// Context handed through code_split_line's data pointer; it lives on wrap_code_line's stack and
// owns nothing.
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
    row->piece.line_start = c->line_start;
    row->code_language = c->block->code_language;
    // Every row of a line gets the state from the line's start, since block->code_state advances
    // only after the split.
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
    // Marks the first new row by index, which stays valid even if adding rows moves the array.
    uint32 first = doc->row_count;
    code_split_line(text, line_start, line_end, columns, push_code_row, &rows);
    // Runs over the whole line rather than its pieces, and the result is the starting state of the
    // next line, so lines must be passed in order.
    block->code_state = (uint8)code_resume_rows(block->code_language, block->code_state,
                                                text + line_start, line_end - line_start,
                                                doc->rows + first, doc->row_count - first,
                                                line_start);
}
