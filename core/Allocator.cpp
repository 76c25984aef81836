#include "core/Allocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KB_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KB_SANITIZED 1
#endif

#if defined(__GLIBC__) && defined(__linux__) && !defined(KB_SANITIZED)
#define KB_TUNE_ALLOCATOR 1
#include <malloc.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#endif

namespace {
std::atomic<bool> tuned {false};
std::atomic<bool> warmedUp {false};
std::atomic<bool> warmingUp {false};

// The heap's reserve, faulted in at start-up: enough for the tree of a book
// of 100,000 records and the engine's answer that builds it.
constexpr size_t Reserve = size_t(64) << 20;

#ifdef KB_TUNE_ALLOCATOR
// Blocks below this size come from the heap, and stay there for reuse when
// freed, instead of being mapped and unmapped each time (the largest value
// the allocator accepts).
constexpr int MmapThreshold = 32 << 20;
// Free memory at the heap's top is given back to the system above this.
constexpr int TrimThreshold = 256 << 20;
// The heap grows by at least this much beyond each need.
constexpr int TopPad = 16 << 20;
constexpr uintptr_t HugePage = uintptr_t(2) << 20;
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#endif
} // namespace

void Allocator::Tune()
{
#ifdef KB_TUNE_ALLOCATOR
    if (tuned.exchange(true))
        return;
    if (!mallopt(M_MMAP_THRESHOLD, MmapThreshold) || !mallopt(M_TRIM_THRESHOLD, TrimThreshold)) {
        tuned = false;
        return;
    }
    // The heap grows once by the reserve: a block larger than the heap's free
    // top is taken with the reserve as padding and given back, so that the
    // reserve is the new free top, from which the following blocks are carved.
    const size_t top = mallinfo2().keepcost;
    if (top + 4096 >= size_t(MmapThreshold))
        return;
    mallopt(M_TOP_PAD, int(Reserve));
    void* block = malloc(top + 4096);
    mallopt(M_TOP_PAD, TopPad);
    if (!block)
        return;
    const auto begin = (reinterpret_cast<uintptr_t>(block) + HugePage - 1) & ~(HugePage - 1);
    const auto end = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(HugePage - 1);
    free(block);
    if (end <= begin)
        return;
    void* const start = reinterpret_cast<void*>(begin);
    const size_t size = end - begin;
    madvise(start, size, MADV_HUGEPAGE);
    // Faulted in as for a write but with nothing written: the heap's blocks
    // carved meanwhile keep what the program stores in them. Kernels before
    // 5.14 refuse the advice; the memory then comes as it is used.
    warmingUp = true;
    std::thread([start, size] {
        if (madvise(start, size, MADV_POPULATE_WRITE) == 0)
            warmedUp = true;
        warmingUp = false;
    }).detach();
#endif
}

bool Allocator::Tuned()
{
    return tuned;
}

bool Allocator::WarmedUp()
{
    return warmedUp;
}

bool Allocator::WarmingUp()
{
    return warmingUp;
}

long long Allocator::ReserveBytes()
{
    return static_cast<long long>(Reserve);
}
