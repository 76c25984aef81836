#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

// Inserts a branch unpacked into a work folder (its database, open as the
// source, and its record folders "_files/<old id>/") under a record of a
// book, whole or not at all: the records and their files are written in one
// transaction of the book. A protected book stores the files in that
// transaction; a book without password gets them in the new records'
// folders before the records are committed, and loses them again when the
// commit fails. A crash before the commit leaves the book without the
// branch (a plain book at most with record folders of ids it does not use).
class BranchImport
{
public:
    // The points of an import at which a test may cut it.
    enum class Step {
        RecordsWritten, // records inserted, no file placed yet, nothing committed
        FilesSynced, // a plain book's: the unpacked files synced, none placed yet
        FilePlaced, // after each file, nothing committed
        FilesPlaced, // every file placed, right before the commit
        Committed, // the branch committed, the unpacked files still present
    };
    static void SetStepHook(std::function<void(Step)> hook);

    // Stores files of an imported record in a protected book's database
    // within the import's transaction, and returns the names it could not
    // store; an empty one restores the default.
    using ProtectedFileStore
        = std::function<QStringList(QSqlDatabase* book, int recId, const QStringList& filePaths)>;
    static void SetProtectedFileStore(ProtectedFileStore store);

    BranchImport(QSqlDatabase* book, const QString& bookFolder, bool protectedBook);

    // Inserts the source's records after `afterSequence` under the parent,
    // with the files of `unpackedFiles` ("_files" of the work folder, which
    // may be missing). Consumes the source connection. The new id of the
    // first record, or -1 with error() set.
    int run(QSqlDatabase* source, const QString& unpackedFiles, int parentId, int afterSequence);

    const QString& error() const { return m_error; }

private:
    bool placeFiles(const QHash<QString, QString>& idMap, QString* error);
    bool storeFiles(int recId, const QStringList& paths, QString* error);
    bool writeFiles(int recId, const QStringList& paths, QString* error);
    void removeWritten();

    QSqlDatabase* m_book;
    QString m_bookFolder;
    bool m_protected;
    QString m_unpacked;
    QString m_error;
    QStringList m_written; // files written into record folders, until the commit
    QStringList m_madeFolders; // folders made for them, innermost first
};
