#pragma once

// Process-wide tuning of the C library's allocator. The program calls Tune
// first thing, before any allocation of size, and so do the benchmarks, so
// that they measure what the program does.
//
// A large book's tree is tens of megabytes of small blocks built at once. On
// some virtual machines the first touch of memory the process has not used
// before costs more than the work done in it, and the allocator hands large
// blocks straight back to the system on free, so that every reload pays it
// again. Tune therefore
// - keeps freed memory in the heap for reuse instead of unmapping it;
// - grows the heap once by a reserve that the kernel may back with huge
//   pages, and has a background thread fault it in (without writing to it)
//   while the program starts, so that the first book opened builds its tree
//   in memory that is already there.
// The cost is the reserve, resident from start-up on, and freed memory that
// stays with the process up to the trim threshold.
class Allocator
{
public:
    static void Tune();
    // Whether Tune took effect (glibc on Linux, not under a sanitizer).
    static bool Tuned();
    // Whether the reserve has been faulted in.
    static bool WarmedUp();
    // Whether the background thread is still at it (false once it has
    // finished, also when the kernel refused; then WarmedUp stays false).
    static bool WarmingUp();
    // Size of the reserve, in bytes.
    static long long ReserveBytes();
};
