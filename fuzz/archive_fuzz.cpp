// A ".kbook" archive from outside, unpacked as import does it into a fresh
// folder. Written files are capped, as a full disk would cap them, so that an
// archive announcing gigabytes costs no more than a small one.
#include "management/archive/kestZip.h"
#include "tests/support/FileSizeCap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// In memory where the system offers it: each file written is synced.
QString sandboxTemplate()
{
    const QString shm = QStringLiteral("/dev/shm");
    return QDir(QFileInfo(shm).isWritable() ? shm : QDir::tempPath())
        .filePath(QStringLiteral("kb-fuzz-XXXXXX"));
}

struct Sandbox
{
    QTemporaryDir dir {sandboxTemplate()};
    QString archive = dir.filePath("in.kbook");
    QString destination = dir.filePath("out");
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Sandbox sandbox;
    {
        QFile file(sandbox.archive);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            return 0;
    }
    QDir().mkpath(sandbox.destination);
    {
        const FileSizeCap cap(1024 * 1024);
        kestZip::UnzipFolder(sandbox.archive, sandbox.destination);
    }
    QDir(sandbox.destination).removeRecursively();
    return 0;
}
