// In-document link targets: heading slugs, anchor lookup by slug, attribute
// and numbered suffix, footnotes and their back-references, the heading list.
#include "view/anchors.h"

#include <cstdio>
#include <cstring>

#include "exec/exec.h"
#include "text/ascii.h"
#include "view/hittest.h"

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A message without a text block counts as having no text, so callers may use data whenever the
// answer is not null.
const StrBuf *message_text(const Message *m) {
    return m && m->text.data ? &m->text : nullptr;
}

// ---- Slugs -----------------------------------------------------------------------------

// A slug written byte by byte. With `trim`, spaces are held back until
// something follows them, so that trailing spaces of a heading leave no "-".
struct Slug {
    char *dest;
    // Room in dest, terminator included.
    uint32 size;
    uint32 length;
    uint32 spaces;  // held back
    // Between "<" and ">", where all bytes are dropped. The state carries over from one run or row
    // to the next.
    bool in_tag;
    bool trim;
};

// Keeps one byte for the terminator. It also holds for size 0, so nothing is written then.
bool slug_full(const Slug *s) { return s->length + 1 >= s->size; }

void slug_emit(Slug *s, char c) {
    if (!slug_full(s))
        s->dest[s->length++] = c;
}

// "Hello, World!" becomes "hello-world": the comma and the exclamation mark are dropped, letters
// are lowered and the space turns into "-". Dropped characters do not merge their neighbours, so
// "A & B" gives "a--b".
void slug_put(Slug *s, char c) {
    if (s->in_tag) {
        if (c == '>')
            s->in_tag = false;
        return;
    }
    if (c == ' ' && s->trim) {
        s->spaces++;
        return;
    }
    // Held spaces are written before the character is classified, so even one that is dropped
    // itself releases them, one "-" for each space.
    for (; s->spaces; s->spaces--)
        slug_emit(s, '-');
    // Unsigned, so that UTF-8 bytes pass the 0x80 test where char is signed; they are copied
    // without folding.
    unsigned char u = (unsigned char)c;
    if (c == '<')
        s->in_tag = true;
    else if (c == ' ' || c == '\t')
        slug_emit(s, '-');
    else if (c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || u >= 0x80)
        slug_emit(s, c);
    else if (c >= 'A' && c <= 'Z')
        slug_emit(s, ascii_lower(c));
}

void slug_end(Slug *s) {
    if (s->size)
        s->dest[s->length] = 0;
}

// The end (exclusive) of the rows of the text block whose first row is i:
// its continuation rows and the text rows after it at the same heading level
// that start no block.
uint32 block_rows_end(const Document *doc, uint32 i) {
    const Row *head = &doc->rows[i];
    uint32 j = i + 1;
    for (; j < doc->row_count; j++) {
        const Row *row = &doc->rows[j];
        if (row->kind == ROW_CONT)
            continue;
        if (row->kind != ROW_TEXT || (row->flags & RF_BLOCK_START) ||
            row->heading_level != head->heading_level)
            break;
    }
    return j;
}

// The slug of the heading whose first row is i: the texts of its rows, a
// space after each, trailing spaces removed.
uint32 slug_of_heading(const Document *doc, uint32 i, char *dest) {
    Slug s = {dest, ANCHOR_SLUG_SIZE, 0, 0, false, true};
    uint32 end = block_rows_end(doc, i);
    for (uint32 j = i; j < end && !slug_full(&s); j++) {
        const Row *row = &doc->rows[j];
        if (row->kind == ROW_CONT)
            continue;
        if (row->flags & RF_RICH) {
            uint32 count = row_run_count(doc, row);
            for (uint32 k = 0; k < count && !slug_full(&s); k++) {
                uint32 n;
                const char *t = row_run_text(doc, row, &doc->runs[row->runs.first + k], &n);
                for (uint32 b = 0; b < n && !slug_full(&s); b++)
                    slug_put(&s, t[b]);
            }
        }
        slug_put(&s, ' ');
    }
    slug_end(&s);
    return s.length;
}

// The skip-th heading (0 = the first) whose slug is the name.
int32 find_heading(const Document *doc, const char *name, uint32 length, const Message *filter,
                   uint32 skip) {
    if (length + 1 > ANCHOR_SLUG_SIZE)
        return -1;  // longer than any slug
    char slug[ANCHOR_SLUG_SIZE];
    for (uint32 i = 0; i < doc->row_count; i++) {
        const Row *row = &doc->rows[i];
        if (row->kind != ROW_TEXT || !(row->flags & RF_BLOCK_START) ||
            (filter && row_message(doc, row) != filter))
            continue;
        uint32 n = slug_of_heading(doc, i, slug);
        bool equal = n == length;
        for (uint32 b = 0; equal && b < n; b++)
            equal = slug[b] == name[b];
        if (!equal)
            continue;
        if (skip == 0)
            return (int32)i;
        skip--;
    }
    return -1;
}

// ---- HTML id and name attributes ----------------------------------------------------------

// Whether the name at p is the value of an id or name attribute inside a tag;
// gives the offset of the tag's "<".
bool attribute_value_at(const char *t, uint32 n, uint32 p, uint32 length, uint32 *tag) {
    // Works backwards from the value: opening quote, "=", attribute name, then "<". For <a
    // id="top"> with p at 7, q goes to the quote at 6 and the "=" at 5, w is 3, and the tag is
    // found at 0.
    uint32 after = p + length, q = p;
    char quote = 0;
    if (q > 0 && (t[q - 1] == '"' || t[q - 1] == '\'')) {
        quote = t[--q];
        // The same quote must follow directly, so a name that is only part of a longer value is
        // refused.
        if (after >= n || t[after] != quote)
            return false;
    } else if (after < n && t[after] != ' ' && t[after] != '/' && t[after] != '>') {
        // Without quotes the value must end at a space, "/", ">" or the end of the text.
        return false;
    }
    // Spaces on either side of "=" are accepted up to a fixed number, which limits the work for
    // each candidate.
    for (uint32 k = 0; k < ANCHOR_ATTR_SPACES_MAX && q > 0 && t[q - 1] == ' '; k++)
        q--;
    if (q == 0 || t[q - 1] != '=')
        return false;
    q--;
    for (uint32 k = 0; k < ANCHOR_ATTR_SPACES_MAX && q > 0 && t[q - 1] == ' '; k++)
        q--;
    uint32 w;
    if (q >= 2 && ascii_lower(t[q - 2]) == 'i' && ascii_lower(t[q - 1]) == 'd')
        w = q - 2;
    else if (q >= 4 && ascii_lower(t[q - 4]) == 'n' && ascii_lower(t[q - 3]) == 'a' &&
             ascii_lower(t[q - 2]) == 'm' && ascii_lower(t[q - 1]) == 'e')
        w = q - 4;
    else
        return false;
    // White space must stand before the name, so the end of a longer one such as data-id does not
    // count. Testing w for 0 first keeps w - 1 from wrapping.
    if (w == 0 || (t[w - 1] != ' ' && t[w - 1] != '\t' && t[w - 1] != '\n'))
        return false;
    // The search for the bracket goes back a limited distance and stops at the start of the text.
    uint32 stop = w - 1 > ANCHOR_TAG_LOOKBACK ? w - 1 - ANCHOR_TAG_LOOKBACK : 0;
    for (uint32 k = w - 1;; k--) {
        // The nearest bracket decides. A ">" means the candidate lies outside a tag, and a "<"
        // must be followed by a letter, which rules out closing tags.
        if (t[k] == '<' || t[k] == '>') {
            if (t[k] != '<' || k + 1 >= n || !ascii_is_letter(t[k + 1]))
                return false;
            *tag = k;
            return true;
        }
        // Tested before k is lowered, since k is unsigned and would wrap below 0.
        if (k == stop)
            return false;
    }
}

// First row of the message whose text starts at or after the offset.
int32 first_row_from(const Document *doc, const Message *m, uint32 offset) {
    for (uint32 i = 0; i < doc->row_count; i++) {
        const Row *row = &doc->rows[i];
        if (row_message(doc, row) != m)
            continue;
        uint32 start;
        if (row->kind == ROW_CODE || row->kind == ROW_CODE_HEADER) {
            start = row->piece.line_start;
        } else if ((row->kind == ROW_TEXT && (row->flags & RF_RICH)) || row->kind == ROW_TABLE) {
            const Run *first = nullptr;
            uint32 end = row->runs.first + row_run_count(doc, row);
            for (uint32 k = row->runs.first; k < end && !first; k++)
                if (doc->runs[k].source == RUN_SOURCE_MESSAGE)
                    first = &doc->runs[k];
            if (!first)
                continue;
            start = first->start;
        } else {
            continue;
        }
        if (start >= offset)
            return (int32)i;
    }
    return -1;
}

// Searches the message text for the name as an attribute value (ASCII case
// ignored) with a matcher that reads the text once.
int32 find_attribute(const Document *doc, const Message *m, const char *name, uint32 length) {
    const StrBuf *text = message_text(m);
    // An empty name must stop here, because the table below reads name[0] and writes fail[0].
    if (!text || length == 0 || length > text->len)
        return -1;
    uint32 *fail = static_cast<uint32 *>(
        IExec->AllocVecTags(length * (uint32)sizeof(uint32), AVT_Type, MEMF_PRIVATE, TAG_END));
    if (!fail)
        return -1;
    // fail[i] is the length of the longest proper prefix of the name that also ends at i; "abab"
    // gives 0, 0, 1, 2. After a mismatch the search resumes from that length without going back in
    // the text.
    fail[0] = 0;
    for (uint32 i = 1, k = 0; i < length; i++) {
        while (k > 0 && ascii_lower(name[i]) != ascii_lower(name[k]))
            k = fail[k - 1];
        if (ascii_lower(name[i]) == ascii_lower(name[k]))
            k++;
        fail[i] = k;
    }
    const char *t = text->data;
    int32 row = -1;
    for (uint32 i = 0, j = 0; i < text->len; i++) {
        char c = ascii_lower(t[i]);
        while (j > 0 && c != ascii_lower(name[j]))
            j = fail[j - 1];
        if (c == ascii_lower(name[j]))
            j++;
        if (j < length)
            continue;
        uint32 tag;
        // A full match ends at i, so it begins at i + 1 - length. Being the name is not enough; it
        // must also be an attribute's value.
        if (attribute_value_at(t, text->len, i + 1 - length, length, &tag)) {
            row = first_row_from(doc, m, tag);
            break;  // no row starts after a later tag either
        }
        // The search goes on after a rejected match, allowing the next one to overlap it. It also
        // brings j below length, so name[j] stays within the name.
        j = fail[length - 1];
    }
    IExec->FreeVec(fail);
    return row;
}

// ---- Footnotes ---------------------------------------------------------------------------------

// Labels agree ignoring ASCII case, every run of white space counting as one space.
bool labels_equal(const char *a, uint32 an, const char *b, uint32 bn) {
    uint32 i = 0, j = 0;
    for (;;) {
        // Equal only if both labels end together. White space at an end still counts, so "a "
        // differs from "a".
        if (i >= an || j >= bn)
            return i >= an && j >= bn;
        bool wa = is_white(a[i]), wb = is_white(b[j]);
        if (wa != wb)
            return false;
        // Both are at white space, and both runs are skipped whole whatever their lengths.
        if (wa) {
            while (i < an && is_white(a[i]))
                i++;
            while (j < bn && is_white(b[j]))
                j++;
            continue;
        }
        if (ascii_lower(a[i]) != ascii_lower(b[j]))
            return false;
        i++;
        j++;
    }
}

int32 footnote_row(const Document *doc, const Message *m, const char *label, uint32 length) {
    const StrBuf *text = message_text(m);
    if (!text)
        return ANCHOR_NOT_FOUND;
    for (uint32 i = 0; i < doc->footnote_count; i++) {
        const FootnoteDef *def = &doc->footnotes[i];
        // Definitions whose row or label lies out of range are passed over. The sum is 64-bit so
        // that a large offset cannot wrap past the check.
        if (def->row < 0 || (uint32)def->row >= doc->row_count ||
            (uint64)def->label_start + def->label_length > text->len)
            continue;
        if (labels_equal(label, length, text->data + def->label_start, def->label_length))
            return def->row;
    }
    return ANCHOR_NOT_FOUND;
}

// The back-reference of a footnote: the first row holding the link that cites it.
int32 citing_row(const Document *doc, uint32 index) {
    const LinkTarget *self = &doc->links[index];
    uint32 citing = 0;
    for (uint32 j = 0; j < doc->link_count && !citing; j++)
        if (j != index && doc->links[j].message == self->message &&
            doc->links[j].offset == self->offset + 1)
            citing = j + 1;
    if (!citing)
        return ANCHOR_NOT_FOUND;
    for (uint32 i = 0; i < doc->row_count; i++) {
        const Row *row = &doc->rows[i];
        if (!((row->kind == ROW_TEXT && (row->flags & RF_RICH)) || row->kind == ROW_TABLE))
            continue;
        uint32 end = row->runs.first + row_run_count(doc, row);
        for (uint32 k = row->runs.first; k < end; k++)
            if (doc->runs[k].link == citing)
                return (int32)i;
    }
    return ANCHOR_NOT_FOUND;
}

// ---- The heading list --------------------------------------------------------------------

// How often each slug was seen: an open-addressed table of hashes, the slugs
// themselves in one buffer. A slot with count 0 is empty.
struct SlugSeen {
    uint32 hash, offset, length, count;
};
struct SlugTable {
    SlugSeen *slots;
    uint32 capacity;  // a power of two, or 0
    uint32 used;
    StrBuf names;
};

const uint32 SLUG_TABLE_FIRST = 256;

uint32 slug_hash(const char *s, uint32 n) {
    uint32 h = 2166136261u;  // FNV-1a
    for (uint32 i = 0; i < n; i++)
        h = (h ^ (unsigned char)s[i]) * 16777619u;
    return h;
}

SlugSeen *slug_slot(SlugSeen *slots, uint32 capacity, const StrBuf *names, uint32 hash,
                    const char *s, uint32 n) {
    for (uint32 i = hash & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
        SlugSeen *e = &slots[i];
        if (!e->count || (e->hash == hash && e->length == n && !memcmp(names->data + e->offset, s, n)))
            return e;
    }
}

bool slug_table_grow(SlugTable *t) {
    uint32 capacity = t->capacity ? t->capacity * 2 : SLUG_TABLE_FIRST;
    auto *slots = static_cast<SlugSeen *>(IExec->AllocVecTags(
        capacity * (uint32)sizeof(SlugSeen), AVT_Type, MEMF_PRIVATE, AVT_ClearWithValue, 0, TAG_END));
    if (!slots)
        return false;
    for (uint32 i = 0; i < t->capacity; i++) {
        const SlugSeen *e = &t->slots[i];
        if (e->count)
            *slug_slot(slots, capacity, &t->names, e->hash, t->names.data + e->offset, e->length) = *e;
    }
    IExec->FreeVec(t->slots);
    t->slots = slots;
    t->capacity = capacity;
    return true;
}

// Counts one more block of the slug; answers how many came before it, or -1
// when memory ran out.
int32 slug_count(SlugTable *t, const char *s, uint32 n) {
    if (2 * (t->used + 1) > t->capacity && !slug_table_grow(t))
        return -1;
    uint32 hash = slug_hash(s, n);
    SlugSeen *e = slug_slot(t->slots, t->capacity, &t->names, hash, s, n);
    if (e->count)
        return (int32)e->count++;
    uint32 offset = t->names.len;
    if (!strbuf_append(&t->names, s, n))
        return -1;
    *e = {hash, offset, n, 1};
    t->used++;
    return 0;
}

// The texts of the heading's rows, a space between rows, trailing spaces removed.
bool heading_text(const Document *doc, uint32 first, StrBuf *out) {
    strbuf_clear(out);
    uint32 end = block_rows_end(doc, first);
    for (uint32 j = first; j < end; j++) {
        const Row *row = &doc->rows[j];
        if (row->kind == ROW_CONT)
            continue;
        if (j > first && !strbuf_append_char(out, ' '))
            return false;
        if (!(row->flags & RF_RICH))
            continue;
        uint32 count = row_run_count(doc, row);
        for (uint32 k = 0; k < count; k++) {
            uint32 n = 0;
            const char *t = row_run_text(doc, row, &doc->runs[row->runs.first + k], &n);
            if (t && n && !strbuf_append(out, t, n))
                return false;
        }
    }
    uint32 n = out->len;
    while (n > 0 && out->data[n - 1] == ' ')
        n--;
    strbuf_truncate(out, n);
    return true;
}

}  // namespace

// Trimming is off, so trailing spaces become "-" here, unlike in slug_of_heading. Answers the
// length without the terminator; text that does not fit is cut.
uint32 heading_slug(const char *text, uint32 start, uint32 end, char *dest, uint32 size) {
    Slug s = {dest, size, 0, 0, false, false};
    for (uint32 i = start; i < end && !slug_full(&s); i++)
        slug_put(&s, text[i]);
    slug_end(&s);
    return s.length;
}

int32 find_anchor(const Document *doc, const char *name, uint32 length, const Message *message) {
    if (!name || length == 0)
        return -1;
    // Heading slugs come first, then attributes, then the numbered form. A heading whose own slug
    // is "step-2" is therefore found before the third "step".
    int32 row = find_heading(doc, name, length, message, 0);
    if (row >= 0)
        return row;
    // A null message searches them all; otherwise only the one given is looked at.
    for (const Message *m = doc->messages ? *doc->messages : nullptr; m; m = m->next) {
        if (message && m != message)
            continue;
        row = find_attribute(doc, m, name, length);
        if (row >= 0)
            return row;
    }
    // A repeated heading: "name-N" is the heading after the first N of that slug.
    uint32 digits = 0;
    while (digits < length && name[length - 1 - digits] >= '0' && name[length - 1 - digits] <= '9')
        digits++;
    // At least one character and the "-" must precede the digits. The length is tested before the
    // "-" is read, because for a name made of digits alone that index would wrap.
    if (digits < 1 || digits > ANCHOR_SUFFIX_DIGITS || length < digits + 2 ||
        name[length - 1 - digits] != '-')
        return -1;
    uint32 number = 0;
    for (uint32 i = length - digits; i < length; i++)
        number = number * 10 + (uint32)(name[i] - '0');
    // Numbering starts at 1, so "setup-0" finds nothing here; "setup-2" skips two headings with
    // the slug "setup" and answers the third.
    if (number < 1)
        return -1;
    return find_heading(doc, name, length - 1 - digits, message, number);
}

int32 link_target_row(const Document *doc, uint32 link_index) {
    if (link_kind(doc, link_index) != LINK_IN_DOCUMENT)
        return ANCHOR_NOT_LINK;
    const LinkTarget *link = &doc->links[link_index - 1];
    const char *t = link->message->text.data + link->offset;
    uint32 n = link->length;
    int32 row;
    switch (t[0]) {
    case '^':
        return footnote_row(doc, link->message, t + 1, n - 1);
    case '#':
        row = find_anchor(doc, t + 1, n - 1, link->message);
        if (row < 0)
            row = find_anchor(doc, t + 1, n - 1, nullptr);
        return row >= 0 ? row : ANCHOR_NOT_FOUND;
    default:  // "[^"
        return citing_row(doc, link_index - 1);
    }
}

uint32 visit_headings(const Document *doc, HeadingVisit visit, void *data) {
    SlugTable seen = {nullptr, 0, 0, {}};
    strbuf_init(&seen.names);
    StrBuf text;
    strbuf_init(&text);
    char slug[ANCHOR_SLUG_SIZE];
    char name[ANCHOR_SLUG_SIZE + ANCHOR_SUFFIX_DIGITS + 12];
    uint32 visited = 0;
    for (uint32 i = 0; i < doc->row_count; i++) {
        const Row *row = &doc->rows[i];
        // Every block's slug counts, as the lookup of "name-N" counts them.
        if (row->kind != ROW_TEXT || !(row->flags & RF_BLOCK_START))
            continue;
        uint32 n = slug_of_heading(doc, i, slug);
        int32 before = slug_count(&seen, slug, n);
        if (before < 0)
            break;
        if (row->heading_level < 1 || row->heading_level > 6)
            continue;
        if (!heading_text(doc, i, &text))
            break;
        memcpy(name, slug, n);
        uint32 length = n;
        if (before > 0)
            length += (uint32)snprintf(name + n, sizeof name - n, "-%d", (int)before);
        HeadingEntry e = {i, row->heading_level, strbuf_cstr(&text), text.len, name, length};
        visited++;
        if (!visit(data, &e))
            break;
    }
    strbuf_free(&text);
    strbuf_free(&seen.names);
    IExec->FreeVec(seen.slots);
    return visited;
}
