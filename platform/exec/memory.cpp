// exec memory: AllocVecTagList/FreeVec through one allocator with a size and
// magic header, the allocation-failure hook and the live-block count.
#include "exec/exec_internal.h"
#include "host/host.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32 kMagicLive = 0x4D454D56;  // "MEMV"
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
    auto *header = static_cast<BlockHeader *>(zeroed ? std::calloc(1, total) : std::malloc(total));
    if (!header)
        return nullptr;
    header->size = size;
    header->magic = kMagicLive;
    header->check = ~kMagicLive;
    uint8 *block = reinterpret_cast<uint8 *>(header + 1);
    if (has_fill && !zeroed)
        std::memset(block, static_cast<uint8>(fill), size);
    else if (!zeroed)
        std::memset(block, kFreshFill, size < kFreshFillMax ? size : kFreshFillMax);
    live_blocks++;
    return block;
}

void ExecIFace::FreeVec(APTR block) {
    if (!block)
        return;
    auto *header = static_cast<BlockHeader *>(block) - 1;
    if (header->magic != kMagicLive || header->check != ~kMagicLive) {
        std::fprintf(stderr, "exec: FreeVec(%p): %s\n", block,
                     header->magic == kMagicFreed ? "block freed twice"
                                                  : "not a block from AllocVecTags");
        std::abort();
    }
    header->magic = kMagicFreed;
    live_blocks--;
    std::free(header);
}

namespace host {

void fail_allocation_after(long n) { fail_countdown.store(n > 0 ? n : 0); }

long live_allocations() { return live_blocks.load(); }

long allocation_requests() { return requests.load(); }

}  // namespace host
