// exec memory: AllocVecTagList/FreeVec (and the stand-in's ResizeVec) through
// one allocator with a size and magic header, the allocation-failure hook and
// the live-block count.
#include "exec/exec_internal.h"
#include "host/host.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32 kMagicLive = 0x4D454D56;  // "MEMV"
constexpr uint32 kMagicMapped = 0x4D454D4D; // "MEMM": a live block mapped on its own
constexpr uint32 kMagicFreed = 0x46524545; // "FREE"
constexpr uint8 kFreshFill = 0xA5;         // uncleared blocks start with this, not zero
#ifdef NDEBUG
constexpr uint32 kFreshFillMax = 256;      // release builds mark only a block's first bytes
#else
constexpr uint32 kFreshFillMax = 0xFFFFFFFF;
#endif

// 16 bytes keep the block's alignment suitable for any type.
struct alignas(16) BlockHeader {
    uint64 size;
    uint32 magic;
    uint32 check;  // ~magic, catches a header overwritten by an underrun
};

// Blocks from this size on (page bitmaps, document texts) are mapped on their
// own in whole huge pages: one fault per 2 MiB instead of one per 4 KiB, and
// fresh pages are zero. Measured on an 800 x 600 page: 2 of its 3 MiB of
// first touches, 0.6 ms, go. A block that grows (ResizeVec) past kGrownHugeMax
// takes 4 KiB pages from there: a huge page fault waits while the kernel
// compacts memory when none is free, which on a busy machine made 600 MB of
// rows take 0.5 to 1.7 s instead of a steady 0.8 s (below it huge pages keep
// 3 to 6 % of the dump of the Node API docs).
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kMappedMin = size_t(3) << 19;  // 1.5 MiB: at most a quarter is padding
constexpr size_t kGrownHugeMax = size_t(64) << 20;

size_t mapped_length(uint64 size) {
    return (sizeof(BlockHeader) + size + kHugePage - 1) & ~(kHugePage - 1);
}

// A zeroed region of length bytes (a multiple of kHugePage) aligned to kHugePage,
// in huge pages when asked.
void *map_region(size_t length, bool huge) {
    size_t span = length + kHugePage;
    void *p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start)
        munmap(p, aligned - start);
    if (start + span > aligned + length)
        munmap(reinterpret_cast<void *>(aligned + length), start + span - (aligned + length));
    if (huge)
        madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(aligned);
}

std::atomic<long> live_blocks{0};
std::atomic<long> requests{0};
std::atomic<long> fail_countdown{0};

bool allocation_should_fail() {
    long n = fail_countdown.load();
    while (n > 0) {
        if (fail_countdown.compare_exchange_weak(n, n - 1))
            return n == 1;
    }
    return false;
}

// A block of size bytes with its header, not yet marked live: mapped on its own
// from kMappedMin on, else from calloc (zeroed) or malloc.
BlockHeader *new_block(uint32 size, bool zeroed) {
    bool mapped = size >= kMappedMin;
    // Zeroed blocks come from calloc, which gets large ones as fresh zero pages.
    size_t total = sizeof(BlockHeader) + size;
    auto *header = static_cast<BlockHeader *>(mapped ? map_region(mapped_length(size), true)
                                              : zeroed ? std::calloc(1, total) : std::malloc(total));
    if (!header)
        return nullptr;
    header->size = size;
    header->magic = mapped ? kMagicMapped : kMagicLive;
    header->check = ~header->magic;
    return header;
}

// The header of a live block; ends the program for anything else.
BlockHeader *live_header(APTR block, const char *call) {
    auto *header = static_cast<BlockHeader *>(block) - 1;
    bool known = header->magic == kMagicLive || header->magic == kMagicMapped;
    if (!known || header->check != ~header->magic) {
        std::fprintf(stderr, "exec: %s(%p): %s\n", call, block,
                     header->magic == kMagicFreed ? "block freed twice"
                                                  : "not a block from AllocVecTags");
        std::abort();
    }
    return header;
}

void release_block(BlockHeader *header) {
    bool mapped = header->magic == kMagicMapped;
    header->magic = kMagicFreed;
    if (mapped)
        munmap(header, mapped_length(header->size));
    else
        std::free(header);
}

// A mapped block's region made new_length long: extended in place where the
// address space after it is free, else its pages moved to the start of a fresh
// aligned region. Null when no region could be had (the block is unchanged).
BlockHeader *remap(BlockHeader *header, size_t new_length) {
    size_t length = mapped_length(header->size);
    if (new_length <= length) {
        if (new_length < length)
            munmap(reinterpret_cast<uint8 *>(header) + new_length, length - new_length);
        return header;
    }
    bool huge = new_length < kGrownHugeMax;
    if (mremap(header, length, new_length, 0) != MAP_FAILED) {
        if (!huge)  // the extension has the page size of the block's first pages
            madvise(reinterpret_cast<uint8 *>(header) + length, new_length - length, MADV_NOHUGEPAGE);
        return header;
    }
    void *fresh = map_region(new_length, huge);
    if (!fresh)
        return nullptr;
    void *moved = mremap(header, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, fresh);
    if (moved == MAP_FAILED) {
        munmap(fresh, new_length);
        return nullptr;
    }
    return static_cast<BlockHeader *>(moved);
}

}  // namespace

APTR ExecIFace::AllocVecTagList(uint32 size, const TagItem *tags) {
    requests++;
    if (size == 0 || allocation_should_fail())
        return nullptr;
    bool has_fill = false;
    uintptr_t fill = exec_host::tag_data(tags, AVT_ClearWithValue, 0, &has_fill);
    uintptr_t type = exec_host::tag_data(tags, AVT_Type, MEMF_PRIVATE);
    bool zeroed = has_fill ? static_cast<uint8>(fill) == 0 : (type & MEMF_CLEAR) != 0;
    BlockHeader *header = new_block(size, zeroed);
    if (!header)
        return nullptr;
    uint8 *block = reinterpret_cast<uint8 *>(header + 1);
    if (has_fill && !zeroed)
        std::memset(block, static_cast<uint8>(fill), size);
    else if (!zeroed && header->magic == kMagicLive)
        std::memset(block, kFreshFill, size < kFreshFillMax ? size : kFreshFillMax);
    live_blocks++;
    return block;
}

APTR ExecIFace::ResizeVec(APTR block, uint32 size) {
    if (!block)
        return AllocVecTags(size, AVT_Type, MEMF_PRIVATE, TAG_END);
    BlockHeader *header = live_header(block, "ResizeVec");
    requests++;
    if (size == 0 || allocation_should_fail())
        return nullptr;
    uint64 old_size = header->size;
    bool mapped = header->magic == kMagicMapped;
    BlockHeader *resized = nullptr;
    if (mapped && size >= kMappedMin) {
        resized = remap(header, mapped_length(size));
    } else if (!mapped && size < kMappedMin) {
        resized = static_cast<BlockHeader *>(std::realloc(header, sizeof(BlockHeader) + size));
    } else {
        // Across the size where blocks are mapped: a new block and a copy.
        resized = new_block(size, false);
        if (resized) {
            std::memcpy(resized + 1, header + 1, old_size < size ? old_size : size);
            release_block(header);
        }
    }
    if (!resized)
        return nullptr;
    resized->size = size;
    uint8 *data = reinterpret_cast<uint8 *>(resized + 1);
    if (resized->magic == kMagicLive && size > old_size) {
        uint64 tail = size - old_size;
        std::memset(data + old_size, kFreshFill, tail < kFreshFillMax ? tail : kFreshFillMax);
    }
    return data;
}

void ExecIFace::FreeVec(APTR block) {
    if (!block)
        return;
    release_block(live_header(block, "FreeVec"));
    live_blocks--;
}

namespace host {

void fail_allocation_after(long n) { fail_countdown.store(n > 0 ? n : 0); }

long live_allocations() { return live_blocks.load(); }

long allocation_requests() { return requests.load(); }

}  // namespace host
