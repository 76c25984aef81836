#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

// Canary files in a folder of their own, watched with inotify: which of
// them anything in the system opened or read since the watch began (or since
// the last call of touched).
class FileAccessWatch
{
public:
    explicit FileAccessWatch(const QString& folder)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_wd = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileAccessWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileAccessWatch(const FileAccessWatch&) = delete;
    FileAccessWatch& operator=(const FileAccessWatch&) = delete;

    bool ok() const { return m_fd >= 0 && m_wd >= 0; }

    // A canary of that name with the bytes, written before anything reads
    // it (the writer's own open is drained at once).
    QString add(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(m_folder).filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
        f.close();
        touched();
        return path;
    }

    // The names opened or read since the last call, each once.
    QStringList touched()
    {
        QStringList names;
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                if (!names.contains(name))
                    names << name;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    QString m_folder;
    int m_fd = -1;
    int m_wd = -1;
};
