// The news panel against a local HTTPS server: the day's page, the stored
// page, the built-in page after failed attempts, the image cache, the link
// line and the links.
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/files/UserFolders.h"
#include "core/secrets/SimpleCrypt.h"
#include "core/text/BuiltinTexts.h"
#include "core/text/Translator.h"
#include "shell/news/NewsTimings.h"
#include "shell/news/sdiPromo.h"
#include "shell/window/MainWindow.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/FolderEnvironment.h"
#include "tests/support/LocalHttpsServer.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TempBooks.h"

#include <QAccessible>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {
// A Tuesday. The fake clock starts here, so the day does not depend on the date of the machine.
const QDateTime kMorning(QDate(2026, 3, 10), QTime(9, 30));
// A piece of the built-in page's text, by which the tests tell that page from a downloaded one. It
// is Russian even when the window's language is English.
const char kBuiltinMark[] = "Книга Кест";

// Encodes a picture of one colour in memory. The tests recognise a picture by its size, so those
// in one page are given different sizes.
QByteArray imageBytes(const QSize& size, const char* format, QColor color = Qt::darkGreen)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

LocalHttpsServer::Answer page(const QByteArray& body)
{
    LocalHttpsServer::Answer a;
    a.body = body;
    return a;
}

// The format serves both as the encoder's name and as the end of the content type: "png" gives
// "image/png".
LocalHttpsServer::Answer image(const QSize& size, const char* format)
{
    LocalHttpsServer::Answer a;
    a.body = imageBytes(size, format);
    a.contentType = QByteArray("image/") + format;
    return a;
}

// Periods short enough for the tests that do not measure them, long enough
// for a loaded machine to finish an answer of the local server.
NewsTimings shortTimings()
{
    NewsTimings t;
    t.attempt = 4000;
    t.image = 4000;
    return t;
}

// Looks a picture up by its src as the page writes it. A picture that is not there gives QSize(),
// the invalid size of -1 by -1, which no real picture has.
QSize resourceSize(QTextBrowser* browser, const QString& src)
{
    const QVariant v = browser->document()->resource(QTextDocument::ImageResource, QUrl(src));
    return v.isNull() ? QSize() : qvariant_cast<QImage>(v).size();
}
} // namespace

// A start of the program is played by makeWindow(), which builds a new main window over the same
// ini file; what one window stored there is what the next one finds. The server and the services
// last for the whole run, while folders, clock and periods are made anew around each test and each
// data row.
class TestShellNews : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstDownloadOfTheDay_data();
    void firstDownloadOfTheDay();
    void secondStartReadsStoredPage();
    void nextDayDownloadsAgain();
    void storedDayDecides_data();
    void storedDayDecides();
    void failedAttemptsEndInBuiltinPage_data();
    void failedAttemptsEndInBuiltinPage();
    void untrustedServerIsRefused();
    void silentServerTimesOutTwice();
    void slowServerWithinTimeIsRead();
    void imagesFetchedOneByOneAndCached();
    void imageNamesNeverBecomePaths();
    void withoutAHomeNothingGoesToTheRoot_data();
    void withoutAHomeNothingGoesToTheRoot();
    void linkLineShowsAddressUnderPointer();
    void linksOpenThroughOpener();
    void linksReachedByTabAreSpoken_data();
    void linksReachedByTabAreSpoken();

private:
    void pointNewsAt(quint16 port);
    MainWindow* makeWindow();
    QTextBrowser* browser() const;
    QString storedPage() const;

    ProcessServices services;
    // Its request log lets a test prove that nothing was asked, not just that the right page was
    // shown.
    std::unique_ptr<LocalHttpsServer> server;
    std::unique_ptr<QTemporaryDir> cache;
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<MainWindow> window;
    // The periods in force between init() and cleanup(). A test that needs others puts a Scoped of
    // its own on the stack, which ends before this one.
    std::unique_ptr<NewsTimings::Scoped> timings;
    // The language of the next start: makeWindow() writes it to the ini file, and it comes back as
    // the page name in the request, such as /news/en.html.
    QString lang = QStringLiteral("en");
};

void TestShellNews::initTestCase()
{
    services.setUp();
    server = std::make_unique<LocalHttpsServer>();
    QVERIFY(server->isValid());
    // Done for this server alone. The second server in untrustedServerIsRefused() goes without it,
    // and that is the whole difference between the two.
    server->trustAuthority();
}

void TestShellNews::cleanupTestCase()
{
    server.reset();
    services.reset();
}

// Qt Test calls this before each test and each data row, so no row sees the stored page or the
// cached pictures of another. slowServerWithinTimeIsRead() also calls it by hand.
void TestShellNews::init()
{
    cache = std::make_unique<QTemporaryDir>();
    // Must be set before a window is made: the image cache is looked for under this folder.
    qputenv("XDG_CACHE_HOME", cache->path().toLocal8Bit());
    app = std::make_unique<TempBooks>();
    QVERIFY(app->isValid());
    services.setAppFolder(app->appPath());
    MainWindow::SetTrayAvailability(1);
    clock = std::make_unique<FakeClock>(kMorning);
    timings = std::make_unique<NewsTimings::Scoped>(shortTimings());
    server->reset();
    lang = QStringLiteral("en");
    // Comes after the application folder is made, because the address goes into the ini file
    // inside it.
    pointNewsAt(server->serverPort());
}

void TestShellNews::cleanup()
{
    // The window goes first, while the clock, the folders and the periods it was built with still
    // exist.
    window.reset();
    clock.reset();
    app.reset();
    cache.reset();
    services.setAppFolder(QString());
    MainWindow::SetTrayAvailability(-1);
    timings.reset();
}

// Writes the address of the news into the ini file, encrypted with the built-in key. The %1 stays
// in the stored text as the place of the language: "ru" leads to a request for /news/ru.html. Call
// it before makeWindow(), since the window reads the address from there.
void TestShellNews::pointNewsAt(quint16 port)
{
    const SimpleCrypt cipher(BuiltinTexts::cipherKey());
    QSettings ini(app->globalIniPath(), QSettings::IniFormat);
    ini.setValue("Builtin/NewsUrl",
        cipher.encryptToString(
            QStringLiteral("https://127.0.0.1:") + QString::number(port) + QStringLiteral("/news/%1.html")));
}

// Plays one start of the program. The old window is destroyed before the new one is made, so two
// never share the ini file. The pointer returned stays owned by the fixture and is valid until the
// next call or cleanup().
MainWindow* TestShellNews::makeWindow()
{
    window.reset();
    {
        // The inner block ends this object, and with it the language is written out before the
        // window is built.
        QSettings ini(app->globalIniPath(), QSettings::IniFormat);
        ini.setValue("Lg", lang);
    }
    window = std::make_unique<MainWindow>();
    window->show();
    window->Init(QString());
    return window.get();
}

// Null without a window or a news panel. Most tests use the result unchecked, so they call
// makeWindow() first. The view is found by its object name, which has to stay "htmlDetail".
QTextBrowser* TestShellNews::browser() const
{
    return window && MainWindowProbe::newsPanel(*window)
        ? MainWindowProbe::newsPanel(*window)->findChild<QTextBrowser*>("htmlDetail")
        : nullptr;
}

// Undoes the compression of the stored page. A missing or damaged value gives an empty text, so a
// test cannot tell these two apart here.
QString TestShellNews::storedPage() const
{
    const QSettings ini(app->globalIniPath(), QSettings::IniFormat);
    return QString::fromUtf8(qUncompress(ini.value("PC").toByteArray()));
}

// ---------------------------------------------------------------- the day's page

void TestShellNews::firstDownloadOfTheDay_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("ru") << "ru";
}

void TestShellNews::firstDownloadOfTheDay()
{
    QFETCH(QString, language);
    lang = language;
    const QByteArray body = "<html><body><p>Спринг news " + language.toUtf8() + "</p></body></html>";
    server->setAnswer("/news/" + language + ".html", page(body));
    makeWindow();
    QTRY_VERIFY(browser()->toPlainText().contains("Спринг news " + language));
    // The whole list is compared: one request, and none for a page in another language.
    QCOMPARE(server->requests, QStringList {"/news/" + language + ".html"});

    const QSettings ini(app->globalIniPath(), QSettings::IniFormat);
    // The day is stored as a Julian day number, 2461110 for 10 March 2026, and comes from the fake
    // clock.
    QCOMPARE(ini.value("LU").toLongLong(), kMorning.date().toJulianDay());
    QCOMPARE(storedPage(), QString::fromUtf8(body));
    // The stored form is Qt's compression of the UTF-8 text: length, then zlib.
    const QByteArray stored = ini.value("PC").toByteArray();
    // The length counts bytes, not letters. The English body has 53, as its six Cyrillic letters
    // take two each, so the value begins with 00 00 00 35 in hex.
    QCOMPARE(qFromBigEndian<quint32>(stored.constData()), quint32(body.size()));
    // The usual first byte of a zlib stream, right after the four bytes of the length.
    QCOMPARE(quint8(stored.at(4)), quint8(0x78));
}

void TestShellNews::secondStartReadsStoredPage()
{
    server->setAnswer("/news/en.html", page("<p>Morning edition</p>"));
    makeWindow();
    QTRY_VERIFY(browser()->toPlainText().contains("Morning edition"));
    server->setAnswer("/news/en.html", page("<p>Evening edition</p>"));
    // From 9:30 to 19:30, still the same day. The server's page has changed meanwhile, so a second
    // download would be seen.
    clock->advanceSecs(10 * 3600);

    makeWindow();
    // Shown while the panel is built, without a request.
    QVERIFY(browser()->toPlainText().contains("Morning edition"));
    // Gives an unwanted request time to arrive. The log was not cleared between the starts, so the
    // one request is that of the first.
    QTest::qWait(300);
    QCOMPARE(server->requests.size(), 1);
    // Showing the panel again keeps what it holds.
    window->openPromo();
    QVERIFY(browser()->toPlainText().contains("Morning edition"));
}

void TestShellNews::nextDayDownloadsAgain()
{
    server->setAnswer("/news/en.html", page("<p>Tuesday</p>"));
    makeWindow();
    QTRY_VERIFY(browser()->toPlainText().contains("Tuesday"));
    server->setAnswer("/news/en.html", page("<p>Wednesday</p>"));
    // Five past midnight is less than 15 hours after the first start: the change of date calls for
    // a new page, not the passing of 24 hours.
    clock->set(QDateTime(kMorning.date().addDays(1), QTime(0, 5)));

    makeWindow();
    QTRY_VERIFY(browser()->toPlainText().contains("Wednesday"));
    // One request from each start.
    QCOMPARE(server->requests.size(), 2);
    const QSettings ini(app->globalIniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("LU").toLongLong(), kMorning.date().addDays(1).toJulianDay());
    QCOMPARE(storedPage(), QStringLiteral("<p>Wednesday</p>"));
}

void TestShellNews::storedDayDecides_data()
{
    // Rows are built around the fake clock's day, the day that the panel compares with.
    const qint64 today = kMorning.date().toJulianDay();
    QTest::addColumn<QString>("day");
    QTest::addColumn<QByteArray>("stored"); // the "PC" bytes
    QTest::addColumn<bool>("downloads");
    QTest::addColumn<QString>("shown");
    const QByteArray old = qCompress(QByteArray("<p>Stored page</p>"));
    QTest::newRow("today") << QString::number(today) << old << false << "Stored page";
    QTest::newRow("yesterday") << QString::number(today - 1) << old << true << "Fresh page";
    // The stored day has to equal today. A later one, as left by a clock that was set back, does
    // not count as fresh.
    QTest::newRow("tomorrow") << QString::number(today + 1) << old << true << "Fresh page";
    // A text that is no number cannot match today, so the page is downloaded as if none were
    // stored.
    QTest::newRow("unreadable day") << "soon" << old << true << "Fresh page";
    // A stored page that is empty or damaged leaves the panel empty for the day.
    QTest::newRow("today, empty page") << QString::number(today) << qCompress(QByteArray()) << false << "";
    // The size is given because the bytes begin with zeros, which would end a plain C string at
    // once. Four bytes announce a text of 9 bytes, and the 7 letters after them are no zlib
    // stream, so unpacking fails.
    QTest::newRow("today, damaged page")
        << QString::number(today) << QByteArray("\0\0\0\x09garbage", 11) << false << "";
}

void TestShellNews::storedDayDecides()
{
    QFETCH(QString, day);
    QFETCH(QByteArray, stored);
    QFETCH(bool, downloads);
    QFETCH(QString, shown);
    {
        // Written before the window is made, as if by an earlier start.
        QSettings ini(app->globalIniPath(), QSettings::IniFormat);
        ini.setValue("LU", day);
        ini.setValue("PC", stored);
    }
    server->setAnswer("/news/en.html", page("<p>Fresh page</p>"));
    makeWindow();
    // A download ends some time after the window is built, so its text is polled for. Where none
    // is expected there is nothing to poll, and a fixed wait gives a wrong request time to show.
    if (downloads)
        QTRY_VERIFY(browser()->toPlainText().contains(shown));
    else
        QTest::qWait(300);
    QCOMPARE(server->requests.size(), downloads ? 1 : 0);
    QCOMPARE(browser()->toPlainText().trimmed(), shown);
}

// ------------------------------------------------------------ failed attempts

void TestShellNews::failedAttemptsEndInBuiltinPage_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The error answers carry readable bodies, so showing one in place of failing would be
    // noticed.
    QTest::newRow("404") << 404 << QByteArray("<p>Not here</p>");
    QTest::newRow("500") << 500 << QByteArray("<p>Broken</p>");
    // A redirect is a failed attempt like the errors, although its body could be shown.
    QTest::newRow("redirect") << 301 << QByteArray("<p>Moved</p>");
    // The bytes ff and fe never occur in UTF-8, and c3 needs a following byte from 80 to bf, which
    // 28 is not.
    QTest::newRow("not UTF-8") << 200 << QByteArray("<p>\xff\xfe\xc3\x28 garbage</p>");
    // The last byte opens a two-byte letter whose second half never comes, as in a page cut short.
    QTest::newRow("cut UTF-8") << 200 << QByteArray("<p>cut \xd0");
}

void TestShellNews::failedAttemptsEndInBuiltinPage()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    LocalHttpsServer::Answer bad = page(body);
    bad.status = status;
    server->setAnswer("/news/en.html", bad);
    makeWindow();
    QTRY_VERIFY(browser()->toPlainText().contains(kBuiltinMark));
    // The same address twice: one attempt and one repeat, then the built-in page.
    QCOMPARE(server->requests, (QStringList {"/news/en.html", "/news/en.html"}));
    // Skips the "<p>" and takes the next four characters, "Not " in the first row, to show that
    // nothing of the refused body reached the panel.
    QVERIFY(!browser()->toPlainText().contains(QString::fromLatin1(body).mid(3, 4)));

    // The built-in page is the day's page: no further attempt today.
    const QSettings ini(app->globalIniPath(), QSettings::IniFormat);
    // The day is stored although both attempts failed. Without it the next start would ask the
    // server again.
    QCOMPARE(ini.value("LU").toLongLong(), kMorning.date().toJulianDay());
    QFile builtin(":/promo/promo/ru.html");
    QVERIFY(builtin.open(QIODevice::ReadOnly));
    // The page stored is the Russian resource, though the window runs in English.
    QCOMPARE(storedPage(), QString::fromUtf8(builtin.readAll()));
    server->setAnswer("/news/en.html", page("<p>Fine now</p>"));
    makeWindow();
    // Checked without waiting, as a stored page is shown while the window is being built. The
    // server would now answer well, so the old page shows that it was not asked.
    QVERIFY(browser()->toPlainText().contains(kBuiltinMark));
    QTest::qWait(300);
    QCOMPARE(server->requests.size(), 2);
}

void TestShellNews::untrustedServerIsRefused()
{
    // Same kind of server, but its authority is not among the trusted ones.
    LocalHttpsServer stranger;
    QVERIFY(stranger.isValid());
    stranger.setAnswer("/news/en.html", page("<p>Impostor</p>"));
    // Replaces the address that init() wrote, before the window reads it.
    pointNewsAt(stranger.serverPort());
    makeWindow();
    QTRY_VERIFY(browser()->toPlainText().contains(kBuiltinMark));
    // The connection ends in the TLS handshake, before any HTTP request is sent, so the log stays
    // empty.
    QVERIFY(stranger.requests.isEmpty());
    QVERIFY(!storedPage().contains("Impostor"));
}

void TestShellNews::silentServerTimesOutTwice()
{
    NewsTimings t = shortTimings();
    // Long enough to measure against the timer's tolerance: 5% of 2000 ms is 100 ms, so one
    // attempt must last at least 1900 ms and two at least 3800 ms.
    t.attempt = 2000;
    const NewsTimings::Scoped twoSeconds(t);
    // A coarse timer may end up to 5% early.
    const int early = t.attempt / 20;
    LocalHttpsServer::Answer silent;
    silent.silent = true;
    server->setAnswer("/news/en.html", silent);
    QElapsedTimer elapsed;
    // Started before the window is made, so the time measured cannot be shorter than the attempts
    // themselves.
    elapsed.start();
    makeWindow();
    // (The waits are for states: only a hang reaches their bounds.)
    QTRY_COMPARE_WITH_TIMEOUT(server->requests.size(), 1, 60000);
    // The second attempt starts when the first has had its whole time.
    QTRY_COMPARE_WITH_TIMEOUT(server->requests.size(), 2, 60000);
    QVERIFY2(elapsed.elapsed() >= t.attempt - early, qPrintable(QString::number(elapsed.elapsed())));
    // After the first failure the built-in page is not shown yet; the second attempt has to fail
    // as well.
    QVERIFY(!browser()->toPlainText().contains(kBuiltinMark));
    QTRY_VERIFY_WITH_TIMEOUT(browser()->toPlainText().contains(kBuiltinMark), 60000);
    QVERIFY2(elapsed.elapsed() >= 2 * (t.attempt - early), qPrintable(QString::number(elapsed.elapsed())));
    // The built-in page follows the second attempt, with no third.
    QCOMPARE(server->requests.size(), 2);
}

// The one test at the program's own periods.
void TestShellNews::slowServerWithinTimeIsRead()
{
    {
        // Answered late but within the attempt's time: read.
        const NewsTimings::Scoped programPeriods {NewsTimings {}};
        LocalHttpsServer::Answer late = page("<p>Late but whole</p>");
        // Longer than a quick local answer by far, so the page is read only if the attempt waits
        // for it.
        late.delayMs = 1500;
        server->setAnswer("/news/en.html", late);
        makeWindow();
        QTRY_VERIFY(browser()->toPlainText().contains("Late but whole"));
        // A single request: the wait did not count as a failed attempt.
        QCOMPARE(server->requests.size(), 1);
    }

    // A page still arriving when the time is up counts as failed, however
    // steadily its bytes come.
    cleanup();
    // Gives the second half new folders and an empty request log, or the page stored above would
    // be shown without a download. The block above has ended by now, so its periods are gone
    // before init() sets its own.
    init();
    NewsTimings oneSecond = shortTimings();
    oneSecond.attempt = 1000;
    const NewsTimings::Scoped shortAttempt(oneSecond);
    // A body of 47 bytes. Sending it has to take longer than the 1000 ms of an attempt; a shorter
    // body or a smaller pause may let the whole page arrive in time.
    LocalHttpsServer::Answer drip = page("<p>" + QByteArray(40, 'x') + "</p>");
    drip.dripMs = 100;
    server->setAnswer("/news/en.html", drip);
    makeWindow();
    // Leaves room for two attempts of one second each on a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(browser()->toPlainText().contains(kBuiltinMark), 8000);
    QCOMPARE(server->requests.size(), 2);
}

// ----------------------------------------------------------------- images

void TestShellNews::imagesFetchedOneByOneAndCached()
{
    const QString absolute = server->url("/img/b.jpg").toString();
    // One picture of each kind: missing, slow, with an absolute address, with a suffix that is not
    // cached, and undecodable. The slow one is named twice but must be asked for once.
    const QByteArray html = "<p>Pictures</p>"
                            "<p><img src=\"missing.png\"/></p>"
                            "<p><img src=\"pic.png\"/><img src=\""
        + absolute.toUtf8()
        + "\"/></p>"
          "<p><img src=\"pic.png\"/><img src=\"anim.gif\"/><img src=\"broken.png\"/></p>";
    server->setAnswer("/news/en.html", page(html));
    LocalHttpsServer::Answer slow = image(QSize(10, 10), "png");
    // Twice the 300 ms waited below, so the look at the log falls while this answer is still held
    // back.
    slow.delayMs = 600;
    server->setAnswer("/news/pic.png", slow);
    server->setAnswer("/img/b.jpg", image(QSize(12, 8), "jpg"));
    // The bytes are PNG under a name ending in gif. The view shows what the bytes hold, while the
    // cache goes by the name.
    server->setAnswer("/news/anim.gif", image(QSize(6, 4), "png"));
    server->setAnswer("/news/broken.png", page("not an image"));

    makeWindow();
    QTRY_VERIFY(browser()->toPlainText().contains("Pictures"));
    // One request at a time: the next waits for the slow one.
    QTRY_VERIFY(server->requests.contains("/news/pic.png"));
    QTest::qWait(300);
    QCOMPARE(server->requests.last(), QStringLiteral("/news/pic.png"));
    // The page and five different pictures, in the order in which the page first names them.
    QTRY_COMPARE(server->requests.size(), 6);
    QCOMPARE(server->requests,
        (QStringList {"/news/en.html", "/news/missing.png", "/news/pic.png", "/img/b.jpg", "/news/anim.gif",
            "/news/broken.png"}));

    // A request in the log does not mean that its answer has been handled, so the first look
    // polls.
    QTRY_COMPARE(resourceSize(browser(), "pic.png"), QSize(10, 10));
    QCOMPARE(resourceSize(browser(), absolute), QSize(12, 8));
    QCOMPARE(resourceSize(browser(), "anim.gif"), QSize(6, 4));
    QCOMPARE(resourceSize(browser(), "missing.png"), QSize());
    QCOMPARE(resourceSize(browser(), "broken.png"), QSize());

    // Cached under hashed names in a folder of this user only; a suffix we do
    // not write ("gif") is shown but not kept.
    const QString folder = sdiPromo::ImageCacheDir();
    QVERIFY(folder.startsWith(cache->path()));
    const QFileInfo info(folder);
    // Masks out the owner's bits: none of the six rights of the group and of others may be set.
    QCOMPARE(info.permissions()
            & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                | QFile::ExeOther),
        QFile::Permissions());
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    // Just pic.png and b.jpg. The missing and the broken picture leave no file behind, nor does
    // the gif.
    QCOMPARE(files.size(), 2);
    const QRegularExpression hashed(QStringLiteral("^[0-9a-f]{64}\\.(png|jpg)$"));
    for (const QString& f : files)
        QVERIFY2(hashed.match(f).hasMatch(), qPrintable(f));
    // The name is made from the full address, with "pic.png" resolved against the page in /news/,
    // and not from the src as written.
    QVERIFY(files.contains(sdiPromo::ImageFileName(server->url("/news/pic.png"))));
    QVERIFY(files.contains(sdiPromo::ImageFileName(server->url("/img/b.jpg"))));

    // The next start of the day takes them from the cache.
    server->reset();
    makeWindow();
    QTRY_COMPARE(resourceSize(browser(), "pic.png"), QSize(10, 10));
    QCOMPARE(resourceSize(browser(), absolute), QSize(12, 8));
    // What was not cached is asked for again. The page is not among the requests, as it comes from
    // the ini file.
    QTRY_COMPARE(server->requests.size(), 3);
    QCOMPARE(server->requests, (QStringList {"/news/missing.png", "/news/anim.gif", "/news/broken.png"}));
}

void TestShellNews::imageNamesNeverBecomePaths()
{
    // A file that a page might try to name, in the working folder.
    const QString secret = QDir(app->appPath()).filePath("secret.png");
    QImage picture(3, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(secret));
    const QString local = QUrl::fromLocalFile(secret).toString();
    // Four ways to name a picture: climbing out of the page's folder, with a query, as a local
    // file, and by a bare name that also exists in the working folder.
    const QByteArray html = "<p>Names</p><p><img src=\"../x.png\"/><img src=\"a.png?x=1\"/>"
                            "<img src=\""
        + local.toUtf8() + "\"/><img src=\"secret.png\"/></p>";
    server->setAnswer("/news/en.html", page(html));
    server->setAnswer("/x.png", image(QSize(7, 7), "png"));
    server->setAnswer("/news/a.png?x=1", image(QSize(9, 5), "png"));
    const QString workingFolder = QDir::currentPath();
    // Makes "secret.png" an existing file for any code that would take the name as a path.
    QDir::setCurrent(app->appPath());

    makeWindow();
    // The page and three pictures; the file address causes no request.
    QTRY_COMPARE(server->requests.size(), 4);
    QDir::setCurrent(workingFolder);
    QTRY_COMPARE(resourceSize(browser(), "a.png?x=1"), QSize(9, 5));
    QCOMPARE(resourceSize(browser(), "../x.png"), QSize(7, 7));
    // A relative name is asked of the news server only; a local address is
    // neither fetched nor read.
    QCOMPARE(
        server->requests, (QStringList {"/news/en.html", "/x.png", "/news/a.png?x=1", "/news/secret.png"}));
    QCOMPARE(resourceSize(browser(), local), QSize());
    // The server has no such picture and the disk has one, so finding nothing shows that the name
    // was not tried as a file.
    QCOMPARE(resourceSize(browser(), "secret.png"), QSize());

    const QStringList files = QDir(sdiPromo::ImageCacheDir()).entryList(QDir::Files);
    QCOMPARE(files.size(), 2);
    QVERIFY(files.contains(sdiPromo::ImageFileName(server->url("/x.png"))));
    QVERIFY(files.contains(sdiPromo::ImageFileName(server->url("/news/a.png?x=1"))));
    // The three places where "../x.png" or "x.png" would land if the name were joined to a folder.
    QVERIFY(!QFileInfo::exists(QDir(sdiPromo::ImageCacheDir()).filePath("../x.png")));
    QVERIFY(!QFileInfo::exists(QDir(app->appPath()).filePath("x.png")));
    QVERIFY(!QFileInfo::exists(QDir(QDir::tempPath()).filePath("x.png")));

    // The suffix comes from the path without the query, but the query counts for the rest of the
    // name, so x=1 and x=2 do not share a file. A suffix that is not cached gives an empty name,
    // and upper case is turned into lower case.
    QCOMPARE(sdiPromo::ImageFileName(QUrl("https://h/a.png?x=1")).right(4), QStringLiteral(".png"));
    QVERIFY(sdiPromo::ImageFileName(QUrl("https://h/a.png?x=1"))
        != sdiPromo::ImageFileName(QUrl("https://h/a.png?x=2")));
    QVERIFY(sdiPromo::ImageFileName(QUrl("https://h/page.html")).isEmpty());
    QVERIFY(sdiPromo::ImageFileName(QUrl("https://h/x.PNG")).endsWith(".png"));
}

// Without a home the images are cached in the private temporary folder, or
// not at all when there is none; never under the root or the working folder.
void TestShellNews::withoutAHomeNothingGoesToTheRoot_data()
{
    QTest::addColumn<bool>("homeSet"); // to the empty text, else unset
    QTest::addColumn<bool>("privateFolder"); // a usable temporary folder
    QTest::newRow("HOME unset") << false << true;
    QTest::newRow("HOME empty") << true << true;
    QTest::newRow("HOME unset, no temporary folder") << false << false;
}

void TestShellNews::withoutAHomeNothingGoesToTheRoot()
{
    QFETCH(bool, homeSet);
    QFETCH(bool, privateFolder);
    QTemporaryDir temporary;
    QVERIFY(QDir(temporary.path()).mkpath("working"));
    // Declared after the temporary folder and so destroyed before it: the variables are dealt with
    // while the folder still exists.
    FolderEnvironment restore {"HOME", "XDG_CACHE_HOME", "TMPDIR"};
    // init() has set this one, and the cache would go there whatever HOME says.
    qunsetenv("XDG_CACHE_HOME");
    if (homeSet)
        qputenv("HOME", QByteArray());
    else
        qunsetenv("HOME");
    const QString working = QDir(temporary.path()).filePath("working");
    QVERIFY(QDir::setCurrent(working));
    // The folder "missing" is never made, so in the last row TMPDIR names nothing usable.
    qputenv("TMPDIR", QFile::encodeName(privateFolder ? temporary.path() : temporary.filePath("missing")));
    // Closes the other way to a temporary folder with a path that does not exist either.
    UserFolders::SetFallbackTemporary(temporary.filePath("no fallback either"));
    // The machine may have such a folder already, so the test compares before and after and does
    // not demand that it be absent.
    const bool rootCache = QFileInfo::exists("/.cache");

    server->setAnswer("/news/en.html", page("<p>Pictures</p><p><img src=\"pic.png\"/></p>"));
    server->setAnswer("/news/pic.png", image(QSize(10, 10), "png"));
    makeWindow();
    // Holds in the last row too: a picture is shown even when there is nowhere to keep it.
    QTRY_COMPARE(resourceSize(browser(), "pic.png"), QSize(10, 10));

    const QString folder = sdiPromo::ImageCacheDir();
    if (privateFolder) {
        // The user's number is part of the name: for user 1000 the folder is kestbook-1000/news.
        QCOMPARE(folder, QDir(temporary.path()).filePath(QStringLiteral("kestbook-%1/news").arg(::getuid())));
        QCOMPARE(QFileInfo(folder).permissions()
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                    | QFile::WriteOther | QFile::ExeOther),
            QFile::Permissions());
        QCOMPARE(QDir(folder).entryList(QDir::Files),
            QStringList {sdiPromo::ImageFileName(server->url("/news/pic.png"))});
    } else {
        QCOMPARE(folder, QString());
    }
    QCOMPARE(QFileInfo::exists("/.cache"), rootCache);
    // Hidden entries are listed as well, or a stray ".cache" would go unnoticed.
    QCOMPARE(QDir(working).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// ------------------------------------------------------- link line and links

void TestShellNews::linkLineShowsAddressUnderPointer()
{
    // Gives four text blocks, numbered from 0: a link amid words, plain words, an empty paragraph,
    // and a link alone.
    server->setAnswer("/news/en.html",
        page("<p>Read <a href=\"https://example.test/one\">the first</a> story</p>"
             "<p>Plain words only</p><p style=\"-qt-paragraph-type:empty;\"><br/></p>"
             "<p><a href=\"https://example.test/two\">second</a></p>"));
    makeWindow();
    QTRY_VERIFY(browser()->toPlainText().contains("Plain words"));
    auto* label = MainWindowProbe::newsPanel(*window)->findChild<QLabel*>("labelTooltip");
    QVERIFY(label);
    QTextDocument* doc = browser()->document();
    auto pointAt = [&](int blockNumber) {
        const QTextBlock block = doc->findBlockByNumber(blockNumber);
        QTextCursor c(block);
        // Two characters into the block, or fewer in a short one. The length counts the block's
        // end mark, so an empty block has length 1 and the cursor stays at its start instead of
        // running into the next block.
        c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, qMin(2, block.length() - 1));
        return browser()->cursorRect(c).center();
    };
    // Sent straight to the viewport, whose coordinates cursorRect() uses, so the real pointer
    // plays no part.
    auto move = [&](const QPoint& p) {
        QMouseEvent e(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(browser()->viewport(), &e);
    };
    QVERIFY(label->text().isEmpty());
    // The point lies within "Read", before the link's own words, and still brings up the address
    // of the link in that paragraph.
    move(pointAt(0));
    QCOMPARE(label->text(), QStringLiteral("https://example.test/one"));
    move(pointAt(1));
    // Plain words leave the last address standing.
    QCOMPARE(label->text(), QStringLiteral("https://example.test/one"));
    move(pointAt(3));
    QCOMPARE(label->text(), QStringLiteral("https://example.test/two"));
    // Visited last, while the line holds an address, so that the empty paragraph is seen to clear
    // it.
    move(pointAt(2));
    QVERIFY(label->text().isEmpty());
}

void TestShellNews::linksOpenThroughOpener()
{
    server->setAnswer("/news/en.html",
        page("<p><a href=\"https://example.test/story\">Web story</a></p>"
             "<p><a href=\"more.html\">Relative</a></p>"
             "<p><a href=\"file:///etc/hostname\">Local file</a></p>"
             "<p><a href=\"mailto:news@example.test\">Write</a></p>"));
    makeWindow();
    QTRY_VERIFY(browser()->toPlainText().contains("Web story"));
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Made before the first click, so that the links end up in its list and not in a real browser.
    FakeUrlOpener opener;
    QTextDocument* doc = browser()->document();
    // Every paragraph here is a link from end to end, so a click two characters in hits it.
    for (int block = 0; block < 4; ++block) {
        QTextCursor c(doc->findBlockByNumber(block));
        c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
        QTest::mouseClick(browser()->viewport(), Qt::LeftButton, {}, browser()->cursorRect(c).center());
    }
    QTRY_COMPARE(opener.opened.size(), 3);
    // The file link is missing from the list although it was clicked before the mail link. The
    // relative one is resolved against the address of the page.
    QCOMPARE(opener.opened,
        (QList<QUrl> {QUrl("https://example.test/story"), server->url("/news/more.html"),
            QUrl("mailto:news@example.test")}));
    // The panel itself stays on the news page.
    QVERIFY(browser()->toPlainText().contains("Web story"));
}

// A screen reader reads the page as a read-only text named as the panel,
// and each link Tab stops on as the text's selection, in either language.
void TestShellNews::linksReachedByTabAreSpoken_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("name");
    QTest::newRow("en") << "en"
                        << "News";
    QTest::newRow("ru") << "ru" << QString::fromUtf8("Новости");
}

void TestShellNews::linksReachedByTabAreSpoken()
{
    QFETCH(QString, language);
    QFETCH(QString, name);
    lang = language;
    server->setAnswer(QStringLiteral("/news/%1.html").arg(language),
        page("<p>Read <a href=\"https://example.test/one\">the first</a> story</p>"
             "<p><a href=\"https://example.test/two\">second</a></p>"));
    // The interface texts follow the translator, which the tests share, and not just the ini file.
    // It is set back right after the window is built, before any check can end the test early and
    // leave Russian on for the next one.
    services.translator().currentLanguage = language;
    makeWindow();
    services.translator().currentLanguage = QStringLiteral("en");
    QTRY_VERIFY(browser() && browser()->toPlainText().contains("second"));
    // Keyboard focus, and with it the Tab key, needs an active window.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    browser()->setFocus();
    QTRY_VERIFY(browser()->hasFocus());
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(browser());
    QVERIFY(reader);
    QCOMPARE(reader->role(), QAccessible::EditableText);
    QVERIFY(reader->state().readOnly);
    QCOMPARE(reader->text(QAccessible::Name), name);
    QVERIFY(reader->text(QAccessible::Value).startsWith(QLatin1String("Read the first story")));
    QAccessibleTextInterface* text = reader->textInterface();
    QVERIFY(text);
    // Gives the selected words when there is exactly one selection. None or several give an empty
    // text, which fails the comparisons below.
    const auto selected = [text] {
        int from = -1;
        int to = -1;
        text->selection(0, &from, &to);
        return text->selectionCount() == 1 ? text->text(from, to) : QString();
    };
    // Tab moves from link to link and selects the words of the one it reaches, which is what the
    // reader is given.
    QTest::keyClick(browser(), Qt::Key_Tab);
    QCOMPARE(selected(), QStringLiteral("the first"));
    QTest::keyClick(browser(), Qt::Key_Tab);
    QCOMPARE(selected(), QStringLiteral("second"));
}

QTEST_MAIN(TestShellNews)
#include "tst_shell_news.moc"
