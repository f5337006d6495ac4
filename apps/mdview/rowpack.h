// Deflate blocks for PNG rows of document pages, made for speed: matches
// against the pixel to the left, the row above and, where those give little,
// a four-byte hash; Huffman codes fitted to each block. PngStream packs each
// band with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends the deflate coding of data[start, size) to out as one or more
// blocks and answers the Adler-32 of those bytes alone. The bytes before start
// (the end of the previous band) are already in the decoder's window and may
// be referred to. row is the length of a filtered row, filter byte included;
// data[start, size) holds whole rows. A last block ends the stream; any other
// ends on a byte boundary, so that the next band's blocks can follow it.
uint32_t pack_rows(const uint8_t *data, size_t start, size_t size, size_t row, bool last,
                   std::vector<uint8_t> &out);
