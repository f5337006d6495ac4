// An 8-bit RGB PNG file written row by row, its pixels compressed in bands on
// several threads (each band deflate blocks of its own, joined into the one
// zlib stream PNG holds). Used by mdview's --png for pages and --full.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"

class PngStream {
public:
    ~PngStream();

    // Creates the file and writes the header of a width x height picture.
    bool open(const std::string &path, uint32_t width, uint32_t height, std::string &error);
    // Room for the next row's width RGB triples, to be filled before end_row;
    // null when writing has failed.
    uint8_t *begin_row();
    bool end_row();
    // Writes what is pending and the end; closes the file, which then takes
    // the old file's place. Unfinished, the old file stays as it was.
    bool finish(std::string &error);
    // Why writing failed: the system's reason, or "out of memory".
    std::string failure() const;

private:
    struct Band {
        std::vector<uint8_t> raw;     // given back to be filled again
        std::vector<uint8_t> packed;
        uint32_t adler = 1;
        size_t raw_bytes = 0;
        bool ok = false;
    };

    struct Job {
        std::thread thread;
        std::future<Band> result;
    };

    void submit(bool last);
    bool write_band(Band band);
    bool chunk(const char *type, const uint8_t *data, size_t size);

    void fail(int error);

    FILE *file_ = nullptr;
    std::string path_;
    // A regular file is written beside the old one and renamed over it; a
    // device or a pipe named as the output is written directly.
    host::Replacement replacement_;
    bool failed_ = false;
    int error_ = 0;  // errno of the first failure; 0: out of memory
    uint32_t width_ = 0, height_ = 0, rows_ = 0;
    uint32_t adler_ = 1;
    size_t band_bytes_ = 0;
    unsigned threads_ = 1;     // bands in flight
    bool on_caller_ = false;   // bands packed on the calling thread
    // The previous band's last row, then this band's rows.
    std::vector<uint8_t> band_;
    size_t history_ = 0;
    // Buffers of written bands, kept for the next ones: no new pages to fault in.
    std::vector<std::vector<uint8_t>> spare_raw_, spare_packed_;
    std::deque<Job> pending_;
};
