// Reading and normalising a document file.
#include "viewer/docread.h"

#include <cstring>

#include "dos/dos.h"
#include "text/charset.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace {

const uint32 READ_BLOCK = 2048;

// True when the bytes hold a malformed UTF-8 sequence. A correctly encoded
// U+FFFD is a character like any other and does not make the text legacy.
bool has_malformed_utf8(const char *p, const char *end)
{
    while (p < end) {
        // Eight ASCII bytes at a time.
        uint64 word;
        while (end - p >= 8 && (memcpy(&word, p, 8), (word & 0x8080808080808080ull) == 0))
            p += 8;
        if (p == end)
            break;
        if ((unsigned char)*p < 0x80) {
            p++;
            continue;
        }
        const char *start = p;
        uint32 c = utf8_read_char(&p, end);
        if (c == 0xFFFD && !(p - start == 3 && (unsigned char)start[0] == 0xEF &&
                             (unsigned char)start[1] == 0xBF && (unsigned char)start[2] == 0xBD))
            return true;
    }
    return false;
}

// Removes the carriage returns from text[from, len).
void drop_carriage_returns(StrBuf *text, uint32 from)
{
    char *p = static_cast<char *>(memchr(text->data + from, '\r', text->len - from));
    if (!p)
        return;
    char *end = text->data + text->len;
    char *o = p;
    for (; p < end; p++)
        if (*p != '\r')
            *o++ = *p;
    text->len = uint32(o - text->data);
    text->data[text->len] = 0;
}

// The file's length from its end position (the handle is left at its start),
// or -1 when it cannot seek.
int64 file_length(BPTR file)
{
    if (IDOS->Seek(file, 0, OFFSET_END) < 0)
        return -1;
    return IDOS->Seek(file, 0, OFFSET_BEGINNING);
}

int fail(int32 code)
{
    IDOS->SetIoErr(code);
    return 0;
}

// Reads the file whole into raw: the known length in one step, then blocks
// until the end (a file that grew meanwhile, or one that cannot tell its length).
int read_whole(BPTR file, StrBuf *raw)
{
    int64 length = file_length(file);
    if (IDOS->Seek(file, 0, OFFSET_BEGINNING) < 0)
        return 0;
    if (length > int64(DOCUMENT_BYTES_MAX))
        return fail(ERROR_OBJECT_TOO_LARGE);
    if (length > 0) {
        if (!strbuf_reserve(raw, uint32(length)))
            return fail(ERROR_NO_FREE_STORE);
        int32 got = IDOS->Read(file, raw->data, int32(length));
        if (got < 0)
            return 0;
        raw->len = uint32(got);
        raw->data[raw->len] = 0;
    }
    char block[READ_BLOCK];
    for (;;) {
        int32 got = IDOS->Read(file, block, READ_BLOCK);
        if (got < 0)
            return 0;
        if (got == 0)
            return 1;
        if (raw->len > DOCUMENT_BYTES_MAX - uint32(got))
            return fail(ERROR_OBJECT_TOO_LARGE);
        if (!strbuf_append(raw, block, uint32(got)))
            return fail(ERROR_NO_FREE_STORE);
    }
}

}  // namespace

int read_document_text(BPTR file, int32 charset, StrBuf *text)
{
    StrBuf raw;
    strbuf_init(&raw);
    if (!read_whole(file, &raw)) {
        strbuf_free(&raw);
        return 0;
    }

    if (raw.len == 0) {
        strbuf_free(&raw);
        return 1;
    }
    const unsigned char *head = reinterpret_cast<const unsigned char *>(strbuf_cstr(&raw));
    uint32 old_len = text->len;
    int ok;
    if (raw.len >= 2 && ((head[0] == 0xFE && head[1] == 0xFF) || (head[0] == 0xFF && head[1] == 0xFE))) {
        ok = utf16_to_utf8(raw.data + 2, raw.len - 2, head[0] == 0xFE, text);
        if (ok)
            drop_carriage_returns(text, old_len);
    } else {
        uint32 skip = raw.len > 2 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
        if (has_malformed_utf8(raw.data + skip, raw.data + raw.len)) {
            ok = legacy_to_utf8(charset, raw.data, raw.len, text);
        } else if (!text->data && raw.data) {
            // The block read becomes the text: no second copy of the file.
            memmove(raw.data, raw.data + skip, raw.len - skip);
            raw.len -= skip;
            raw.data[raw.len] = 0;
            *text = raw;
            strbuf_init(&raw);
            drop_carriage_returns(text, 0);
            ok = 1;
        } else {
            ok = strbuf_append(text, raw.data + skip, raw.len - skip);
            if (ok)
                drop_carriage_returns(text, old_len);
        }
    }
    strbuf_free(&raw);
    return ok ? 1 : fail(ERROR_NO_FREE_STORE);
}
