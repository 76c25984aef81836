// The Control page's whole-book export and import.
#include "core/Translator.h"
#include "core/usefulFunctions.h"
#include "management/BookArchive.h"
#include "management/BookDescriptor.h"
#include "management/BookName.h"
#include "management/ControlHost.h"
#include "management/modalExport.h"
#include "management/modalImport.h"
#include "management/sdiBooks.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>

// Fills the export dialog with the book's current details. The dialog's Export signal leads to
// exportBook, which reads selectedBook again instead of receiving the folder name.
void sdiBooks::exportBookClicked()
{
    const QString name = selectedBook;
    // Connections are listed too, but only own books have a folder to pack.
    if (name.isEmpty() || !ownBooks.contains(name))
        return;
    projectInfo info;
    info.name = name;
    info.version = BookDescriptor::FormatVersion;
    info.id = -1;
    const QString folder = BookArchive::FolderInBooks(mainWindow, name);
    if (folder.isEmpty())
        return;
    const QString descriptor = QDir(folder).filePath(BookDescriptor::FileName);
    if (QFileInfo::exists(descriptor)) {
        const BookDescriptor::Contents read = BookDescriptor::Read(descriptor);
        info.name = read.name;
        // Without a descriptor the current format version stands; one that cannot be read gives an
        // empty version instead.
        info.version = read.readable ? read.version : QString();
        info.comment = read.comment;
    }
    auto* dialog = new modalExport(name, info, mainWindow, this);
    // Connected before exec, which does not return until the dialog closes.
    connect(dialog, &modalExport::Export, this, &sdiBooks::exportBook);
    dialog->exec();
}

// Packs the book folder with a descriptor made from the dialog's details. A descriptor already
// there is moved aside and put back afterwards, whether or not the archive was written. If there
// was none, the new one stays in the folder, where backupBook will find it.
void sdiBooks::exportBook(projectInfo info)
{
    const QString name = selectedBook;
    const QString folder = BookArchive::FolderInBooks(mainWindow, name);
    // isDir follows links, so a link to a folder has to be ruled out separately.
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink()) {
        mainWindow->msgBox(Translator::T(QStringLiteral("Book export error")), Enums::MT_Error);
        return;
    }
    // A served book's database belongs to its server thread.
    if (WorkAsServer(name)) {
        mainWindow->msgBox(
            Translator::T(QStringLiteral("Stop the book before exporting it.")), Enums::MT_Error);
        return;
    }
    // Each way out below this point has to hide the progress again.
    mainWindow->ShowProgress(true, false, false);
    mainWindow->SetProgressTitle(Translator::T(QStringLiteral("Book export")));

    const QDir dir(folder);
    const QString descriptor = dir.filePath(BookDescriptor::FileName);
    const QString setAside = dir.filePath(BookDescriptor::SetAsideName);
    // QFile::rename does not overwrite, so a file already under the set-aside name would make the
    // move below fail.
    usefulFunctions::RemoveOwnFile(setAside);
    const bool hadDescriptor = QFileInfo::exists(descriptor);
    if (hadDescriptor && !QFile::rename(descriptor, setAside)) {
        mainWindow->HideProgress();
        mainWindow->msgBox(Translator::T(QStringLiteral("Book export error")), Enums::MT_Error);
        return;
    }
    // Replaces whatever version the dialog carried, since the descriptor written here is in the
    // current format.
    info.version = BookDescriptor::FormatVersion;
    QFile file(descriptor);
    const QByteArray text = BookDescriptor::Encode(info);
    // The size comparison catches a short write, and flush brings out errors that buffering would
    // hide until close.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(text) == text.size() && file.flush();
    file.close();
    if (!written) {
        // The partial file goes first, because the original cannot be renamed onto an existing
        // name.
        usefulFunctions::RemoveOwnFile(descriptor);
        if (hadDescriptor)
            QFile::rename(setAside, descriptor);
        mainWindow->HideProgress();
        mainWindow->msgBox(Translator::T(QStringLiteral("Book export error")), Enums::MT_Error);
        return;
    }

    // The result is only reported at the end, so that the original descriptor is back in place
    // before a message box waits for the user.
    const bool archived = BookArchive::WriteFolder(name, folder, info.path, info.name);
    if (hadDescriptor) {
        usefulFunctions::RemoveOwnFile(descriptor);
        QFile::rename(setAside, descriptor);
    }
    mainWindow->HideProgress();
    if (!archived)
        mainWindow->msgBox(Translator::T(QStringLiteral("Book export error")), Enums::MT_Error);
}

void sdiBooks::importClicked()
{
    mainWindow->HideHint();
    const QString path = QFileDialog::getOpenFileName(this, Translator::T(QStringLiteral("Choose a file")),
        mainWindow->LastPath(), QStringLiteral("*.kbook"));
    if (path.isEmpty())
        return;
    mainWindow->SetLastPath(QFileInfo(path).absolutePath());
    // The dialog's filter does not bind a typed name. The comparison is case-sensitive, and a file
    // with another suffix is passed over without a message.
    if (QFileInfo(path).suffix() == QLatin1String("kbook"))
        importBook(path);
}

// Unpacks into the work folder first, then lets the dialog decide: ImportConfirm turns that folder
// into the book, ImportCancel removes it. The error returned is a text key, translated only for
// display.
void sdiBooks::importBook(QString archivePath)
{
    mainWindow->SetLastPath(QFileInfo(archivePath).absolutePath());
    projectInfo info;
    const QString error = BookArchive::UnpackForImport(mainWindow, archivePath, &info);
    if (!error.isEmpty()) {
        mainWindow->msgBox(Translator::T(error), Enums::MT_Error);
        return;
    }
    auto* dialog = new modalImport(archivePath, info, getExistNames(), false, this);
    connect(dialog, &modalImport::ImportConfirm, this, &sdiBooks::importBookReally);
    connect(dialog, &modalImport::ImportCancel, this, &sdiBooks::importBookCancel);
    dialog->exec();
}

void sdiBooks::importBookReally(projectInfo info)
{
    // The name becomes a folder directly inside the Books folder, beside no
    // folder of the same name in any letter case.
    QStringList taken = getExistNames();
    // The work folder is itself a subfolder of Books and is about to be renamed, so it does not
    // count as taken. Its own name is still refused, as the target then exists.
    taken.removeAll(BookArchive::ImportFolder);
    const QString work = BookArchive::FolderInBooks(mainWindow, BookArchive::ImportFolder);
    const QString target = BookArchive::FolderInBooks(mainWindow, info.name);
    // The rename stands last in the chain, so the folder moves only when every check before it has
    // passed. Nothing is copied: the unpacked folder itself becomes the book.
    if (work.isEmpty() || target.isEmpty() || !BookName::Acceptable(info.name, taken)
        || QFileInfo::exists(target) || !QFileInfo(work).isDir()
        || !QDir(mainWindow->BooksPath()).rename(BookArchive::ImportFolder, info.name)) {
        mainWindow->msgBox(
            Translator::T(QStringLiteral("Error of work with import catalog")), Enums::MT_Error);
        return;
    }
    // The rescan comes first, so the new book is listed and selected before the menu is rebuilt
    // and the book opened.
    LoadBooks(info.name);
    mainWindow->CreateMenuBooks();
    mainWindow->OpenBook(info.name, -1, false);
}

void sdiBooks::importBookCancel()
{
    BookArchive::RemoveWorkFolder(mainWindow, BookArchive::ImportFolder);
}
