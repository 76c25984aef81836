// The opened copies of a protected book's files, without a window: their
// private folder, what the book holds of each, the send-back's answers and
// the leftovers of an earlier opening.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "core/files/UserFolders.h"
#include "fieldeditors/files/OpenedCopies.h"
#include "tests/support/FolderEnvironment.h"

namespace {

// True only when the file opens and the whole content is written, so a short write fails the
// calling test. An existing file is replaced, and it is closed on return, before the copies are
// asked about it.
bool write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Permission bits of the path itself: lstat does not follow a link. A failure gives mode_t(-1),
// which no result masked with 0777 can equal, so a missing folder never passes for a private one.
mode_t mode(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : mode_t(-1);
}

} // namespace

// Qt Test runs initTestCase first, so TMPDIR already names tmpRoot when a test first asks for a
// folder. The tests that write copies each open a temporary folder of their own, so no test sees
// another's files.
class TestOpenedCopies : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void folderIsPrivatePerBook();
    void folderRefusesALinkInItsPlace();
    void folderWithoutAUsableTemporaryFolder_data();
    void folderWithoutAUsableTemporaryFolder();
    void pathOfNeedsAFolder();
    void sendBackFollowsTheAnswer_data();
    void sendBackFollowsTheAnswer();
    void prepareSendChecks_data();
    void prepareSendChecks();
    void storedSendOfAnUnknownCopyAddsIt();
    void leftoversAreListedAndAskedOnce();

private:
    QTemporaryDir tmpRoot;
    QTemporaryDir work;
};

void TestOpenedCopies::initTestCase()
{
    QVERIFY(tmpRoot.isValid());
    QVERIFY(work.isValid());
    qputenv("TMPDIR", QFile::encodeName(tmpRoot.path()));
}

void TestOpenedCopies::folderIsPrivatePerBook()
{
    const QString first = OpenedCopies::Folder(work.filePath("books/One"));
    const QString again = OpenedCopies::Folder(work.filePath("books/One"));
    const QString other = OpenedCopies::Folder(work.filePath("books/Two"));
    QVERIFY(!first.isEmpty());
    QCOMPARE(again, first);
    QVERIFY(other != first);
    // For user 1000 this is kestbook-1000 inside tmpRoot. The book's folder must lie directly in
    // it, and both levels are checked, since an open parent would let others rename or replace
    // what is inside.
    const QString base = tmpRoot.filePath(QStringLiteral("kestbook-%1").arg(::getuid()));
    QCOMPARE(QFileInfo(first).absolutePath(), base);
    QCOMPARE(mode(base), mode_t(0700));
    QCOMPARE(mode(first), mode_t(0700));

    // A folder opened to others is closed again.
    QVERIFY(::chmod(QFile::encodeName(first).constData(), 0755) == 0);
    // The same path must come back with its mode set to 0700 again: neither a refusal nor a new
    // folder beside the old one.
    QCOMPARE(OpenedCopies::Folder(work.filePath("books/One")), first);
    QCOMPARE(mode(first), mode_t(0700));
}

void TestOpenedCopies::folderRefusesALinkInItsPlace()
{
    const QString folder = OpenedCopies::Folder(work.filePath("books/Linked"));
    QVERIFY(!folder.isEmpty());
    // The first call only tells the name the book gets. The folder has to go before the link is
    // made, because QFile::link does not replace an existing entry.
    QVERIFY(QDir(folder).removeRecursively());
    // The link leads to an existing folder of the same user, so the refusal below must come from
    // the link itself and not from a broken or foreign target.
    QVERIFY(QFile::link(work.path(), folder));
    QVERIFY(OpenedCopies::Folder(work.filePath("books/Linked")).isEmpty());
}

// TMPDIR names no usable folder: the copies go to the fixed private folder
// in its place (the real /tmp in one row), or there is none; never a
// relative name, so never the working folder.
void TestOpenedCopies::folderWithoutAUsableTemporaryFolder_data()
{
    QTest::addColumn<QString>("temporary"); // relative to the test's folder; "<relative>" as given
    QTest::addColumn<QString>("fallback"); // empty: /tmp
    QTest::addColumn<bool>("made");
    QTest::newRow("missing, the fallback of the test") << "missing"
                                                       << "fixed" << true;
    QTest::newRow("a file, the fallback of the test") << "afile"
                                                      << "fixed" << true;
    QTest::newRow("a relative name, the fallback of the test") << "<relative>"
                                                               << "fixed" << true;
    QTest::newRow("missing, /tmp") << "missing" << QString() << true;
    // The test creates only "fixed", "working" and "afile", so both "missing" and "gone" name
    // nothing and no folder can be made.
    QTest::newRow("missing, and the fallback too") << "missing"
                                                   << "gone" << false;
}

void TestOpenedCopies::folderWithoutAUsableTemporaryFolder()
{
    QFETCH(QString, temporary);
    QFETCH(QString, fallback);
    QFETCH(bool, made);
    QTemporaryDir place;
    QVERIFY(QDir(place.path()).mkpath("fixed") && QDir(place.path()).mkpath("working"));
    QVERIFY(write(place.filePath("afile"), "x"));
    FolderEnvironment restore {"TMPDIR"};
    const QString working = place.filePath("working");
    // The working folder is a new, empty one, so anything created under a relative name shows up
    // in it and nowhere else.
    QVERIFY(QDir::setCurrent(working));
    // Only the "<relative>" row passes a bare name; the other values become absolute paths inside
    // place.
    qputenv("TMPDIR",
        temporary == "<relative>" ? QByteArray("kestbook-test-temporary")
                                  : QFile::encodeName(place.filePath(temporary)));
    const QString base = fallback.isEmpty() ? QStringLiteral("/tmp") : place.filePath(fallback);
    UserFolders::SetFallbackTemporary(fallback.isEmpty() ? QString() : base);

    // The folder depends on the book's path, so the time in the name gives each run a folder of
    // its own. In the /tmp row this keeps the rmdir below from meeting a folder of an earlier run.
    const QString book = work.filePath("books/Moved" + QString::number(QDateTime::currentMSecsSinceEpoch()));
    const QString folder = OpenedCopies::Folder(book);
    // Hidden entries count too, so a folder with a leading dot would also be noticed.
    const QStringList left = QDir(working).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (made) {
        const QString user = QDir(base).filePath(QStringLiteral("kestbook-%1").arg(::getuid()));
        QCOMPARE(QFileInfo(folder).absolutePath(), user);
        QCOMPARE(mode(user), mode_t(0700));
        QCOMPARE(mode(folder), mode_t(0700));
        // rmdir removes only an empty folder, so this also shows that Folder puts nothing into it.
        if (fallback.isEmpty())
            QVERIFY(QDir().rmdir(folder)); // the real /tmp keeps nothing of the test
    } else {
        QCOMPARE(folder, QString());
    }
    QCOMPARE(left, QStringList());
}

void TestOpenedCopies::pathOfNeedsAFolder()
{
    // An empty folder name is what Folder returns when it finds no place. PathOf must then be
    // empty as well, since a bare "3_a.txt" would land in the working folder.
    OpenedCopies none;
    none.Open(QString());
    QVERIFY(none.PathOf(3, "a.txt").isEmpty());

    OpenedCopies copies;
    copies.Open(work.path());
    // The record id, an underscore and the file name: 17 and "report.doc" give "17_report.doc".
    // PrepareSend and the leftovers read the id back from this form.
    QCOMPARE(copies.PathOf(17, "report.doc"), work.filePath("17_report.doc"));
}

void TestOpenedCopies::sendBackFollowsTheAnswer_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored") << true;
    QTest::newRow("refused") << false;
}

// Follows one copy through a whole send: PrepareSend reads it, SendStarted makes it pending, and
// SendStored or SendRefused ends that. Both rows take the same steps up to the answer.
void TestOpenedCopies::sendBackFollowsTheAnswer()
{
    QFETCH(bool, stored);
    QTemporaryDir folder;
    OpenedCopies copies;
    copies.Open(folder.path());
    const QString path = copies.PathOf(4, "notes.txt");
    QVERIFY(write(path, "version 1"));
    copies.AddStored(path, 4, "notes.txt", "version 1");
    QVERIFY(copies.IsClean(path));

    QVERIFY(write(path, "version 2"));
    // Rewriting the file is enough to make the copy differ; no call reports the change. Both
    // versions are 9 bytes long, so the size alone would not show it.
    QVERIFY(!copies.IsClean(path));
    OpenedCopies::Outgoing out;
    QCOMPARE(copies.PrepareSend(path, &out, 1 << 20), OpenedCopies::ToSend);
    QCOMPARE(out.recId, 4);
    QCOMPARE(out.fileName, QStringLiteral("notes.txt"));
    QCOMPARE(out.content, QByteArray("version 2"));
    QVERIFY(!copies.SendPending()); // a check starts nothing
    copies.SendStarted(path, out);
    QVERIFY(copies.SendPending());
    QVERIFY(!copies.TakeAccepted());

    if (stored)
        copies.SendStored();
    else
        copies.SendRefused();
    QVERIFY(!copies.SendPending());
    // Once stored, "version 2" is what the book holds and the file matches it. After a refusal the
    // book still holds "version 1", so the change stays unsent.
    QCOMPARE(copies.IsClean(path), stored);
    QCOMPARE(copies.TakeAccepted(), stored);
    QVERIFY(!copies.TakeAccepted()); // taken once
    // A stored copy sends nothing more; a refused one sends again.
    QCOMPARE(
        copies.PrepareSend(path, &out, 1 << 20), stored ? OpenedCopies::AlreadyStored : OpenedCopies::ToSend);
}

void TestOpenedCopies::prepareSendChecks_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("check");
    QTest::addColumn<int>("recId");
    QTest::addColumn<QString>("storedName");

    // The name is split at the first underscore only: "9_x_y.txt" gives id 9 and "x_y.txt". The
    // file was never added, yet it can be sent.
    QTest::newRow("unknown copy") << "9_x_y.txt" << true << int(OpenedCopies::ToSend) << 9 << "x_y.txt";
    QTest::newRow("no underscore") << "junk" << true << int(OpenedCopies::NotACopy) << -1 << QString();
    QTest::newRow("no id") << "ab_c.txt" << true << int(OpenedCopies::NotACopy) << -1 << QString();
    QTest::newRow("starts with underscore")
        << "_c.txt" << true << int(OpenedCopies::NotACopy) << -1 << QString();
    QTest::newRow("missing") << "3_gone.txt" << false << int(OpenedCopies::Unreadable) << -1 << QString();
}

void TestOpenedCopies::prepareSendChecks()
{
    QFETCH(QString, fileName);
    QFETCH(bool, exists);
    QFETCH(int, check);

    QTemporaryDir folder;
    OpenedCopies copies;
    copies.Open(folder.path());
    const QString path = folder.filePath(fileName);
    if (exists)
        QVERIFY(write(path, "content"));
    OpenedCopies::Outgoing out;
    QCOMPARE(int(copies.PrepareSend(path, &out, 1 << 20)), check);
    QVERIFY(!copies.SendPending());
    // Only a copy ready to send fills the outgoing data that is compared; the -1 and the empty
    // name in the other rows are never read.
    if (check == int(OpenedCopies::ToSend)) {
        QTEST(out.recId, "recId");
        QTEST(out.fileName, "storedName");
        QCOMPARE(out.content, QByteArray("content"));
    }
}

void TestOpenedCopies::storedSendOfAnUnknownCopyAddsIt()
{
    QTemporaryDir folder;
    OpenedCopies copies;
    copies.Open(folder.path());
    const QString path = folder.filePath("12_plan.odt");
    QVERIFY(write(path, "plan"));
    QVERIFY(!copies.Contains(path));
    OpenedCopies::Outgoing out;
    QCOMPARE(copies.PrepareSend(path, &out, 1 << 20), OpenedCopies::ToSend);
    copies.SendStarted(path, out);
    // The stored answer records the copy with the content that was sent, without any AddStored
    // call.
    copies.SendStored();
    QVERIFY(copies.Contains(path));
    QVERIFY(copies.IsClean(path));
    copies.Forget(path);
    QVERIFY(!copies.Contains(path));
    // The file is still on disk and unchanged, but a path that is not held never counts as clean.
    QVERIFY(!copies.IsClean(path));
}

void TestOpenedCopies::leftoversAreListedAndAskedOnce()
{
    QTemporaryDir folder;
    // Two files share id 5, which must be asked about once. "junk" and "x_1.txt" have no number
    // before an underscore and belong to no record.
    for (const char* name : {"5_a_b.txt", "5_old.txt", "7_c", "junk", "x_1.txt"})
        QVERIFY(write(folder.filePath(name), name));
    OpenedCopies copies;
    copies.Open(folder.path());
    QList<int> asked = copies.LeftoversToAsk();
    // Sorted so that the test does not depend on the order in which the ids are returned.
    std::sort(asked.begin(), asked.end());
    QCOMPARE(asked, QList<int>({5, 7}));
    QVERIFY(copies.LeftoversToAsk().isEmpty());

    // Asking does not use the leftovers up: they stay until TakeLeftovers, which hands over those
    // of one id and leaves the others, here 7, in place.
    QVERIFY(copies.HasLeftovers(5));
    QStringList five = copies.TakeLeftovers(5);
    five.sort();
    QCOMPARE(five, QStringList({folder.filePath("5_a_b.txt"), folder.filePath("5_old.txt")}));
    QVERIFY(!copies.HasLeftovers(5));
    QVERIFY(copies.HasLeftovers(7));
    // Leftovers are not copies of this opening until settled.
    QVERIFY(copies.Paths().isEmpty());
}

QTEST_GUILESS_MAIN(TestOpenedCopies)
#include "tst_openedcopies.moc"
