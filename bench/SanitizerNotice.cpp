#include <cstdio>

// Linked into the benchmarks of a sanitizer build: its figures are not those
// of the program.
namespace {
struct SanitizerNotice
{
    SanitizerNotice()
    {
        std::fputs("This benchmark is built with the sanitizers: its figures are not to be read.\n"
                   "Build the benchmarks with scripts/kb.sh bench.\n",
            stderr);
    }
} notice;
} // namespace
