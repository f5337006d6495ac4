// Reading and normalising a document file.
#include "viewer/docread.h"

#include "dos/dos.h"
#include "text/charset.h"
#include "text/utf8.h"

namespace {

const uint32 READ_BLOCK = 2048;

// True when the bytes hold a malformed UTF-8 sequence. A correctly encoded
// U+FFFD is a character like any other and does not make the text legacy.
bool has_malformed_utf8(const char *p, const char *end)
{
    while (p < end) {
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

}  // namespace

int read_document_text(BPTR file, int32 charset, StrBuf *text)
{
    StrBuf raw;
    strbuf_init(&raw);
    if (IDOS->Seek(file, 0, OFFSET_BEGINNING) < 0) {
        strbuf_free(&raw);
        return 0;
    }
    for (;;) {
        if (!strbuf_reserve(&raw, raw.len + READ_BLOCK)) {
            strbuf_free(&raw);
            return 0;
        }
        int32 got = IDOS->Read(file, raw.data + raw.len, READ_BLOCK);
        if (got < 0) {
            strbuf_free(&raw);
            return 0;
        }
        if (got == 0)
            break;
        raw.len += got;
        raw.data[raw.len] = 0;
    }

    const char *data = strbuf_cstr(&raw);
    uint32 skip = 0;
    if (raw.len > 2 && (unsigned char)data[0] == 0xEF && (unsigned char)data[1] == 0xBB &&
        (unsigned char)data[2] == 0xBF)
        skip = 3;

    uint32 old_len = text->len;
    int ok;
    if (has_malformed_utf8(data + skip, data + raw.len)) {
        ok = legacy_to_utf8(charset, data, raw.len, text);
    } else {
        ok = strbuf_reserve(text, text->len + (raw.len - skip));
        for (uint32 i = skip; ok && i < raw.len; i++)
            if (data[i] != '\r')
                ok = strbuf_append_char(text, data[i]);
        if (!ok)
            strbuf_truncate(text, old_len);
    }
    strbuf_free(&raw);
    return ok;
}
