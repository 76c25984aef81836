/*
 * Checks the shared helper object and the thumbnail code: cutting and bounding pictures, JSON
 * text, sorting, drawn icons, the theme and removing files and folders. One set of services is
 * started before the first test and taken down after the last, and the tests reach the helpers
 * through the uf pointer in between. Icon tests look at single pixels whose places follow from the
 * row heights. Removal tests build real trees in temporary folders of their own, with links,
 * hidden names and paths too long to open, and then look at what is left.
 */
#include <QtTest>

#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/images/Thumbnails.h"
#include "tests/support/AddressSpaceCap.h"
#include "tests/support/LargestAllocation.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {
// A file that cannot be opened gives empty bytes, the same as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True when the file opened and took all the bytes. The parent folder must exist, since opening a
// file does not create folders.
bool writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A chain of folders below `base` whose full path is longer than PATH_MAX,
// with one file at the bottom. It is built and cleared through descriptors,
// since no call that takes the whole path can reach it.
class DeepTree
{
public:
    // Also runs when a check fails and the test returns early, so the descriptors are closed and
    // the long tree does not stay behind.
    ~DeepTree() { clear(); }

    // Keeps one open descriptor for each level: m_fds[0] is the base, m_fds[i] the folder i levels
    // below it. On failure the ones already opened stay in the list, for clear() to close.
    bool make(const QString& base, const char* file)
    {
        m_file = file;
        int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        m_fds.push_back(fd);
        // 25 levels of 200 characters and a slash make 25 * 201 = 5025 characters, above the 4096
        // of PATH_MAX on Linux.
        for (int level = 0; level < 25; ++level) {
            // Naming the new folder relative to its parent's descriptor keeps each call's path at
            // 200 characters, however deep the tree is.
            if (mkdirat(fd, kName.constData(), 0700) != 0)
                return false;
            fd = openat(fd, kName.constData(), O_RDONLY | O_DIRECTORY);
            if (fd < 0)
                return false;
            m_fds.push_back(fd);
        }
        const int f = openat(fd, m_file.constData(), O_WRONLY | O_CREAT, 0600);
        return f >= 0 && ::close(f) == 0;
    }
    // Asks through the deepest folder's descriptor, as the full path would be refused for its
    // length. After clear() there is no descriptor and the answer is false.
    bool bottomFileExists() const
    {
        struct stat st;
        return !m_fds.empty() && fstatat(m_fds.back(), m_file.constData(), &st, 0) == 0;
    }
    // Works from the bottom up, because a folder can be removed only when it is empty. A second
    // call finds no descriptors and does nothing, so the destructor may follow an explicit call.
    void clear()
    {
        if (m_fds.empty())
            return;
        unlinkat(m_fds.back(), m_file.constData(), 0);
        // Each folder is removed through its parent's descriptor, m_fds[i - 1]. The loop stops
        // before index 0, since the base belongs to the caller and is closed but not removed.
        for (std::size_t i = m_fds.size() - 1; i > 0; --i) {
            ::close(m_fds[i]);
            unlinkat(m_fds[i - 1], kName.constData(), AT_REMOVEDIR);
        }
        ::close(m_fds[0]);
        m_fds.clear();
    }

private:
    // Long enough to need few levels, yet below the usual limit of 255 bytes for one name.
    const QByteArray kName = QByteArray(200, 'd');
    QByteArray m_file;
    std::vector<int> m_fds;
};

// Demands an opaque pixel and an exact colour, with no tolerance, so it suits drawn icons and PNG
// output but not JPEG. The alpha of the colour passed in is ignored.
bool isColour(const QImage& image, int x, int y, QRgb colour)
{
    const QRgb p = image.pixel(x, y);
    return qAlpha(p) == 255 && (p & 0xffffff) == (colour & 0xffffff);
}

bool isTransparent(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) == 0;
}

} // namespace

class TestUtilities : public QObject
{
    Q_OBJECT

    ProcessServices services;
    // Borrowed from services, which owns the object; it is not deleted here and must not be used
    // after services.reset().
    usefulFunctions* uf = nullptr;

private slots:
    void initTestCase()
    {
        services.setUp(ProcessServices::Utilities);
        uf = &services.useful();
    }
    void cleanupTestCase()
    {
        // After the reset the singleton pointer must be null again, which shows that the helper
        // object really went and was not just let go of.
        services.reset();
        QVERIFY(uSingleton<usefulFunctions>::s_pInstance == nullptr);
    }

    // A picture with a side over 96 is cut to its centred square and scaled to 96x96, enlarged if
    // the square is smaller. One that fits within 96 both ways keeps its size. The cut starts at
    // half the difference, rounded down: (97 - 50) / 2 = 23.
    void thumbnailGeometry_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        // The fixtures are blue where the centred square lies and red and
        // green outside it, so an all-blue result proves the cut.
        QTest::newRow("200x100 cut at x 50") << "wide200x100.png" << QSize(96, 96);
        QTest::newRow("97x50 cut at x 23, enlarged") << "wide97x50.png" << QSize(96, 96);
        QTest::newRow("60x150 cut at y 45, enlarged") << "tall60x150.png" << QSize(96, 96);
        QTest::newRow("96x96 kept") << "square96.png" << QSize(96, 96);
        QTest::newRow("40x30 kept") << "small40x30.jpg" << QSize(40, 30);
    }

    void thumbnailGeometry()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        const QString path = TestPaths::data("core/" + file);
        // A missing fixture would give an empty thumbnail and look like a broken helper, so it is
        // ruled out first.
        QVERIFY(QFile::exists(path));

        const QByteArray fromFile = uf->MakeThumbnail(path, "png");
        const QByteArray fromBytes = uf->MakeThumbnail2(fileBytes(path), "png");
        QVERIFY(fromFile.startsWith("\x89PNG"));
        // The file and the bytes must take the same path to the same result, down to the last
        // byte.
        QCOMPARE(fromBytes, fromFile);

        const QImage thumb = QImage::fromData(fromFile, "PNG");
        QCOMPARE(thumb.size(), size);
        // JPEG loses exact colours, so for that row the size is all that is checked.
        if (file.endsWith(".png")) {
            // Every pixel counts, the edges above all: scaling before the cut, or a cut one pixel
            // off, could blend red or green into the border.
            for (int x = 0; x < thumb.width(); ++x)
                for (int y = 0; y < thumb.height(); ++y)
                    QVERIFY2(
                        isColour(thumb, x, y, qRgb(0, 0, 255)), qPrintable(QString("%1,%2").arg(x).arg(y)));
        }
    }

    // Any failure is reported as an empty array: an unknown format, bytes that are no picture, no
    // bytes, a missing file. Callers have to test for that.
    void thumbnailFormats()
    {
        const QByteArray png = fileBytes(TestPaths::data("core/wide200x100.png"));
        const QByteArray jpeg = uf->MakeThumbnail2(png, "jpg");
        QVERIFY(jpeg.startsWith("\xff\xd8\xff"));
        QCOMPARE(QImage::fromData(jpeg).size(), QSize(96, 96));
        // Upper-case suffix as a file name may carry it.
        QVERIFY(uf->MakeThumbnail2(png, "PNG").startsWith("\x89PNG"));
        QVERIFY(uf->MakeThumbnail2(png, "nosuchformat").isEmpty());
        QVERIFY(uf->MakeThumbnail2(QByteArray("this is no picture"), "png").isEmpty());
        QVERIFY(uf->MakeThumbnail2(QByteArray(), "png").isEmpty());
        QVERIFY(uf->MakeThumbnail(TestPaths::data("core/none.png"), "png").isEmpty());
        // Truncated picture bytes.
        QVERIFY(uf->MakeThumbnail2(png.left(40), "png").isEmpty());
    }

    // An attached picture from another's book: a header claiming far more
    // pixels than it holds, a picture over the bound, a device or a link to
    // one make no thumbnail, at once, and reserve nothing near what they
    // claim; a camera-sized JPEG still makes one, decoded at a reduced size.
    void thumbnailsWithinBounds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("made");
        QTest::newRow("a header claiming 100000x100000") << "claiming 100000" << false;
        QTest::newRow("a header claiming 20000x20000") << "claiming 20000" << false;
        QTest::newRow("a PNG over the pixel bound") << "huge png" << false;
        QTest::newRow("a JPEG of 6000x4000") << "camera" << true;
        QTest::newRow("a progressive JPEG of 6000x4000") << "progressive" << false;
        QTest::newRow("an ordinary PNG") << "ordinary" << true;
        QTest::newRow("a device") << "device" << false;
        QTest::newRow("a link to a device") << "device link" << false;
    }
    // Runs each picture through both entries, by path and by content, and checks time, the largest
    // single allocation and whether a thumbnail came out.
    void thumbnailsWithinBounds()
    {
        QFETCH(QString, kind);
        QFETCH(bool, made);
        QTemporaryDir temp;
        QString path = temp.filePath("picture.png");
        QString suffix = QStringLiteral("png");
        if (kind == "claiming 100000") {
            QVERIFY(TestFiles::write(path, TestFiles::pngClaiming(QSize(100000, 100000))));
        } else if (kind == "claiming 20000") {
            QVERIFY(TestFiles::write(path, TestFiles::pngClaiming(QSize(20000, 20000))));
        } else if (kind == "huge png") {
            // 4100 * 4100 is 16,810,000 pixels, just above the bound of 4096 * 4096 = 16,777,216.
            // Unlike the claiming headers, this file really holds its pixels.
            QVERIFY(TestFiles::write(path, TestFiles::png(4100, 4100)));
        } else if (kind == "camera" || kind == "progressive") {
            path = temp.filePath("photo.jpg");
            suffix = QStringLiteral("jpg");
            // 24 million pixels are over the bound too, so the plain JPEG passes only because it
            // can be decoded at a smaller scale. The progressive one differs in the scan setting
            // alone and must be refused.
            QImage photo(6000, 4000, QImage::Format_RGB32);
            photo.fill(Qt::blue);
            QImageWriter writer(path, "JPG");
            writer.setProgressiveScanWrite(kind == "progressive");
            QVERIFY(writer.write(photo));
        } else if (kind == "ordinary") {
            QVERIFY(TestFiles::write(path, TestFiles::png(200, 100)));
        } else if (kind == "device") {
            // This device yields zeros without end, so a reader that goes on until the end of the
            // file would not come back.
            path = QStringLiteral("/dev/zero");
        } else {
            // The link has an ordinary picture name, so the name alone does not show that a device
            // is behind it.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        }
        // Reading the device here would not end either, so the content call gets 64 KiB of zeros
        // instead. The prefix covers both device rows.
        const QByteArray bytes = kind.startsWith("device") ? QByteArray(64 * 1024, '\0') : fileBytes(path);
        const Thumbnails& thumbnails = Thumbnails::Standard();
        // Four bytes a pixel at the bound, and room for the decoder's own.
        const qint64 bound = 4096 * 4096 * 4 + 16 * 1024 * 1024;
        QByteArray fromFile, fromBytes;
        // Stays at -1 where allocations cannot be measured, so the check against the bound then
        // passes.
        qint64 largest = -1;
        QElapsedTimer clock;
        clock.start();
        {
            // The block ends the cap and the measuring before the checks, so that the decoding
            // done by the checks themselves is not held to them.
            const AddressSpaceCap cap(bound + 64 * 1024 * 1024);
            LargestAllocation allocation;
            fromFile = thumbnails.fromFile(path, suffix);
            fromBytes = thumbnails.ofContent(bytes, suffix);
            if (LargestAllocation::Available())
                largest = allocation.bytes();
        }
        // The whole pair of calls gets five seconds, which a reader stuck on the endless device
        // would go over.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(largest < bound, qPrintable(QString::number(largest)));
        QCOMPARE(!fromFile.isEmpty(), made);
        QCOMPARE(!fromBytes.isEmpty(), made);
        if (made) {
            QCOMPARE(QImage::fromData(fromFile).size(), QSize(Thumbnails::Side, Thumbnails::Side));
            QCOMPARE(QImage::fromData(fromBytes).size(), QSize(Thumbnails::Side, Thumbnails::Side));
        }
    }

    void jsonAndThumbnailsFromManyThreads()
    {
        // Served books call these from their own threads while the GUI thread does too.
        const QByteArray png = fileBytes(TestPaths::data("core/wide200x100.png"));
        // The reference results are made on this thread before any other starts, so the threads
        // have something fixed to compare with.
        const QByteArray expectedThumb = uf->MakeThumbnail2(png, "png");
        const QHash<QString, QString> map = {{"id", "7"}, {"name", "x"}};
        const QString expectedJson = uf->MakeJson(map);
        QAtomicInt mismatches = 0;
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            // The lambda captures by reference, which holds because all the threads are waited for
            // before these locals go. Mismatches are counted, as a QVERIFY in here would return
            // from the lambda and not from the test.
            threads.append(QThread::create([&] {
                for (int i = 0; i < 20; ++i) {
                    if (uf->MakeThumbnail2(png, "png") != expectedThumb || uf->MakeJson(map) != expectedJson)
                        mismatches.fetchAndAddRelaxed(1);
                }
            }));
            threads.last()->start();
        }
        for (QThread* thread : threads) {
            // A QThread must have finished before it is deleted, so a wait that times out ends the
            // test ahead of the delete.
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        QCOMPARE(int(mismatches), 0);
    }

    // Each row lists keys and values in turn. The expected text has its keys sorted, since the
    // order of a QHash is not fixed and the output must not depend on it.
    void json_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QStringList() << "{}";
        QTest::newRow("sorted keys") << QStringList({"b", "1", "a", "2"}) << "{\"a\":\"2\",\"b\":\"1\"}";
        QTest::newRow("numbers stay strings") << QStringList({"id", "42"}) << "{\"id\":\"42\"}";
        // The value holds quotes, a line break and a backslash, and each must come out as its
        // two-character escape.
        QTest::newRow("escapes") << QStringList({"t", "say \"hi\"\n\\"})
                                 << "{\"t\":\"say \\\"hi\\\"\\n\\\\\"}";
        QTest::newRow("unicode") << QStringList({QString::fromUtf8("ключ"), QString::fromUtf8("значение")})
                                 << QString::fromUtf8("{\"ключ\":\"значение\"}");
        QTest::newRow("empty value") << QStringList({"k", ""}) << "{\"k\":\"\"}";
    }

    void json()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QString, expected);
        QHash<QString, QString> map;
        // Steps over two entries at a time; the condition i + 1 < size keeps at(i + 1) in range.
        for (int i = 0; i + 1 < pairs.size(); i += 2)
            map.insert(pairs.at(i), pairs.at(i + 1));
        QCOMPARE(uf->MakeJson(map), expected);
    }

    // Names that differ in case alone come out in reverse input order: b, A, a, B gives a before A
    // and B before b. The rows pin that order down, so another sort algorithm may fail here.
    void sortCaseInsensitive_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("equal keys reversed")
            << QStringList({"b", "A", "a", "B"}) << QStringList({"a", "A", "B", "b"});
        QTest::newRow("empty") << QStringList() << QStringList();
        // By character code the capital Я comes before the small а; with case ignored it goes
        // last.
        QTest::newRow("cyrillic") << QStringList({QString::fromUtf8("Яблоко"), QString::fromUtf8("арбуз"),
            "zeta"}) << QStringList({"zeta", QString::fromUtf8("арбуз"), QString::fromUtf8("Яблоко")});
        QTest::newRow("duplicates kept") << QStringList({"x", "x", "X"}) << QStringList({"X", "x", "x"});
    }

    void sortCaseInsensitive()
    {
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        // Sorts in place. The fetched list is the test's own copy, so the row data stays as it
        // was.
        uf->SortCaseInsensitive(input);
        QCOMPARE(input, expected);
    }

    // Without fields only the frame is drawn, through x 13 and 83 and y 1 and 95. The point (48,
    // 11) is where a first row would be, and it has to stay clear.
    void templateIconFrameOnly()
    {
        const QImage icon = uf->MakeTemplateIcon({}).toImage();
        QCOMPARE(icon.size(), QSize(96, 96));
        QVERIFY(isColour(icon, 13, 48, QColor(Qt::darkGray).rgb()));
        QVERIFY(isColour(icon, 83, 48, QColor(Qt::darkGray).rgb()));
        QVERIFY(isColour(icon, 48, 1, QColor(Qt::darkGray).rgb()));
        QVERIFY(isColour(icon, 48, 95, QColor(Qt::darkGray).rgb()));
        QVERIFY(isTransparent(icon, 48, 48));
        QVERIFY(isTransparent(icon, 48, 11));
        QVERIFY(isTransparent(icon, 5, 48));
    }

    void templateIconStringAndText()
    {
        // The rows share 84 pixels from y 11 on. The string takes 10, which puts the text at 21
        // and leaves it 84 - 10 = 74. Its box ends 9 short of the row's end: 21 + 74 - 9 = 86.
        const QList<int> fields = {Enums::FT_String, Enums::FT_Text};
        const QImage icon = uf->MakeTemplateIcon(fields).toImage();
        const QRgb black = qRgb(0, 0, 0);
        const QRgb grey = QColor(Qt::lightGray).rgb();
        // String line at y 11 from x 23 to 74 (6 wide).
        QVERIFY(isColour(icon, 23, 11, black));
        QVERIFY(isColour(icon, 74, 11, black));
        QVERIFY(isColour(icon, 48, 9, black));
        QVERIFY(isTransparent(icon, 48, 16));
        // Text box from (21, 21) to (75, 86): Text height grew to 74.
        QVERIFY(isColour(icon, 48, 21, black));
        QVERIFY(isColour(icon, 48, 86, black));
        QVERIFY(isColour(icon, 21, 50, black));
        QVERIFY(isColour(icon, 75, 50, black));
        QVERIFY(isColour(icon, 48, 50, grey));
        QVERIFY(isColour(icon, 48, 83, grey));
        QVERIFY(isTransparent(icon, 48, 90));
    }

    void templateIconTextRowsShareHeight()
    {
        // With two texts the 84 pixels are split into 42 each, so the second begins at 11 + 42 =
        // 53. The gap from 44 to 53 is what (48, 48) checks.
        const QList<int> fields = {Enums::FT_Text, Enums::FT_Text};
        const QImage icon = uf->MakeTemplateIcon(fields).toImage();
        // Height 42 each: boxes (21,11)-(75,44) and (21,53)-(75,86).
        QVERIFY(isColour(icon, 48, 11, qRgb(0, 0, 0)));
        QVERIFY(isColour(icon, 48, 44, qRgb(0, 0, 0)));
        QVERIFY(isTransparent(icon, 48, 48));
        QVERIFY(isColour(icon, 48, 53, qRgb(0, 0, 0)));
        QVERIFY(isColour(icon, 48, 86, qRgb(0, 0, 0)));
        QVERIFY(isColour(icon, 48, 70, QColor(Qt::lightGray).rgb()));
    }

    void templateIconCutWithDots()
    {
        // Nine rows of 10 need 90 pixels and only 84 are there. Seven are drawn, at y 11 to 71,
        // and the place of the eighth at 81 stays clear to make room for the dots at y 87.
        const QList<int> fields = QVector<int>(9, Enums::FT_String).toList();
        const QImage icon = uf->MakeTemplateIcon(fields).toImage();
        for (int y = 11; y <= 71; y += 10) {
            QVERIFY2(isColour(icon, 48, y, qRgb(0, 0, 0)), qPrintable(QString::number(y)));
            QVERIFY(isTransparent(icon, 48, y + 5));
        }
        QVERIFY(isTransparent(icon, 48, 81));
        // The dots are 10 apart; the two points checked below lie between them, so a solid line
        // would not pass.
        for (int x : {53, 63, 73})
            QVERIFY(isColour(icon, x, 87, qRgb(0, 0, 0)));
        QVERIFY(isTransparent(icon, 58, 87));
        QVERIFY(isTransparent(icon, 68, 87));
    }

    void templateIconEightStringsFit()
    {
        // 80 pixels fit within 84: every row drawn, no dots.
        const QList<int> fields = QVector<int>(8, Enums::FT_String).toList();
        const QImage icon = uf->MakeTemplateIcon(fields).toImage();
        // The eighth row lies at 11 + 7 * 10 = 81, the very place the cut icon leaves empty.
        QVERIFY(isColour(icon, 48, 81, qRgb(0, 0, 0)));
        QVERIFY(isTransparent(icon, 58, 87));
        QVERIFY(!isColour(icon, 53, 89, qRgb(0, 0, 0)));
    }

    void templateIconRowKinds()
    {
        // Number draws only from x 54; DateTime two short strokes; File nothing.
        const QList<int> fields = {Enums::FT_Number, Enums::FT_File, Enums::FT_DateTime, 0};
        const QImage icon = uf->MakeTemplateIcon(fields).toImage();
        QVERIFY(isColour(icon, 64, 11, qRgb(0, 0, 0)));
        QVERIFY(isTransparent(icon, 40, 11));
        // File row y 21..36 stays empty; DateTime at y 37.
        QVERIFY(isTransparent(icon, 30, 29));
        QVERIFY(isColour(icon, 28, 37, qRgb(0, 0, 0)));
        // The gap between the two strokes of the date and time row, with one stroke on either side
        // at x 28 and 49.
        QVERIFY(isTransparent(icon, 40, 37));
        QVERIFY(isColour(icon, 49, 37, qRgb(0, 0, 0)));
    }

    void numberIcon()
    {
        const QString base = ":/file/img/file/txt.png";
        // QImage counts the format when comparing, so both sides are brought to one format before
        // the check for the plain picture below.
        const QImage plain = QImage(base).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Without this, a missing base picture would be compared as null with null and pass.
        QVERIFY(!plain.isNull());

        const QImage red = uf->MakeNumberIcon(base, 3, true).toImage();
        QCOMPARE(red.size(), plain.size());
        // The point lies on the badge. Ranges are used instead of exact colours, as the badge is a
        // painted picture with shades of its own.
        QColor c = red.pixelColor(70, 48);
        QVERIFY2(c.red() > 180 && c.green() < 100, qPrintable(c.name()));

        const QImage many = uf->MakeNumberIcon(base, 12, false).toImage();
        c = many.pixelColor(70, 48);
        QVERIFY2(c.green() > 120 && c.red() < 100, qPrintable(c.name()));

        // No badge for 0 or less: the plain picture.
        for (int none : {0, -1})
            for (bool redBadge : {false, true})
                QCOMPARE(uf->MakeNumberIcon(base, none, redBadge)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                    plain);
        // Without a base picture the result is null, even though a number was asked for.
        QVERIFY(uf->MakeNumberIcon(":/no/such.png", 3, true).isNull());
    }

    // A missing resource loads as a null image of size 0x0, so comparing the size also proves that
    // the file is built in. Each digit from 1 to 9 needs a green and a red picture, and so does
    // the one without a digit.
    void resourceImagesExist()
    {
        for (int n = 1; n <= 9; ++n)
            for (const char* c : {"g", "r"})
                QCOMPARE(
                    QImage(QString(":/number/img/number/n%1%2.png").arg(n).arg(c)).size(), QSize(100, 100));
        QCOMPARE(QImage(":/number/img/number/n_g.png").size(), QSize(100, 100));
        QCOMPARE(QImage(":/number/img/number/n_r.png").size(), QSize(100, 100));
        for (const char* f : {"doc", "xls", "txt", "pdf", "rar", "zip", "7z", "file"})
            QCOMPARE(QImage(QString(":file/img/file/%1.png").arg(f)).size(), QSize(96, 96));
        QCOMPARE(QImage(":/ctrl/img/ctrl/btn_down.png").size(), QSize(11, 7));
        QCOMPARE(QImage(":/ctrl/img/ctrl/btn_down_dis.png").size(), QSize(11, 7));
    }

    // The utility object's theme is the one the settings in force hold, read
    // through: set there, it shows here; with them gone, the default.
    void themeIsReadFromTheSettingsInForce()
    {
        QCOMPARE(int(uf->theme), int(Enums::Blue));
        {
            // The block is there so that settings dies while still followed. The theme must then
            // fall back to the default by itself and not read the dead object.
            Settings settings;
            settings.theme = Enums::Standard;
            uf->theme.follow(&settings);
            QCOMPARE(int(uf->theme), int(Enums::Standard));
            // Set after follow(), so seeing 5 shows that the value is read anew each time and not
            // copied. It also passes through without a range check.
            settings.theme = 5;
            QCOMPARE(int(uf->theme), 5);
        }
        QCOMPARE(int(uf->theme), int(Enums::Blue));

        Settings other;
        other.theme = Enums::Standard;
        uf->theme.follow(&other);
        // Letting go by hand while the settings object still lives must give the default too.
        uf->theme.follow(nullptr);
        QCOMPARE(int(uf->theme), int(Enums::Blue));
    }

    void removeFolderTree()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath("book");
        // Hidden folders and files are included on purpose. QDir does not list them by default,
        // and one left inside would keep its parent from being removed.
        QVERIFY(QDir().mkpath(root + "/sub/deeper/.hidden"));
        QVERIFY(writeFile(root + "/a.txt"));
        QVERIFY(writeFile(root + "/.dot"));
        QVERIFY(writeFile(root + "/sub/b.bin"));
        QVERIFY(writeFile(root + "/sub/deeper/.hidden/c"));
        QDir dir(root);
        QVERIFY(uf->RemoveFolder(dir));
        QVERIFY(!QFileInfo::exists(root));
        // A second time there is nothing to remove.
        QVERIFY(!uf->RemoveFolder(dir));
        QDir missing(tmp.filePath("never"));
        // A folder that was not there is reported as false, not as a success with nothing to do.
        QVERIFY(!uf->MoveFolderToRecycleBin(missing));
    }

    void removeFolderNeverFollowsLinks()
    {
        QTemporaryDir tmp;
        const QString outside = tmp.filePath("outside");
        const QString root = tmp.filePath("book");
        QVERIFY(QDir().mkpath(outside + "/inner"));
        QVERIFY(writeFile(outside + "/keep.txt"));
        QVERIFY(writeFile(outside + "/inner/keep2.txt"));
        QVERIFY(QDir().mkpath(root + "/sub"));
        QVERIFY(writeFile(root + "/own.txt"));
        // Three links that are easily got wrong: one to a folder, whose contents must not be
        // entered, one to a file further down, and one whose target is missing.
        QVERIFY(QFile::link(outside, root + "/linkdir"));
        QVERIFY(QFile::link(outside + "/keep.txt", root + "/sub/linkfile"));
        // QFileInfo::exists() follows links and says false for this one, so code that asks it
        // first would skip the link and then fail to remove the folder.
        QVERIFY(QFile::link(tmp.filePath("gone"), root + "/broken"));

        QDir dir(root);
        QVERIFY(uf->MoveFolderToRecycleBin(dir));
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(QFileInfo::exists(outside + "/keep.txt"));
        QVERIFY(QFileInfo::exists(outside + "/inner/keep2.txt"));

        // A link given as the folder goes, its target stays.
        QVERIFY(QFile::link(outside, tmp.filePath("alias")));
        QDir alias(tmp.filePath("alias"));
        QVERIFY(uf->RemoveFolder(alias));
        // Asks about the link itself. An exists() check would follow it and speak of the target
        // instead.
        QVERIFY(!QFileInfo(tmp.filePath("alias")).isSymLink());
        QVERIFY(QFileInfo::exists(outside + "/inner/keep2.txt"));
    }

    // What cannot be removed stays, the rest goes, and the result says so.
    // A file at the bottom of a tree deeper than any path the system accepts
    // cannot be removed by path, whatever the rights of the process.
    void removeFolderReportsWhatStays()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath("book");
        QVERIFY(QDir().mkpath(root + "/locked"));
        QVERIFY(writeFile(root + "/free.txt"));
        QVERIFY(writeFile(root + "/locked/free2.txt"));
        // Declared after tmp and so destroyed before it: the long tree is gone by the time the
        // temporary folder is removed.
        DeepTree deep;
        // Has to be built before the rights are taken from the folder, as nothing can be created
        // in it without the write right.
        QVERIFY(deep.make(root + "/locked", "stuck.txt"));
        // A read-only folder gets the owner's rights added for the delete,
        // and keeps the rest of its rights when it has to stay.
        const auto rights = [](const QString& p) {
            // Leaves out the 0x0700 bits, which tell what the current user may do and can differ
            // with the account the test runs under.
            return int(QFile::permissions(p)) & 0x7077; // owner, group, other
        };
        // Without the write right the owner cannot delete what is inside. The rights go from
        // 0x5050 to 0x7050: the removal adds the owner's write bit, and the group keeps read and
        // execute.
        QVERIFY(QFile::setPermissions(root + "/locked",
            QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
        QDir dir(root);
        QVERIFY(!uf->RemoveFolder(dir));
        // Looks through the descriptor, so it shows that the false result is right and the file
        // really is still there.
        QVERIFY(deep.bottomFileExists());
        QVERIFY(QFileInfo::exists(root + "/locked"));
        QCOMPARE(rights(root + "/locked"),
            int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
        // The failure deep down must not stop the work: files beside it and above it are gone.
        QVERIFY(!QFileInfo::exists(root + "/free.txt"));
        QVERIFY(!QFileInfo::exists(root + "/locked/free2.txt"));
        // With the long tree out of the way, the same call on the same folder succeeds, so it was
        // the tree that held it back.
        deep.clear();
        QVERIFY(uf->RemoveFolder(dir));

        // A file where the folder is expected is left alone.
        QVERIFY(writeFile(root));
        // The folder went with the last call, so its name is free for a plain file. The dir object
        // still points at that path and must not remove what is no folder.
        QVERIFY(!uf->RemoveFolder(dir));
        QCOMPARE(fileBytes(root), QByteArray("x"));
    }

    // Handles files only. A second call on the same path reports false, and a folder is refused
    // and stays, even though it is empty.
    void moveFileToRecycleBin()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("f.txt");
        QVERIFY(writeFile(path));
        QVERIFY(uf->MoveFileToRecycleBin(path));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!uf->MoveFileToRecycleBin(path));
        QVERIFY(QDir().mkpath(tmp.filePath("d")));
        QVERIFY(!uf->MoveFileToRecycleBin(tmp.filePath("d")));
        QVERIFY(QFileInfo::exists(tmp.filePath("d")));
    }
};

// Creates the application object, which must exist before the icon helpers can make a QPixmap.
QTEST_MAIN(TestUtilities)
#include "tst_utilities.moc"
