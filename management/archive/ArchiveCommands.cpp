/*
 * Exports the selected book to an archive and brings an archive in as a new book. Export goes from
 * the selection through a dialog to exportBook, which swaps a fresh descriptor into the live book
 * folder, archives the folder and puts the book's own descriptor back. Import unpacks into a work
 * folder, lets a dialog confirm a name, then renames that folder into place. The pointers and
 * functions in page are used whenever a command runs, so they must stay valid until then.
 */
#include "management/archive/ArchiveCommands.h"

#include "core/files/FolderSync.h"
#include "core/text/Translator.h"
#include "management/archive/BookArchive.h"
#include "management/books/BookDescriptor.h"
#include "management/books/BookName.h"
#include "management/books/ControlHost.h"
#include "management/dialogs/modalExport.h"
#include "management/dialogs/modalImport.h"
#include "widgets/dialogs/FileChooser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>

ArchiveCommands::ArchiveCommands(ControlHost* host, Page pageServices, QObject* parent)
    : QObject(parent)
    , mainWindow(host)
    , page(std::move(pageServices))
{
}

void ArchiveCommands::ExportClicked()
{
    const QString name = *page.selectedBook;
    if (name.isEmpty() || !page.ownBooks->contains(name))
        return;
    // These values serve a book that has no descriptor. One that exists replaces name, version and
    // comment, and one that cannot be read leaves the version empty.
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
        info.version = read.readable ? read.version : QString();
        info.comment = read.comment;
    }
    auto* dialog = new modalExport(name, info, mainWindow, page.widget);
    // Connected before exec, which blocks until the dialog ends.
    connect(dialog, &modalExport::Export, this, &ArchiveCommands::exportBook);
    dialog->exec();
}

void ArchiveCommands::exportBook(projectInfo info)
{
    // Two names are in play: the selected one finds the folder and the database connection, while
    // info.name goes into the archive as its info text and may differ.
    const QString name = *page.selectedBook;
    const QString folder = BookArchive::FolderInBooks(mainWindow, name);
    // isDir follows links, so a link to a folder needs its own test.
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink()) {
        mainWindow->msgBox(Translator::T(QStringLiteral("Book export error")), Enums::MT_Error);
        return;
    }
    // A served book's database belongs to its server thread.
    if (page.workAsServer(name)) {
        mainWindow->msgBox(
            Translator::T(QStringLiteral("Stop the book before exporting it.")), Enums::MT_Error);
        return;
    }
    // What the archive cannot carry is found before anything is written:
    // the database refuses the export, other files the user may leave out.
    const QVector<kestZip::LeftOut> tooLarge = BookArchive::TooLarge(folder);
    QStringList leaveOut;
    if (!tooLarge.isEmpty() && !askToLeaveOut(tooLarge, &leaveOut))
        return;
    mainWindow->ShowProgress(true, false, false);
    mainWindow->SetProgressTitle(Translator::T(QStringLiteral("Book export")));
    QVector<kestZip::LeftOut> found;
    // Until WriteFolder fills it, found is empty and a failure gives the plain message. With a.iso
    // in leaveOut and both a.iso and b.iso in found, only b.iso is reported.
    const auto failed = [this, &found, &leaveOut] {
        mainWindow->HideProgress();
        // A file grown too large since it was asked about.
        QVector<kestZip::LeftOut> grown;
        for (const kestZip::LeftOut& file : found) {
            if (!leaveOut.contains(file.path))
                grown << file;
        }
        mainWindow->msgBox(grown.isEmpty() ? Translator::T(QStringLiteral("Book export error"))
                                           : BookArchive::TooLargeText(grown) + QStringLiteral("\n\n")
                    + Translator::T(QStringLiteral("The book is not exported.")),
            Enums::MT_Error);
    };

    const QDir dir(folder);
    const QString descriptor = dir.filePath(BookDescriptor::FileName);
    // An export cut short set the book's own descriptor aside: it comes back first.
    if (!BookDescriptor::PutBack(folder)) {
        failed();
        return;
    }
    const bool hadDescriptor = QFileInfo::exists(descriptor);
    // Renamed rather than overwritten: after a kill from here on, the book's own descriptor is
    // still on disk for CleanUpAtStart to put back.
    if (hadDescriptor && !QFile::rename(descriptor, dir.filePath(BookDescriptor::SetAsideName))) {
        failed();
        return;
    }
    info.version = BookDescriptor::FormatVersion;
    // Written whole and synced with its folder, which also keeps the set
    // aside one under its name for the start to put back.
    if (!FolderSync::WriteWhole(descriptor, BookDescriptor::Encode(info))) {
        BookDescriptor::PutBack(folder);
        failed();
        return;
    }

    bool notDurable = false;
    // WriteFolder looks up an open connection under the book's name to hold a read transaction on
    // it. The empty QString means no snapshot, so the book's own database file is read.
    const bool archived = BookArchive::WriteFolder(
        name, folder, info.path, info.name, leaveOut, &found, QString(), &notDurable);
    // Done before the result is looked at, so a failed export restores the descriptor too.
    BookDescriptor::PutBack(folder);
    // WriteFolder also returns false when the archive stands whole and only the sync of its folder
    // failed. Without the middle case that would be reported as a failed export.
    if (archived) {
        mainWindow->HideProgress();
    } else if (notDurable) {
        mainWindow->HideProgress();
        mainWindow->msgBox(
            Translator::T(QStringLiteral("Book exported, but not yet made durable: the folder of "
                                         "the archive could not be synced.")),
            Enums::MT_Warning);
    } else {
        failed();
    }
}

// Stops at the first essential file, so the question is asked only when each file can be spared.
// For a.iso followed by the database, leaveOut already holds a.iso when false is returned, so a
// caller must not use the list then.
bool ArchiveCommands::askToLeaveOut(const QVector<kestZip::LeftOut>& tooLarge, QStringList* leaveOut)
{
    for (const kestZip::LeftOut& file : tooLarge) {
        if (BookArchive::Essential(file.path)) {
            mainWindow->msgBox(BookArchive::TooLargeText(tooLarge) + QStringLiteral("\n\n")
                    + Translator::T(
                        QStringLiteral("The book's database is among them: the book is not exported.")),
                Enums::MT_Error);
            return false;
        }
        *leaveOut << file.path;
    }
    return mainWindow->Question(Translator::T(QStringLiteral("Confirmation")),
               BookArchive::TooLargeText(tooLarge) + QStringLiteral("\n\n")
                   + Translator::T(QStringLiteral("Export the book without them?")),
               Translator::T(QStringLiteral("Export without them")), Translator::T(QStringLiteral("Cancel")),
               false, page.widget)
        == QMessageBox::Yes;
}

void ArchiveCommands::ImportClicked()
{
    mainWindow->HideHint();
    const QString path = FileChooser::OpenFileName(page.widget,
        Translator::T(QStringLiteral("Choose a file")), mainWindow->LastPath(), QStringLiteral("*.kbook"));
    if (path.isEmpty())
        return;
    mainWindow->SetLastPath(QFileInfo(path).absolutePath());
    // The comparison is case-sensitive and takes the last suffix: "a.b.kbook" is imported,
    // "a.KBOOK" is passed over without a message.
    if (QFileInfo(path).suffix() == QLatin1String("kbook"))
        ImportBook(path);
}

void ArchiveCommands::ImportBook(const QString& archivePath)
{
    // Set here too, since ImportBook is public and can be called without the chooser.
    mainWindow->SetLastPath(QFileInfo(archivePath).absolutePath());
    projectInfo info;
    QString error;
    // The error comes back as a message key, hence the translation here. A refused archive has
    // already had its work folder removed.
    if (!BookArchive::UnpackForImport(mainWindow, archivePath, &info, &error)) {
        mainWindow->msgBox(Translator::T(error), Enums::MT_Error);
        return;
    }
    auto* dialog = new modalImport(archivePath, info, page.existingNames(), false, page.widget);
    // After a successful confirmation the work folder has been renamed away, so the removal after
    // exec finds nothing and changes nothing.
    connect(dialog, &modalImport::ImportConfirm, this, &ArchiveCommands::ImportConfirmed);
    connect(dialog, &modalImport::ImportCancel, this, &ArchiveCommands::ImportCancelled);
    dialog->exec();
    // However the dialog ended (Escape, closed, a name refused), what was
    // unpacked and not renamed into place goes.
    BookArchive::RemoveWorkFolder(mainWindow, BookArchive::ImportFolder);
}

void ArchiveCommands::ImportConfirmed(projectInfo info)
{
    // The name becomes a folder directly inside the Books folder, beside no
    // folder of the same name in any letter case.
    QStringList taken = page.existingNames();
    // The unpacked book still lies in the work folder, whose name must not count as taken.
    // Choosing that very name is refused all the same: target then equals work, which exists.
    taken.removeAll(BookArchive::ImportFolder);
    const QString work = BookArchive::FolderInBooks(mainWindow, BookArchive::ImportFolder);
    const QString target = BookArchive::FolderInBooks(mainWindow, info.name);
    // FolderInBooks gives an empty path for names such as ".." or "a/b", and when the Books folder
    // is missing or a link.
    if (work.isEmpty() || target.isEmpty() || !BookName::Acceptable(info.name, taken)
        || QFileInfo::exists(target) || !QFileInfo(work).isDir()) {
        mainWindow->msgBox(
            Translator::T(QStringLiteral("Error of work with import catalog")), Enums::MT_Error);
        return;
    }
    if (!FolderSync::Rename(work, target)) {
        // Renamed into place, with only the sync of the Books folder failed:
        // the book is there, not yet for good.
        const bool inPlace = !QFileInfo::exists(work) && QFileInfo(target).isDir();
        mainWindow->msgBox(inPlace
                ? Translator::T(QStringLiteral("Book imported, but not yet made durable: the "
                                               "Books folder could not be synced."))
                : Translator::T(QStringLiteral("Error of work with import catalog")),
            inPlace ? Enums::MT_Warning : Enums::MT_Error);
        // A book that is in place goes on to be listed and opened, although its sync failed.
        if (!inPlace)
            return;
    }
    // Announced only now that the folder has its final name, under which the menu and OpenBook are
    // to find it.
    emit BookAdded(info.name);
    mainWindow->CreateMenuBooks();
    mainWindow->OpenBook(info.name, -1, false);
}

void ArchiveCommands::ImportCancelled()
{
    // ImportBook repeats this removal once its dialog ends, which is harmless: RemoveWorkFolder
    // counts a missing folder as success.
    BookArchive::RemoveWorkFolder(mainWindow, BookArchive::ImportFolder);
}
