#pragma once

#include "tests/support/AddressSpaceCap.h"
#include "tests/support/CiGuard.h"

#include <atomic>
#include <cstddef>

#ifdef KB_ADDRESS_SANITIZER
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

// The largest single allocation made by any thread while an object lives,
// read through the address sanitizer's allocation hooks. Under the sanitizer
// the address space cannot be capped (its shadow memory needs more), so this
// is how a test there tells that code reserved what an input claimed.
// Only in a sanitizer build (Available()); elsewhere use AddressSpaceCap.
class LargestAllocation
{
public:
    static bool Available()
    {
#ifdef KB_ADDRESS_SANITIZER
        return true;
#else
        return false;
#endif
    }

    LargestAllocation()
    {
#ifdef KB_ADDRESS_SANITIZER
        // The hooks cannot be removed: installed once, they watch only while
        // an object lives.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
        m_installed = installed;
#endif
        largest().store(0);
        live().store(0);
        peak().store(0);
        watching().store(true);
    }
    ~LargestAllocation()
    {
        watching().store(false);
    }
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    // False when the hooks could not be installed.
    bool isSet() const
    {
        return m_installed;
    }
    qint64 bytes() const
    {
        return qint64(largest().load());
    }
    // The most bytes held at once by the allocations made while the object
    // lives, less what it freed of earlier ones: the peak growth of the heap.
    qint64 peakGrowth() const
    {
        return peak().load();
    }

private:
    static std::atomic<bool>& watching()
    {
        static std::atomic<bool> on {false};
        return on;
    }
    static std::atomic<size_t>& largest()
    {
        static std::atomic<size_t> bytes {0};
        return bytes;
    }
    static std::atomic<qint64>& live()
    {
        static std::atomic<qint64> bytes {0};
        return bytes;
    }
    static std::atomic<qint64>& peak()
    {
        static std::atomic<qint64> bytes {0};
        return bytes;
    }
    static void onMalloc(const volatile void*, size_t size)
    {
        if (!watching().load(std::memory_order_relaxed))
            return;
        size_t seen = largest().load(std::memory_order_relaxed);
        while (size > seen && !largest().compare_exchange_weak(seen, size, std::memory_order_relaxed)) { }
        const qint64 now = live().fetch_add(qint64(size), std::memory_order_relaxed) + qint64(size);
        qint64 top = peak().load(std::memory_order_relaxed);
        while (now > top && !peak().compare_exchange_weak(top, now, std::memory_order_relaxed)) { }
    }
    static void onFree(const volatile void* p)
    {
#ifdef KB_ADDRESS_SANITIZER
        if (p && watching().load(std::memory_order_relaxed))
            live().fetch_sub(qint64(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
#else
        (void)p;
#endif
    }

    bool m_installed = false;
};

// In a test function: ends the test where the allocations are not watched.
#define KB_REQUIRE_ALLOCATION_WATCH()                                                                        \
    do {                                                                                                     \
        if (!LargestAllocation::Available())                                                                 \
            KB_SKIP_OUTSIDE_CI("the allocations are watched only in the sanitizer build");                   \
    } while (false)
