#pragma once

#include "tests/support/CiGuard.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>

// A real small file system (tmpfs) mounted on a temporary folder for the
// lifetime of the object, so that a write fails where a full disk makes it
// fail: a short write, a flush, a rename. Mounting needs root; where it
// cannot mount, mounted() is false and why() says so (a test then skips, or
// fails under CI, see RequireSmallDisk).
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes)
    {
        if (!m_dir.isValid()) {
            m_why = QStringLiteral("no temporary folder");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData())
            != 0) {
            m_why = QStringLiteral("cannot mount a small tmpfs (needs root): ")
                + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // Bytes still free for writing.
    qint64 freeBytes() const
    {
        struct statvfs st
        {
        };
        if (::statvfs(QFile::encodeName(m_dir.path()).constData(), &st) != 0)
            return -1;
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    }

    // Fills the disk until only about `leaveBytes` are free, with a file
    // named "filler" in its root. False when that could not be done.
    bool fillLeaving(qint64 leaveBytes)
    {
        QFile filler(filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        const QByteArray block(4096, 'f');
        while (freeBytes() > leaveBytes + block.size()) {
            if (filler.write(block) != block.size() || !filler.flush())
                return false;
        }
        return true;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};

// Skips the test where no small disk can be mounted, and fails it under CI
// (CI=true), where the guard must run.
#define REQUIRE_SMALL_DISK(disk)                                                                             \
    do {                                                                                                     \
        if (!(disk).mounted()) {                                                                             \
            KB_SKIP_OUTSIDE_CI(qPrintable((disk).why()));                                                    \
        }                                                                                                    \
    } while (false)
