// Chunked response bodies on arbitrary bytes: decoded in pieces as the fetcher
// receives them, and again in one piece. Both must give the same data, the same
// verdict (broken, complete or waiting for more) and never more data than came.
//
// Input: byte 0 picks the size of the pieces (1 to 256 bytes); the rest is the
// body after the response head.
#include "images/http.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Decodes body in pieces of the given size; answers -1 (broken), 0 or 1 (done).
int decode(const uint8_t *body, size_t size, size_t piece, std::vector<char> &data) {
    ChunkDecoder d;
    http_chunks_init(&d);
    data.clear();
    std::vector<char> part;
    for (size_t at = 0; at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        part.assign(body + at, body + at + n);
        int32 got = http_chunks_decode(&d, part.data(), (uint32)n);
        if (got < 0)
            return -1;
        if ((size_t)got > n) {
            fprintf(stderr, "http_chunked_fuzz: %d bytes out of %zu in\n", got, n);
            abort();
        }
        data.insert(data.end(), part.begin(), part.begin() + got);
    }
    return http_chunks_done(&d) ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    size_t piece = static_cast<size_t>(data[0]) + 1;
    std::vector<char> pieces, whole;
    int a = decode(data + 1, size - 1, piece, pieces);
    int b = decode(data + 1, size - 1, size, whole);
    if (a != b || (a >= 0 && pieces != whole)) {
        fprintf(stderr, "http_chunked_fuzz: pieces of %zu give %d, one piece %d\n", piece, a, b);
        abort();
    }
    return 0;
}
