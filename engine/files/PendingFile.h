#pragma once

#include <QString>
#include <QTemporaryFile>

class QByteArray;

namespace AttachedFiles {

// A file written as a temporary file in the target's folder (owner-only from
// its creation, unnamed where the system allows it and else under a hidden
// name, so never an attached file while it is incomplete) that replaces or
// becomes the target once it is complete.
// Dropped before commit() succeeds, it leaves the target as it was and no
// temporary file behind.
class PendingFile
{
public:
    explicit PendingFile(const QString& target);

    bool open(QString* error);
    bool write(const QByteArray& bytes, QString* error);
    // Flushes the bytes to disk and renames them to the target; without
    // `replace` a target that exists by then is kept and false returned.
    bool commit(bool replace, QString* error);

    // Whether a file name is one a PendingFile writes under: a file of that
    // name is the remainder of a write cut before its commit.
    static bool IsTemporaryName(const QString& fileName);

private:
    QString target;
    QTemporaryFile temp;
};

} // namespace AttachedFiles
