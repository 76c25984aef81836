#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>

#include <functional>

#include "management/projectInfo.h"

class BookPageHost;
class formBook;

// Export of a branch of records (with the files of its records) into a
// branch archive, and import of such an archive under a record of the open
// book. Works on the book's database in this process.
class BranchTransfer : public QObject
{
    Q_OBJECT
public:
    BranchTransfer(BookPageHost* window, formBook* page);

    // Stores files of an imported record in a protected book's database
    // and returns the names it could not store; an empty one restores the
    // default, which stores them through the attached-file storage.
    using ProtectedFileStore
        = std::function<QStringList(QSqlDatabase* book, int recId, const QStringList& filePaths)>;
    static void SetProtectedFileStore(ProtectedFileStore store);

public slots:
    void exportBranchClicked(int id, QString name);
    void exportBranch(projectInfo info);
    void importIntoTree(int parentId, int prevSeq);
    void importBranch(QString archivePath, int parentId, int prevSeq);
    void importBranchReally(projectInfo info);
    void importBranchCancel();

private:
    QString filesFolder() const;
    // The open book's connection (never reopened with another password).
    QSqlDatabase bookDatabase(bool* ok) const;
    void exportFailed();
    void copyImportedFiles(const QString& source, const QHash<QString, QString>& idMap, QSqlDatabase* book);
    // Removes "_files" of "_import": the unpacked attached files are plain
    // copies, kept no longer than the import that stores them.
    void removeUnpackedFiles() const;

    BookPageHost* mainWindow;
    formBook* page;
};
