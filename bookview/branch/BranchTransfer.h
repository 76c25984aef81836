#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>

#include "bookview/branch/BranchImport.h"
#include "management/archive/kestZip.h"
#include "management/books/projectInfo.h"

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

    // The store of the files that a protected book takes (BranchImport's).
    using ProtectedFileStore = BranchImport::ProtectedFileStore;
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
    // The files of the record folders of the ids, as the archive's entries
    // "_files/<id>/<name>", read where they lie.
    QVector<kestZip::ExtraEntry> recordFileEntries(const QStringList& ids) const;
    // Names the files too large for the archive and asks whether to export
    // without them; the branch's database among them refuses the export.
    bool askToLeaveOut(const QVector<kestZip::LeftOut>& tooLarge);
    // Removes "_files" of "_import": the unpacked attached files are plain
    // copies, kept no longer than the import that stores them.
    void removeUnpackedFiles() const;

    BookPageHost* mainWindow;
    formBook* page;
};
