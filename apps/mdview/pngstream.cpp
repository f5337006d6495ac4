// The PNG container (signature, IHDR, IDAT, IEND) and the banded compression.
#include "pngstream.h"

#include <zlib.h>

#include "rowpack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// Raw bytes per band: small enough that the bands in flight stay a few
// megabytes, large enough that a thread's start is paid rarely.
const size_t BAND_BYTES_MAX = 1 << 20;
const size_t BAND_BYTES_MIN = 1 << 18;
// A picture of at most this many raw bytes (a page) is packed on the calling
// thread: threads would cost more than they save. Its bands are small, so that
// their two buffers, used again for each band, are few pages to fault in.
const uint64_t ONE_BAND_BYTES = 4 << 20;
const size_t CALLER_BAND_BYTES = 64 << 10;
const unsigned MAX_THREADS = 4;
// The zlib header of a stream made at the fastest level with a 32 KiB window.
const uint8_t ZLIB_HEADER[2] = {0x78, 0x01};

void put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

unsigned threads_in_flight() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n < MAX_THREADS ? n : MAX_THREADS;
}

}  // namespace

PngStream::~PngStream() {
    for (Job &job : pending_)
        if (job.thread.joinable())
            job.thread.join();
    if (file_)
        fclose(file_);
    replacement_.fd = -1;  // closed with the stream
    host::replace_abandon(replacement_);
}

void PngStream::fail(int error) {
    if (!failed_)
        error_ = error;
    failed_ = true;
}

std::string PngStream::failure() const { return error_ ? strerror(error_) : "out of memory"; }

bool PngStream::chunk(const char *type, const uint8_t *data, size_t size) {
    uint8_t head[8];
    put32(head, uint32_t(size));
    memcpy(head + 4, type, 4);
    uint32_t crc = uint32_t(crc32(0, head + 4, 4));
    if (size)
        crc = uint32_t(crc32_z(crc, data, size));
    uint8_t tail[4];
    put32(tail, crc);
    bool ok = fwrite(head, 1, 8, file_) == 8 && (size == 0 || fwrite(data, 1, size, file_) == size) &&
              fwrite(tail, 1, 4, file_) == 4;
    if (!ok)
        fail(errno ? errno : EIO);
    return ok;
}

bool PngStream::open(const std::string &path, uint32_t width, uint32_t height, std::string &error) {
    bool to_stdout = path == "-";
    int out = -1;
    path_ = to_stdout ? "standard output" : path;
    struct stat st;
    if (to_stdout) {
        out = dup(STDOUT_FILENO);
        file_ = out >= 0 ? fdopen(out, "wb") : nullptr;
    } else if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        file_ = fopen(path.c_str(), "wb");
    } else if (int err = host::replace_begin(path, false, replacement_)) {
        errno = err;
    } else if (!(file_ = fdopen(replacement_.fd, "wb"))) {
        int err = errno;
        host::replace_abandon(replacement_);
        errno = err;
    }
    if (!file_) {
        error = "cannot write '" + path_ + "': " + strerror(errno);
        if (out >= 0)
            close(out);
        return false;
    }
    width_ = width;
    height_ = height;
    uint64_t raw = (uint64_t(width) * 3 + 1) * height;
    on_caller_ = raw <= ONE_BAND_BYTES;
    threads_ = on_caller_ ? 1 : threads_in_flight();
    band_bytes_ = on_caller_ ? size_t(std::min<uint64_t>(raw, CALLER_BAND_BYTES))
                             : size_t(std::min<uint64_t>(BAND_BYTES_MAX,
                                                  std::max<uint64_t>(BAND_BYTES_MIN, raw / threads_)));
    try {
        band_.reserve(band_bytes_ + size_t(width) * 3 + 1);
    } catch (...) {
        error = "cannot write '" + path_ + "': out of memory";
        return false;
    }
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13];
    put32(ihdr, width);
    put32(ihdr + 4, height);
    ihdr[8] = 8;   // bits per channel
    ihdr[9] = 2;   // RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filters (every row says "none")
    ihdr[12] = 0;  // not interlaced
    bool ok = fwrite(SIGNATURE, 1, 8, file_) == 8 && chunk("IHDR", ihdr, sizeof ihdr) &&
              chunk("IDAT", ZLIB_HEADER, sizeof ZLIB_HEADER);
    if (!ok)
        error = "cannot write '" + path_ + "': " + strerror(errno ? errno : EIO);
    return ok;
}

uint8_t *PngStream::begin_row() {
    if (failed_ || rows_ >= height_)
        return nullptr;
    try {
        size_t at = band_.size();
        band_.resize(at + 1 + size_t(width_) * 3);
        band_[at] = 0;  // filter: none
        return band_.data() + at + 1;
    } catch (...) {
        fail(0);
        return nullptr;
    }
}

bool PngStream::end_row() {
    if (failed_)
        return false;
    try {
        rows_++;
        if (band_.size() - history_ >= band_bytes_ && rows_ < height_)
            submit(false);
    } catch (...) {
        fail(0);
    }
    return !failed_;
}

// Hands the gathered rows to a thread; writes the oldest bands once enough are
// in flight, so that memory stays bounded.
void PngStream::submit(bool last) {
    size_t row = size_t(width_) * 3 + 1;
    auto take = [](std::vector<std::vector<uint8_t>> &spares) {
        std::vector<uint8_t> v;
        if (!spares.empty()) {
            v = std::move(spares.back());
            spares.pop_back();
        }
        v.clear();
        return v;
    };
    auto pack = [row](Band b, size_t history, bool final_band) {
        b.raw_bytes = b.raw.size() - history;
        try {
            b.adler = pack_rows(b.raw.data(), history, b.raw.size(), row, final_band, b.packed);
            b.ok = true;
        } catch (...) {
            // out of memory: b.ok stays false
        }
        return b;
    };
    std::vector<uint8_t> next;
    if (!last) {
        // The next band may refer to this band's last row.
        next = take(spare_raw_);
        next.reserve(band_bytes_ + 2 * row);
        next.insert(next.end(), band_.end() - long(row), band_.end());
    }
    Band band;
    band.raw = std::move(band_);
    band.packed = take(spare_packed_);
    auto task = std::make_shared<std::packaged_task<Band()>>(
        [pack, band = std::move(band), history = history_, last]() mutable {
            return pack(std::move(band), history, last);
        });
    band_ = std::move(next);
    history_ = band_.size();
    Job job;
    job.result = task->get_future();
    if (on_caller_ || (last && pending_.empty())) {
        (*task)();  // a small picture, or the last band with none in flight: packed here
    } else {
        try {
            job.thread = std::thread([task] { (*task)(); });
        } catch (...) {
            (*task)();  // no thread to be had: packed here
        }
    }
    pending_.push_back(std::move(job));
    while (pending_.size() > threads_ || (last && !pending_.empty())) {
        Job &oldest = pending_.front();
        Band b = oldest.result.get();
        if (oldest.thread.joinable())
            oldest.thread.join();
        pending_.pop_front();
        write_band(std::move(b));
    }
}

bool PngStream::write_band(Band band) {
    if (!band.ok)
        fail(0);
    if (failed_)
        return false;
    adler_ = uint32_t(adler32_combine(adler_, band.adler, z_off_t(band.raw_bytes)));
    bool ok = chunk("IDAT", band.packed.data(), band.packed.size());
    spare_raw_.push_back(std::move(band.raw));
    spare_packed_.push_back(std::move(band.packed));
    return ok;
}

bool PngStream::finish(std::string &error) {
    bool ok = !failed_ && rows_ == height_;
    if (ok) {
        try {
            submit(true);
        } catch (...) {
            fail(0);
        }
        uint8_t trailer[4];
        put32(trailer, adler_);
        ok = !failed_ && chunk("IDAT", trailer, 4) && chunk("IEND", nullptr, 0);
    }
    if (fflush(file_) != 0 || ferror(file_))
        fail(errno ? errno : EIO);
    if (!failed_ && replacement_.fd >= 0 && fsync(fileno(file_)) != 0)
        fail(errno);
    if (fclose(file_) != 0)
        fail(errno ? errno : EIO);
    file_ = nullptr;
    replacement_.fd = -1;  // closed with the stream
    if (failed_) {
        host::replace_abandon(replacement_);
    } else if (!replacement_.temp.empty()) {
        if (int err = host::replace_commit(replacement_))
            fail(err);
    }
    ok = ok && !failed_;
    if (!ok)
        error = "cannot write '" + path_ + "': " + failure();
    return ok;
}
