/*
 * Drives the engine's requests on files stored in a book: listing, attaching, opening, updating,
 * deleting and making thumbnails. The cases run once on a plain book and once on an encrypted one,
 * each on a book built anew by init(). A case sends a request through the fixture, compares the
 * JSON answer, and then often reads the tables back through a separate connection, so that both
 * the answer and what reached the disk are checked. Some cases also measure allocations or count
 * statements, because the size of the work is part of what they hold the engine to. The directory
 * of source files and the engine's file limit outlive a single case, so the cases must not rely on
 * either being fresh.
 */
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

#include "core/images/BoundedImage.h"
#include "engine/files/ProtectedFiles.h"
#include "storage/sql/SqliteConnection.h"
#include "tests/engine/EngineTestBook.h"
#include "tests/support/LargestAllocation.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/StatementWork.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestFiles.h"

namespace {

// The semicolon and the space make the password awkward on purpose of the test: it has to reach
// the driver whole, through setPassword() here and through TestDb::rows() when rows are read back.
const QString kPassword = QStringLiteral("files; pass");

// Compact output has no spaces or line breaks. Object keys come out sorted by name, so the order
// in which a case lists them does not matter.
QByteArray json(const QJsonObject& obj)
{
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

// The fixture book with the engine bound to it, plain or encrypted with
// kPassword through the driver; rows are read back by the stock tool for the
// plain book and through a connection of its own for the encrypted one.
class FilesBook
{
public:
    // Builds the book in three steps: the member opens it plain, the encrypted variant is then
    // keyed and reopened, and last the records are added. Nothing is asserted here, as a
    // constructor cannot end a test; the outcomes are kept in keyed and recordsAdded for ready().
    explicit FilesBook(bool encrypted)
        : encrypted(encrypted)
    {
        // Password and connect options take effect only when a connection opens, hence each change
        // sits between a close and an open. The first open, with QSQLITE_CREATE_KEY, encrypts the
        // book; the second goes without that option and so shows that the password alone opens it.
        // The header check then rules out a driver that ignored the password and left the file
        // plain.
        if (encrypted) {
            book.db.close();
            book.db.setPassword(kPassword);
            book.db.setConnectOptions(QStringLiteral("QSQLITE_CREATE_KEY"));
            keyed = book.db.open();
            book.db.close();
            book.db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
            keyed = keyed && book.db.open() && !plainHeader(book.dbPath());
        }
        // The records the cases store files in; files go only into a record
        // the book holds.
        QSqlQuery add(book.db);
        // Each %1 takes the same id, so 3 gives (3, 0, 3, 0, 'R3'). The insert stands first in the
        // condition and therefore runs for each id; one failure keeps recordsAdded false to the
        // end, while id 3 ignores its initial false. A case that stores files in a record above 10
        // needs this range widened.
        for (int id = 3; id <= 10; ++id)
            recordsAdded
                = add.exec(QStringLiteral("INSERT INTO tMain (id, parId, sequence, createTime, value) "
                                          "VALUES (%1, 0, %1, 0, 'R%1')")
                               .arg(id))
                && (id == 3 || recordsAdded);
    }

    // Whether the file starts with the header of a plain database.
    static bool plainHeader(const QString& path)
    {
        // A plain SQLite file begins with 15 letters and a closing zero byte, hence 16 bytes. A
        // file that cannot be opened also counts as plain, so the constructor takes a read failure
        // as "not encrypted" and ready() fails.
        QFile file(path);
        return !file.open(QIODevice::ReadOnly) || file.read(16) == QByteArray("SQLite format 3", 16);
    }

    // keyed stays false for a plain book, so it is asked for only when the book is encrypted.
    bool ready() const { return book.isOpen() && (!encrypted || keyed) && recordsAdded; }

    // Returns one string per row with the columns joined by '|', the same for both kinds of book,
    // so a case needs a single expected value. Both ways open the file by its path and not through
    // book.db, so they see only what has been committed. The command line tool needs the closing
    // semicolon; callers leave it out.
    QStringList rows(const QString& sql)
    {
        if (!encrypted)
            return SqliteCli::query(book.dbPath(), sql + QLatin1Char(';'));
        return TestDb::rows(book.dbPath(), kPassword, sql);
    }

    QJsonObject ask(Enums::RCode code, const QByteArray& payload) { return book.jsonOf(code, payload); }

    // Opened from the script before the constructor body runs, so the body can close and rekey it.
    EngineTestBook book {QStringLiteral("engine/fields.sql")};
    bool encrypted;
    // Set only for an encrypted book: true once the file was reopened with the password and its
    // header is no longer that of a plain database.
    bool keyed = false;
    bool recordsAdded = false;
};

} // namespace

// QtTest calls init() before each test function and before each of its data rows, and repeats the
// whole for both rows of the global data. openAnswerText() with its 9 sizes therefore runs 18
// times, each time on a new book.
class FilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void cleanupTestCase();
    void init();

    void storeListOpen();
    void attachStreamsTheFile();
    void thumbnailsMadeOnDemand();
    void noThumbnailOfAPictureTooLargeToRead();
    void thumbnailsOfManyNames();
    void updateStoresSizeAndThumbnail();
    void deleteRemovesThumbnails();
    void sameNameReplaces();
    void awkwardNames();
    void missingKeys_data();
    void missingKeys();
    void servedBookRefusesPaths();
    void bookWithoutTables();
    void encryptedOnDisk();
    void createFileTables();
    void openAnswerText_data();
    void openAnswerText();
    void openAnswerWithinItsLimit();
    void openAnswerReadsOnlyWhatItCarries();
    void updateHoldsLittleBesideItsPayload();

private:
    // The default time ends in 999 milliseconds so that rounding would show: the engine is to
    // store 1700000000, the whole seconds, and not 1700000001.
    QString writeFile(const QString& name, const QByteArray& content, qint64 msecs = 1700000000999);

    ProcessServices utilities;
    std::unique_ptr<FilesBook> files;
    // One directory for the whole run: files written by earlier cases are still there. Names that
    // a case expects to be absent, such as missing.txt and none, must not be written by another
    // case.
    QTemporaryDir source;
};

// Data of initTestCase() is global in QtTest: it repeats every test function for each row, and the
// functions read it with QFETCH_GLOBAL.
void FilesTest::initTestCase_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("protected") << true;
}

// The thumbnail cases need PNG support, so its absence ends the run here instead of showing up
// later as missing thumbnails.
void FilesTest::initTestCase()
{
    utilities.setUp(ProcessServices::Utilities);
    QVERIFY(utilities.useful().imageFormats.contains("png"));
    QVERIFY(source.isValid());
}

void FilesTest::cleanupTestCase()
{
    // The book goes before the services that were set up ahead of it.
    files.reset();
    utilities.reset();
}

void FilesTest::init()
{
    QFETCH_GLOBAL(bool, encrypted);
    // Dropping the old book first matters: make_unique() alone would build the new one while the
    // old one is still alive, and the two would overlap.
    files.reset();
    files = std::make_unique<FilesBook>(encrypted);
    QVERIFY2(files->ready(), encrypted ? "the driver did not encrypt the book" : "the book did not open");
}

// Writes the file into the shared directory with a set modification time and returns its path, or
// an empty string if it could not be opened or written in full. An existing file of that name is
// truncated, which sameNameReplaces() relies on.
QString FilesTest::writeFile(const QString& name, const QByteArray& content, qint64 msecs)
{
    const QString path = QDir(source.path()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    // The buffered bytes must be written before the time is set; a write at close() would move the
    // modification time to the present. setFileTime() needs the file open, so it cannot come after
    // close() either.
    file.flush();
    file.setFileTime(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC), QFileDevice::FileModificationTime);
    file.close();
    return path;
}

// Takes two files through the whole path: an empty list, attaching, the rows, the thumbnail, the
// list, and opening. Only the image gets a thumbnail; the text file gets a row and nothing else.
void FilesTest::storeListOpen()
{
    const QByteArray png = TestFiles::png(200, 100, Qt::red);
    const QString image = writeFile("photo.png", png);
    const QString text = writeFile("notes.tar.txt", "plain text", 1600000000000);
    QVERIFY(!image.isEmpty() && !text.isEmpty());

    // A record without files is a success with an empty array, not a failure.
    QCOMPARE(files->ask(Enums::RC_GetRecordFilesInfo, "1"),
        (QJsonObject {{"type", 18}, {"status", 0}, {"recId", 1}, {"data", QJsonArray()}}));

    // The third path does not exist. It is passed over: the status stays 0, failedFiles stays
    // empty, and only two rows are stored.
    const QJsonArray paths {image, text, source.path() + "/missing.txt"};
    QCOMPARE(files->ask(Enums::RC_AddFilesToEncryptedDb, json({{"recId", 1}, {"array", paths}})),
        (QJsonObject {{"type", 20}, {"status", 0}, {"recId", 1}, {"failedFiles", QJsonArray()}}));

    // Times are kept in seconds, so 1600000000000 ms becomes 1600000000. The extension is only
    // what follows the last dot: notes.tar.txt gives txt, not tar.txt.
    QCOMPARE(files->rows("SELECT recId, fileTime, fileSize, fileName, fileExt, length(content) FROM files "
                         "ORDER BY fileName"),
        QStringList({"1|1600000000|10|notes.tar.txt|txt|10",
            QStringLiteral("1|1700000000|%1|photo.png|png|%1").arg(png.size())}));
    const QStringList thumbs = files->rows("SELECT recId, fileTime, fileName FROM thumbnails");
    QCOMPARE(thumbs, QStringList {"1|1700000000|photo.png"});
    {
        // The block ends the query before the next request, so no open read of this case stays on
        // the engine's connection.
        QSqlQuery q(files->book.db);
        QVERIFY(q.exec("SELECT thumb FROM thumbnails") && q.next());
        const QByteArray thumb = q.value(0).toByteArray();
        QVERIFY(thumb.startsWith("\x89PNG"));
        // The source is 200 by 100, yet the thumbnail is a 96 by 96 square, so the proportions of
        // the source are not those of the result.
        QCOMPARE(QImage::fromData(thumb).size(), QSize(96, 96));
    }

    const QJsonObject list = files->ask(Enums::RC_GetRecordFilesInfo, "1");
    QCOMPARE(list.value("status").toInt(-1), 0);
    QCOMPARE(list.value("recId").toInt(), 1);
    // The list has no promised order, so entries are looked up with contains(). Note that fileTime
    // is text in the answer although the column holds an integer.
    QJsonArray data = list.value("data").toArray();
    QCOMPARE(data.size(), 2);
    QVERIFY(data.contains(
        QJsonObject {{"fileName", "photo.png"}, {"fileExt", "png"}, {"fileTime", "1700000000"}}));
    QVERIFY(data.contains(
        QJsonObject {{"fileName", "notes.tar.txt"}, {"fileExt", "txt"}, {"fileTime", "1600000000"}}));
    // The payload here is a bare number, not JSON. Text that is no number gives record 0.
    QCOMPARE(files->ask(Enums::RC_GetRecordFilesInfo, "abc").value("recId").toInt(-1), 0);
    // The six bytes are '1', a zero byte and "junk". Reading stops at the zero byte, so this asks
    // for record 1 and finds its two files.
    QCOMPARE(
        files->ask(Enums::RC_GetRecordFilesInfo, QByteArray("1\0junk", 6)).value("data").toArray().size(), 2);

    QCOMPARE(files->ask(Enums::RC_OpenEncryptedFile, json({{"recId", 1}, {"fileName", "photo.png"}})),
        (QJsonObject {{"type", 21}, {"status", 0}, {"recId", 1},
            {"fileContent64", QString::fromLatin1(png.toBase64())}}));
    // A name that the record does not hold is answered with status 0 and empty content, so a
    // caller cannot tell a missing file from an empty one by this answer.
    QCOMPARE(files->ask(Enums::RC_OpenEncryptedFile, json({{"recId", 2}, {"fileName", "photo.png"}})),
        (QJsonObject {{"type", 21}, {"status", 0}, {"recId", 2}, {"fileContent64", ""}}));
}

// An attached file goes into its row a piece at a time, never whole in memory.
void FilesTest::attachStreamsTheFile()
{
    KB_REQUIRE_ALLOCATION_WATCH();
    // 24 MiB is three times the 8 MiB allowed below for a single allocation, so a file read whole
    // would exceed the bound. The pattern mixes in i >> 9 so that the bytes do not simply repeat
    // every 256, and a piece stored at the wrong place can show.
    QByteArray content(24 << 20, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 131) ^ (i >> 9));
    const QString path = writeFile("large.bin", content);
    QVERIFY(!path.isEmpty());
    {
        // Watches only while it is in scope. The test's own 24 MiB buffer was allocated before and
        // does not count.
        LargestAllocation largest;
        QCOMPARE(
            files->ask(Enums::RC_AddFilesToEncryptedDb, json({{"recId", 4}, {"array", QJsonArray {path}}})),
            (QJsonObject {{"type", 20}, {"status", 0}, {"recId", 4}, {"failedFiles", QJsonArray()}}));
        QVERIFY2(largest.bytes() < (8 << 20), qPrintable(QString::number(largest.bytes())));
    }
    content.clear();
    QCOMPARE(files->rows("SELECT recId, fileSize, fileName, length(content) FROM files"),
        QStringList {QStringLiteral("4|%1|large.bin|%1").arg(24 << 20)});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // SQL counts bytes from 1 and seek() from 0, so position 12345678 is offset 12345677. The
    // comma expression makes sure the seek comes before the read.
    QCOMPARE(files->rows("SELECT hex(substr(content, 12345678, 8)) FROM files"),
        QStringList {QString::fromLatin1((file.seek(12345677), file.read(8)).toHex().toUpper())});
}

// Rows are inserted directly, past the engine, so that files exist without thumbnails. The request
// must make the one that is missing, return the one that is stored as it is, and leave out what
// cannot be made.
void FilesTest::thumbnailsMadeOnDemand()
{
    const QByteArray first = TestFiles::png(50, 40, Qt::green);
    const QByteArray second = TestFiles::png(100, 300, Qt::blue);
    // X'74657874' is the word "text" under a .png name: a row whose extension promises an image
    // that cannot be decoded. The thumbnail of one.png is the full 50 by 40 picture, so an answer
    // carrying it unchanged proves that it was read and not made again. Record 4 holds a two.png
    // too, which must stay out of the answer.
    QString sql = QStringLiteral(
        "INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) VALUES "
        "(3, 11, %1, 'one.png', 'png', X'%2'), (3, 22, %3, 'two.png', 'png', X'%4'), "
        "(3, 33, 4, 'text.png', 'png', X'74657874'), (4, 44, %3, 'two.png', 'png', X'%4');"
        "INSERT INTO thumbnails (recId, fileTime, fileName, thumb) VALUES (3, 11, 'one.png', X'%2');")
                      .arg(first.size())
                      .arg(QString::fromLatin1(first.toHex()))
                      .arg(second.size())
                      .arg(QString::fromLatin1(second.toHex()));
    QSqlQuery q(files->book.db);
    // A query runs one statement at a time, so the text is split. This works because no value in
    // it contains a semicolon.
    for (const QString& statement : sql.split(';', Qt::SkipEmptyParts))
        QVERIFY2(q.exec(statement), qPrintable(statement));

    // two.png is asked for twice and before one.png. The answer still names each once, with
    // one.png first.
    const QJsonArray wanted {QJsonObject {{"fileName", "two.png"}, {"fileTime", "22"}},
        QJsonObject {{"fileName", "one.png"}, {"fileTime", "11"}},
        QJsonObject {{"fileName", "two.png"}, {"fileTime", "22"}},
        QJsonObject {{"fileName", "text.png"}, {"fileTime", "33"}},
        QJsonObject {{"fileName", "absent.png"}, {"fileTime", "1"}}};
    const QByteArray payload = json({{"recId", 3}, {"files", wanted}});
    // In the first round the thumbnail of two.png is made and stored; in the second it is already
    // there. Both must give the same answer, and the table must still hold two rows, so nothing is
    // stored twice.
    for (int round = 0; round < 2; ++round) {
        const QJsonObject answer = files->ask(Enums::RC_GetRecordThumbnail, payload);
        QCOMPARE(answer.value("status").toInt(-1), 0);
        QCOMPARE(answer.value("recId").toInt(), 3);
        const QJsonArray data = answer.value("data").toArray();
        QCOMPARE(data.size(), 2);
        QCOMPARE(data.at(0).toObject(),
            (QJsonObject {{"fileName", "one.png"}, {"fileTime", "11"},
                {"thumb64", QString::fromLatin1(first.toBase64())}}));
        const QJsonObject made = data.at(1).toObject();
        QCOMPARE(made.value("fileName").toString(), QStringLiteral("two.png"));
        QCOMPARE(made.value("fileTime").toString(), QStringLiteral("22"));
        const QImage thumb
            = QImage::fromData(QByteArray::fromBase64(made.value("thumb64").toString().toLatin1()));
        QCOMPARE(thumb.size(), QSize(96, 96));
        // The centre pixel shows that the picture itself was drawn and not an empty square of the
        // right size.
        QCOMPARE(thumb.pixelColor(48, 48), QColor(Qt::blue));
        QCOMPARE(files->rows("SELECT recId, fileTime, fileName FROM thumbnails ORDER BY rowid"),
            QStringList({"3|11|one.png", "3|22|two.png"}));
    }

    // Names are matched exactly, never as SQL.
    const QJsonObject odd = files->ask(Enums::RC_GetRecordThumbnail,
        json({{"recId", 3},
            {"files",
                QJsonArray {
                    QJsonObject {{"fileName", "fileName"}}, QJsonObject {{"fileName", "x' OR '1'='1"}}}}}));
    QCOMPARE(odd, (QJsonObject {{"type", 19}, {"status", 0}, {"recId", 3}, {"data", QJsonArray()}}));
    // A payload that is not JSON is answered as record 0 with nothing found, still with status 0.
    QCOMPARE(files->ask(Enums::RC_GetRecordThumbnail, "not json"),
        (QJsonObject {{"type", 19}, {"status", 0}, {"recId", 0}, {"data", QJsonArray()}}));
}

// A stored picture larger than a picture file is read for its thumbnail
// gets none, as its file would, and is never taken into memory for it.
void FilesTest::noThumbnailOfAPictureTooLargeToRead()
{
    KB_REQUIRE_ALLOCATION_WATCH();
    const QByteArray picture = TestFiles::png(40, 40, Qt::red);
    QByteArray large = picture;
    // Pads the picture with zero bytes to exactly MaxBytes + 1, the smallest size over the limit.
    // The image data at the front is whole, so it is the size that denies the thumbnail and not a
    // broken picture.
    large.append(QByteArray(int(BoundedImage::MaxBytes) + 1 - picture.size(), '\0'));
    QSqlQuery q(files->book.db);
    q.prepare("INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) VALUES "
              "(3, 11, ?, 'large.png', 'png', ?), (3, 12, ?, 'small.png', 'png', ?)");
    q.addBindValue(large.size());
    q.addBindValue(large);
    q.addBindValue(picture.size());
    q.addBindValue(picture);
    QVERIFY(q.exec());
    large.clear();
    const QByteArray payload = json({{"recId", 3},
        {"files",
            QJsonArray {QJsonObject {{"fileName", "large.png"}, {"fileTime", "11"}},
                QJsonObject {{"fileName", "small.png"}, {"fileTime", "12"}}}}});
    QJsonObject answer;
    {
        // Covers the request alone; the large buffer of the test was built before it.
        LargestAllocation largest;
        answer = files->ask(Enums::RC_GetRecordThumbnail, payload);
        QVERIFY2(largest.bytes() < (8 << 20), qPrintable(QString::number(largest.bytes())));
    }
    QCOMPARE(answer.value("status").toInt(-1), 0);
    const QJsonArray data = answer.value("data").toArray();
    QCOMPARE(data.size(), 1);
    QCOMPARE(data.at(0).toObject().value("fileName").toString(), QStringLiteral("small.png"));
    // The refused picture leaves no row behind, while the small one next to it is still served and
    // stored: one oversized file does not spoil the request.
    QCOMPARE(files->rows("SELECT fileName FROM thumbnails"), QStringList {"small.png"});
}

// Any number of names is answered, with work that grows with the files the
// record holds, not with the names asked for.
void FilesTest::thumbnailsOfManyNames()
{
    const QByteArray picture = TestFiles::png(50, 40, Qt::green);
    QSqlQuery q(files->book.db);
    q.prepare("INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) VALUES "
              "(3, 11, ?, 'one.png', 'png', ?), (3, 22, ?, 'two.png', 'png', ?)");
    for (int i = 0; i < 2; ++i) {
        q.addBindValue(picture.size());
        q.addBindValue(picture);
    }
    QVERIFY(q.exec());
    // X'00' is no image. Since one.png already has this row, it is returned without being decoded
    // or made anew.
    QVERIFY(
        q.exec("INSERT INTO thumbnails (recId, fileTime, fileName, thumb) VALUES (3, 11, 'one.png', X'00')"));

    // The names of the answer, and the statements run for it.
    auto ask = [this](int absent, qint64* statements) {
        // two.png loses its thumbnail before each run, so each run has the same thumbnail to make
        // and the counts can be compared. The delete comes before the counter is set and is not
        // counted.
        QSqlQuery(files->book.db).exec("DELETE FROM thumbnails WHERE fileName = 'two.png'");
        QJsonArray wanted;
        // Hides the two real names among absent ones. For 300 absent names two.png is added once,
        // at i = 150, and one.png three times, at 0, 100 and 200, which makes 304 names in all.
        // Repeats must not show up in the answer.
        for (int i = 0; i < absent; ++i) {
            wanted.append(QJsonObject {{"fileName", QStringLiteral("absent%1.png").arg(i)}});
            if (i == absent / 2)
                wanted.append(QJsonObject {{"fileName", "two.png"}});
            if (i % 100 == 0)
                wanted.append(QJsonObject {{"fileName", "one.png"}});
        }
        // If the counter could not be attached, the count is -1 and the check few > 0 fails, so
        // two equal but meaningless counts do not pass.
        StatementWork work(sqliteConnectionOf(files->book.db));
        const QJsonObject answer
            = files->ask(Enums::RC_GetRecordThumbnail, json({{"recId", 3}, {"files", wanted}}));
        *statements = work.isSet() ? work.statements() : -1;
        QStringList names;
        for (const QJsonValue& entry : answer.value("data").toArray())
            names << entry.toObject().value("fileName").toString();
        // A failed status is turned into a name that no case expects, so the one comparison of
        // names covers both.
        return answer.value("status").toInt(-1) == 0 ? names : QStringList {"failed"};
    };
    qint64 few = 0;
    qint64 many = 0;
    QCOMPARE(ask(300, &few), QStringList({"one.png", "two.png"}));
    QCOMPARE(ask(3000, &many), QStringList({"one.png", "two.png"}));
    QVERIFY(few > 0);
    // Ten times the names, the same number of statements: the names must not be looked up one by
    // one.
    QCOMPARE(many, few);
    // More names than one statement takes parameters.
    QCOMPARE(ask(33000, &many), QStringList({"one.png", "two.png"}));
}

// Follows one file through successive updates and checks row and thumbnail after each. A later
// step starts from what the one before left in the book.
void FilesTest::updateStoresSizeAndThumbnail()
{
    const QString path = writeFile("pic.png", TestFiles::png(120, 120, Qt::red));
    QCOMPARE(files->ask(Enums::RC_AddFilesToEncryptedDb, json({{"recId", 5}, {"array", QJsonArray {path}}}))
                 .value("status")
                 .toInt(-1),
        0);
    // The content is sent with "*" and a line break after the Base64 text. Neither belongs to the
    // alphabet, and both are skipped: the bytes read back are exactly those of the new picture.
    const QByteArray fresh = TestFiles::png(30, 30, Qt::yellow);
    QCOMPARE(files->ask(Enums::RC_UpdateFileInEncryptedDb,
                 json({{"recId", 5}, {"fileName", "pic.png"}, {"fileTime", 1800000000},
                     {"fileContent64", QString::fromLatin1(fresh.toBase64()) + "*\n"}})),
        (QJsonObject {{"type", 22}, {"status", 0}, {"recId", 5}}));

    QCOMPARE(files->ask(Enums::RC_OpenEncryptedFile, json({{"recId", 5}, {"fileName", "pic.png"}}))
                 .value("fileContent64")
                 .toString(),
        QString::fromLatin1(fresh.toBase64()));
    QCOMPARE(files->ask(Enums::RC_GetRecordFilesInfo, "5").value("data").toArray(),
        (QJsonArray {QJsonObject {{"fileName", "pic.png"}, {"fileExt", "png"}, {"fileTime", "1800000000"}}}));
    QCOMPARE(files->rows("SELECT fileSize FROM files"), QStringList {QString::number(fresh.size())});
    // One row with the new time: the thumbnail made when the file was attached has been replaced,
    // not joined by a second.
    QCOMPARE(files->rows("SELECT fileTime FROM thumbnails"), QStringList {"1800000000"});
    {
        QSqlQuery q(files->book.db);
        QVERIFY(q.exec("SELECT thumb FROM thumbnails") && q.next());
        const QImage thumb = QImage::fromData(q.value(0).toByteArray());
        // A picture smaller than 96 by 96 keeps its size and is not scaled up.
        QCOMPARE(thumb.size(), QSize(30, 30));
        QCOMPARE(thumb.pixelColor(0, 0), QColor(Qt::yellow));
    }

    // The time may come as decimal text; content that is no image leaves no thumbnail.
    QCOMPARE(files
                 ->ask(Enums::RC_UpdateFileInEncryptedDb,
                     json({{"recId", 5}, {"fileName", "pic.png"}, {"fileTime", "1900000000"},
                         {"fileContent64", QString::fromLatin1(QByteArray("broken").toBase64())}}))
                 .value("status")
                 .toInt(-1),
        0);
    // "broken" has 6 bytes, hence the size 6. The content is stored even though no thumbnail can
    // be made from it, and the old thumbnail goes, as it would show a picture that is no longer
    // there.
    QCOMPARE(files->rows("SELECT fileTime, fileSize FROM files"), QStringList {"1900000000|6"});
    QCOMPARE(files->rows("SELECT COUNT(*) FROM thumbnails"), QStringList {"0"});

    // Updating a file that is not stored changes nothing and is refused:
    // the copy that sent it keeps its changes.
    QCOMPARE(files->ask(Enums::RC_UpdateFileInEncryptedDb,
                 json({{"recId", 6}, {"fileName", "pic.png"}, {"fileTime", 1}, {"fileContent64", ""}})),
        (QJsonObject {{"type", 22}, {"status", 1}, {"recId", 6}}));
    QCOMPARE(files->rows("SELECT recId, fileTime FROM files"), QStringList {"5|1900000000"});

    // A time that is no whole number of seconds counts as 0.
    for (const QJsonValue& time : {QJsonValue(1e300), QJsonValue("12a"), QJsonValue(true)}) {
        QCOMPARE(
            files
                ->ask(Enums::RC_UpdateFileInEncryptedDb,
                    json({{"recId", 5}, {"fileName", "pic.png"}, {"fileTime", time}, {"fileContent64", ""}}))
                .value("status")
                .toInt(-1),
            0);
        // The update itself succeeds with time 0, and the empty content gives size 0. An unusable
        // time therefore overwrites the stored one.
        QCOMPARE(files->rows("SELECT recId, fileTime, fileSize FROM files"), QStringList {"5|0|0"});
    }
}

// Two records hold a file of the same name, so a delete that matched by name alone would show as a
// lost row in record 8.
void FilesTest::deleteRemovesThumbnails()
{
    const QString image = writeFile("gone.png", TestFiles::png(10, 10, Qt::black));
    const QString kept = writeFile("kept.png", TestFiles::png(10, 10, Qt::white));
    files->ask(Enums::RC_AddFilesToEncryptedDb, json({{"recId", 7}, {"array", QJsonArray {image, kept}}}));
    files->ask(Enums::RC_AddFilesToEncryptedDb, json({{"recId", 8}, {"array", QJsonArray {image}}}));
    // Three attached images, three thumbnails. The answers above are not looked at, so this is
    // also the check that attaching worked.
    QCOMPARE(files->rows("SELECT COUNT(*) FROM thumbnails"), QStringList {"3"});

    QCOMPARE(files->ask(Enums::RC_DeleteFileInEncryptedDb, json({{"recId", 7}, {"fileName", "gone.png"}})),
        (QJsonObject {{"type", 23}, {"status", 0}, {"recId", 7}}));
    QCOMPARE(files->ask(Enums::RC_GetRecordFilesInfo, "7").value("data").toArray(),
        (QJsonArray {
            QJsonObject {{"fileName", "kept.png"}, {"fileExt", "png"}, {"fileTime", "1700000000"}}}));
    QCOMPARE(files->rows("SELECT recId, fileName FROM thumbnails ORDER BY recId, fileName"),
        QStringList({"7|kept.png", "8|gone.png"}));

    // Without "recId": record 0, and the answer has no "recId".
    QCOMPARE(files->ask(Enums::RC_DeleteFileInEncryptedDb, json({{"fileName", "kept.png"}})),
        (QJsonObject {{"type", 23}, {"status", 0}}));
    QCOMPARE(
        files->ask(Enums::RC_DeleteFileInEncryptedDb, "[]"), (QJsonObject {{"type", 23}, {"status", 0}}));
    // The two requests without a record have deleted nothing: kept.png of record 7 and gone.png of
    // record 8 remain. Deleting what is not there counts as success.
    QCOMPARE(files->rows("SELECT COUNT(*) FROM files"), QStringList {"2"});
}

// Attaches the same path twice with new content in between. The pair of record and file name
// identifies a stored file, so the second attach has to leave one row and one thumbnail, both with
// the new time.
void FilesTest::sameNameReplaces()
{
    const QString first = writeFile("report.png", TestFiles::png(20, 20, Qt::red));
    files->ask(Enums::RC_AddFilesToEncryptedDb, json({{"recId", 9}, {"array", QJsonArray {first}}}));
    const QByteArray second = TestFiles::png(40, 40, Qt::green);
    const QString again = writeFile("report.png", second, 1750000000000);
    QCOMPARE(files->ask(Enums::RC_AddFilesToEncryptedDb, json({{"recId", 9}, {"array", QJsonArray {again}}})),
        (QJsonObject {{"type", 20}, {"status", 0}, {"recId", 9}, {"failedFiles", QJsonArray()}}));

    QCOMPARE(files->rows("SELECT recId, fileTime, fileSize, fileName FROM files"),
        QStringList {QStringLiteral("9|1750000000|%1|report.png").arg(second.size())});
    QCOMPARE(files->rows("SELECT recId, fileTime, fileName FROM thumbnails"),
        QStringList {"9|1750000000|report.png"});
    QCOMPARE(files->ask(Enums::RC_OpenEncryptedFile, json({{"recId", 9}, {"fileName", "report.png"}}))
                 .value("fileContent64")
                 .toString(),
        QString::fromLatin1(second.toBase64()));
}

void FilesTest::awkwardNames()
{
    // Names that break SQL put together from text: a quote ends a literal, a semicolon ends a
    // statement, and fileName is also the name of a column. If it were written in double quotes,
    // SQLite would read it as that column and match every row.
    const QStringList names {"it's.txt", "say \"hi\".txt", "a;b.txt", "fileName"};
    QJsonArray paths;
    for (const QString& name : names)
        paths.append(writeFile(name, name.toUtf8()));
    QCOMPARE(files->ask(Enums::RC_AddFilesToEncryptedDb, json({{"recId", 10}, {"array", paths}}))
                 .value("failedFiles")
                 .toArray(),
        QJsonArray());
    QCOMPARE(files->ask(Enums::RC_GetRecordFilesInfo, "10").value("data").toArray().size(), names.size());
    // A name without a suffix stores the empty text, the column's default, not NULL.
    QCOMPARE(files->rows("SELECT quote(fileExt) FROM files WHERE recId = 10 AND fileName = 'fileName'"),
        QStringList {"''"});

    // Each name passes through opening, updating, opening again and deleting, since each of these
    // requests looks the row up by name.
    for (const QString& name : names) {
        const QByteArray key = json({{"recId", 10}, {"fileName", name}});
        QCOMPARE(files->ask(Enums::RC_OpenEncryptedFile, key).value("fileContent64").toString(),
            QString::fromLatin1(name.toUtf8().toBase64()));
        QCOMPARE(files
                     ->ask(Enums::RC_UpdateFileInEncryptedDb,
                         json({{"recId", 10}, {"fileName", name}, {"fileTime", 5},
                             {"fileContent64", QString::fromLatin1(QByteArray("new").toBase64())}}))
                     .value("status")
                     .toInt(-1),
            0);
        // bmV3 is the Base64 text of "new".
        QCOMPARE(files->ask(Enums::RC_OpenEncryptedFile, key).value("fileContent64").toString(),
            QStringLiteral("bmV3"));
        QCOMPARE(files->ask(Enums::RC_DeleteFileInEncryptedDb, key).value("status").toInt(-1), 0);
    }
    // Every file was deleted under its own name. A delete that matched too much would have failed
    // an earlier round already, as the next name would have had no row to open.
    QCOMPARE(files->rows("SELECT COUNT(*) FROM files"), QStringList {"0"});
    // A directory and an empty path are passed over like a missing file: success, no failed files,
    // no row.
    QCOMPARE(files
                 ->ask(Enums::RC_AddFilesToEncryptedDb,
                     json({{"recId", 10}, {"array", QJsonArray {source.path(), ""}}}))
                 .value("failedFiles")
                 .toArray(),
        QJsonArray());
    QCOMPARE(files->rows("SELECT COUNT(*) FROM files"), QStringList {"0"});
}

// The numbers are request codes, the same as the "type" of the answers: 20 attaches, 21 opens, 22
// updates. Each row leaves out one key that its request cannot do without.
void FilesTest::missingKeys_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("payload");

    const QString content = QString::fromLatin1(QByteArray("x").toBase64());
    QTest::newRow("20 without recId") << 20 << json({{"array", QJsonArray {"/etc/hostname"}}});
    QTest::newRow("20 not JSON") << 20 << QByteArray("recId");
    QTest::newRow("21 without fileName") << 21 << json({{"recId", 1}});
    QTest::newRow("21 without recId") << 21 << json({{"fileName", "a.txt"}});
    QTest::newRow("22 without recId")
        << 22 << json({{"fileName", "a"}, {"fileTime", 1}, {"fileContent64", content}});
    QTest::newRow("22 without fileName")
        << 22 << json({{"recId", 1}, {"fileTime", 1}, {"fileContent64", content}});
    QTest::newRow("22 without fileTime")
        << 22 << json({{"recId", 1}, {"fileName", "a"}, {"fileContent64", content}});
    QTest::newRow("22 without content") << 22 << json({{"recId", 1}, {"fileName", "a"}, {"fileTime", 1}});
}

// A request that lacks a key gets one answer with type and status alone; even a "recId" that was
// sent is not echoed. This differs from deleting, where a missing record counts as 0 and succeeds.
void FilesTest::missingKeys()
{
    QFETCH(int, code);
    QFETCH(QByteArray, payload);

    QSqlQuery q(files->book.db);
    // Record 1 with the name 'a' is what most of the incomplete updates point at, so one that went
    // ahead in spite of the missing key would change this row.
    QVERIFY(q.exec("INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) "
                   "VALUES (1, 1, 1, 'a', '', X'61')"));
    // Takes the list of answers and not just the JSON, to make sure that the request is answered
    // exactly once.
    const QList<EngineAnswer> answers = files->book.request(Enums::RCode(code), payload);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(answers.first().text.toUtf8()).object(),
        (QJsonObject {{"type", code}, {"status", 1}}));
    QCOMPARE(
        files->rows("SELECT recId, fileTime, fileName, hex(content) FROM files"), QStringList {"1|1|a|61"});
}

// A path in a request would be read on the machine that serves the book, so a client must not be
// able to attach by path. The whole request is refused, not just the file, and the client's key
// and number come back with the answer so that it reaches the right one.
void FilesTest::servedBookRefusesPaths()
{
    const QString path = writeFile("secret.txt", "server side");
    FakeServerOwner server;
    server.bookName = EngineTestBook::Name;
    server.database = &files->book.db;
    Revo* served = new Revo(&server);
    served->HandleRequest(Enums::RC_AddFilesToEncryptedDb, json({{"recId", 1}, {"array", QJsonArray {path}}}),
        QStringLiteral("10.0.0.5:4000"), 7);
    QCOMPARE(server.answers.size(), 1);
    QCOMPARE(server.answers.first().clientKey, QStringLiteral("10.0.0.5:4000"));
    QCOMPARE(int(server.answers.first().clientPN), 7);
    QCOMPARE(QJsonDocument::fromJson(server.answers.first().text.toUtf8()).object(),
        (QJsonObject {{"type", 20}, {"status", 1}}));
    QCOMPARE(files->rows("SELECT COUNT(*) FROM files"), QStringList {"0"});

    // The stored files themselves are served to remote clients.
    QSqlQuery q(files->book.db);
    QVERIFY(q.exec("INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) "
                   "VALUES (1, 1, 2, 'r.txt', 'txt', X'6869')"));
    served->HandleRequest(
        Enums::RC_OpenEncryptedFile, json({{"recId", 1}, {"fileName", "r.txt"}}), QStringLiteral("k"), 8);
    // The second answer is added to the same list, so last() is the answer to this request. The
    // stored bytes 6869 are "hi", in Base64 aGk=.
    QCOMPARE(server.answers.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(server.answers.last().text.toUtf8()).object(),
        (QJsonObject {{"type", 21}, {"status", 0}, {"recId", 1}, {"fileContent64", "aGk="}}));
}

// A book without the tables (protected elsewhere, or before its first file):
// requests on stored files fail, the first file added makes both tables as
// the password operation makes them, and the file (with its thumbnail) is
// stored.
void FilesTest::bookWithoutTables()
{
    QSqlQuery q(files->book.db);
    QVERIFY(q.exec("DROP TABLE files"));
    QVERIFY(q.exec("DROP TABLE thumbnails"));
    // Releases the statement, so the test's query holds nothing on the connection when the engine
    // creates the tables.
    q.finish();

    // Compare storeListOpen(), where a record without files gives status 0: missing tables are a
    // failure, while an empty list is not. Reading must not create the tables either, or the
    // requests that follow would succeed.
    QCOMPARE(files->ask(Enums::RC_GetRecordFilesInfo, "1"),
        (QJsonObject {{"type", 18}, {"status", 1}, {"recId", 1}, {"data", QJsonArray()}}));
    QCOMPARE(files->ask(Enums::RC_GetRecordThumbnail,
                 json({{"recId", 1}, {"files", QJsonArray {QJsonObject {{"fileName", "a.png"}}}}})),
        (QJsonObject {{"type", 19}, {"status", 1}, {"recId", 1}, {"data", QJsonArray()}}));
    QCOMPARE(files->ask(Enums::RC_OpenEncryptedFile, json({{"recId", 1}, {"fileName", "a"}}))
                 .value("status")
                 .toInt(),
        1);
    QCOMPARE(files->ask(Enums::RC_UpdateFileInEncryptedDb,
                 json({{"recId", 1}, {"fileName", "a"}, {"fileTime", 1}, {"fileContent64", ""}})),
        (QJsonObject {{"type", 22}, {"status", 1}, {"recId", 1}}));
    QCOMPARE(files->ask(Enums::RC_DeleteFileInEncryptedDb, json({{"recId", 1}, {"fileName", "a"}})),
        (QJsonObject {{"type", 23}, {"status", 1}, {"recId", 1}}));

    const QString text = writeFile("readable.txt", "abc");
    const QString picture = writeFile("p.png", TestFiles::png(20, 20, Qt::red));
    QCOMPARE(files->ask(Enums::RC_AddFilesToEncryptedDb,
                 json({{"recId", 1}, {"array", QJsonArray {text, picture, source.path() + "/none"}}})),
        (QJsonObject {{"type", 20}, {"status", 0}, {"recId", 1}, {"failedFiles", QJsonArray()}}));
    // SQLite keeps the text of a CREATE TABLE statement, so this comparison is literal: a changed
    // space, default or column order in the engine's statement fails here.
    QCOMPARE(files->rows("SELECT name, sql FROM sqlite_master WHERE name IN ('files', 'thumbnails') "
                         "ORDER BY name"),
        (QStringList {"files|CREATE TABLE files (recId INTEGER, fileTime INTEGER, fileSize INTEGER, "
                      "fileName TEXT default \"\", fileExt TEXT default \"\", content BLOB)",
            "thumbnails|CREATE TABLE thumbnails (recId INTEGER NOT NULL, fileTime INTEGER default 0, "
            "fileName TEXT default \"\", thumb BLOB NOT NULL)"}));
    // 89504E are the first three bytes of every PNG file, and 616263 is "abc".
    QCOMPARE(files->rows("SELECT recId, fileName, fileExt, fileSize, hex(substr(content, 1, 3)) FROM files "
                         "ORDER BY fileName"),
        (QStringList {QStringLiteral("1|p.png|png|%1|89504E").arg(QFileInfo(picture).size()),
            "1|readable.txt|txt|3|616263"}));
    QCOMPARE(files->rows("SELECT recId, fileName FROM thumbnails"), QStringList {"1|p.png"});
}

// Looks for the stored text in the raw bytes of the book. The plain run is the counterproof: there
// the text must be found, so its absence from the encrypted file means something.
void FilesTest::encryptedOnDisk()
{
    QFETCH_GLOBAL(bool, encrypted);
    const QString path = writeFile("clear.txt", "VISIBLE-MARKER-TEXT");
    files->ask(Enums::RC_AddFilesToEncryptedDb, json({{"recId", 1}, {"array", QJsonArray {path}}}));
    // The engine's connection is closed first, so the checks below depend only on what is on the
    // disk.
    files->book.db.close();
    QFile file(files->book.dbPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().contains("VISIBLE-MARKER-TEXT"), !encrypted);
    // The stock tool has no password and must fail on the encrypted file, whereas rows() below,
    // which has it, still reads the row.
    if (encrypted)
        QVERIFY(SqliteCli::query(files->book.dbPath(), "SELECT COUNT(*) FROM files;")
                    .join("")
                    .startsWith("ERROR"));
    QCOMPARE(files->rows("SELECT fileName FROM files"), QStringList {"clear.txt"});
}

void FilesTest::createFileTables()
{
    QSqlQuery q(files->book.db);
    QVERIFY(q.exec("DROP TABLE files"));
    QVERIFY(q.exec("DROP TABLE thumbnails"));
    QVERIFY(ProtectedFiles::CreateFileTables(&files->book.db));
    // The second call finds both tables in place and must succeed as well, so callers need not
    // check for them first.
    QVERIFY(ProtectedFiles::CreateFileTables(&files->book.db));
    QVERIFY(q.exec("INSERT INTO files (recId) VALUES (1)"));
    QCOMPARE(files->rows("SELECT quote(fileName), quote(fileExt), quote(content) FROM files"),
        QStringList {"''|''|NULL"});
    // thumb has no default and may not be NULL, so a thumbnail row without a picture is refused. A
    // file row without content is accepted, with NULL as its content.
    QVERIFY(!q.exec("INSERT INTO thumbnails (recId) VALUES (1)"));
    QVERIFY(q.exec("INSERT INTO thumbnails (recId, thumb) VALUES (1, X'00')"));
    QCOMPARE(files->rows("SELECT fileTime, quote(fileName) FROM thumbnails"), QStringList {"0|''"});
    // A connection that was never set up and a null pointer both give false.
    QSqlDatabase closed;
    QVERIFY(!ProtectedFiles::CreateFileTables(&closed));
    QVERIFY(!ProtectedFiles::CreateFileTables(nullptr));
}

void FilesTest::openAnswerText_data()
{
    QTest::addColumn<int>("size");
    // Every remainder modulo 3, and contents of several megabytes.
    for (int size : {0, 1, 2, 3, 4, 5, 65537, 3 * 1024 * 1024 + 2, 5 * 1024 * 1024})
        QTest::addRow("%d bytes", size) << size;
}

void FilesTest::openAnswerText()
{
    QFETCH(int, size);
    QByteArray content(size, Qt::Uninitialized);
    // Seeded from the size, so each size gets the same bytes in every run and a failure can be
    // repeated.
    QRandomGenerator random(quint32(size) + 11);
    for (char& c : content)
        c = char(random.bounded(256));
    const QString path = writeFile("data.bin", content);
    QVERIFY(!path.isEmpty());
    QCOMPARE(files->ask(Enums::RC_AddFilesToEncryptedDb, json({{"recId", 3}, {"array", QJsonArray {path}}}))
                 .value("status")
                 .toInt(-1),
        0);
    // Empty content may be stored as NULL or as an empty blob; ifnull() accepts both as length 0.
    // The last three bytes are compared because a lost or repeated tail is where reading in pieces
    // would go wrong.
    QCOMPARE(
        files->rows("SELECT ifnull(length(content), 0), hex(substr(content, -3)) FROM files WHERE recId = 3"),
        QStringList {
            QStringLiteral("%1|%2").arg(size).arg(QString::fromLatin1(content.right(3).toHex().toUpper()))});

    // The answer is written by hand: the whole text, byte for byte.
    QCOMPARE(files->book.answerOf(Enums::RC_OpenEncryptedFile, R"({"recId":3,"fileName":"data.bin"})"),
        "{\"fileContent64\":\"" + QString::fromLatin1(content.toBase64())
            + "\",\"recId\":3,\"status\":0,\"type\":21}");
    // recId sent as text comes back as text and matches no row, so the content is empty though
    // record 3 has the file.
    QCOMPARE(files->book.answerOf(Enums::RC_OpenEncryptedFile, R"({"recId":"3","fileName":"data.bin"})"),
        QString(R"({"fileContent64":"","recId":"3","status":0,"type":21})"));
    QSqlQuery q(files->book.db);
    QVERIFY(q.exec("INSERT INTO files (recId, fileName) VALUES (4, 'empty')"));
    // The row has NULL content, which is answered as empty content with status 0. The number 4.0
    // is written back as 4.
    QCOMPARE(files->book.answerOf(Enums::RC_OpenEncryptedFile, R"({"recId":4.0,"fileName":"empty"})"),
        QString(R"({"fileContent64":"","recId":4,"status":0,"type":21})"));
}

// A file up to the limit of the answer is carried; one byte more is refused
// as a failure, never cut. The standard limit keeps the Base64 text within
// 2^29 characters.
void FilesTest::openAnswerWithinItsLimit()
{
    // 402653184 bytes are 134217728 groups of three, which give 536870912 characters, exactly
    // 2^29. The cases run twice in one process, so in the second run this also shows that the
    // reset below brought the standard limit back.
    QCOMPARE(Revo::FileAnswerLimit(), qint64(402653184));
    struct Limit
    {
        // The limit belongs to the class Revo and not to one engine. A failing QCOMPARE returns
        // from the function at once, so the reset stands in a destructor; otherwise the limit of
        // 300 would stay for the cases that follow. Setting 0 restores the standard limit.
        Limit() { Revo::SetFileAnswerLimit(300); }
        ~Limit() { Revo::SetFileAnswerLimit(0); }
    } limit;
    QCOMPARE(Revo::FileAnswerLimit(), qint64(300));
    for (int size : {300, 301}) {
        const QByteArray content(size, 'q');
        const QString path = writeFile(QStringLiteral("limit%1.bin").arg(size), content);
        QVERIFY(!path.isEmpty());
        // Attaching is not bound by this limit: the file of 301 bytes is stored with status 0, and
        // only opening it is refused.
        QCOMPARE(
            files->ask(Enums::RC_AddFilesToEncryptedDb, json({{"recId", 3}, {"array", QJsonArray {path}}}))
                .value("status")
                .toInt(-1),
            0);
        const QString request = QStringLiteral(R"({"recId":3,"fileName":"limit%1.bin"})").arg(size);
        QCOMPARE(files->book.answerOf(Enums::RC_OpenEncryptedFile, request.toUtf8()),
            size == 300 ? "{\"fileContent64\":\"" + QString::fromLatin1(content.toBase64())
                    + "\",\"recId\":3,\"status\":0,\"type\":21}"
                        : QStringLiteral(R"({"fileContent64":"","recId":3,"status":1,"type":21})"));
    }
    // An update to content that the answer could not carry is refused, and
    // the stored content stays.
    QCOMPARE(files->ask(Enums::RC_UpdateFileInEncryptedDb,
                 json({{"recId", 3}, {"fileName", "limit300.bin"}, {"fileTime", 1},
                     {"fileContent64", QString::fromLatin1(QByteArray(301, 'u').toBase64())}})),
        (QJsonObject {{"type", 22}, {"status", 1},
            {"error", "The file is larger than an answer can carry (300 bytes)"}}));
    QCOMPARE(files->rows("SELECT fileSize FROM files WHERE fileName = 'limit300.bin'"), QStringList {"300"});
}

// The answer is the one large allocation of code 21: the content is read a
// piece at a time into it, and content too large for it is never read.
void FilesTest::openAnswerReadsOnlyWhatItCarries()
{
    KB_REQUIRE_ALLOCATION_WATCH();
    // 4 MiB of random bytes give 5592408 characters of Base64, far above the 256 KiB of tolerance
    // used below. fillRange() counts 32-bit words, hence size / 4.
    const int size = 4 << 20;
    QByteArray content(size, Qt::Uninitialized);
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(content.data()), size / 4);
    QSqlQuery q(files->book.db);
    q.prepare("INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) VALUES "
              "(3, 1, ?, 'big.bin', 'bin', ?)");
    q.addBindValue(size);
    q.addBindValue(content);
    QVERIFY(q.exec());
    const QByteArray expected
        = "{\"fileContent64\":\"" + content.toBase64() + "\",\"recId\":3,\"status\":0,\"type\":21}";
    // Frees the test's own copy; only the expected answer is kept.
    content.clear();
    const QByteArray request = R"({"recId":3,"fileName":"big.bin"})";

    // An owner that keeps the answer as it came, so that only the engine allocates.
    class BytesOwner : public FakeWindowOwner
    {
    public:
        void ResponseUtf8(int code, QByteArray utf8) override
        {
            answers.append({code, {}, {}, 0, true, utf8});
        }
    } owner;
    Revo engine(&owner);
    engine.SetCurrentBook(EngineTestBook::Name, &files->book.db);
    // Sets the limit, sends the request and returns the largest single allocation made meanwhile.
    // The earlier answer is cleared before the watch starts, and the limit is put back afterwards
    // because it is shared by all engines.
    auto largestOf = [&](qint64 limit) {
        Revo::SetFileAnswerLimit(limit);
        owner.answers.clear();
        LargestAllocation largest;
        engine.HandleRequest(Enums::RC_OpenEncryptedFile, request, QString(), 0);
        Revo::SetFileAnswerLimit(0);
        return largest.bytes();
    };

    auto answerBytes = [&owner] {
        // The answer may have come as bytes or as text. value(0) gives an empty answer if none
        // came, so a missing one fails the comparison instead of reading past the list.
        const EngineAnswer& a = owner.answers.value(0);
        return a.asBytes ? a.utf8 : a.text.toUtf8();
    };
    // With a limit of 1 MiB the 4 MiB file is refused. The bound of 256 KiB shows that the size is
    // checked before the content is loaded.
    const qint64 refusedLargest = largestOf(1 << 20);
    QVERIFY2(refusedLargest < (256 << 10), qPrintable(QString::number(refusedLargest)));
    QCOMPARE(owner.answers.size(), 1);
    QCOMPARE(answerBytes(), QByteArray(R"({"fileContent64":"","recId":3,"status":1,"type":21})"));

    // Limit 0 means the standard limit, so the file is carried. The largest allocation may exceed
    // the answer by at most 256 KiB; a buffer that grows by doubling would overshoot this.
    const qint64 carriedLargest = largestOf(0);
    QVERIFY2(carriedLargest < expected.size() + (256 << 10),
        qPrintable(QStringLiteral("%1 for an answer of %2").arg(carriedLargest).arg(expected.size())));
    QCOMPARE(owner.answers.size(), 1);
    QVERIFY(answerBytes() == expected);
}

// The content of code 22 is decoded from the payload where it lies: the
// heap grows by less than twice the payload while it is stored.
void FilesTest::updateHoldsLittleBesideItsPayload()
{
    KB_REQUIRE_ALLOCATION_WATCH();
    QSqlQuery q(files->book.db);
    // An update needs an existing row, so a file of one byte is put there first.
    QVERIFY(q.exec("INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) VALUES "
                   "(3, 1, 1, 'up.bin', 'bin', X'00')"));
    QByteArray content(4 << 20, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
    // Built before the watch starts, so the payload itself is not part of the measured growth.
    const QByteArray payload = json({{"recId", 3}, {"fileName", "up.bin"}, {"fileTime", "7"},
        {"fileContent64", QString::fromLatin1(content.toBase64())}});
    qint64 growth = 0;
    QJsonObject answer;
    {
        // Here the peak growth of the heap is taken and not the largest single block, since
        // several copies of moderate size would pass the latter.
        LargestAllocation watch;
        answer = files->ask(Enums::RC_UpdateFileInEncryptedDb, payload);
        growth = watch.peakGrowth();
    }
    // The payload is mostly Base64, about 5.6 million bytes. One copy of it as a QString, with two
    // bytes per character, would already take twice its size and fail.
    QVERIFY2(growth < 2 * payload.size(),
        qPrintable(QStringLiteral("%1 for a payload of %2").arg(growth).arg(payload.size())));
    QCOMPARE(answer.value("status").toInt(-1), 0);
    q.prepare("SELECT content, fileSize, fileTime FROM files WHERE recId = 3 AND fileName = 'up.bin'");
    QVERIFY(q.exec() && q.next());
    // The saving must not cost correctness: the bytes, the size and the time sent as the text "7"
    // are read back from the row.
    QVERIFY(q.value(0).toByteArray() == content);
    QCOMPARE(q.value(1).toLongLong(), qlonglong(content.size()));
    QCOMPARE(q.value(2).toLongLong(), 7LL);
}

// Runs without a GUI application; QImage works without one. The moc file has to be included after
// the class, because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(FilesTest)
#include "tst_engine_files.moc"
