/*
 * Exercises a writer that keeps its bytes away from the target path until a commit, and the
 * attaching of a file to a record folder. Each test that writes holds its PendingFile in an inner
 * block, so the destructor has run before the folder is listed and only the target may be left.
 * The last test runs in two processes: the child attaches a file between two marks, and the parent
 * searches the recorded system calls between those marks for names and data that were not synced.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/files/AttachedFiles.h"
#include "engine/files/PendingFile.h"
#include "tests/support/SyscallTrace.h"
#include "tests/support/TestFiles.h"

using AttachedFiles::PendingFile;
using TestFiles::mode;
using TestFiles::read;

// A file written under a temporary name becomes its target only on commit.
class TestEnginePendingFile : public QObject
{
    Q_OBJECT

private:
    // Hidden and system entries are listed too, because a temporary name begins with a dot and
    // would otherwise slip past the checks for leftovers.
    static QStringList entries(const QTemporaryDir& dir)
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

private slots:
    void commitMakesTheTarget_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("committed");
        QTest::newRow("new target") << false << false << true;
        QTest::newRow("new target, replacing") << false << true << true;
        QTest::newRow("existing target, replacing") << true << true << true;
        QTest::newRow("existing target kept") << true << false << false;
    }
    void commitMakesTheTarget()
    {
        QFETCH(bool, targetExists);
        QFETCH(bool, replace);
        QFETCH(bool, committed);
        QTemporaryDir dir;
        const QString target = dir.filePath("target.bin");
        if (targetExists)
            QVERIFY(TestFiles::write(target, "old"));
        // Taken before the writer opens, so a name that turns up later and is not in this list
        // belongs to the writer.
        const QStringList before = entries(dir);

        QString error;
        {
            PendingFile file(target);
            QVERIFY(file.open(&error));
            QVERIFY(file.write("new ", &error));
            // The second write must append: the two pieces are read back as "new bytes".
            QVERIFY(file.write("bytes", &error));

            // While it is written the target is as it was; the bytes have no
            // name in the folder, or a hidden owner-only one.
            for (const QString& name : entries(dir)) {
                if (before.contains(name))
                    continue;
                QVERIFY2(name.startsWith('.'), qPrintable(name));
                QCOMPARE(mode(dir.filePath(name)), mode_t(0600));
            }
            QCOMPARE(QFileInfo::exists(target), targetExists);
            if (targetExists)
                QCOMPARE(read(target), QByteArray("old"));

            QCOMPARE(file.commit(replace, &error), committed);
            // One comparison covers both outcomes: a commit that succeeds leaves the message
            // empty, a refused one fills it.
            QCOMPARE(error.isEmpty(), committed);
        }
        QCOMPARE(read(target), committed ? QByteArray("new bytes") : QByteArray("old"));
        // Holds for a replaced target as well: the mode is that of the new file, whatever the old
        // one had.
        if (committed)
            QCOMPARE(mode(target), mode_t(0600));
        QCOMPARE(entries(dir), QStringList {"target.bin"});
    }

    // No commit is called here, so the destructor alone has to discard the 100000 bytes.
    void aDroppedWriteLeavesNothing()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("target.bin");
        QVERIFY(TestFiles::write(target, "old"));
        {
            PendingFile file(target);
            QString error;
            QVERIFY(file.open(&error));
            QVERIFY(file.write(QByteArray(100000, 'x'), &error));
        }
        QCOMPARE(read(target), QByteArray("old"));
        QCOMPARE(entries(dir), QStringList {"target.bin"});
    }

    // A target made by someone else between the start and the commit is kept.
    void aTargetThatAppearsMeanwhileIsKept()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("target.bin");
        QString error;
        {
            PendingFile file(target);
            QVERIFY(file.open(&error));
            QVERIFY(file.write("mine", &error));
            // The target appears after open, so a check made only at open would miss it; the
            // commit itself has to notice.
            QVERIFY(TestFiles::write(target, "theirs"));
            QVERIFY(!file.commit(false, &error));
            QVERIFY(error.contains(target));
        }
        QCOMPARE(read(target), QByteArray("theirs"));
        QCOMPARE(entries(dir), QStringList {"target.bin"});
    }

    void aMissingFolderDoesNotOpen()
    {
        QTemporaryDir dir;
        PendingFile file(dir.filePath("no/such/folder/target.bin"));
        QString error;
        QVERIFY(!file.open(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(entries(dir).isEmpty());
    }

    // A file attached to a plain book: its record folder made and the file
    // renamed into it, each name synced in its folder before the attach
    // reports success; the data synced before the rename.
    void attachedFileIsDurableWhenReported()
    {
        if (SyscallTrace::InChild()) {
            const QString book = SyscallTrace::ChildFolder() + "/Book";
            const QString source = SyscallTrace::ChildFolder() + "/source.txt";
            QVERIFY(TestFiles::write(source, "attached"));
            // The source file is written before this mark, which keeps its own writes out of the
            // range that the parent examines.
            SyscallTrace::Mark("start");
            const QString folder = AttachedFiles::MakeRecordFolder(book, 7);
            QVERIFY(!folder.isEmpty());
            QString error;
            QVERIFY2(AttachedFiles::CopyFile(source, folder + "/note.txt", false, &error), qPrintable(error));
            SyscallTrace::Mark("done");
            return;
        }
        QTemporaryDir root;
        // Made by the parent, so that the child's attach has just the two folders below it to
        // make.
        QVERIFY(QDir().mkpath(root.filePath("Book")));
        const SyscallTrace::Trace trace = SyscallTrace::RunThisTest(root.path());
        KB_REQUIRE_MARKED_TRACE(trace);
        const int from = trace.from, done = trace.done;
        // Limits the checks to paths under Book; source.txt lies beside it and need not be synced.
        const auto matters = SyscallTrace::Under(root.filePath("Book"));
        const QStringList names = trace.unsyncedNames(matters, from, done);
        QVERIFY2(names.isEmpty(), qPrintable(names.join('\n')));
        const QStringList data = trace.unsyncedData(matters, from, done);
        QVERIFY2(data.isEmpty(), qPrintable(data.join('\n')));
        // _files, _files/7 and the file itself were made.
        const QStringList made
            = (trace.names("mkdir") + trace.names("mkdirat")).filter(root.filePath("Book"));
        // Both calls are counted because a library may make a folder through either one. The 7 is
        // the record id given to MakeRecordFolder.
        QVERIFY2(made.size() == 2, qPrintable(made.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestEnginePendingFile)
#include "tst_engine_pendingfile.moc"
