// What the backup, the export and the whole-book import report as done
// survives a power loss: run under strace, each file is synced before its
// rename into place and each folder whose names changed is synced before
// the operation ends; a descriptor that a power loss left empty or cut is
// written again, so that later backups still import.
#include "core/files/FolderSync.h"
#include "management/archive/ArchiveCommands.h"
#include "management/archive/BookArchive.h"
#include "management/backup/BackupScheduler.h"
#include "management/books/BookDescriptor.h"
#include "tests/management/ControlJobTest.h"
#include "tests/support/SyscallTrace.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

// The names that matter to the operations below: the Books and Backup
// folders and what lies in them, not the note of unfinished archives.
std::function<bool(const QString&)> bookNames(const QString& root)
{
    // The inner filter is copied into the returned lambda and so outlives this call. The parts are
    // matched anywhere in the path: a file in Backup below root passes, while the note of
    // unfinished archives is dropped even though it lies in Books.
    const auto under = SyscallTrace::Under(root);
    return [under](const QString& path) {
        return under(path) && !path.contains(QLatin1String(".archives-in-progress"))
            && (path.contains(QLatin1String("/Books")) || path.contains(QLatin1String("/Backup"))
                || path.contains(QLatin1String("/out")));
    };
}

} // namespace

// Each sync test holds two roles in one function. The parent calls RunThisTest, which runs the
// same test again under strace; that child, recognised by InChild, does the work between the marks
// "start" and "done" and returns, and the parent judges the recorded calls. The damaged descriptor
// test needs no trace and runs in one process.
class TestManagementDurable : public ControlJobTest
{
    Q_OBJECT
private slots:
    void init()
    {
        // Has to come first: the host and the book table handed to the scheduler and the page
        // below belong to the base class.
        setUpJob();
        scheduler
            = std::make_unique<BackupScheduler>(host.get(), books, BackupScheduler::ServedBooks(), nullptr);
        ArchiveCommands::Page page;
        page.widget = &widget;
        page.selectedBook = &selected;
        page.ownBooks = &books;
        // No book counts as served, so the export is never refused for that reason.
        page.workAsServer = [](const QString&) { return false; };
        page.existingNames
            = [this]() { return QDir(app->booksPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
        commands = std::make_unique<ArchiveCommands>(host.get(), page, nullptr);
    }
    void cleanup()
    {
        commands.reset();
        scheduler.reset();
        tearDownJob();
    }

    void damagedDescriptorWrittenAgainAtBackup_data();
    void damagedDescriptorWrittenAgainAtBackup();
    void backupSyncsItsNames();
    void exportSyncsItsDescriptor();
    void importSyncsItsNames();

private:
    QString backupArchive() const
    {
        // The day is part of the name, so these tests hold only while the scheduler takes
        // 2025-06-15 as today.
        return QDir(app->appPath()).filePath(QStringLiteral("Backup/Diary_2025-06-15.kbook"));
    }
    QString descriptor() const
    {
        return QDir(app->bookFolder(QStringLiteral("Diary"))).filePath(BookDescriptor::FileName);
    }
    void listDiary()
    {
        bookOwn own;
        // Marks the book for automatic backup, so that the scheduler's run includes it.
        own.autoArchive = 1;
        QVERIFY(listBook(QStringLiteral("Diary"), own));
    }
    // Asks two separate questions of the calls between the marks: whether a folder whose names
    // changed was left unsynced, and whether a file's data was. Both lists hold the offending
    // paths, so a failure prints them. What the child did before "start" is not judged.
    void checkTrace(const SyscallTrace::Trace& trace, const QString& root)
    {
        const QStringList names = trace.unsyncedNames(bookNames(root), trace.from, trace.done);
        QVERIFY2(names.isEmpty(), qPrintable(names.join('\n')));
        const QStringList data = trace.unsyncedData(bookNames(root), trace.from, trace.done);
        QVERIFY2(data.isEmpty(), qPrintable(data.join('\n')));
    }

    QWidget widget;
    QString selected;
    std::unique_ptr<BackupScheduler> scheduler;
    std::unique_ptr<ArchiveCommands> commands;
};

void TestManagementDurable::damagedDescriptorWrittenAgainAtBackup_data()
{
    // What a power loss leaves of a descriptor written without a sync.
    QTest::addColumn<QByteArray>("left");
    QTest::newRow("empty") << QByteArray();
    // The length reached the disk but the contents did not, so a check for an empty file alone
    // would miss this case.
    QTest::newRow("zero-filled") << QByteArray(29, '\0');
    // Ends inside the name's string, so it is not valid JSON although it begins like a good
    // descriptor.
    QTest::newRow("cut") << QByteArray("{\"name\":\"Dia");
}

void TestManagementDurable::damagedDescriptorWrittenAgainAtBackup()
{
    QFETCH(QByteArray, left);
    listDiary();
    {
        // Opening for writing truncates, so the descriptor holds exactly the row's bytes, and the
        // block closes the file before the backup reads it.
        QFile file(descriptor());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(left), qint64(left.size()));
    }
    scheduler->Run();
    QVERIFY(QFileInfo::exists(backupArchive()));
    const BookDescriptor::Contents read = BookDescriptor::Read(descriptor());
    QVERIFY(read.readable);
    QCOMPARE(read.name, QStringLiteral("Diary"));
    // The backup imports.
    projectInfo info;
    QString error;
    QVERIFY2(BookArchive::UnpackForImport(host.get(), backupArchive(), &info, &error), qPrintable(error));
    QCOMPARE(info.name, QStringLiteral("Diary"));
}

void TestManagementDurable::backupSyncsItsNames()
{
    if (SyscallTrace::InChild()) {
        listDiary();
        // The book is listed before this mark and the archive looked up after the second one, so
        // that only the calls of the backup itself are held to the sync rules.
        SyscallTrace::Mark("start");
        scheduler->Run();
        SyscallTrace::Mark("done");
        QVERIFY(QFileInfo::exists(backupArchive()));
        // The child stops here; going on, it would start a trace of its own.
        return;
    }
    QTemporaryDir root;
    const SyscallTrace::Trace trace = SyscallTrace::RunThisTest(root.path());
    KB_REQUIRE_MARKED_TRACE(trace);
    checkTrace(trace, root.path());
    // The Backup folder is made, the archive and the descriptor renamed or
    // linked into place.
    QVERIFY(!(trace.names("mkdir") + trace.names("mkdirat")).filter("/Backup").isEmpty());
}

void TestManagementDurable::exportSyncsItsDescriptor()
{
    if (SyscallTrace::InChild()) {
        listDiary();
        projectInfo own;
        own.name = QStringLiteral("Diary");
        own.comment = QStringLiteral("own");
        own.version = BookDescriptor::FormatVersion;
        // With a descriptor already in place, the export has to write its own for the archive and
        // then bring this one back. The differing comments, "own" and "exported", show at the end
        // which of the two is left.
        QVERIFY(FolderSync::WriteWhole(descriptor(), BookDescriptor::Encode(own)));
        // The folder's name matters: bookNames passes only paths with /Books, /Backup or /out in
        // them, so an export to a folder named otherwise would go unchecked.
        const QString out = QDir(app->appPath()).filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        selected = QStringLiteral("Diary");
        projectInfo info;
        info.name = QStringLiteral("Diary");
        info.comment = QStringLiteral("exported");
        info.path = QDir(out).filePath(QStringLiteral("Diary.kbook"));
        SyscallTrace::Mark("start");
        QVERIFY(QMetaObject::invokeMethod(commands.get(), "exportBook", Q_ARG(projectInfo, info)));
        SyscallTrace::Mark("done");
        QCOMPARE(host->messages, QStringList());
        QVERIFY(QFileInfo::exists(info.path));
        QCOMPARE(BookDescriptor::Read(descriptor()).comment, QStringLiteral("own"));
        return;
    }
    QTemporaryDir root;
    const SyscallTrace::Trace trace = SyscallTrace::RunThisTest(root.path());
    KB_REQUIRE_MARKED_TRACE(trace);
    checkTrace(trace, root.path());
}

void TestManagementDurable::importSyncsItsNames()
{
    if (SyscallTrace::InChild()) {
        listDiary();
        // A book with a file in a record folder, backed up.
        const QString files
            = QDir(app->bookFolder(QStringLiteral("Diary"))).filePath(QStringLiteral("_files/1"));
        QVERIFY(QDir().mkpath(files));
        {
            QFile file(QDir(files).filePath(QStringLiteral("note.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("note");
        }
        scheduler->Run();
        QVERIFY(QFileInfo::exists(backupArchive()));
        SyscallTrace::Mark("start");
        projectInfo info;
        QString error;
        QVERIFY2(BookArchive::UnpackForImport(host.get(), backupArchive(), &info, &error), qPrintable(error));
        // Diary still exists in Books, and a taken name is refused, so the book is confirmed under
        // a new one. ImportConfirmed then moves the _import folder that UnpackForImport has just
        // filled.
        info.name = QStringLiteral("Copy");
        commands->ImportConfirmed(info);
        SyscallTrace::Mark("done");
        QVERIFY(QFileInfo::exists(app->booksPath() + QStringLiteral("/Copy/_files/1/note.txt")));
        return;
    }
    QTemporaryDir root;
    const SyscallTrace::Trace trace = SyscallTrace::RunThisTest(root.path());
    KB_REQUIRE_MARKED_TRACE(trace);
    checkTrace(trace, root.path());
    // One sync per folder, not one per file: the unpacked folders are
    // synced once each.
    QStringList synced;
    for (int i = trace.from; i < trace.done; ++i) {
        // Matched by the end of the path, so a sync of _files/1 counts but one of
        // _files/1/note.txt does not. Once the folder is moved its path ends in /Books/Copy, and a
        // sync there is not counted either.
        const SyscallTrace::Call& call = trace.calls.at(i);
        if (call.name == "fsync"
            && (call.fdPath.endsWith("/Books/_import") || call.fdPath.endsWith("/Books/_import/_files")
                || call.fdPath.endsWith("/Books/_import/_files/1")))
            synced << call.fdPath;
    }
    // removeDuplicates shortens the list and returns how many entries it took out. A folder synced
    // twice gives four entries and a result of 1, which fails here; with no repeats, the size of 3
    // below proves that none of the three folders was left out.
    QVERIFY2(synced.removeDuplicates() == 0, qPrintable(synced.join('\n')));
    QVERIFY2(synced.size() == 3, qPrintable(synced.join('\n'))); // _import, _files, _files/1
}

QTEST_MAIN(TestManagementDurable)
#include "tst_management_durable.moc"
