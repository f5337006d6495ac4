// file: URIs of a drop decoded.
#include "droplist.h"

#include "text/ascii.h"

namespace {

// Picks the first local path out of dropped text, line by line. A line starting with a slash is
// returned undecoded, while a file URI loses its scheme and an optional localhost and has its
// escapes decoded.
const char FILE_SCHEME[] = "file://";
const char LOCAL_HOST[] = "localhost";

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = ascii_lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %XX decoded; "" for a broken escape or a NUL.
std::string percent_decoded(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // lo stays -1 when hi is bad or the text ends too soon, so testing lo covers both. %2F
        // gives 2 and 15, and 2 * 16 + 15 is 47, a slash.
        int hi = i + 2 < s.size() ? hex_value(s[i + 1]) : -1, lo = hi >= 0 ? hex_value(s[i + 2]) : -1;
        if (lo < 0 || (hi == 0 && lo == 0))
            return "";
        out += char(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace

std::string dropped_path(const std::string &text) {
    size_t start = 0;
    while (start < text.size()) {
        // CR LF is cut at the CR; the LF then yields an empty line, which is skipped.
        size_t end = text.find_first_of("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (line.empty() || line[0] == '#')
            continue;  // uri-list comments
        if (line[0] == '/')
            return line;
        if (line.compare(0, sizeof FILE_SCHEME - 1, FILE_SCHEME) != 0)
            continue;
        std::string rest = line.substr(sizeof FILE_SCHEME - 1);
        // file:///path or file://localhost/path; another host's file is not ours.
        if (rest.compare(0, sizeof LOCAL_HOST - 1, LOCAL_HOST) == 0)
            rest = rest.substr(sizeof LOCAL_HOST - 1);
        // Another host leaves "other/a" without a leading slash and is passed over. A broken
        // escape ends the search with "", even if more lines follow.
        if (!rest.empty() && rest[0] == '/')
            return percent_decoded(rest);
    }
    return "";
}
