// HTTP pieces of the fetcher: URLs, redirect locations, response heads and
// chunked bodies.
#include "images/http.h"

#include "text/ascii.h"
#include "text/strbuf.h"

#include <cstring>

namespace {

// Decimal digits at *p, saturated at max; advances p. Answers -1 without digits.
int32 parse_decimal(const char **p, int32 max) {
    const char *s = *p;
    if (!ascii_is_digit(*s))
        return -1;
    // Capping after every digit keeps v * 10 far inside int64 however long the number is, and the
    // loop still consumes all the digits. With max 65536, "70000" runs 7, 70, 700, 7000, 70000 and
    // ends as 65536.
    int64 v = 0;
    for (; ascii_is_digit(*s); s++) {
        v = v * 10 + (*s - '0');
        if (v > max)
            v = max;
    }
    *p = s;
    return static_cast<int32>(v);
}

// The coding a Transfer-Encoding value names: "chunked" or "identity" alone
// (any case, blanks around it), else another.
int16 transfer_coding(const char *value) {
    const char *s = value;
    while (ascii_is_blank(*s))
        s++;
    size_t n = std::strlen(s);
    while (n > 0 && ascii_is_blank(s[n - 1]))
        n--;
    // The length test comes with the prefix test so that a list such as "chunked, gzip" counts as
    // another coding. An empty value does too.
    if (n == 7 && ascii_starts_nocase(s, "chunked"))
        return HTTP_TRANSFER_CHUNKED;
    if (n == 8 && ascii_starts_nocase(s, "identity"))
        return HTTP_TRANSFER_IDENTITY;
    return HTTP_TRANSFER_OTHER;
}

// Steps of a chunked body.
enum : uint8 {
    CHUNK_SIZE,         // hex digits of a chunk size
    CHUNK_SIZE_END,     // blanks after the digits
    CHUNK_EXTENSION,    // ";..." up to the line end
    CHUNK_SIZE_LF,      // the line feed after a size line's carriage return
    CHUNK_DATA,         // remaining bytes of data
    CHUNK_DATA_CR,      // the line end after the data
    CHUNK_DATA_LF,      // its line feed
    CHUNK_TRAILER_LINE, // at the start of a trailer line
    CHUNK_TRAILER,      // inside a trailer line
    CHUNK_TRAILER_LF,   // the line feed of the empty line that ends the body
    CHUNK_DONE,         // the body is complete; what follows is dropped
    CHUNK_BAD,          // the coding is broken
};

}  // namespace

// out and path hold a usable URL only when the answer is not 0: a failure can come after some of
// the fields are already written.
int http_parse_url(const char *url, FetchUrl *out, StrBuf *path) {
    const char *p;
    if (ascii_starts_nocase(url, "https://")) {
        out->tls = 1;
        out->port = 443;
        p = url + 8;
    } else if (ascii_starts_nocase(url, "http://")) {
        out->tls = 0;
        out->port = 80;
        p = url + 7;
    } else {
        return 0;
    }
    const char *host = p;
    while (*p && *p != '#' && *p != '/' && *p != ':' && *p != '?') {
        // Through unsigned char, bytes from 128 up compare as large values and not as negative
        // ones where char is signed.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 32 || c >= 127)
            return 0;  // would end up in the Host line
        p++;
    }
    size_t host_len = static_cast<size_t>(p - host);
    // At most 127 bytes pass, so the copy and its terminator fit the 128 bytes of out->host.
    if (host_len == 0 || host_len > FETCH_HOST_MAX)
        return 0;
    std::memcpy(out->host, host, host_len);
    out->host[host_len] = 0;
    if (*p == ':') {
        p++;
        // The cap is one above the highest port, so an overlong number stays out of range; missing
        // digits give -1 and fail the same test.
        int32 port = parse_decimal(&p, 65536);
        if (port < 1 || port > 65535)
            return 0;
        out->port = port;
        while (*p && *p != '#' && *p != '/' && *p != '?')
            p++;
    }
    strbuf_clear(path);
    if (*p != '/' && !strbuf_append_char(path, '/'))
        return 0;
    // The query stays in the path. A '%' passes unchanged, so existing escapes are not escaped
    // twice, while a carriage return becomes "%0D" and cannot end the GET line early.
    for (; *p && *p != '#'; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        int ok;
        if (c <= 32 || c >= 127 || c == '"' || c == '<' || c == '>')
            ok = strbuf_appendf(path, "%%%02lX", static_cast<unsigned long>(c));
        else
            ok = strbuf_append_char(path, static_cast<char>(c));
        if (!ok)
            return 0;
    }
    return strbuf_cstr(path) != nullptr;
}

int http_redirect_url(StrBuf *out, const FetchUrl *url, const char *path, const char *location) {
    // out is emptied first, so path and location must not point into it. The result is not checked
    // here; the next request passes it through http_parse_url.
    strbuf_clear(out);
    if (ascii_starts_nocase(location, "http://") || ascii_starts_nocase(location, "https://"))
        return strbuf_append_cstr(out, location);
    if (location[0] == '/' && location[1] == '/')
        return strbuf_append_cstr(out, url->tls ? "https:" : "http:") &&
               strbuf_append_cstr(out, location);
    if (!strbuf_appendf(out, "%s://%s:%ld", url->tls ? "https" : "http", url->host,
                        static_cast<long>(url->port)))
        return 0;
    // The directory runs up to and including the last slash: path "/a/b.png" with location "c.png"
    // gives "/a/c.png".
    if (location[0] != '/') {
        const char *slash = std::strrchr(path, '/');
        uint32 dir = slash ? static_cast<uint32>(slash - path + 1) : 0;
        if (dir && !strbuf_append(out, path, dir))
            return 0;
    }
    return strbuf_append_cstr(out, location);
}

int32 find_header(const char *head, const char *name, char *value) {
    size_t name_len = std::strlen(name);
    value[0] = 0;
    // Starting behind the first line feed keeps the status line out of the search. The first
    // matching header wins; later duplicates are not looked at.
    for (const char *nl = std::strchr(head, '\n'); nl; nl = std::strchr(nl + 1, '\n')) {
        const char *line = nl + 1;
        size_t i = 0;
        while (i < name_len && line[i] && ascii_lower(line[i]) == ascii_lower(name[i]))
            i++;
        // The colon must follow the name at once, so "Content-Length" does not match a line
        // "Content-Length-X: 5".
        if (i < name_len || line[name_len] != ':')
            continue;
        const char *v = line + name_len + 1;
        while (*v == ' ' || *v == '\t')
            v++;
        const char *e = v;
        while (*e && *e != '\r' && *e != '\n')
            e++;
        size_t len = static_cast<size_t>(e - v);
        size_t keep = len > FETCH_VALUE_MAX ? FETCH_VALUE_MAX : len;
        std::memcpy(value, v, keep);
        value[keep] = 0;
        // The length before the cut lets the caller notice a shortened value: a Location of 300
        // bytes leaves 255 in value but answers 300, which http_head_verdict refuses.
        return len > 0x7fffffff ? 0x7fffffff : static_cast<int32>(len);
    }
    return -1;
}

int32 http_find_blank_line(const char *buffer, uint32 from, uint32 fill) {
    // Written as i + 4 <= fill because fill - 4 would wrap around for fewer than four bytes. The
    // fetch starts three bytes before the newly read data, so a blank line split between two reads
    // is found.
    for (uint32 i = from; i + 4 <= fill; i++)
        if (buffer[i] == '\r' && buffer[i + 1] == '\n' && buffer[i + 2] == '\r' &&
            buffer[i + 3] == '\n')
            return static_cast<int32>(i);
    return -1;
}

void http_parse_head(const char *head, ResponseHead *out) {
    out->status = 0;
    if (std::strncmp(head, "HTTP/", 5) == 0) {
        // The status follows the first space of the status line.
        const char *p = head;
        // Stopping at the line end keeps a space in a later header from being taken for the one
        // before the status.
        while (*p && *p != ' ' && *p != '\r' && *p != '\n')
            p++;
        if (*p == ' ') {
            p++;
            int32 status = parse_decimal(&p, 999999);
            out->status = status < 0 ? 0 : status;
        }
    }

    char value[FETCH_VALUE_MAX + 1];
    out->content_length = HTTP_LENGTH_NONE;
    if (find_header(head, "Content-Length", value) >= 0) {
        const char *p = value;
        int32 n = parse_decimal(&p, 0x7fffffff);
        while (*p == ' ' || *p == '\t')
            p++;
        // Only blanks may follow the digits: "12 " gives 12, while "12, 12" and an empty value
        // give HTTP_LENGTH_BAD.
        out->content_length = (n < 0 || *p) ? HTTP_LENGTH_BAD : n;
    }
    out->transfer = HTTP_TRANSFER_IDENTITY;
    if (find_header(head, "Transfer-Encoding", value) >= 0)
        out->transfer = transfer_coding(value);
    // This has to follow both header lookups, as it also overrides a bad Content-Length. Without
    // it the fetch would compare that length with the number of decoded bytes.
    if (out->transfer == HTTP_TRANSFER_CHUNKED)
        out->content_length = HTTP_LENGTH_NONE;  // the coding gives the length
    out->location_length = find_header(head, "Location", out->location);
    out->has_content_type = find_header(head, "Content-Type", out->content_type) >= 0;
}

int http_head_verdict(ResponseHead *head, uint32 size_limit) {
    if (head->status == 200) {
        if (head->transfer == HTTP_TRANSFER_OTHER)
            return HEAD_REFUSE;
        // The prefix test also catches values with parameters, such as "text/html; charset=utf-8".
        if (head->has_content_type && ascii_starts_nocase(head->content_type, "text/html")) {
            head->status = 415;
            return HEAD_REFUSE;
        }
        if (head->content_length == HTTP_LENGTH_BAD)
            return HEAD_REFUSE;
        // Refuses an oversized body before any of it is stored. A body without a stated length
        // passes here and is held to the limit as the fetch writes it.
        if (head->content_length >= 0 && static_cast<uint32>(head->content_length) > size_limit)
            return HEAD_REFUSE;
        return HEAD_BODY;
    }
    // An absent Location (-1) and an empty one (0) both fall through to the refusal. One over
    // FETCH_VALUE_MAX was cut by find_header and would lead to a different address.
    if (head->status >= 300 && head->status <= 399 && head->location_length > 0)
        return head->location_length <= static_cast<int32>(FETCH_VALUE_MAX) ? HEAD_REDIRECT
                                                                             : HEAD_REFUSE;
    return HEAD_REFUSE;
}

// ---- Chunked bodies ----

void http_chunks_init(ChunkDecoder *d) {
    // remaining and count must be 0 whenever CHUNK_SIZE begins, since the digits add to them. The
    // steps that lead back to it keep this: data ends only at remaining 0, and the end of a size
    // line clears count.
    d->step = CHUNK_SIZE;
    d->remaining = 0;
    d->count = 0;
}

bool http_chunks_done(const ChunkDecoder *d) { return d->step == CHUNK_DONE; }

// Runs one step per byte and keeps its place in d, so a piece may end anywhere, even between "\r"
// and "\n". "3\r\nabc\r\n0\r\n\r\n" answers 3 with "abc" at the start of data and ends in
// CHUNK_DONE, whether or not more bytes follow.
int32 http_chunks_decode(ChunkDecoder *d, char *data, uint32 n) {
    uint32 out = 0;
    for (uint32 i = 0; i < n && d->step != CHUNK_BAD && d->step != CHUNK_DONE; i++) {
        char c = data[i];
        switch (d->step) {
        case CHUNK_SIZE: {
            int v = ascii_hex_value((uint8)c);
            if (v >= 0) {
                // Tested before the multiplication: 0x00FFFFFF can still take a digit and reach
                // 0x0FFFFFFF, but 0x01000000 would pass the limit. The count bounds leading zeros,
                // which never raise the size.
                if (++d->count > HTTP_CHUNK_LINE_MAX || d->remaining > HTTP_CHUNK_SIZE_MAX >> 4)
                    d->step = CHUNK_BAD;
                d->remaining = d->remaining * 16 + (uint32)v;
                break;
            }
            if (d->count == 0) {
                d->step = CHUNK_BAD;
                break;
            }
            d->step = CHUNK_SIZE_END;
            d->count = 0;
            // At i = 0 the unsigned index wraps around, and the loop's i++ brings it back to 0.
            i--;  // the byte ends the digits: look at it again
            break;
        }
        case CHUNK_SIZE_END:
        case CHUNK_EXTENSION:
            if (c == '\r' || c == '\n') {
                // A bare line feed ends the size line as well. Size 0 marks the last chunk and
                // leads to the trailer instead of data.
                d->step = c == '\r' ? CHUNK_SIZE_LF : d->remaining ? CHUNK_DATA : CHUNK_TRAILER_LINE;
                d->count = 0;
            } else if (d->step == CHUNK_SIZE_END && !ascii_is_blank(c) && c != ';') {
                d->step = CHUNK_BAD;
            } else if (c == ';' || d->step == CHUNK_EXTENSION) {
                d->step = ++d->count > HTTP_CHUNK_LINE_MAX ? CHUNK_BAD : CHUNK_EXTENSION;
            }
            break;
        case CHUNK_SIZE_LF:
            d->step = c != '\n' ? CHUNK_BAD : d->remaining ? CHUNK_DATA : CHUNK_TRAILER_LINE;
            break;
        case CHUNK_DATA: {
            // take is at least 1 here. With 10 bytes remaining and 4 left in the piece, it moves
            // 4, keeps remaining at 6 and stays in CHUNK_DATA for the next call.
            uint32 take = n - i < d->remaining ? n - i : d->remaining;
            // out never runs ahead of i, so the move overwrites only bytes already consumed; the
            // ranges may overlap, hence memmove.
            std::memmove(data + out, data + i, take);
            out += take;
            d->remaining -= take;
            // One less than take, because the loop's i++ adds the last step.
            i += take - 1;
            if (d->remaining == 0)
                d->step = CHUNK_DATA_CR;
            break;
        }
        case CHUNK_DATA_CR:
            d->step = c == '\r' ? CHUNK_DATA_LF : c == '\n' ? CHUNK_SIZE : CHUNK_BAD;
            break;
        case CHUNK_DATA_LF:
            d->step = c == '\n' ? CHUNK_SIZE : CHUNK_BAD;
            break;
        case CHUNK_TRAILER_LINE:
        case CHUNK_TRAILER:
            // Counts line ends too, over all trailer lines together. Only a line feed, or a
            // carriage return and line feed, at the start of a line ends the body; a carriage
            // return inside a line is an ordinary byte.
            if (++d->count > HTTP_TRAILER_MAX)
                d->step = CHUNK_BAD;
            else if (c == '\n')
                d->step = d->step == CHUNK_TRAILER_LINE ? CHUNK_DONE : CHUNK_TRAILER_LINE;
            else if (c == '\r' && d->step == CHUNK_TRAILER_LINE)
                d->step = CHUNK_TRAILER_LF;
            else
                d->step = CHUNK_TRAILER;
            break;
        case CHUNK_TRAILER_LF:
            d->step = c == '\n' ? CHUNK_DONE : CHUNK_BAD;
            break;
        }
    }
    // The broken state persists, so every later call answers -1 until http_chunks_init. Data
    // decoded earlier in the same call is not reported.
    return d->step == CHUNK_BAD ? -1 : static_cast<int32>(out);
}
