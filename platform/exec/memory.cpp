// exec memory: AllocVecTagList/FreeVec through one allocator with a size and
// magic header, the allocation-failure hook and the live-block count.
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
// first touches, 0.6 ms, go.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kMappedMin = size_t(3) << 19;  // 1.5 MiB: at most a quarter is padding

size_t mapped_length(uint64 size) {
    return (sizeof(BlockHeader) + size + kHugePage - 1) & ~(kHugePage - 1);
}

// A zeroed region of length bytes (a multiple of kHugePage) aligned to kHugePage.
void *map_huge(size_t length) {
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

}  // namespace

APTR ExecIFace::AllocVecTagList(uint32 size, const TagItem *tags) {
    requests++;
    if (size == 0 || allocation_should_fail())
        return nullptr;
    bool has_fill = false;
    uintptr_t fill = exec_host::tag_data(tags, AVT_ClearWithValue, 0, &has_fill);
    uintptr_t type = exec_host::tag_data(tags, AVT_Type, MEMF_PRIVATE);
    bool zeroed = has_fill ? static_cast<uint8>(fill) == 0 : (type & MEMF_CLEAR) != 0;
    // Zeroed blocks come from calloc, which gets large ones as fresh zero pages.
    size_t total = sizeof(BlockHeader) + size;
    bool mapped = size >= kMappedMin;
    auto *header = static_cast<BlockHeader *>(mapped ? map_huge(mapped_length(size))
                                              : zeroed ? std::calloc(1, total) : std::malloc(total));
    if (!header)
        return nullptr;
    header->size = size;
    header->magic = mapped ? kMagicMapped : kMagicLive;
    header->check = ~header->magic;
    uint8 *block = reinterpret_cast<uint8 *>(header + 1);
    if (has_fill && !zeroed)
        std::memset(block, static_cast<uint8>(fill), size);
    else if (!zeroed && !mapped)
        std::memset(block, kFreshFill, size < kFreshFillMax ? size : kFreshFillMax);
    live_blocks++;
    return block;
}

void ExecIFace::FreeVec(APTR block) {
    if (!block)
        return;
    auto *header = static_cast<BlockHeader *>(block) - 1;
    bool mapped = header->magic == kMagicMapped;
    if ((header->magic != kMagicLive && !mapped) || header->check != ~header->magic) {
        std::fprintf(stderr, "exec: FreeVec(%p): %s\n", block,
                     header->magic == kMagicFreed ? "block freed twice"
                                                  : "not a block from AllocVecTags");
        std::abort();
    }
    header->magic = kMagicFreed;
    live_blocks--;
    if (mapped)
        munmap(header, mapped_length(header->size));
    else
        std::free(header);
}

namespace host {

void fail_allocation_after(long n) { fail_countdown.store(n > 0 ? n : 0); }

long live_allocations() { return live_blocks.load(); }

long allocation_requests() { return requests.load(); }

}  // namespace host
