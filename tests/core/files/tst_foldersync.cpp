// The folder syncs after name operations, read from the system calls of a
// child run under strace: each file's data synced before its rename, each
// folder synced after the names in it changed, and one sync per folder in a
// batch.
#include "core/app/Settings.h"
#include "core/files/FolderSync.h"
#include "core/files/IniFile.h"
#include "tests/support/SyscallTrace.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Each test body serves two processes. The parent makes a temporary folder holding "work", runs
// the same test again as a traced child, and judges the trace that comes back. The child branch
// does the file operations in that folder between the marks "start" and "done" and returns before
// the parent's part. The checks look only at calls between the marks, so whatever a child prepares
// before "start" does not count.
class TestFolderSync : public QObject
{
    Q_OBJECT
private slots:
    void namesSyncedBeforeSuccess_data();
    void namesSyncedBeforeSuccess();
    void batchSyncsEachFolderOnce();
    void fileSystemSyncCoversWhatWasWrittenBefore();

private:
    // The folder the child works in, made by the parent.
    static QString work() { return QDir(SyscallTrace::ChildFolder()).filePath(QStringLiteral("work")); }
};

// The row strings choose the branch in namesSyncedBeforeSuccess(). A string that matches no branch
// there falls into the last else and runs the templates case, so a new row needs a branch of its
// own.
void TestFolderSync::namesSyncedBeforeSuccess_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("write whole") << "write";
    QTest::newRow("write over") << "write over";
    QTest::newRow("make path") << "make path";
    QTest::newRow("rename across folders") << "rename";
    QTest::newRow("remove") << "remove";
    QTest::newRow("settings") << "settings";
    QTest::newRow("settings key") << "settings key";
    QTest::newRow("templates") << "templates";
}

void TestFolderSync::namesSyncedBeforeSuccess()
{
    QFETCH(QString, operation);
    if (SyscallTrace::InChild()) {
        const QDir dir(work());
        QVERIFY(QDir().mkpath(dir.filePath("a")));
        // "old" and the folder "a" must exist before the mark: the overwrite, rename and remove
        // cases act on "old", and several cases put their file in "a".
        QVERIFY(FolderSync::WriteWhole(dir.filePath("old"), "old"));
        SyscallTrace::Mark("start");
        bool ok = false;
        if (operation == "write")
            ok = FolderSync::WriteWhole(dir.filePath("new.json"), "{}");
        else if (operation == "write over")
            ok = FolderSync::WriteWhole(dir.filePath("old"), "new");
        else if (operation == "make path")
            ok = FolderSync::MakePath(dir.filePath("b/c/d"));
        else if (operation == "rename")
            ok = FolderSync::Rename(dir.filePath("old"), dir.filePath("a/moved"));
        else if (operation == "remove")
            ok = FolderSync::Remove(dir.filePath("old"));
        else if (operation == "settings") {
            ok = IniFile::Change(dir.filePath("a/book.ini"), [](QSettings& ini) { ini.setValue("key", 1); });
        } else if (operation == "settings key") {
            // Success alone is not enough here: the file must also be there afterwards, as the
            // templates case below must read its two entries back.
            ok = Settings::WriteKey(dir.filePath("a/global.ini"), "Lg", "en")
                && QFileInfo::exists(dir.filePath("a/global.ini"));
        } else {
            ok = Settings::WriteTemplates(dir.filePath("a/book.ini"), {"one", "two"})
                && Settings::ReadTemplates(dir.filePath("a/book.ini")).size() == 2;
        }
        SyscallTrace::Mark("done");
        // Checked only after the "done" mark, because a failing QVERIFY returns at once and would
        // leave the trace without its end mark.
        QVERIFY(ok);
        return;
    }
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(QDir(root.path()).filePath("work")));
    const SyscallTrace::Trace trace = SyscallTrace::RunThisTest(root.path());
    KB_REQUIRE_MARKED_TRACE(trace);
    const int from = trace.from, done = trace.done;
    // Limits both checks to paths under the work folder, so other files the child process touches
    // are ignored.
    const auto matters = SyscallTrace::Under(QDir(root.path()).filePath("work"));
    const QStringList names = trace.unsyncedNames(matters, from, done);
    QVERIFY2(names.isEmpty(), qPrintable(names.join('\n')));
    const QStringList data = trace.unsyncedData(matters, from, done);
    QVERIFY2(data.isEmpty(), qPrintable(data.join('\n')));
    // The operation did change a name, which the check saw.
    int nameCalls = 0;
    // Matching parts of names takes in variants such as unlinkat, renameat2 and mkdirat; each
    // match adds 1. Without this count, a range with no calls in it would pass both checks above.
    for (int i = from; i < done; ++i)
        nameCalls += trace.calls.at(i).name.contains("link") || trace.calls.at(i).name.startsWith("rename")
            || trace.calls.at(i).name.startsWith("mkdir");
    QVERIFY(nameCalls > 0);
}

void TestFolderSync::batchSyncsEachFolderOnce()
{
    if (SyscallTrace::InChild()) {
        const QDir dir(work());
        SyscallTrace::Mark("start");
        {
            // Making "a" and writing "g" both change names in the work folder, and f0 to f4 change
            // names in "a", so each folder has several changes to merge into one sync.
            FolderSync::Batch outer;
            QVERIFY(FolderSync::MakeFolder(dir.filePath("a")));
            for (int i = 0; i < 5; ++i)
                QVERIFY(FolderSync::WriteWhole(dir.filePath(QString("a/f%1").arg(i)), "x"));
            {
                // An inner batch hands its folders on.
                FolderSync::Batch inner;
                QVERIFY(FolderSync::WriteWhole(dir.filePath("g"), "x"));
                QVERIFY(inner.Finish());
            }
            // Splits the trace in two, so the parent can tell syncs made during the batch, inner
            // Finish() included, from those made by the outer Finish().
            SyscallTrace::Mark("before finish");
            QVERIFY(outer.Finish());
        }
        SyscallTrace::Mark("done");
        return;
    }
    QTemporaryDir root;
    const QString work = QDir(root.path()).filePath("work");
    QVERIFY(QDir().mkpath(work));
    const SyscallTrace::Trace trace = SyscallTrace::RunThisTest(root.path());
    KB_REQUIRE_MARKED_TRACE(trace);
    const int from = trace.from, done = trace.done;
    const int finish = trace.mark("before finish");
    QVERIFY(from < finish && finish < done);
    // Nothing synced as a folder before the batch ends; each folder once at
    // its end, the deeper one first.
    QCOMPARE(trace.folderSyncs(work, from, finish), 0);
    QCOMPARE(trace.folderSyncs(work + "/a", from, finish), 0);
    QCOMPARE(trace.folderSyncs(work, finish, done), 1);
    QCOMPARE(trace.folderSyncs(work + "/a", finish, done), 1);
    // Each index keeps the last match, and -1 means none was seen. For example, deep 12 and
    // shallow 15 pass: even the last call on a descriptor of "a" comes before the fsync of its
    // parent.
    int deep = -1;
    int shallow = -1;
    for (int i = finish; i < done; ++i) {
        if (trace.calls.at(i).fdPath == work + "/a")
            deep = i;
        if (trace.calls.at(i).fdPath == work && trace.calls.at(i).name == "fsync")
            shallow = i;
    }
    QVERIFY(deep >= 0 && deep < shallow);
    const QStringList names = trace.unsyncedNames(SyscallTrace::Under(work), from, done);
    QVERIFY2(names.isEmpty(), qPrintable(names.join('\n')));
}

// One sync of the file system puts the data of the files written before it
// on the disk, not of those written after; a path that does not exist has
// no file system to sync.
void TestFolderSync::fileSystemSyncCoversWhatWasWrittenBefore()
{
    if (SyscallTrace::InChild()) {
        const QDir dir(work());
        QVERIFY(QDir().mkpath(dir.filePath("in")));
        // Uses plain QFile on purpose: flush() hands the bytes to the system but does not sync
        // them, so only SyncFileSystem() can put them on disk.
        const auto write = [&dir](const QString& name) {
            QFile file(dir.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write("x") == 1 && file.flush();
        };
        SyscallTrace::Mark("start");
        QVERIFY(write("before"));
        QVERIFY(FolderSync::SyncFileSystem(dir.path()));
        QVERIFY(write("after"));
        QVERIFY(!FolderSync::SyncFileSystem(dir.filePath("missing")));
        {
            // The renames bring both files under the data check, which looks for data synced
            // before a rename.
            FolderSync::Batch batch;
            QVERIFY(FolderSync::Rename(dir.filePath("before"), dir.filePath("in/before")));
            QVERIFY(FolderSync::Rename(dir.filePath("after"), dir.filePath("in/after")));
            QVERIFY(batch.Finish());
        }
        SyscallTrace::Mark("done");
        return;
    }
    QTemporaryDir root;
    const QString work = QDir(root.path()).filePath("work");
    QVERIFY(QDir().mkpath(work));
    const SyscallTrace::Trace trace = SyscallTrace::RunThisTest(root.path());
    KB_REQUIRE_MARKED_TRACE(trace);
    int systemSyncs = 0;
    // Counts successful calls only; the child asks twice, but the missing path must add nothing.
    for (int i = trace.from; i < trace.done; ++i)
        systemSyncs += trace.calls.at(i).name == "syncfs" && trace.calls.at(i).result == 0;
    QCOMPARE(systemSyncs, 1);
    const QStringList data = trace.unsyncedData(SyscallTrace::Under(work), trace.from, trace.done);
    QCOMPARE(data.size(), 1);
    // The one entry left must be "after", shown with its old and new path; "before" was covered by
    // the syncfs call.
    QVERIFY2(data.first().endsWith(QString("(%1/after, %1/in/after)").arg(work)), qPrintable(data.first()));
    const QStringList names = trace.unsyncedNames(SyscallTrace::Under(work), trace.from, trace.done);
    QVERIFY2(names.isEmpty(), qPrintable(names.join('\n')));
}

QTEST_GUILESS_MAIN(TestFolderSync)
#include "tst_foldersync.moc"
