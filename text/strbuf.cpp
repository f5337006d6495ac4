// StrBuf: blocks from exec's allocator, capacity 64 times a power of two.
#include "text/strbuf.h"

#include "exec/exec.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Keeps a terminated byte string in one block that grows by doubling. Every append ends in
// strbuf_reserve when space is short, and that function changes the fields only once the new block
// is there, which is what leaves a failed append without effect. strbuf_init must come first,
// since the other calls read the fields.
const uint32 FIRST_CAPACITY = 64;
const uint32 FORMAT_BUFFER = 512;  // strbuf_appendf output beyond 511 bytes is cut

}  // namespace

void strbuf_init(StrBuf *sb) {
    sb->data = nullptr;
    sb->len = 0;
    sb->cap = 0;
}

void strbuf_free(StrBuf *sb) {
    if (sb->data)
        IExec->FreeVec(sb->data);
    strbuf_init(sb);
}

void strbuf_clear(StrBuf *sb) {
    sb->len = 0;
    if (sb->data)
        sb->data[0] = 0;
}

int strbuf_reserve(StrBuf *sb, uint32 n) {
    if (n == UINT32_MAX)
        return 0;
    uint32 need = n + 1;
    if (sb->cap >= need)
        return 1;
    uint32 cap = sb->cap ? sb->cap : FIRST_CAPACITY;
    while (cap < need) {
        // Doubling 2^31 would wrap to 0 and the loop would never end. A need of 200 goes 64, 128,
        // 256.
        if (cap > UINT32_MAX / 2)
            return 0;
        cap *= 2;
    }
    char *block = static_cast<char *>(IExec->ResizeVec(sb->data, cap));
    if (!block)
        return 0;
    // A first block has no terminator yet; with len 0 this makes it an empty string.
    block[sb->len] = 0;
    sb->data = block;
    sb->cap = cap;
    return 1;
}

int strbuf_append(StrBuf *sb, const void *src, uint32 n) {
    // Written as a subtraction because len + n + 1 could wrap.
    if (n > UINT32_MAX - 1 - sb->len)
        return 0;
    const char *from = static_cast<const char *>(src);
    // A source inside the string itself must survive the block moving.
    bool inside = sb->data && from >= sb->data && from < sb->data + sb->cap;
    size_t offset = inside ? static_cast<size_t>(from - sb->data) : 0;
    if (!strbuf_reserve(sb, sb->len + n))
        return 0;
    if (inside)
        from = sb->data + offset;
    // The source may overlap the destination, hence memmove; a zero n never touches src.
    if (n)
        memmove(sb->data + sb->len, from, n);
    sb->len += n;
    sb->data[sb->len] = 0;
    return 1;
}

int strbuf_append_cstr(StrBuf *sb, const char *src) {
    size_t n = strlen(src);
    if (n >= UINT32_MAX)
        return 0;
    return strbuf_append(sb, src, static_cast<uint32>(n));
}

int strbuf_append_char(StrBuf *sb, char c) {
    // Both the character and the terminator must fit: at cap 64, len 62 is the last that skips the
    // reserve.
    if (sb->len + 1 >= sb->cap && !strbuf_reserve(sb, sb->len + 1))
        return 0;
    sb->data[sb->len++] = c;
    sb->data[sb->len] = 0;
    return 1;
}

int strbuf_appendf(StrBuf *sb, const char *format, ...) {
    char buffer[FORMAT_BUFFER];
    va_list args;
    va_start(args, format);
    int produced = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (produced < 0)
        return 0;
    uint32 n = static_cast<uint32>(produced);
    // vsnprintf answers the full length wanted, not what it stored; a cut append still returns 1.
    if (n > FORMAT_BUFFER - 1)
        n = FORMAT_BUFFER - 1;
    return strbuf_append(sb, buffer, n);
}

void strbuf_truncate(StrBuf *sb, uint32 n) {
    if (n < sb->len) {
        sb->len = n;
        sb->data[n] = 0;
    }
}

const char *strbuf_cstr(const StrBuf *sb) {
    return sb->data ? sb->data : "";
}
