#include <QtTest>

#include "core/Allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KB_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KB_TEST_SANITIZED 1
#endif

namespace {
long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Writes every byte and reads one of each page back through a volatile
// pointer, so that the writes are not dropped as dead before a free.
bool fill(char* block, size_t size, char value)
{
    memset(block, value, size);
    const volatile char* bytes = block;
    for (size_t i = 0; i < size; i += 4096)
        if (bytes[i] != value)
            return false;
    return true;
}

unsigned char pattern(size_t block, size_t i)
{
    return static_cast<unsigned char>((block * 31 + i * 7) & 0xff);
}
} // namespace

class TestAllocator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void blocksKeepTheirContentsWhileTheReserveIsFaultedIn();
    void blockFromTheReserveIsResidentBeforeItsFirstWrite();
    void largeBlockFreedIsReusedInPlace();
};

// Blocks are carved from the reserve before the background thread has faulted
// it in: they are filled first, and checked once the reserve is in.
void TestAllocator::initTestCase()
{
#if defined(__GLIBC__) && defined(__linux__) && !defined(KB_TEST_SANITIZED)
    Allocator::Tune();
    QVERIFY(Allocator::Tuned());
    Allocator::Tune(); // a second call changes nothing
    QVERIFY(Allocator::Tuned());
#else
    QSKIP("The allocator is tuned with glibc on Linux only, and not under a sanitizer");
#endif
}

void TestAllocator::blocksKeepTheirContentsWhileTheReserveIsFaultedIn()
{
    std::vector<unsigned char*> blocks;
    std::vector<size_t> sizes;
    for (size_t b = 0; b < 400; ++b) {
        const size_t size = b % 50 == 0 ? (size_t(1) << 20) + b : 24 + (b * 37) % 4000;
        auto* block = static_cast<unsigned char*>(malloc(size));
        QVERIFY(block);
        for (size_t i = 0; i < size; ++i)
            block[i] = pattern(b, i);
        blocks.push_back(block);
        sizes.push_back(size);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!Allocator::WarmingUp(), 20000);
    for (size_t b = 0; b < blocks.size(); ++b) {
        for (size_t i = 0; i < sizes[b]; ++i) {
            if (blocks[b][i] != pattern(b, i))
                QFAIL(qPrintable(QStringLiteral("block %1 changed at byte %2").arg(b).arg(i)));
        }
        free(blocks[b]);
    }
}

// The point of the reserve: once it is in, a fresh block of megabytes is
// resident before anything is written to it.
void TestAllocator::blockFromTheReserveIsResidentBeforeItsFirstWrite()
{
    QTRY_VERIFY_WITH_TIMEOUT(!Allocator::WarmingUp(), 20000);
    if (!Allocator::WarmedUp())
        QSKIP("The reserve was not faulted in: kernels before Linux 5.14 refuse");
    const size_t size = size_t(16) << 20;
    QVERIFY(size < size_t(Allocator::ReserveBytes()) / 2);
    auto* block = static_cast<char*>(malloc(size));
    QVERIFY(block);
    const long page = sysconf(_SC_PAGESIZE);
    const auto first = (reinterpret_cast<uintptr_t>(block) + uintptr_t(page) - 1) & ~uintptr_t(page - 1);
    const size_t pages = (reinterpret_cast<uintptr_t>(block) + size - first) / size_t(page);
    std::vector<unsigned char> resident(pages);
    QCOMPARE(mincore(reinterpret_cast<void*>(first), pages * size_t(page), resident.data()), 0);
    size_t missing = 0;
    for (unsigned char r : resident)
        missing += (r & 1) ? 0 : 1;
    free(block);
    QVERIFY2(missing == 0, qPrintable(QStringLiteral("%1 of %2 pages not resident").arg(missing).arg(pages)));
}

// A block of megabytes freed stays with the process: the next one of that
// size is written without faulting its pages in again. The reserve is used up
// first, so that the block lies beyond it.
void TestAllocator::largeBlockFreedIsReusedInPlace()
{
    const size_t size = size_t(24) << 20;
    std::vector<char*> held;
    for (long long used = 0; used <= Allocator::ReserveBytes(); used += size) {
        held.push_back(static_cast<char*>(malloc(size)));
        QVERIFY(held.back());
        QVERIFY(fill(held.back(), size, 4));
    }
    auto* first = static_cast<char*>(malloc(size));
    QVERIFY(first);
    QVERIFY(fill(first, size, 2));
    free(first);
    const long before = minorFaults();
    auto* second = static_cast<char*>(malloc(size));
    QVERIFY(second);
    QVERIFY(fill(second, size, 3));
    const long faults = minorFaults() - before;
    free(second);
    for (char* block : held)
        free(block);
    QVERIFY2(faults < long(size / 4096 / 16), qPrintable(QStringLiteral("%1 page faults").arg(faults)));
}

QTEST_GUILESS_MAIN(TestAllocator)
#include "tst_allocator.moc"
