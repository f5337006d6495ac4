// Document-relative path resolution: scheme, percent escapes, character set,
// then "." / ".." folding against the document's directory.
#include "images/paths.h"

#include "dos/dos.h"
#include "images/store.h"
#include "text/ascii.h"
#include "text/charset.h"
#include "text/strbuf.h"

#include <cstring>

namespace {

// Names are cut to this many bytes after unescaping and again after the
// character-set conversion; the cleaned relative part obeys the same limit.
constexpr uint32 kNameMax = 255;

// Unescapes up to the first "?" or "#"; answers the length (at most kNameMax).
uint32 unescape(const char *ref, uint32 len, char *buf) {
    uint32 n = 0;
    for (uint32 i = 0; i < len && ref[i] != '?' && ref[i] != '#';) {
        char c = ref[i];
        if (c == '%' && i + 2 < len) {
            int hi = ascii_hex_value((uint8)ref[i + 1]);
            int lo = ascii_hex_value((uint8)ref[i + 2]);
            if (hi >= 0 && lo >= 0) {
                c = static_cast<char>(hi * 16 + lo);
                i += 3;
            } else {
                i++;
            }
        } else {
            i++;
        }
        if (n < kNameMax)
            buf[n++] = c;
    }
    return n;
}

// Copies src and terminates; 0 when it does not fit (a cut path would name
// another file).
int copy_whole(char *out, uint32 size, const char *src, uint32 len) {
    if (len > size - 1)
        return 0;
    std::memcpy(out, src, len);
    out[len] = 0;
    return 1;
}

}  // namespace

int resolve_local_path(const ImageStore *store, const char *ref, uint32 ref_len, char *out,
                       uint32 out_size) {
    if (!store || !ref || !out || out_size < 2)
        return 0;
    out[0] = 0;

    // "file://" and one more "/" go; "file:///Work:a" and "file://Work:a" agree.
    if (ref_len >= 7 && std::memcmp(ref, "file://", 7) == 0) {
        ref += 7;
        ref_len -= 7;
        if (ref_len > 0 && ref[0] == '/') {
            ref++;
            ref_len--;
        }
    }
    if (ref_len == 0)
        return 0;

    char buf[kNameMax + 1];
    uint32 len = unescape(ref, ref_len, buf);
    if (len == 0)
        return 0;
    // A NUL would silently cut the name the file system sees.
    if (std::memchr(buf, 0, len))
        return 0;

    StrBuf conv;
    strbuf_init(&conv);
    if (!utf8_to_legacy(store->charset, buf, len, &conv)) {
        strbuf_free(&conv);
        return 0;
    }
    len = conv.len < kNameMax ? conv.len : kNameMax;
    if (len)
        std::memcpy(buf, conv.data, len);
    buf[len] = 0;
    strbuf_free(&conv);
    if (len == 0 || std::memchr(buf, 0, len))
        return 0;

    // A volume or assign name: the path stands on its own.
    if (std::memchr(buf, ':', len))
        return copy_whole(out, out_size, buf, len);

    uint32 dir_len = 0;
    while (dir_len < sizeof store->doc_dir && store->doc_dir[dir_len])
        dir_len++;
    if (!copy_whole(out, out_size, store->doc_dir, dir_len))
        return 0;

    char rel[kNameMax + 1];
    uint32 rel_len = 0;
    uint32 parents = 0;
    for (uint32 start = 0; start <= len;) {
        uint32 end = start;
        while (end < len && buf[end] != '/')
            end++;
        const char *comp = buf + start;
        uint32 comp_len = end - start;
        start = end + 1;

        if (comp_len == 0 || (comp_len == 1 && comp[0] == '.'))
            continue;
        if (comp_len == 2 && comp[0] == '.' && comp[1] == '.') {
            if (rel_len > 0) {
                while (rel_len > 0 && rel[rel_len - 1] != '/')
                    rel_len--;
                if (rel_len > 0)
                    rel_len--;  // the "/" before the dropped component
            } else if (out[0]) {
                *IDOS->PathPart(out) = 0;
            } else {
                parents++;
            }
            continue;
        }
        uint32 sep = rel_len > 0 ? 1 : 0;
        if (rel_len + comp_len + 2 > kNameMax)
            continue;
        if (sep)
            rel[rel_len++] = '/';
        std::memcpy(rel + rel_len, comp, comp_len);
        rel_len += comp_len;
    }
    if (rel_len == 0)
        return 0;
    rel[rel_len] = 0;

    // "/" is the parent of the current directory.
    uint32 out_len = static_cast<uint32>(std::strlen(out));
    for (; parents > 0 && out_len + 1 < out_size - 2; parents--) {
        out[out_len++] = '/';
        out[out_len] = 0;
    }
    if (parents > 0)
        return 0;

    if (out_len > 0 && out[out_len - 1] == '/') {
        if (out_len + rel_len + 1 > out_size)
            return 0;
        std::memcpy(out + out_len, rel, rel_len + 1);
        return 1;
    }
    return IDOS->AddPart(out, rel, out_size) ? 1 : 0;
}
