/*
 * Drives the file box of a book page through its two modes: files kept as plain files in a folder
 * per record, and files stored inside a password-protected database and opened through private
 * copies. A request leaves the box as a signal, goes to a real engine, and comes back through a
 * small router that hands the answer to the box, within the same call. Cases act on the box by its
 * slots or by synthetic drops, then check the disk, the thumbnail cache or the database directly,
 * so the box's own view is not the sole evidence. Dialogs, progress and opened links go to fakes
 * that record them. Each case starts with new books and a new host, and the box is closed before
 * the database and the host go away, because closing can still write changes back.
 */
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

#include "core/files/UserFolders.h"
#include "core/images/Res.h"
#include "engine/files/AttachedFiles.h"
#include "engine/files/ProtectedFiles.h"
#include "engine/requests/Revo.h"
#include "fieldeditors/files/ctrlFilebox.h"
#include "tests/fieldeditors/FieldTestEnv.h"
#include "tests/support/AddressSpaceCap.h"
#include "tests/support/FakeBookPageHost.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/FolderEnvironment.h"
#include "tests/support/LargestAllocation.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TempBooks.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestFiles.h"

namespace {

const QString Book = QStringLiteral("Box");
const QString Password = QStringLiteral("box pw");

using TestFiles::mode;
using TestFiles::read;
using TestFiles::write;

// Sets only the modification time, in whole seconds since the epoch. A file that cannot be opened
// is left as it is without a word, so a case that depends on the time will fail later, at its own
// check.
void setTime(const QString& path, qint64 seconds)
{
    QFile f(path);
    // The time can be set only on an open file. ReadWrite keeps the content, where WriteOnly would
    // empty the file.
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime);
}

QByteArray pngOf(int width, int height)
{
    return TestFiles::png(width, height);
}

// QIcon has no comparison of its own, so icons are drawn at 16 by 16 and their pixels compared. A
// null icon gives a null image.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

// Hands the engine's answers to the box, as the page does.
class BoxRouter : public QObject, public RevoWindowOwner
{
public:
    void Response(int code, QString text) override
    {
        // Recorded before anything else, so a case can tell whether an operation went through the
        // engine or straight through the book's own connection.
        answers << code;
        // The progress is hidden before the answer is passed on, because handling an answer can
        // send the next request: the file list's answer asks for the thumbnails, and that second
        // answer arrives inside this call.
        if (host)
            host->HideProgress();
        if (box)
            box->HandleAnswer(Enums::RCode(code), text);
    }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return booksPath; }
    void EngineMessage(const QString&, Enums::MessageType) override { }

    // Both pointers are borrowed and set by makeBox. The engine exists before the box does, so an
    // answer that came in between would find box null and would only be recorded.
    ctrlFilebox* box = nullptr;
    FakeAppHost* host = nullptr;
    QString booksPath;
    QList<int> answers;
};

// The largest allocation seen, or -1 where allocations are not watched;
// under CI, where the bound must be checked, that fails.
qint64 largestSeen(const LargestAllocation& allocation)
{
    // A result of -1 passes every "largest < bound" check, so in an ordinary build those checks
    // say nothing. qFail marks the case as failed but does not leave the function, so -1 is
    // returned under CI too.
    if (LargestAllocation::Available())
        return allocation.bytes();
    if (qgetenv("CI") == "true")
        QTest::qFail("the allocations are watched only in the sanitizer build", __FILE__, __LINE__);
    return -1;
}

// The answer of request 21 limited for a test, and its standard limit again.
struct AnswerLimit
{
    // The limit belongs to the whole process. Restoring it in the destructor matters because a
    // failed QVERIFY or QCOMPARE returns from the case at once, and the next case would otherwise
    // run with the small limit.
    explicit AnswerLimit(qint64 bytes) { Revo::SetFileAnswerLimit(bytes); }
    ~AnswerLimit() { Revo::SetFileAnswerLimit(0); }
};

} // namespace

// QtTest calls init and cleanup around each data row, not once per function, so two rows of one
// case share no book, database or box.
class FileBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The private folder of the opened copies lives in a temporary folder
        // of this test.
        QVERIFY(tmpRoot.isValid());
        // Set before the first box is made, since the folder of the copies is looked for under it.
        // The variable holds for the whole process; a case that changes it must put it back.
        qputenv("TMPDIR", QFile::encodeName(tmpRoot.path()));
        TestDb::registerDriver();
        env = std::make_unique<FieldTestEnv>();
    }

    void init()
    {
        // The host is given the path of these books, so they are made first and in cleanup go
        // last.
        books = std::make_unique<TempBooks>();
        host = std::make_unique<FakeBookPageHost>(books->booksPath());
        host->lastPath = books->appPath();
        books->bookFolder(Book);
    }

    void cleanup()
    {
        // Runs after a failed case as well, when some of these objects may not exist, hence the
        // null checks. Close comes first, while the engine, router, host and database still work,
        // because it may send a changed copy back to the book.
        if (box)
            box->Close();
        box.reset();
        router.reset();
        // QSqlDatabase is a shared handle, and the host holds a second one to the same connection.
        // Every handle has to be dropped before removeDatabase, or Qt warns that the connection is
        // still in use.
        if (host)
            host->localDb = QSqlDatabase();
        if (db.isValid()) {
            db.close();
            db = QSqlDatabase();
            // The connection name is used again by the next protected case, so it must be free by
            // then.
            QSqlDatabase::removeDatabase("box_book");
        }
        host.reset();
        books.reset();
    }

    // ---------------------------------------------------------------- both

    void idLabel()
    {
        makeBox(false);
        auto* label = box->findChild<QLabel*>("labelIdFile");
        box->DisplayRecId(42);
        QCOMPARE(label->text(), QStringLiteral("\u2014 42 \u2014"));
        // A record id of -1 stands for no record here: the label becomes empty instead of showing
        // the number between dashes.
        box->DisplayRecId(-1);
        QCOMPARE(label->text(), QString());
        // isVisibleTo asks whether the button would show if the box were shown. Plain isVisible
        // would be false here, since the window is not opened.
        QVERIFY(box->findChild<QToolButton*>("btn_Explorer")->isVisibleTo(box.get()));
        const QList<QAction*> actions = box->findChild<QMenu*>("fileMenu")->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions.at(1)->text(), QStringLiteral("Open with..."));
        QVERIFY(actions.at(1)->isVisible());
        QCOMPARE(box->findChild<QMenu*>("fileMenu")->defaultAction(), actions.at(0));
    }

    // --------------------------------------------------------- folder mode

    void folderListing()
    {
        // Puts five entries in the record folder, of which three may be listed: the hidden file
        // and the subfolder must be left out.
        makeBox(false);
        const QString folder = recordFolder(7);
        // Writing an empty file first creates the record folder, which QImage::save would not do.
        // The picture then replaces it; its upper-case extension checks that pictures are
        // recognised whatever the case.
        QVERIFY(write(folder + "/photo.JPG", QByteArray()));
        {
            QImage image(300, 200, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(folder + "/photo.JPG", "JPG"));
        }
        QVERIFY(write(folder + "/notes.txt", "n"));
        // 64 characters with the extension, too long to show in full, so this name alone is
        // expected to carry a tooltip.
        const QString longName = QString(60, QLatin1Char('w')) + ".pdf";
        QVERIFY(write(folder + "/" + longName, "p"));
        QVERIFY(write(folder + "/.hidden", "h"));
        QDir().mkpath(folder + "/sub");

        QSignalSpy listed(box.get(), &ctrlFilebox::FilesListed);
        box->DisplayRecId(7);
        box->DisplayRecordFiles(7);
        QCOMPARE(listed.count(), 1);
        QCOMPARE(box->shownFileNames(), (QStringList {"notes.txt", "photo.JPG", longName}));
        QCOMPARE(box->GetFilesCount(), 3);
        QListWidget* list = fileList();
        QCOMPARE(list->item(0)->data(Qt::UserRole).toString(),
            QFileInfo(folder + "/notes.txt").absoluteFilePath());
        // A text file gets the icon of its extension, while the picture must differ from the plain
        // jpg icon, which shows that its thumbnail was used.
        QCOMPARE(iconImage(list->item(0)->icon()), iconImage(QIcon(Res::FileIcon("txt"))));
        QVERIFY(iconImage(list->item(1)->icon()) != iconImage(QIcon(Res::FileIcon("jpg"))));
        QVERIFY(list->item(0)->toolTip().isEmpty());
        QCOMPARE(list->item(2)->toolTip(), longName);
        // The icon takes three quarters of the grid cell's width. Multiplying both sides keeps the
        // comparison in whole numbers: an icon of 96 would need a cell of 128.
        QCOMPARE(list->iconSize().width() * 4, list->gridSize().width() * 3);

        // The picture's thumbnail went into the cache with the file's time.
        const QString cache = books->bookFolder(Book) + "/_files/thumbnails.db";
        // The cache holds whole seconds, so the milliseconds are cut off rather than rounded:
        // 1700000000999 becomes 1700000000.
        const qint64 time = QFileInfo(folder + "/photo.JPG").lastModified().toMSecsSinceEpoch() / 1000;
        QCOMPARE(SqliteCli::query(cache, "SELECT recId, fileTime, fileName FROM thumbnails;"),
            QStringList {QStringLiteral("7|%1|photo.JPG").arg(time)});
        // The blob travels through the command line as hex text and is decoded again here. The 300
        // by 200 picture must come out as a 96 by 96 square, so the thumbnail is not merely scaled
        // to its own proportions.
        QCOMPARE(
            QImage::fromData(
                QByteArray::fromHex(SqliteCli::value(cache, "SELECT hex(thumb) FROM thumbnails;").toLatin1()))
                .size(),
            QSize(96, 96));
        QCOMPARE(mode(cache), mode_t(0600));

        // A record without a folder shows an empty list, counted.
        box->DisplayRecordFiles(8);
        // The missing folder is not an error: the count drops from 3 to 0 and the signal is still
        // sent, so a listener learns that the old list is gone.
        QCOMPARE(box->GetFilesCount(), 0);
        QCOMPARE(listed.count(), 2);
    }

    // Pictures and thumbnails of another's book claim far more pixels than
    // they hold: a record folder's picture, a thumbnail cached beside the
    // book, a thumbnail in a served or protected book's answer. The list
    // shows each file with an icon at once, and nothing reserves near what
    // they claim.
    void thumbnailsWithinBounds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a picture in the record folder") << "folder";
        QTest::newRow("a thumbnail cached beside the book") << "cached";
        QTest::newRow("a thumbnail in the book's answer") << "answer";
    }
    void thumbnailsWithinBounds()
    {
        QFETCH(QString, kind);
        // At four bytes a pixel the first picture would need 1.6 GB and the second 40 GB when
        // decoded. Both are far above the 64 MiB bound, so decoding at the claimed size cannot go
        // unnoticed.
        const QByteArray claiming = TestFiles::pngClaiming(QSize(20000, 20000));
        const QByteArray claimingMore = TestFiles::pngClaiming(QSize(100000, 100000));
        // Only the answer case needs a protected book; the other two read the record folder and
        // the cache beside the book.
        makeBox(kind == "answer");
        const QString folder = recordFolder(3);
        if (kind == "folder") {
            QVERIFY(write(folder + "/big.png", claiming));
            QVERIFY(write(folder + "/bigger.png", claimingMore));
        } else if (kind == "cached") {
            // The files themselves are small, valid pictures here, so a large allocation can come
            // only from the cached blobs. Their times equal those of the cached rows; otherwise
            // the box would make new thumbnails and the blobs would not be looked at.
            QVERIFY(write(folder + "/big.png", pngOf(50, 40)));
            QVERIFY(write(folder + "/bigger.png", pngOf(50, 40)));
            setTime(folder + "/big.png", 1700000000);
            setTime(folder + "/bigger.png", 1700000000);
            // The cache is made before the box first opens it, with the rows already inside. The
            // two pictures go in as hex blob literals through one arg call, so neither is searched
            // for placeholders.
            QVERIFY(SqliteCli::run(books->bookFolder(Book) + "/_files/thumbnails.db",
                QStringLiteral("CREATE TABLE thumbnails (recId INTEGER, fileTime INTEGER default 0, fileName "
                               "TEXT default '', thumb BLOB); INSERT INTO thumbnails VALUES "
                               "(3, 1700000000, 'big.png', x'%1'), (3, 1700000000, 'bigger.png', x'%2');")
                    .arg(QString::fromLatin1(claiming.toHex()), QString::fromLatin1(claimingMore.toHex()))));
        }
        const qint64 bound = 64 * 1024 * 1024;
        // Starts at -1, the same value largestSeen gives where allocations are not watched.
        qint64 largest = -1;
        QElapsedTimer clock;
        clock.start();
        {
            // The cap is given 128 MiB, twice the bound, so a case that breaks the bound slightly
            // fails at the check below instead of for lack of memory. The block ends the cap and
            // the watching before the results are compared.
            const AddressSpaceCap cap(bound + 64 * 1024 * 1024);
            LargestAllocation allocation;
            // Needed before the answers are handed in, because the box ignores an answer whose
            // recId is not the record it shows.
            box->DisplayRecId(3);
            if (kind == "answer") {
                // An entry carries both the fields of the file list and the thumbnail, so the same
                // document can serve as the answer to either request.
                const auto entry = [](const char* name, const QByteArray& thumb) {
                    return QJsonObject {{"fileName", name}, {"fileExt", "png"}, {"fileSize", 10},
                        {"fileTime", "1700000000"}, {"thumb64", QString::fromLatin1(thumb.toBase64())}};
                };
                const QJsonArray files {entry("big.png", claiming), entry("bigger.png", claimingMore)};
                const QByteArray answer = QJsonDocument(
                    QJsonObject {{"status", 0}, {"recId", 3},
                        {"data", files}}).toJson(QJsonDocument::Compact);
                // The list comes first: a thumbnail is matched by name to a file already shown.
                box->HandleAnswer(Enums::RC_GetRecordFilesInfo, answer);
                box->HandleAnswer(Enums::RC_GetRecordThumbnail, answer);
            } else {
                box->DisplayRecordFiles(3);
            }
            largest = largestSeen(allocation);
        }
        // Bounds the time as well as the memory, since working slowly through the claimed pixels
        // would pass the allocation check.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(largest < bound, qPrintable(QString::number(largest)));
        QCOMPARE(box->shownFileNames(), (QStringList {"big.png", "bigger.png"}));
        // No picture, or the sign of a file without one.
        for (int row = 0; row < 2; ++row) {
            // Either result is accepted, because the three roads may leave the icon empty or fall
            // back to the generic one. What may not appear is a picture.
            const QIcon icon = fileList()->item(row)->icon();
            QVERIFY(icon.isNull() || iconImage(icon) == iconImage(QIcon(Res::FileIcon(QString()))));
        }
    }

    void cachedThumbnailTimes_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("kept");
        // A cached thumbnail counts as current when its time equals the file's or differs by
        // exactly one hour either way. For a file of 1700000000, a row of 1699996400 is kept and
        // one of 1699999999 is not.
        QTest::newRow("same second") << qint64(0) << true;
        QTest::newRow("one hour older") << qint64(-3600) << true;
        QTest::newRow("one hour newer") << qint64(3600) << true;
        QTest::newRow("one second older") << qint64(-1) << false;
    }
    void cachedThumbnailTimes()
    {
        QFETCH(qint64, offset);
        QFETCH(bool, kept);
        makeBox(false);
        const QString path = recordFolder(3) + "/p.png";
        QVERIFY(write(path, pngOf(50, 40)));
        const qint64 time = 1700000000;
        setTime(path, time);
        const QString cache = books->bookFolder(Book) + "/_files/thumbnails.db";
        // The blob holds the bytes of "mark", which are no picture. Getting them back unchanged
        // proves that the cached row was used, as a thumbnail made from the file could not look
        // like that.
        QVERIFY(SqliteCli::run(cache,
            QStringLiteral(
                "CREATE TABLE thumbnails (recId INTEGER, fileTime INTEGER default 0, fileName TEXT default "
                "'', thumb BLOB); INSERT INTO thumbnails VALUES (3, %1, 'p.png', x'6d61726b');")
                .arg(time + offset)));
        // The cache is opened and asked directly, without showing a record, so no listing can
        // refresh the row before the check.
        box->initThumbnailsDb(cache);
        QFileInfo info(path);
        const QByteArray thumb = box->getThumbnail(3, &info);
        if (kept) {
            QCOMPARE(thumb, QByteArray("mark"));
        } else {
            // Made anew (a small picture keeps its size) and stored with the file's time.
            QCOMPARE(QImage::fromData(thumb).size(), QSize(50, 40));
            QCOMPARE(SqliteCli::value(cache, "SELECT fileTime FROM thumbnails;"), QString::number(time));
        }
    }

    void folderAddReplaceAndDelete()
    {
        makeBox(false);
        box->DisplayRecId(5);
        box->DisplayRecordFiles(5);
        const QString outside = books->appPath() + "/outside";
        QVERIFY(write(outside + "/a.txt", "first"));
        QVERIFY(write(outside + "/b.txt", "bee"));
        // The source is made read-only for everyone so that a copy which took over its permissions
        // would show: the stored file must be 0600, writable by its owner and closed to others.
        QFile(outside + "/a.txt")
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);

        // A real drop of two files and a web link onto the list.
        drop({QUrl::fromLocalFile(outside + "/a.txt"), QUrl::fromLocalFile(outside + "/b.txt"),
            QUrl("https://example.org/page.html")});
        // The web link is passed over without a message, and it does not stop the two files
        // dropped with it.
        QCOMPARE(box->shownFileNames(), (QStringList {"a.txt", "b.txt"}));
        const QString stored = recordFolder(5) + "/a.txt";
        QCOMPARE(read(stored), QByteArray("first"));
        QCOMPARE(mode(stored), mode_t(0600));
        QCOMPARE(mode(outside + "/a.txt"), mode_t(0444)); // the source is not changed
        QVERIFY(host->messages.isEmpty());

        // The same name again: asked, and No keeps the stored file.
        QVERIFY(write(outside + "/again/a.txt", "second"));
        host->questionAnswer = QMessageBox::No;
        // Calls the slot directly. The way from a drop event to this slot is already covered by
        // the first drop.
        box->filesDropped({outside + "/again/a.txt"});
        QCOMPARE(host->questions.size(), 1);
        QCOMPARE(host->questions.last(), QStringLiteral("Files already exist: \n- a.txt\nReplace?"));
        QCOMPARE(read(stored), QByteArray("first"));
        // Yes replaces it, and leaves no other file behind.
        host->questionAnswer = QMessageBox::Yes;
        // One question per drop is asked for all names that exist, and the answer covers them
        // together.
        box->filesDropped({outside + "/again/a.txt"});
        QCOMPARE(read(stored), QByteArray("second"));
        // Hidden files are listed too, so a temporary file left from the replacement would be
        // found even if its name began with a dot.
        QCOMPARE(
            QDir(recordFolder(5)).entryList(QDir::Files | QDir::Hidden), (QStringList {"a.txt", "b.txt"}));
        // The stored file itself, chosen again, stays as it is.
        box->filesDropped({stored});
        // The answer is still Yes here, so this is a replacement of a file by itself. Emptying or
        // removing the target before copying would lose the content.
        QCOMPARE(read(stored), QByteArray("second"));
        QVERIFY(host->messages.isEmpty());

        // Delete: Cancel keeps the file, Delete removes it.
        fileList()->setCurrentRow(0);
        // The fake host knows only its question answer; No stands for the dialog's Cancel and Yes
        // for its Delete.
        host->questionAnswer = QMessageBox::No;
        box->deleteFileClicked();
        QVERIFY(QFileInfo::exists(stored));
        host->questionAnswer = QMessageBox::Yes;
        box->deleteFileClicked();
        QVERIFY(!QFileInfo::exists(stored));
        QCOMPARE(box->shownFileNames(), QStringList {"b.txt"});
        QCOMPARE(host->questions.last(), QStringLiteral("Delete file a.txt?"));
    }

    // Pictures attached and deleted, again and again, leave no rows in the
    // thumbnail cache; the rows of the pictures still attached stay.
    void folderDeletedPicturesLeaveTheCache()
    {
        makeBox(false);
        const QString outside = books->appPath() + "/pictures";
        QVERIFY(write(outside + "/kept.png", pngOf(30, 20)));
        QVERIFY(write(outside + "/other.png", pngOf(20, 30)));
        // Four different pictures, so each round adds a name the cache has not held for record 5
        // before.
        for (int round = 0; round < 4; ++round)
            QVERIFY(write(outside + QStringLiteral("/p%1.png").arg(round), pngOf(40 + round, 30)));
        const QString cache = books->bookFolder(Book) + "/_files/thumbnails.db";
        // Reads the cache file from outside the program, so it sees what was really written and
        // not what the box remembers.
        const auto rows = [&] {
            return SqliteCli::query(
                cache, "SELECT recId, fileName FROM thumbnails ORDER BY recId, fileName;");
        };

        // Record 4 keeps a picture of the same name as one deleted in record 5.
        box->DisplayRecId(4);
        box->DisplayRecordFiles(4);
        // Round 0 deletes p0.png from record 5. This row of record 4 survives only if the cache is
        // cleared by record and name together.
        drop({QUrl::fromLocalFile(outside + "/p0.png")});
        box->DisplayRecId(5);
        box->DisplayRecordFiles(5);
        drop({QUrl::fromLocalFile(outside + "/kept.png")});
        host->questionAnswer = QMessageBox::Yes;
        for (int round = 0; round < 4; ++round) {
            const QString name = QStringLiteral("p%1.png").arg(round);
            drop({QUrl::fromLocalFile(outside + "/" + name), QUrl::fromLocalFile(outside + "/other.png")});
            QCOMPARE(box->shownFileNames(), (QStringList {"kept.png", "other.png", name}));
            // Record 4's picture, and in record 5 the kept one, other.png and this round's
            // picture. The number is the same in each round; rows left behind would make it 5 in
            // the second.
            QCOMPARE(rows().size(), 4);
            for (const QString& gone : {name, QStringLiteral("other.png")}) {
                // The row is looked up anew for each name, because the first deletion moves the
                // items below it up.
                fileList()->setCurrentRow(box->shownFileNames().indexOf(gone));
                box->deleteFileClicked();
                QVERIFY(!QFileInfo::exists(recordFolder(5) + "/" + gone));
            }
            QCOMPARE(box->shownFileNames(), QStringList {"kept.png"});
            QCOMPARE(rows(), (QStringList {"4|p0.png", "5|kept.png"}));
        }
        QVERIFY(host->messages.isEmpty());
    }

    void folderFailuresAreShown()
    {
        makeBox(false);
        // "_files/6" is a file, so record 6 can have no folder.
        QVERIFY(write(books->bookFolder(Book) + "/_files/6", "in the way"));
        box->DisplayRecId(6);
        box->DisplayRecordFiles(6);
        QVERIFY(write(books->appPath() + "/c.txt", "c"));
        box->filesDropped({books->appPath() + "/c.txt"});
        QCOMPARE(host->messages, QStringList {"Error when uploading files: \n- c.txt"});
        // The file in the way must survive: making room for the folder by removing it would
        // destroy data that the box does not know.
        QCOMPARE(read(books->bookFolder(Book) + "/_files/6"), QByteArray("in the way"));
    }

    void folderOpenAndExplorer()
    {
        FakeUrlOpener opener;
        makeBox(false);
        const QString path = recordFolder(9) + "/doc.txt";
        QVERIFY(write(path, "doc"));
        box->DisplayRecId(9);
        box->DisplayRecordFiles(9);
        int requests = 0;
        // A second listener beside the engine, used to show that opening and changing files in
        // folder mode needs no request at all.
        connect(box.get(), &ctrlFilebox::RequestData, this, [&requests] { ++requests; });
        box->fileDoubleClicked(fileList()->item(0));
        // The stored file itself is opened here, not a copy, so the user's changes are already in
        // place when saved.
        QCOMPARE(opener.opened, QList<QUrl> {QUrl::fromLocalFile(path)});
        // "Open with..." shows the chooser of applications for the stored file.
        {
            QStringList chosen;
            ModalAnswerer answerer;
            // Set before the action is triggered, because the modal chooser holds up trigger until
            // something answers it.
            answerer.setHandler(
                [&](QWidget* w) { chosen << w->objectName() + ":" + w->findChild<QLabel*>()->text(); });
            fileList()->item(0)->setSelected(true);
            box->findChild<QMenu*>("fileMenu")->actions().at(1)->trigger();
            QCOMPARE(chosen, QStringList {QStringLiteral("AppChooser:doc.txt")});
            QCOMPARE(requests, 0);
        }
        // A change of a file opened in folder mode sends nothing.
        QVERIFY(write(path, "changed"));
        // Calls the watcher's slot by hand, so the check does not depend on when, or whether, the
        // system reports the change.
        box->fileChanged(path);
        QCOMPARE(requests, 0);
        QCOMPARE(host->progressShown, 0);

        // Another process's book: nothing opens.
        host->workLocal = false;
        box->openFileClicked();
        // Still the one file opened at the start; the refused click added nothing.
        QCOMPARE(opener.opened.size(), 1);
        host->workLocal = true;

        // Record 11 has no folder yet. The button has to make it before opening it, or the file
        // manager would be sent to a path that does not exist.
        box->DisplayRecId(11);
        box->btnExplorerClicked();
        QVERIFY(QFileInfo(recordFolder(11)).isDir());
        QCOMPARE(opener.opened.last(), QUrl::fromLocalFile(QFileInfo(recordFolder(11)).absoluteFilePath()));
    }

    // ------------------------------------------------------- database mode

    void databaseAddListAndThumbnails()
    {
        makeBox(true);
        box->DisplayRecId(4);
        box->DisplayRecordFiles(4);
        QCOMPARE(box->GetFilesCount(), 0);
        const QString outside = books->appPath() + "/in";
        QVERIFY(write(outside + "/a.txt", "alpha"));
        QVERIFY(write(outside + "/pic.png", pngOf(120, 80)));
        // missing.txt does not exist on disk. It is skipped without a message and the other two
        // are still stored.
        box->filesDropped({outside + "/a.txt", outside + "/pic.png", outside + "/missing.txt"});
        QCOMPARE(box->shownFileNames(), (QStringList {"a.txt", "pic.png"}));
        QCOMPARE(fileList()->currentRow(), 0);
        // The picture has neither the generic icon nor an empty one, so a thumbnail came back
        // through the engine.
        QVERIFY(iconImage(fileList()->item(1)->icon()) != iconImage(QIcon(Res::FileIcon(QString()))));
        QVERIFY(!fileList()->item(1)->icon().isNull());
        QVERIFY(host->messages.isEmpty());
        QVERIFY(!host->progressVisible);
        // Nothing is kept beside the book, and the folders stay as they were.
        QVERIFY(!QFileInfo::exists(books->bookFolder(Book) + "/_files"));
        QByteArray content;
        // Read straight from the database, past the box and its list.
        QVERIFY(AttachedFiles::ReadStored(db, 4, "a.txt", &content));
        QCOMPARE(content, QByteArray("alpha"));

        // Replace replaces: one row, the new content.
        QVERIFY(write(outside + "/new/a.txt", "beta"));
        host->questionAnswer = QMessageBox::Yes;
        box->filesDropped({outside + "/new/a.txt"});
        // Sorted before comparing, since a replaced file may take another place in the list; which
        // files are there is what counts.
        QStringList names = box->shownFileNames();
        names.sort();
        QCOMPARE(names, (QStringList {"a.txt", "pic.png"}));
        QVERIFY(AttachedFiles::ReadStored(db, 4, "a.txt", &content));
        QCOMPARE(content, QByteArray("beta"));
        // Two rows, not three: the new content replaced the old row rather than being added next
        // to it.
        QCOMPARE(AttachedFiles::ListStored(db, 4).size(), 2);

        // Delete through the engine.
        fileList()->setCurrentRow(box->shownFileNames().indexOf("pic.png"));
        // The Yes given for the replacement above still stands, so the deletion is confirmed.
        box->deleteFileClicked();
        QCOMPARE(box->shownFileNames(), QStringList {"a.txt"});
        QCOMPARE(box->GetFilesCount(), 1);
        QCOMPARE(AttachedFiles::ListStored(db, 4).size(), 1);
    }

    // A file larger than the book's database holds is refused with the
    // password change's message, before anything is stored or asked; the
    // others go in.
    void databaseRefusesWhatItCannotHold()
    {
        const qint64 limit = 4096;
        AttachedFiles::StoreLimits limits;
        limits.length = limit;
        // Puts the small limit in force until the end of the case, whichever check fails on the
        // way.
        const AttachedFiles::StoreLimits::Scoped small(limits);
        makeBox(true);
        box->DisplayRecId(4);
        box->DisplayRecordFiles(4);
        const QString outside = books->appPath() + "/in";
        QVERIFY(write(outside + "/a.txt", "alpha"));
        // Exactly 4096 bytes, the limit itself, and already too large. LargestStorable works out
        // how much content a file of a given name may have under the limit, and fits.bin is made
        // to just that size.
        QVERIFY(write(outside + "/big.bin", QByteArray(int(limit), 'b')));
        const QByteArray fits(int(AttachedFiles::LargestStorable("fits.bin", limit)), 'f');
        QVERIFY(write(outside + "/fits.bin", fits));
        box->filesDropped({outside + "/a.txt", outside + "/big.bin", outside + "/fits.bin"});
        QCOMPARE(host->messages, QStringList {AttachedFiles::TooLargeMessage({"big.bin"}, limit)});
        QCOMPARE(box->shownFileNames(), (QStringList {"a.txt", "fits.bin"}));
        QCOMPARE(AttachedFiles::ListStored(db, 4).size(), 2);
        QVERIFY(!host->progressVisible);
        // Only the refused file: nothing goes to the engine.
        host->messages.clear();
        // A drop with nothing left to store must still give the message and must not leave the
        // progress showing.
        box->filesDropped({outside + "/big.bin"});
        QCOMPARE(host->messages, QStringList {AttachedFiles::TooLargeMessage({"big.bin"}, limit)});
        QCOMPARE(AttachedFiles::ListStored(db, 4).size(), 2);
        QVERIFY(!host->progressVisible);
    }

    // A protected book without the files tables (protected by another
    // program, or before its first file) takes the first file dropped.
    void databaseWithoutTablesTakesTheFirstFile()
    {
        // The database is opened here so that makeBox does not add the tables for files. tMain
        // still needs its row 4, because a file is stored only in a record the book holds.
        db = TestDb::open(books->bookDbPath(Book), "box_book", Password, "QSQLITE_CREATE_KEY");
        QVERIFY(db.isOpen());
        QVERIFY(QSqlQuery(db).exec("CREATE TABLE tMain (id INTEGER)"));
        QVERIFY(QSqlQuery(db).exec("INSERT INTO tMain (id) VALUES (4)"));
        makeBox(true, false);
        box->DisplayRecId(4);
        const QString outside = books->appPath() + "/in";
        QVERIFY(write(outside + "/first.png", pngOf(30, 20)));
        drop({QUrl::fromLocalFile(outside + "/first.png")});
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QCOMPARE(box->shownFileNames(), QStringList {"first.png"});
        // The join gives a row only when both the file and its thumbnail were stored under the
        // same record and name, so one row proves that both tables were created and filled. It is
        // read through a separate connection with the password.
        QCOMPARE(TestDb::rows(books->bookDbPath(Book), Password,
                     "SELECT f.recId, f.fileName, f.fileSize, t.fileName FROM files f "
                     "JOIN thumbnails t ON t.recId = f.recId AND t.fileName = f.fileName"),
            QStringList {QStringLiteral("4|first.png|%1|first.png").arg(pngOf(30, 20).size())});
        QVERIFY(!QFileInfo::exists(books->bookFolder(Book) + "/_files"));
    }

    // A book opened here writes the copy from its own connection; a served
    // book's client takes it from the answer of request 21.
    void databaseOpenChangeAndSendBack_data()
    {
        QTest::addColumn<bool>("local");
        QTest::newRow("a book opened here") << true;
        QTest::newRow("a served book's client") << false;
    }
    void databaseOpenChangeAndSendBack()
    {
        QFETCH(bool, local);
        FakeUrlOpener opener;
        makeBox(true);
        // Taking the host's handle away is what makes the box a client. The engine keeps its
        // pointer to db and the case keeps db itself, so the book can still be served and
        // inspected.
        if (!local)
            host->localDb = QSqlDatabase();
        QVERIFY(AttachedFiles::Store(db, 17, "report_v2.doc", 1600000000, "version 1"));
        box->DisplayRecId(17);
        box->DisplayRecordFiles(17);
        box->fileDoubleClicked(fileList()->item(0));

        // The copy lies in this user's private folder, not beside the book.
        const QString copies = ctrlFilebox::CopiesFolder(books->bookFolder(Book));
        // A copy is named by the record id, an underscore and the file's name. The name may
        // contain underscores itself, as here, so only the first one separates the two.
        const QString copy = copies + "/17_report_v2.doc";
        QCOMPARE(opener.opened, QList<QUrl> {QUrl::fromLocalFile(copy)});
        QCOMPARE(read(copy), QByteArray("version 1"));
        QVERIFY(copies.startsWith(tmpRoot.path()));
        QCOMPARE(mode(copies), mode_t(0700));
        // The folder above is checked too: if others could write there, they could replace the
        // private folder inside it.
        QCOMPARE(mode(QFileInfo(copies).absolutePath()), mode_t(0700));
        QCOMPARE(mode(copy), mode_t(0600));
        // The copy carries the stored time, not the time of opening. A later time is then the sign
        // that the user has changed it.
        QCOMPARE(QFileInfo(copy).lastModified().toSecsSinceEpoch(), qint64(1600000000));
        QVERIFY(!QFileInfo::exists(books->bookFolder(Book) + "/_files"));
        // Only the client needs the engine's answer; for a local book the request must not be made
        // at all.
        QCOMPARE(router->answers.contains(int(Enums::RC_OpenEncryptedFile)), !local);

        // The user saves: the content goes back to the book.
        QVERIFY(write(copy, "version 2"));
        QByteArray stored;
        // The change is reported through the event loop, which QTRY_VERIFY keeps running while it
        // waits. All versions have nine bytes, so a change that was looked for by size alone would
        // be missed.
        QTRY_VERIFY(AttachedFiles::ReadStored(db, 17, "report_v2.doc", &stored) && stored == "version 2");
        QVERIFY(host->progressTitles.contains("Updating file report_v2.doc"));
        QVERIFY(!host->progressVisible);

        // An editor that saves by renaming a new file over the copy.
        QVERIFY(write(copies + "/.~editor", "version 3"));
        // The C function is used because QFile::rename refuses to replace an existing file. The
        // rename puts a new file under the old name, which ends a watch on the old one; the box
        // has to watch the path again.
        QVERIFY(
            ::rename(QFile::encodeName(copies + "/.~editor").constData(), QFile::encodeName(copy).constData())
            == 0);
        QTRY_VERIFY(AttachedFiles::ReadStored(db, 17, "report_v2.doc", &stored) && stored == "version 3");
        // And again: the copy is still watched after the rename.
        QVERIFY(write(copy, "version 4"));
        QTRY_VERIFY(AttachedFiles::ReadStored(db, 17, "report_v2.doc", &stored) && stored == "version 4");

        // A change the watcher has not told yet goes back when the book
        // closes; then the copy is removed.
        const int sent = router->answers.count(int(Enums::RC_UpdateFileInEncryptedDb));
        QVERIFY(write(copy, "version 5"));
        // No event loop runs between the write and this call, so the watcher cannot have reported
        // version 5. Close has to compare the copy itself.
        box->Close();
        QVERIFY(AttachedFiles::ReadStored(db, 17, "report_v2.doc", &stored));
        QCOMPARE(stored, QByteArray("version 5"));
        // A book opened here takes it from its own connection.
        QCOMPARE(router->answers.count(int(Enums::RC_UpdateFileInEncryptedDb)), sent + (local ? 0 : 1));
        QVERIFY(!QFileInfo::exists(copy));
    }

    // A stored file larger than the answer of request 21 can carry opens
    // from the book's own connection, a piece at a time; the copy counts as
    // the stored content, so closing sends nothing back.
    void aLargeStoredFileOpensPieceByPiece()
    {
        FakeUrlOpener opener;
        makeBox(true);
        // The limit is 1 MiB and the content below 3.5 MiB, or 3670016 bytes, so the engine's
        // answer could not carry it.
        const AnswerLimit limit(1 << 20);
        QByteArray content(int(3.5 * (1 << 20)), Qt::Uninitialized);
        // Byte 0 is 0 and byte 4096 is 1: each stretch of 4096 bytes is shifted against the one
        // before, so a piece repeated or dropped there changes the content.
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 + i / 4096);
        QVERIFY(AttachedFiles::Store(db, 9, "large.bin", 1600000000, content));
        box->DisplayRecId(9);
        box->DisplayRecordFiles(9);
        qint64 largest = -1;
        {
            // Watching starts after the content was made and stored, so the case's own large
            // buffer is not counted.
            LargestAllocation allocation;
            box->fileDoubleClicked(fileList()->item(0));
            largest = largestSeen(allocation);
        }
        const QString copy = ctrlFilebox::CopiesFolder(books->bookFolder(Book)) + "/9_large.bin";
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QCOMPARE(opener.opened, QList<QUrl> {QUrl::fromLocalFile(copy)});
        QVERIFY(read(copy) == content);
        QCOMPARE(mode(copy), mode_t(0600));
        QCOMPARE(QFileInfo(copy).lastModified().toSecsSinceEpoch(), qint64(1600000000));
        // Shows that the file came by the book's own connection, where the answer limit does not
        // apply.
        QVERIFY(!router->answers.contains(int(Enums::RC_OpenEncryptedFile)));
        // Never the whole file in one piece of memory.
        QVERIFY2(largest < content.size() / 2, qPrintable(QString::number(largest)));

        box->Close();
        QVERIFY(!router->answers.contains(int(Enums::RC_UpdateFileInEncryptedDb)));
        QVERIFY(!QFileInfo::exists(copy));
    }

    // An open that fails says so, whichever road the file came by.
    void aFailedOpenIsShown_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("message");
        QTest::newRow("too large for the answer")
            << false
            << "The book did not send the file big.bin, so it cannot be "
               "opened. A file larger than 1 MiB is not sent over the "
               "network.";
        QTest::newRow("gone from the book")
            << true << "The file big.bin cannot be opened: the book no longer holds it.";
    }
    void aFailedOpenIsShown()
    {
        QFETCH(bool, local);
        QFETCH(QString, message);
        FakeUrlOpener opener;
        makeBox(true);
        if (!local)
            host->localDb = QSqlDatabase();
        const AnswerLimit limit(1 << 20);
        // One byte over the limit of 1 MiB, the smallest size that the answer refuses.
        QVERIFY(AttachedFiles::Store(db, 6, "big.bin", 1600000000, QByteArray((1 << 20) + 1, 'b')));
        box->DisplayRecId(6);
        box->DisplayRecordFiles(6);
        // Deleted only after the list was shown, so the item is still there to be clicked although
        // the book no longer has the file.
        if (message.contains("no longer"))
            QVERIFY(AttachedFiles::DeleteStored(db, 6, "big.bin"));
        box->fileDoubleClicked(fileList()->item(0));
        QCOMPARE(host->messages, QStringList {message});
        QVERIFY(opener.opened.isEmpty());
        // A failed open must not leave an empty or partial copy, which could later be taken for
        // the user's changes.
        QVERIFY(!QFileInfo::exists(ctrlFilebox::CopiesFolder(books->bookFolder(Book)) + "/6_big.bin"));
    }

    // Without a usable temporary folder, and without the fixed one in its
    // place, a protected book's file is not opened: its decrypted copy is
    // never written anywhere else, the working folder least of all.
    void noPrivateFolderNoCopy()
    {
        // Made before TMPDIR is changed, since it needs a usable temporary folder itself. It is
        // also declared before the restorer, so the environment is put back before the folder is
        // removed.
        QTemporaryDir place;
        FolderEnvironment restore {"TMPDIR"};
        // The working folder becomes this empty one, so a copy written there by a relative path
        // would be found in the listing below.
        QVERIFY(QDir::setCurrent(place.path()));
        qputenv("TMPDIR", QFile::encodeName(place.filePath("missing")));
        UserFolders::SetFallbackTemporary(place.filePath("no fallback either"));
        FakeUrlOpener opener;
        makeBox(true);
        QVERIFY(AttachedFiles::Store(db, 2, "k.txt", 1600000000, "secret"));
        box->DisplayRecId(2);
        box->DisplayRecordFiles(2);
        box->fileDoubleClicked(fileList()->item(0));
        // Hidden entries count as well. The two missing folders would also appear here if the box
        // had created them.
        const QStringList left
            = QDir(place.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QCOMPARE(host->messages,
            QStringList {"The file k.txt cannot be opened: no private folder for its copy can be made in the "
                         "temporary folder "
                + place.filePath("missing") + "."});
        QCOMPARE(left, QStringList());
        QVERIFY(opener.opened.isEmpty());
    }

    // The book can no longer take the copy's changes (its file was deleted
    // meanwhile, or its table is gone): the copy keeps them, the user is
    // told, and the book is not given the file again.
    void aCopyTheBookRefusesIsKept_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("tableGone");
        // Two roads back to the book and two reasons for the refusal, in all combinations: four
        // rows.
        for (bool local : {true, false})
            for (bool tableGone : {false, true})
                QTest::newRow(qPrintable(
                    QStringLiteral("%1, %2").arg(local ? "a book opened here" : "a served book's client",
                        tableGone ? "its table gone" : "its file deleted")))
                    << local << tableGone;
    }
    void aCopyTheBookRefusesIsKept()
    {
        QFETCH(bool, local);
        QFETCH(bool, tableGone);
        FakeUrlOpener opener;
        makeBox(true);
        if (!local)
            host->localDb = QSqlDatabase();
        QVERIFY(AttachedFiles::Store(db, 2, "k.txt", 1600000000, "kept"));
        box->DisplayRecId(2);
        box->DisplayRecordFiles(2);
        // Opens the current item without a click, so the list must have chosen its only file when
        // the record was shown.
        box->openFileClicked();
        const QString copy = ctrlFilebox::CopiesFolder(books->bookFolder(Book)) + "/2_k.txt";
        QVERIFY(QFileInfo::exists(copy));
        // The row is deleted in both cases; dropping the table then goes one step further, from an
        // update that finds nothing to one that cannot run.
        QVERIFY(AttachedFiles::DeleteStored(db, 2, "k.txt"));
        if (tableGone)
            QSqlQuery(db).exec("DROP TABLE files");
        QVERIFY(write(copy, "edited"));
        box->Close();
        QVERIFY2(host->messages.contains("Error when uploading files: \n- k.txt"),
            qPrintable(host->messages.join('|')));
        QCOMPARE(read(copy), QByteArray("edited"));
        // The count can be asked only while the table exists. Zero shows that the edited copy was
        // not inserted as a new file.
        if (!tableGone)
            QCOMPARE(TestDb::rows(books->bookDbPath(Book), Password, "SELECT COUNT(*) FROM files"),
                QStringList {"0"});
    }

    // A copy grown past what the answer of request 21 carries goes back
    // into a book opened here a piece at a time, never whole in memory.
    void aGrownCopyIsStoredPieceByPiece()
    {
        FakeUrlOpener opener;
        makeBox(true);
        const AnswerLimit limit(1 << 20);
        QVERIFY(AttachedFiles::Store(db, 9, "grown.bin", 1600000000, "small"));
        box->DisplayRecId(9);
        box->DisplayRecordFiles(9);
        box->fileDoubleClicked(fileList()->item(0));
        const QString copy = ctrlFilebox::CopiesFolder(books->bookFolder(Book)) + "/9_grown.bin";
        QCOMPARE(read(copy), QByteArray("small"));
        QByteArray content(int(3.5 * (1 << 20)), Qt::Uninitialized);
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 5 + i / 1000);
        qint64 largest = -1;
        {
            // Covers the write and the closing, with no event loop between them, so it is Close
            // that stores the copy. The 3.5 MiB content was allocated before and is not counted.
            LargestAllocation allocation;
            QVERIFY(write(copy, content));
            box->Close();
            largest = largestSeen(allocation);
        }
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
        QByteArray stored;
        QVERIFY(AttachedFiles::ReadStored(db, 9, "grown.bin", &stored));
        QVERIFY(stored == content);
        // The recorded size has to follow the content, from 5 bytes to 3670016.
        QCOMPARE(TestDb::rows(books->bookDbPath(Book), Password, "SELECT fileSize FROM files"),
            QStringList {QString::number(content.size())});
        QVERIFY(!router->answers.contains(int(Enums::RC_UpdateFileInEncryptedDb)));
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY2(largest < content.size() / 2, qPrintable(QString::number(largest)));
    }

    // A copy grown past what its road takes (a served book's request, the
    // database of a book opened here) is refused before it is read: the
    // copy keeps its changes, the book keeps its file, the message names
    // the limit.
    void aCopyTooLargeToSendIsKept_data()
    {
        QTest::addColumn<bool>("local");
        QTest::newRow("a served book's client") << false;
        QTest::newRow("a book opened here") << true;
    }
    void aCopyTooLargeToSendIsKept()
    {
        QFETCH(bool, local);
        FakeUrlOpener opener;
        makeBox(true);
        if (!local)
            host->localDb = QSqlDatabase();
        const AnswerLimit limit(1 << 20);
        AttachedFiles::StoreLimits limits;
        // Local: 131072 bytes, well under the 1 MiB answer limit, so the refusal of 131073 bytes
        // can come only from the database's limit. Client: 0 here, and 1 MiB plus one byte meets
        // the answer limit.
        limits.length = local ? 1 << 17 : 0;
        const AttachedFiles::StoreLimits::Scoped small(limits);
        QVERIFY(AttachedFiles::Store(db, 3, "big.txt", 1600000000, "stored"));
        box->DisplayRecId(3);
        box->DisplayRecordFiles(3);
        box->fileDoubleClicked(fileList()->item(0));
        const QString copy = ctrlFilebox::CopiesFolder(books->bookFolder(Book)) + "/3_big.txt";
        QCOMPARE(read(copy), QByteArray("stored"));
        const QByteArray grown((local ? 1 << 17 : 1 << 20) + 1, 'g');
        QVERIFY(write(copy, grown));
        box->Close();
        const QString message = local
            ? AttachedFiles::TooLargeMessage({"big.txt"}, 1 << 17)
            : QStringLiteral("The changes to big.txt stay in its copy %1: a file larger than 1 MiB is not "
                             "sent over the network.")
                  .arg(copy);
        QVERIFY2(host->messages.contains(message), qPrintable(host->messages.join('|')));
        // The copy is the only place that holds the changes, so it must stay whole after closing.
        QCOMPARE(read(copy), grown);
        QByteArray stored;
        QVERIFY(AttachedFiles::ReadStored(db, 3, "big.txt", &stored));
        QCOMPARE(stored, QByteArray("stored"));
        QVERIFY(!router->answers.contains(int(Enums::RC_UpdateFileInEncryptedDb)));
    }

    void leftoverCopiesAreSettled()
    {
        makeBox(true);
        QVERIFY(AttachedFiles::Store(db, 5, "a_b.txt", 1600000000, "stored"));
        QVERIFY(AttachedFiles::Store(db, 5, "old.txt", 1600000000, "stored old"));
        // Ends the first box, which was needed only to set up the database. The copies written
        // next then look as if an earlier run had left them.
        box.reset();
        const QString copies = ctrlFilebox::CopiesFolder(books->bookFolder(Book));
        // Changed after it was stored (the program ended before it was sent).
        QVERIFY(write(copies + "/5_a_b.txt", "changed"));
        // 100 seconds later than the stored 1600000000, which marks the copy as changed; old.txt
        // below gets the stored time exactly and can simply be removed.
        setTime(copies + "/5_a_b.txt", 1600000100);
        // As stored.
        QVERIFY(write(copies + "/5_old.txt", "stored old"));
        setTime(copies + "/5_old.txt", 1600000000);
        // Of a file the book no longer has.
        QVERIFY(write(copies + "/5_gone.txt", "orphan"));
        // Files of the user beside the book are not touched.
        QVERIFY(write(books->bookFolder(Book) + "/_files/5_mine.txt", "mine"));

        // Keeps the database with its two files and builds a new box on it.
        makeBox(true, false);
        // A record other than 5 is shown, so the leftovers of every record are settled, not just
        // those of the one on view.
        box->DisplayRecId(1);
        box->DisplayRecordFiles(1);
        QByteArray stored;
        QVERIFY(AttachedFiles::ReadStored(db, 5, "a_b.txt", &stored));
        QCOMPARE(stored, QByteArray("changed"));
        QVERIFY(!QFileInfo::exists(copies + "/5_a_b.txt"));
        QVERIFY(!QFileInfo::exists(copies + "/5_old.txt"));
        // The book has no file to take this content, so removing the copy would lose it for good.
        QCOMPARE(read(copies + "/5_gone.txt"), QByteArray("orphan"));
        QCOMPARE(read(books->bookFolder(Book) + "/_files/5_mine.txt"), QByteArray("mine"));
    }

    void databaseAnswersOfOtherRecordsAreIgnored()
    {
        makeBox(true);
        QList<QPair<int, QByteArray>> requests;
        // Cuts the box off from the engine, which would otherwise answer at once and overwrite the
        // hand-made answers.
        disconnect(box.get(), &ctrlFilebox::RequestData, nullptr, nullptr); // answers are given by hand here
        connect(box.get(), &ctrlFilebox::RequestData, this, [&requests](Enums::RCode code, QByteArray data) {
            requests.append({int(code), data});
        });
        box->DisplayRecId(3);
        box->DisplayRecordFiles(3);
        // Showing the record sends the list request alone; thumbnails are asked for once the list
        // has arrived.
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.last().second, QByteArray("3"));
        // An answer for another record changes nothing.
        box->HandleAnswer(Enums::RC_GetRecordFilesInfo,
            R"({"status":0,"recId":4,"data":[{"fileName":"x.txt","fileExt":"txt","fileTime":"1"}]})");
        QCOMPARE(box->GetFilesCount(), 0);
        // No files still asks for thumbnails, with an empty list.
        box->HandleAnswer(Enums::RC_GetRecordFilesInfo, R"({"status":0,"recId":3,"data":[]})");
        QCOMPARE(requests.last().first, int(Enums::RC_GetRecordThumbnail));
        // QJsonObject writes its keys in alphabetical order, so "files" comes before "recId" and
        // the text can be compared as a whole.
        QCOMPARE(requests.last().second, QByteArray(R"({"files":[],"recId":3})"));
        // A name listed twice takes no thumbnail; a bad one gives the generic icon.
        box->HandleAnswer(Enums::RC_GetRecordFilesInfo,
            R"({"status":0,"recId":3,"data":[{"fileName":"p.png","fileExt":"png","fileTime":"1"},)"
            R"({"fileName":"p.png","fileExt":"png","fileTime":"2"},{"fileName":"q.png","fileExt":"png","fileTime":"3"}]})");
        // Both entries of the same name are asked for, each with its own time; the double name is
        // settled only when the answer comes.
        QCOMPARE(requests.last().second,
            QByteArray(R"({"files":[{"fileName":"p.png","fileTime":"1"},{"fileName":"p.png","fileTime":"2"},)"
                       R"({"fileName":"q.png","fileTime":"3"}],"recId":3})"));
        const QByteArray png64 = pngOf(10, 10).toBase64();
        box->HandleAnswer(Enums::RC_GetRecordThumbnail,
            QStringLiteral(R"({"status":0,"recId":3,"data":[{"fileName":"p.png","thumb64":"%1"},)"
                           R"({"fileName":"q.png","thumb64":"bm90IGFuIGltYWdl"}]})")
                .arg(QString::fromLatin1(png64)));
        // The answer names files without their time, so one p.png could belong to either entry.
        // Both stay without an icon rather than one showing the other's picture.
        QVERIFY(fileList()->item(0)->icon().isNull());
        QVERIFY(fileList()->item(1)->icon().isNull());
        QCOMPARE(iconImage(fileList()->item(2)->icon()), iconImage(QIcon(Res::FileIcon(QString()))));
        // A failed answer is ignored.
        box->HandleAnswer(Enums::RC_GetRecordFilesInfo, R"({"status":1,"recId":3,"data":[]})");
        // The failed answer carries an empty list for the right record. Taking it at its word
        // would have cleared the three files.
        QCOMPARE(box->GetFilesCount(), 3);
    }

private:
    // Builds the whole chain anew: database, router, engine, box. With freshDb false a protected
    // book uses the db the case has already opened. A QVERIFY that fails in here leaves only this
    // helper, so the case goes on and may then meet a null box.
    void makeBox(bool protectedBook, bool freshDb = true)
    {
        if (protectedBook && freshDb) {
            db = TestDb::open(books->bookDbPath(Book), "box_book", Password, "QSQLITE_CREATE_KEY");
            QVERIFY(db.isOpen());
            QVERIFY(ProtectedFiles::CreateFileTables(&db));
            // The records the cases show: files are stored only in a record
            // the book holds.
            QVERIFY(QSqlQuery(db).exec("CREATE TABLE tMain (id INTEGER PRIMARY KEY)"));
            // Fills ids 1 to 50. A new case that stores files under a higher record id has to
            // raise this number.
            QVERIFY(QSqlQuery(db).exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                "INSERT INTO tMain (id) SELECT i FROM n"));
        }
        router = std::make_unique<BoxRouter>();
        router->host = host.get();
        router->booksPath = books->booksPath();
        engine = new Revo(router.get());
        if (protectedBook)
            engine->SetCurrentBook(Book, &db);
        // A book opened here, unless a test makes the box a served book's client.
        host->localDb = protectedBook ? db : QSqlDatabase();
        box = std::make_unique<ctrlFilebox>(&host->window, host.get(), Book, protectedBook);
        router->box = box.get();
        // A direct call in the same thread: the engine answers before the box's emit returns,
        // which is why most cases can check results without waiting.
        connect(box.get(), &ctrlFilebox::RequestData, engine,
            [this](Enums::RCode code, QByteArray data) { engine->HandleRequest(code, data, QString(), 0); });
    }

    // Only puts the path together; it creates nothing, so a case can also use it to check that a
    // folder is missing or was made.
    QString recordFolder(int id) const { return books->bookFolder(Book) + "/_files/" + QString::number(id); }
    QListWidget* fileList() const { return box->findChild<QListWidget*>("fileList"); }

    void drop(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        // A scroll area receives drags on its viewport, so events sent to the list itself would
        // not take the way of a real drop.
        QWidget* target = fileList()->viewport();
        // The enter event must be accepted before a drop may follow, as in a real drag. sendEvent
        // handles each event before it returns, so the mime data can live on the stack.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropEvent);
    }

    // Members are destroyed from the last to the first, so this folder goes after everything that
    // may still use it.
    QTemporaryDir tmpRoot;
    std::unique_ptr<FieldTestEnv> env;
    std::unique_ptr<TempBooks> books;
    std::unique_ptr<FakeBookPageHost> host;
    std::unique_ptr<BoxRouter> router;
    Revo* engine = nullptr;
    std::unique_ptr<ctrlFilebox> box;
    // An invalid handle in folder mode, which is how cleanup knows that there is no connection to
    // remove.
    QSqlDatabase db;
};

// Creates the application object that the widgets need and runs the slots. The moc output is
// included because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(FileBoxTest)
#include "tst_filebox.moc"
