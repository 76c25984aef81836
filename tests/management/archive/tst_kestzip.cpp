/*
 * Packs folders into book archives with kestZip, unpacks them, and checks both directions against
 * bytes that do not come from kestZip. Helpers describe a folder as a map from '/'-separated path
 * to contents and build archives field by field (a header, then entries of path length, path, body
 * length and body), so a test can falsify one field at a time. Tests work in new folders of one
 * temporary directory; they judge the writer by the archive and what lies beside it, and the
 * reader by the files left on disk. Others cover size limits, the reader's memory use and the
 * descriptor's JSON.
 */
#include <QtTest>

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>

#include "management/archive/kestZip.h"
#include "management/books/BookDescriptor.h"
#include "tests/support/FileAccessWatch.h"
#include "tests/support/FileSizeCap.h"
#include "tests/support/LargestAllocation.h"

namespace {

using Tree = QMap<QString, QByteArray>;

// Makes missing parent folders and replaces an existing file, since WriteOnly truncates. The count
// returned by write is compared too, so a short write counts as a failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give an empty array, so tests that care about the
// difference check existence separately.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The root is made even for an empty tree, so the "empty folder" vector still has a folder to
// pack. Stops at the first file that cannot be written.
bool makeTree(const QString& root, const Tree& tree)
{
    bool ok = QDir().mkpath(root);
    for (auto it = tree.begin(); ok && it != tree.end(); ++it)
        ok = writeFile(root + '/' + it.key(), it.value());
    return ok;
}

// Every file below root by relative path ('/'-separated), folders implied.
Tree readTree(const QString& root)
{
    Tree tree;
    // Hidden files are asked for explicitly, because QDir::Files alone passes over names such as
    // ".hidden". Empty folders do not show in the result; allEntries is the helper that sees them.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(root).relativeFilePath(path), fileBytes(path));
    }
    return tree;
}

// Lists folders as well as files, which lets a test notice a stray empty folder that readTree
// would miss. The names are sorted because the iterator promises no order.
QStringList allEntries(const QString& root)
{
    QStringList names;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(root).relativeFilePath(it.next());
    names.sort();
    return names;
}

// Length fields are signed 32-bit, low byte first: 5 gives 05 00 00 00 and -5 gives fb ff ff ff,
// which is how the tests write negative lengths.
QByteArray le32(qint64 value)
{
    char bytes[4];
    qToLittleEndian<qint32>(qint32(value), bytes);
    return QByteArray(bytes, 4);
}

// A zlib stream made with zlib itself, behind a big-endian length that the
// caller may choose to falsify.
QByteArray body(const QByteArray& data, quint32 announced)
{
    // compressBound gives the worst case for the buffer; compress2 then sets size to the bytes
    // really used, and the resize below cuts the stream to that. Without the cut, trailing zeros
    // would follow the stream.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray stream(int(size), '\0');
    compress2(reinterpret_cast<Bytef*>(stream.data()), &size,
        reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), 9);
    stream.resize(int(size));
    char header[4];
    // The announced size is big-endian, unlike the archive's other length fields. It is the
    // framing of qCompress: four bytes of uncompressed size, then the zlib stream.
    qToBigEndian<quint32>(announced, header);
    return QByteArray(header, 4) + stream;
}

// The honest form: the announced size is the true one. For "hello\n" that is 00 00 00 06 followed
// by a stream of 14 bytes, 18 in all.
QByteArray body(const QByteArray& data)
{
    return body(data, quint32(data.size()));
}

// The path length counts bytes, not characters, and the path is written as given, so the caller
// chooses the separator. The body length covers the four bytes of announced size as well as the
// stream.
QByteArray entry(const QByteArray& path, const QByteArray& compressed)
{
    return le32(path.size()) + path + le32(compressed.size()) + compressed;
}

// Eleven bytes of magic, the length of the info text, and the text. With the default "x" the first
// entry starts at offset 16.
QByteArray header(const QByteArray& info = "x")
{
    return QByteArray("KestBook010") + le32(info.size()) + info;
}

// The body of a file of `size` zero bytes, deflated by zlib a megabyte at a
// time, so that the file itself never exists in memory.
QByteArray zeroBody(qint64 size)
{
    z_stream stream {};
    deflateInit(&stream, 9);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray packed(1 << 16, Qt::Uninitialized);
    char length[4];
    qToBigEndian<quint32>(quint32(size), length);
    QByteArray out(length, 4);
    // Each round feeds up to one megabyte of the same zero block; the round that brings left to 0
    // passes Z_FINISH so that deflate closes the stream. A size of 320 MiB takes 320 rounds. The
    // size must fit the unsigned 32-bit length above.
    for (qint64 left = size;;) {
        const qint64 take = qMin<qint64>(left, zeros.size());
        left -= take;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        stream.avail_in = uInt(take);
        do {
            stream.next_out = reinterpret_cast<Bytef*>(packed.data());
            stream.avail_out = uInt(packed.size());
            deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(packed.constData(), packed.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
        // An output buffer filled to the end may mean that deflate holds more, so the inner loop
        // repeats until some room is left over. Only then is it right to leave or to feed the next
        // block.
        if (left == 0)
            break;
    }
    deflateEnd(&stream);
    return out;
}

// The process's virtual size, from its status.
qint64 virtualBytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line gives the number in kB after the seven characters of "VmSize:", so it is
        // trimmed, cut at the next space and multiplied by 1024. A missing line gives -1.
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Runs the reader in a child process whose address space may grow by no
// more than `headroom` (under the address sanitizer, which cannot run
// capped: whose largest allocation must stay below it); the child's exit code
// (3: the reader threw, 4: an allocation above the headroom), or -1 when it
// died.
int unzipWithHeadroom(const QString& archive, const QString& target, qint64 headroom)
{
    // The cap goes on a child because lowering the hard limit cannot be undone by an ordinary
    // process and would bind all later tests.
    const pid_t child = fork();
    if (child == 0) {
        // A dying child ends at once, without the test library's crash report.
        for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
            std::signal(signal, SIG_DFL);
        // Both values are measured in the child before the cap is set, so the headroom is counted
        // on top of what the process already maps, Qt and the test data included.
        const rlimit cap {rlim_t(virtualBytes() + headroom), rlim_t(virtualBytes() + headroom)};
        if (!LargestAllocation::Available())
            setrlimit(RLIMIT_AS, &cap);
        try {
            // Lives just around the call to the reader, so allocations made earlier for the
            // archive are outside it. An unset value also gives exit code 4, since a check that
            // measured nothing proves nothing.
            LargestAllocation largest;
            const bool unzipped = kestZip::UnzipFolder(archive, target);
            if (LargestAllocation::Available() && (!largest.isSet() || largest.bytes() >= headroom))
                _exit(4);
            // _exit rather than exit or return: the child must not run the parent's exit handlers
            // and destructors, which would remove the shared temporary directory, nor carry on
            // with the remaining tests. Code 1 means the reader returned false.
            _exit(unzipped ? 0 : 1);
        } catch (...) {
            // Nothing on the window thread would catch it: the program would end.
            _exit(3);
        }
    }
    int status = 0;
    // -2 stands for a failure of fork or waitpid themselves, apart from -1 for a child ended by a
    // signal.
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The test library pairs each slot with the slot of the same name plus "_data" and runs it once
// per row. QFETCH finds a column by its name, so the variable names in a test must match those
// given to addColumn. The slots share no state but the sandbox and the serial number, so they do
// not depend on their order.
class TestKestZip : public QObject
{
    Q_OBJECT

private slots:
    void handWorkedVectors_data();
    void handWorkedVectors();
    void extraEntriesFollowTheFolder();
    void journalGoesInWhenCarried();
    void roundTripKeepsWhatTheWalkCollects();
    void craftedArchivesAreRefused_data();
    void craftedArchivesAreRefused();
    void craftedArchivesThatRead_data();
    void craftedArchivesThatRead();
    void archiveReplacesTargetOnlyWhenComplete();
    void everyBodyIsZlibsStreamOfItsFile();
    void largeFileIsOneZlibStream_data();
    void largeFileIsOneZlibStream();
    void entryLargerThanMemoryIsWrittenInChunks();
    void fileThatCannotBeWrittenIsNotLeft_data();
    void fileThatCannotBeWrittenIsNotLeft();
    void descriptor_data();
    void descriptor();
    void descriptorIsCompactAndSorted();
    void fileTooLargeIsRefusedBeforeItIsRead_data();
    void fileTooLargeIsRefusedBeforeItIsRead();
    void filesUpToTheLimitFitAndOthersAreLeftOutOnlyWhenChosen_data();
    void filesUpToTheLimitFitAndOthersAreLeftOutOnlyWhenChosen();

private:
    QTemporaryDir sandbox;
    int serial = 0;
    // Each call gives a new folder, "1", "2" and so on, so files of one row never meet those of
    // another. The folders stay until the sandbox is destroyed with the test object.
    QString freshDir()
    {
        const QString path = sandbox.filePath(QString::number(++serial));
        QDir().mkpath(path);
        return path;
    }
};

// Expected bytes worked out from the format with Python's zlib and struct.
void TestKestZip::handWorkedVectors_data()
{
    QTest::addColumn<Tree>("files");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<Tree>("extracted");

    // In the bytes below, "sub/b.bin" is stored as "sub\b.bin" with length 09 00 00 00: the
    // archive uses backslashes whatever the platform. Its body length is 10 00 00 00, 16 bytes: 4
    // of announced size and 12 of stream.
    const Tree tiny {{"a.txt", "hello\n"}, {"sub/b.bin", QByteArray::fromHex("000102ff")}};
    QTest::newRow("tiny folder") << tiny << "Tiny"
                                 << QByteArray::fromHex(
                                        "4b657374426f6f6b3031300400000054696e7905000000612e7478741200"
                                        "00000000000678dacb48cdc9c9e70200084b021f090000007375625c62"
                                        "2e62696e100000000000000478da636064fa0f00010a0103")
                                 << tiny;
    QTest::newRow("empty folder") << Tree {} << "Empty"
                                  << QByteArray::fromHex("4b657374426f6f6b30313005000000456d707479")
                                  << Tree {};
    // Each of these names is passed over for a different reason: the ini file, an empty file, the
    // "~$" prefix, the ".tmp" suffix, and a folder called like the log. The result equals that of
    // the empty folder, byte for byte.
    QTest::newRow("only what is never packed")
        << Tree {{"KestBook1_0.ini", "[Properties]"}, {"zero.txt", ""}, {"~$lock", "x"}, {"a.tmp", "x"},
               {"KestBook1_0.log/inside.txt", "x"}}
        << "Empty" << QByteArray::fromHex("4b657374426f6f6b30313005000000456d707479") << Tree {};
    // Shows that lengths count UTF-8 bytes. The five letters of the info text give 0a, and the
    // path gives 17 hex, that is 23: ten for the folder, one backslash, eight for the file name
    // and four for ".txt".
    const Tree cyrillic {{QString::fromUtf8("Файлы/фото.txt"), QString::fromUtf8("Привет").toUtf8()}};
    QTest::newRow("cyrillic names") << cyrillic << QString::fromUtf8("Книга")
                                    << QByteArray::fromHex(
                                           "4b657374426f6f6b3031300a000000d09ad0bdd0b8d0b3d0b017000000"
                                           "d0a4d0b0d0b9d0bbd18b5cd184d0bed182d0be2e7478741900000000"
                                           "00000c78dabb30ff62c3851d17365dd87ab1090038b008a3")
                                    << cyrillic;
}

void TestKestZip::handWorkedVectors()
{
    QFETCH(Tree, files);
    QFETCH(QString, info);
    QFETCH(QByteArray, expected);
    QFETCH(Tree, extracted);

    const QString source = freshDir();
    QVERIFY(makeTree(source, files));
    const QString archive = freshDir() + "/out.kbook";
    kestZip zip;
    QVERIFY(zip.ZipFolder(source, archive, info));
    // Compared as hex so that a failure prints readable text instead of raw bytes.
    QCOMPARE(fileBytes(archive).toHex(), expected.toHex());

    // Read the hand-worked bytes, not our own output.
    const QString vector = freshDir() + "/vector.kbook";
    QVERIFY(writeFile(vector, expected));
    const QString target = freshDir();
    QVERIFY(kestZip::UnzipFolder(vector, target));
    QCOMPARE(readTree(target), extracted);
    // readTree cannot show an empty folder, so the rows that extract nothing also check that no
    // folder was made.
    if (extracted.isEmpty())
        QCOMPARE(allEntries(target), QStringList());
}

// Entries read from devices are packed after the folder's files exactly as
// files of those paths would be: the same hand-worked bytes as "tiny folder".
void TestKestZip::extraEntriesFollowTheFolder()
{
    const QString source = freshDir();
    QVERIFY(makeTree(source, {{"a.txt", "hello\n"}}));
    int opened = 0;
    // The bytes are captured by value because the opener outlives this call; the counter is
    // captured by reference because the test reads it afterwards.
    auto bytesOf = [&opened](const QByteArray& bytes) {
        return [&opened, bytes]() -> std::unique_ptr<QIODevice> {
            ++opened;
            auto device = std::make_unique<QBuffer>();
            device->setData(bytes);
            device->open(QIODevice::ReadOnly);
            return device;
        };
    };
    const QString archive = freshDir() + "/out.kbook";
    kestZip zip;
    QVERIFY(zip.ZipFolder(source, archive, "Tiny",
        {{"sub/b.bin", bytesOf(QByteArray::fromHex("000102ff"))}, {"empty", bytesOf(QByteArray())}}));
    // Both openers ran once. The second device turned out to be empty and gave no entry, just as
    // an empty file in the folder gives none, so the archive below holds two entries and not
    // three.
    QCOMPARE(opened, 2);
    QCOMPARE(fileBytes(archive).toHex(),
        QByteArray("4b657374426f6f6b3031300400000054696e7905000000612e7478741200"
                   "00000000000678dacb48cdc9c9e70200084b021f090000007375625c62"
                   "2e62696e100000000000000478da636064fa0f00010a0103"));

    // An entry that cannot be opened fails the archive and leaves neither it nor its part.
    const QString failed = freshDir() + "/failed.kbook";
    // Two ways of not opening: an opener that returns null, and in the next check an entry with no
    // opener at all. Both must make ZipFolder return false.
    QVERIFY(
        !zip.ZipFolder(source, failed, "Tiny", {{"b.bin", []() { return std::unique_ptr<QIODevice>(); }}}));
    QVERIFY(!zip.ZipFolder(source, failed, "Tiny", {{"b.bin", {}}}));
    QVERIFY(!QFileInfo::exists(failed));
    QVERIFY(!QFileInfo::exists(kestZip::TemporaryPath(failed)));
}

// A book's journal is packed only when the caller asks, after the folder's
// files, and only the one beside the book; the reader restores it there.
// Bytes worked out with Python's zlib module.
void TestKestZip::journalGoesInWhenCarried()
{
    const QByteArray journal = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f1011121314151617");
    const QString source = freshDir();
    QVERIFY(makeTree(source,
        {{"KestBook1_0.kdb", "db bytes"}, {"KestBook1_0.kdb-journal", journal},
            {"_files/1/KestBook1_0.kdb-journal", "an attached file of that name"}}));
    // The archive with the database alone. It is the expected result both before the journal is
    // asked for and after the journal is gone, and the start of the longer one.
    const QByteArray book("4b657374426f6f6b3031300400000054696e790f0000004b657374426f6f6b315f302e6b6462"
                          "140000000000000878da4b495248aa2c492d06000cfd030e");
    const QString archive = freshDir() + "/out.kbook";
    kestZip zip;
    QVERIFY(zip.ZipFolder(source, archive, "Tiny"));
    QCOMPARE(fileBytes(archive).toHex(), book);

    // The setting stays on the object, so it also holds for the last ZipFolder below. The file of
    // the same name under "_files/1" stays out even now, because only the journal directly in the
    // book's folder counts.
    zip.CarryJournal(true);
    QVERIFY(zip.ZipFolder(source, archive, "Tiny"));
    QCOMPARE(fileBytes(archive).toHex(),
        book
            + "170000004b657374426f6f6b315f302e6b64622d6a6f75726e616c240000000000001878da636064626661"
              "6563e7e0e4e2e6e1e5e31710141216111513070009140115");
    const QString target = freshDir();
    QVERIFY(kestZip::UnzipFolder(archive, target));
    QCOMPARE(
        readTree(target), (Tree {{"KestBook1_0.kdb", "db bytes"}, {"KestBook1_0.kdb-journal", journal}}));

    // No journal beside the book: nothing more is packed.
    QVERIFY(QFile::remove(source + "/KestBook1_0.kdb-journal"));
    QVERIFY(zip.ZipFolder(source, archive, "Tiny"));
    QCOMPARE(fileBytes(archive).toHex(), book);
}

void TestKestZip::roundTripKeepsWhatTheWalkCollects()
{
    // A fixed generator gives the same noise on each run. The multiplication wraps in 32 bits, and
    // the top byte is taken because the low bits of such a generator repeat quickly.
    QByteArray noise(300000, '\0');
    quint32 state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    // Several of these are near misses of the skip rules: "TMP" in capitals, "tmp" without a dot
    // and a hidden file are all packed. Loosening a rule, for instance by ignoring case, would
    // drop one of them and lose a user's file.
    const Tree kept {{"KestBook1_0.kdb", noise}, {"bookinfo.json", R"({"name":"B"})"},
        {"_files/photo.jpg", QByteArray(70000, 'p')},
        {QString::fromUtf8("_files/Папка/документ.TMP"), "upper"}, {"tmp", "no dot"}, {".hidden", "h"},
        {"deep/er/still/file.bin", noise.left(1000)}};
    // The rules hold below the root too: an ini file and a ".tmp" file under "_files" are skipped,
    // and so is what lies in a folder named like the log. The journal is here because this test
    // never calls CarryJournal.
    Tree skipped {{"KestBook1_0.ini", "[Properties]"}, {"KestBook1_0.log", "log"},
        {"KestBook1_0.kdb-journal", "journal"}, {"bookinfo.json_old", "old"}, {"~$open.docx", "lock"},
        {"_files/a.tmp", "tmp"}, {"empty.txt", ""}, {"sub/KestBook1_0.log/notwalked.txt", "x"},
        {"_files/KestBook1_0.ini", "x"}};
    Tree all = kept;
    all.insert(skipped);

    const QString source = freshDir();
    QVERIFY(makeTree(source, all));
    const QString archive = freshDir() + "/book.kbook";
    kestZip zip;
    QVERIFY(zip.ZipFolder(source, archive, "B"));

    // Extracting replaces files of the same name and leaves others alone.
    const QString target = freshDir();
    // The old bookinfo.json is longer than the new one, so a reader that wrote over it without
    // truncating would leave a tail of old text and fail the comparison.
    QVERIFY(makeTree(target, {{"bookinfo.json", "older and longer contents"}, {"mine.txt", "mine"}}));
    QVERIFY(kestZip::UnzipFolder(archive, target));
    Tree expected = kept;
    expected.insert("mine.txt", "mine");
    QCOMPARE(readTree(target), expected);
}

void TestKestZip::craftedArchivesAreRefused_data()
{
    QTest::addColumn<QByteArray>("archive");
    // What must be on disk after the refusal. Extraction is not rolled back: entries completed
    // before the bad one stay, so "ok.txt" is listed where it comes first, and nothing of the bad
    // entry itself.
    QTest::addColumn<QStringList>("written");

    const QByteArray ok = entry("ok.txt", body("fine"));
    const QByteArray good = body("hello");
    QTest::newRow("too short for a header") << QByteArray("KestBook010\x01") << QStringList();
    // With fifteen bytes already read, adding 0x7fffffff to the position passes the largest 32-bit
    // int. A bounds check has to compare the length with what is left instead of adding the two.
    QTest::newRow("info length past the end")
        << QByteArray("KestBook010") + le32(0x7fffffff) + "abc" << QStringList();
    QTest::newRow("negative info length") << QByteArray("KestBook010") + le32(-5) + ok << QStringList();
    QTest::newRow("path length past the end") << header() + le32(0x7ffffff0) + "a.txt" << QStringList();
    QTest::newRow("negative path length") << header() + le32(-1) + "a.txt" << QStringList();
    QTest::newRow("body length past the end")
        << header() + ok + le32(5) + "b.txt" + le32(0x7fffffff) + good << QStringList {"ok.txt"};
    // Here the length field is honest and the archive ends three bytes early; in the row "stream
    // cut inside the body" the length field fits and the stream itself is short.
    QTest::newRow("body cut short") << header() + ok + entry("b.txt", good).chopped(3)
                                    << QStringList {"ok.txt"};
    QTest::newRow("length field cut short") << header() + ok + le32(5).left(2) << QStringList {"ok.txt"};
    QTest::newRow("body length missing") << header() + le32(5) + "b.txt" << QStringList();
    QTest::newRow("size above the writer's limit")
        << header() + entry("big.bin", body("tiny", 0x7fffffffu)) << QStringList();
    // The stream holds 5 bytes while the prefix says 1000, and in the next row 2. Both must fail:
    // the announced size has to match exactly, not merely be large enough.
    QTest::newRow("size announced larger than the stream")
        << header() + entry("b.txt", body("hello", 1000)) << QStringList();
    QTest::newRow("size announced smaller than the stream")
        << header() + entry("b.txt", body("hello", 2)) << QStringList();
    QTest::newRow("body that is not zlib")
        << header() + entry("b.txt", QByteArray::fromHex("00000005deadbeef0102")) << QStringList();
    // The last four bytes of a zlib stream are its checksum, so all the data is present here and
    // only the proof of it is missing. The entry is still refused and no file is left.
    QTest::newRow("stream cut inside the body")
        << header() + entry("b.txt", good.chopped(4)) << QStringList();
    // The writer never packs an empty file, so the reader treats one as a damaged archive rather
    // than making an empty file.
    QTest::newRow("empty file") << header() + entry("b.txt", body("")) << QStringList();
    QTest::newRow("body shorter than its size field")
        << header() + entry("b.txt", QByteArray(2, '\0')) << QStringList();
    // Backslash is the separator inside an archive, so these paths are split there. A part that is
    // "..", holds '/' or carries a drive prefix ends the extraction, even where the steps would
    // cancel out.
    QTest::newRow("parent step") << header() + entry("..\\evil.txt", good) << QStringList();
    QTest::newRow("parent step deeper") << header() + entry("sub\\..\\..\\evil.txt", good) << QStringList();
    QTest::newRow("parent as file name") << header() + entry("sub\\..", good) << QStringList();
    QTest::newRow("absolute path") << header() + entry("/tmp/evil.txt", good) << QStringList();
    QTest::newRow("slash inside a part") << header() + entry("sub/evil.txt", good) << QStringList();
    QTest::newRow("drive prefix") << header() + entry("C:evil.txt", good) << QStringList();
    QTest::newRow("no file name") << header() + entry("\\\\", good) << QStringList();
    QTest::newRow("empty path") << header() + entry("", good) << QStringList();
    QTest::newRow("refused after a good entry")
        << header() + ok + entry("..\\..\\evil.txt", good) << QStringList {"ok.txt"};
}

void TestKestZip::craftedArchivesAreRefused()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, written);

    const QString outer = freshDir();
    const QString path = outer + "/crafted.kbook";
    QVERIFY(writeFile(path, archive));
    // The target lies two folders deep so that an escaping path stays where the test can see it:
    // "..\evil.txt" would land in "a" and "..\..\evil.txt" in the outer folder, both covered by
    // the listing below.
    const QString target = outer + "/a/b";
    QVERIFY(QDir().mkpath(target));
    QVERIFY(!kestZip::UnzipFolder(path, target));
    QCOMPARE(allEntries(target), written);
    QStringList expected {"a", "a/b", "crafted.kbook"};
    for (const QString& name : written)
        expected << "a/b/" + name;
    // allEntries returns its names sorted, so the expected list must be sorted the same way.
    expected.sort();
    QCOMPARE(allEntries(outer), expected);
    // The absolute path of one row would end outside the outer folder, where the listing does not
    // reach, so it needs a check of its own.
    QVERIFY(!QFile::exists(QDir::rootPath() + "tmp/evil.txt"));
}

void TestKestZip::craftedArchivesThatRead_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<Tree>("extracted");

    QTest::newRow("magic not checked")
        << QByteArray("NotKestBook") + le32(0) + entry("a.txt", body("a")) << Tree {{"a.txt", "a"}};
    // Entries with these names are passed over, not refused: the call succeeds and "data.txt"
    // between them is still written. A refusal would stop at the first entry and lose it.
    QTest::newRow("ini and log inside") << header() + entry("KestBook1_0.ini", body("[Properties]\nType=2"))
            + entry("data.txt", body("d")) + entry("_files\\KestBook1_0.log", body("log"))
            + entry("KestBook1_0.kdb-journal", body("j")) + entry("KestBook1_0.log\\x.txt", body("x"))
                                        << Tree {{"data.txt", "d"}};
    // The engine deletes the super-journal that a journal names once it has
    // played the journal back: one from outside never stays beside the book.
    const QByteArray victim = QDir::tempPath().toUtf8() + "/kestzip-victim";
    // The same eight bytes open the journal and close it; the path of the other file and its
    // length stand before the closing ones. The database in the row below is still extracted, only
    // the journal is dropped.
    const QByteArray magic = QByteArray::fromHex("d9d505f920a163d7");
    QTest::newRow("journal naming a super-journal") << header() + entry("KestBook1_0.kdb", body("db"))
            + entry("KestBook1_0.kdb-journal",
                body(magic + QByteArray(20, '\0') + victim + le32(victim.size()) + le32(0) + magic))
                                                    << Tree {{"KestBook1_0.kdb", "db"}};
    // The length 10 is passed to QByteArray explicitly, since its constructor would otherwise stop
    // at the zero byte and the row would test a plain "a.txt".
    QTest::newRow("name ends at a zero byte")
        << header() + entry(QByteArray("a.txt\0junk", 10), body("a")) << Tree {{"a.txt", "a"}};
    // "\sub\\f.txt" splits into an empty part, "sub", another empty part and "f.txt"; the empty
    // ones are ignored. A path of nothing but separators has no name left and is refused, as the
    // row "no file name" shows.
    QTest::newRow("empty parts dropped")
        << header() + entry("\\sub\\\\f.txt", body("f")) << Tree {{"sub/f.txt", "f"}};
}

void TestKestZip::craftedArchivesThatRead()
{
    QFETCH(QByteArray, archive);
    QFETCH(Tree, extracted);

    const QString path = freshDir() + "/crafted.kbook";
    QVERIFY(writeFile(path, archive));
    const QString target = freshDir();
    QVERIFY(kestZip::UnzipFolder(path, target));
    QCOMPARE(readTree(target), extracted);
}

void TestKestZip::archiveReplacesTargetOnlyWhenComplete()
{
    const QString source = freshDir();
    QVERIFY(makeTree(source, {{"a.txt", "new"}}));
    const QString folder = freshDir();
    const QString archive = folder + "/Book_2026-12-16.kbook";
    const QString temporary = kestZip::TemporaryPath(archive);
    // The temporary file must not match the pattern of finished archives, or a search by that
    // pattern would pick up a half-written one. It must also lie in the same folder, so that
    // moving it into place stays within one file system.
    QVERIFY(!QDir::match("Book_*.kbook", QFileInfo(temporary).fileName()));
    QCOMPARE(QFileInfo(temporary).absolutePath(), folder);

    // A write-protected earlier archive and a leftover temporary file.
    QVERIFY(writeFile(archive, "earlier"));
    // Neither a read-only archive nor a leftover temporary file may stop a new archive from being
    // written, and the folder must hold only the new one afterwards.
    QVERIFY(QFile::setPermissions(archive, QFileDevice::ReadOwner));
    QVERIFY(writeFile(temporary, "leftover of a crash"));
    kestZip zip;
    QVERIFY(zip.ZipFolder(source, archive, "Book"));
    QCOMPARE(allEntries(folder), QStringList {"Book_2026-12-16.kbook"});
    const QString target = freshDir();
    QVERIFY(kestZip::UnzipFolder(archive, target));
    QCOMPARE(readTree(target), (Tree {{"a.txt", "new"}}));

    // A write that cannot complete leaves the earlier archive as it was.
    const QByteArray earlier = fileBytes(archive);
    // A folder with something in it now has the temporary file's name, so the writer can neither
    // open that name as a file nor clear it away with a simple remove.
    QVERIFY(QDir().mkpath(temporary + "/blocked"));
    QVERIFY(makeTree(source, {{"b.txt", "more"}}));
    QVERIFY(!zip.ZipFolder(source, archive, "Book"));
    QCOMPARE(fileBytes(archive), earlier);
    QVERIFY(QDir(temporary).removeRecursively());

    // A missing source folder is an error, unlike an empty one, which gives a valid archive
    // without entries. Otherwise a mistyped path would replace a good archive with an empty one.
    QVERIFY(!zip.ZipFolder(source + "/missing", archive, "Book"));
    QCOMPARE(fileBytes(archive), earlier);
    QCOMPARE(allEntries(folder), QStringList {"Book_2026-12-16.kbook"});

    // The writer does not make the folder an archive is meant for: it fails, and "no" does not
    // appear in the listing.
    QVERIFY(!zip.ZipFolder(source, folder + "/no/such/folder.kbook", "Book"));
    QCOMPARE(allEntries(folder), QStringList {"Book_2026-12-16.kbook"});
}

void TestKestZip::descriptor_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("readable");
    // Presence has columns of its own because the text cannot tell it: a missing name and an empty
    // one both read as "".
    QTest::addColumn<bool>("hasName");
    QTest::addColumn<bool>("hasVersion");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("comment");

    QTest::newRow("full") << QByteArray(R"({"comment":"c","name":"Книга","version":"1.0"})") << true << true
                          << true << QString::fromUtf8("Книга") << "c";
    QTest::newRow("no comment, as a backup writes it")
        << QByteArray(R"({"name":"B","version":"1.0"})") << true << true << true << "B"
        << "";
    QTest::newRow("empty name counts as present")
        << QByteArray(R"({"name":"","version":"1.0"})") << true << true << true << ""
        << "";
    // A null name and a numeric version are treated as missing, without conversion, while the file
    // as a whole still counts as readable.
    QTest::newRow("values of other types are absent")
        << QByteArray(R"({"name":null,"version":1.0,"comment":5})") << true << false << false << ""
        << "";
    QTest::newRow("not json") << QByteArray("name=B") << false << false << false << ""
                              << "";
    // Valid JSON is not enough: the top level must be an object, or the contents are reported as
    // unreadable.
    QTest::newRow("not an object") << QByteArray(R"(["B","1.0"])") << false << false << false << ""
                                   << "";
}

void TestKestZip::descriptor()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, readable);
    QFETCH(bool, hasName);
    QFETCH(bool, hasVersion);
    QFETCH(QString, name);
    QFETCH(QString, comment);

    const QString path = freshDir() + "/bookinfo.json";
    QVERIFY(writeFile(path, json));
    const BookDescriptor::Contents contents = BookDescriptor::Read(path);
    QCOMPARE(contents.readable, readable);
    QCOMPARE(contents.hasName, hasName);
    QCOMPARE(contents.hasVersion, hasVersion);
    QCOMPARE(contents.name, name);
    QCOMPARE(contents.comment, comment);

    // A file that does not exist is reported the same way as one that cannot be parsed.
    QVERIFY(!BookDescriptor::Read(path + "_missing").readable);
}

void TestKestZip::descriptorIsCompactAndSorted()
{
    projectInfo info;
    info.name = QString::fromUtf8("Книга \"1\"");
    info.comment = "line\nnext";
    info.version = "1.0";
    // The keys come out in alphabetical order whatever the order of the assignments above. The
    // line break and the quotes are escaped, the Cyrillic letters are plain UTF-8, and there is no
    // white space between the fields.
    QCOMPARE(BookDescriptor::Encode(info),
        QString::fromUtf8("{\"comment\":\"line\\nnext\",\"name\":\"Книга \\\"1\\\"\",\"version\":\"1.0\"}")
            .toUtf8());
}

// A device whose size, asked before it is read, is short of what it gives:
// a file that grows between the walk and its turn.
class GrowingDevice : public QBuffer
{
public:
    // Opened here, so an opener can return the device ready to read. A shortBy of 0 makes it an
    // ordinary buffer.
    GrowingDevice(const QByteArray& bytes, qint64 shortBy)
        : shortBy(shortBy)
    {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }
    // Just the reported size is changed; the data itself stays whole. With 307200 bytes and a
    // shortBy of 1000 it reports 306200, and a writer trusting that number would cut off the end
    // or announce the wrong size.
    qint64 size() const override { return QBuffer::size() - shortBy; }

private:
    qint64 shortBy;
};

// Many files of every size below the writer's pieces, more than one batch
// of them by count and by bytes, then further entries (one that grew): each
// body is the stream zlib itself makes of the file in one call at level 9,
// the entries in the order of the walk, the further ones last.
void TestKestZip::everyBodyIsZlibsStreamOfItsFile()
{
    QRandomGenerator rng(29);
    Tree files;
    const QList<int> sizes {1, 2, 100, 4095, 65536, 96 * 1024, 256 * 1024 + 7};
    const QList<int> larger {1 << 20, 3 * 1024 * 1024 + 5, 4 * 1024 * 1024 - 1};
    for (int i = 0; i < 70; ++i) {
        // The first three files take the larger sizes, the rest go through the seven smaller ones
        // in turn. Seven is odd and the contents alternate between noise and text, so each small
        // size occurs with both kinds.
        const int size = i < larger.size() ? larger.at(i) : sizes.at(i % sizes.size());
        QByteArray content;
        if (i % 2) {
            // fillRange writes whole 32-bit words, so three spare bytes round the count up: a size
            // of 1 gives 4 bytes and one word, and the truncation then leaves a fully filled
            // array.
            content.resize(size + 3);
            rng.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
            content.truncate(size);
        } else {
            while (content.size() < size)
                content += "entry " + QByteArray::number(rng.bounded(1000)) + ' ';
            content.truncate(size);
        }
        files.insert(QString("%1/f%2.bin").arg(i % 3 ? "sub" : "top").arg(i), content);
    }
    const QByteArray grown(300 * 1024, 'g');
    const QByteArray plain = "from the database";
    const QVector<kestZip::ExtraEntry> more {
        {"_files/3/grown.txt", [grown]() { return std::make_unique<GrowingDevice>(grown, 1000); }},
        {"_files/4/plain.txt", [plain]() { return std::make_unique<GrowingDevice>(plain, 0); }}};
    // The grown file is expected with all its bytes, not with the shorter size its device reports.
    Tree expected = files;
    expected.insert("_files/3/grown.txt", grown);
    expected.insert("_files/4/plain.txt", plain);

    const QString source = freshDir();
    QVERIFY(makeTree(source, files));
    const QString archive = freshDir() + "/many.kbook";
    kestZip zip;
    QVERIFY(zip.ZipFolder(source, archive, "Many", more));

    const QByteArray bytes = fileBytes(archive);
    QVERIFY(bytes.startsWith(header("Many")));
    QStringList order;
    // Walks the entries by hand rather than with the reader, so the stored bodies can be compared
    // before anything is inflated. Each step moves past a length and a name, then past a length
    // and a body; a wrong length throws the next step off and fails there.
    for (int pos = header("Many").size(); pos < bytes.size();) {
        QVERIFY(pos + 4 <= bytes.size());
        const qint32 nameLength = qFromLittleEndian<qint32>(bytes.constData() + pos);
        const QString name = QString::fromUtf8(bytes.mid(pos + 4, nameLength)).replace('\\', '/');
        pos += 4 + nameLength;
        const qint32 bodyLength = qFromLittleEndian<qint32>(bytes.constData() + pos);
        // Must come before the body check, because value() returns an empty array for a name it
        // does not know and would hide the real cause.
        QVERIFY2(expected.contains(name), qPrintable(name));
        QVERIFY2(bytes.mid(pos + 4, bodyLength) == body(expected.value(name)), qPrintable(name));
        pos += 4 + bodyLength;
        order << name;
    }
    QCOMPARE(order.size(), expected.size());
    // The order is checked for the further entries alone: they come last and in the order given.
    // That each file is there with its contents follows from the count and the read back.
    QCOMPARE(order.mid(order.size() - 2), (QStringList {"_files/3/grown.txt", "_files/4/plain.txt"}));
    const QString target = freshDir();
    QVERIFY(kestZip::UnzipFolder(archive, target));
    QVERIFY(readTree(target) == expected);
}

void TestKestZip::largeFileIsOneZlibStream_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("a few pieces") << 5 * 1024 * 1024 + 12345;
    // More than the writer holds at once: its pieces are primed across reads.
    QTest::newRow("several reads") << 17 * 1024 * 1024 + 4321;
}

// A file large enough to be deflated in pieces still gets one body in
// qCompress framing that zlib itself and Qt's reader take whole.
void TestKestZip::largeFileIsOneZlibStream()
{
    QFETCH(int, size);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("in"));
    QByteArray content;
    QRandomGenerator rng(17);
    // The loop stops at the first length that reaches the wanted size, so the content may be a
    // little longer. For this reason the checks below use content.size() and not size.
    while (content.size() < size) {
        // Runs that repeat across piece borders, and bytes that do not compress.
        content += QByteArray("note ") + QByteArray::number(rng.bounded(500)) + ' ';
        if (rng.bounded(50) == 0)
            for (int i = 0; i < 64; ++i)
                content += char(rng.bounded(256));
    }
    {
        QFile f(dir.filePath("in/big.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const QString archive = dir.filePath("big.kbook");
    kestZip zip;
    QVERIFY(zip.ZipFolder(dir.filePath("in"), archive, "i"));

    QFile f(archive);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Skips the magic, the length of the info text and its single byte "i", which makes 16.
    int pos = 11 + 4 + 1;
    const qint32 pathLength = qFromLittleEndian<qint32>(bytes.constData() + pos);
    QCOMPARE(bytes.mid(pos + 4, pathLength), QByteArray("big.bin"));
    pos += 4 + pathLength;
    const qint32 bodyLength = qFromLittleEndian<qint32>(bytes.constData() + pos);
    const QByteArray body = bytes.mid(pos + 4, bodyLength);
    // The one entry reaches exactly to the end of the archive, so nothing was written after it by
    // the pieces.
    QCOMPARE(pos + 4 + bodyLength, bytes.size());
    QCOMPARE(qFromBigEndian<quint32>(body.constData()), quint32(content.size()));
    // Streams zlib makes at level 9 open with these two bytes, as those in the hand-worked vectors
    // do. A stream joined from pieces must carry them once, at the front.
    QCOMPARE(quint8(body.at(4)), quint8(0x78));
    QCOMPARE(quint8(body.at(5)), quint8(0xda));

    QByteArray inflated(content.size(), Qt::Uninitialized);
    uLongf inflatedSize = uLongf(inflated.size());
    // The buffer has exactly the expected size: a longer stream makes uncompress fail for want of
    // room, and a shorter one shows in inflatedSize. The four bytes of announced size are skipped
    // here but kept for qUncompress, which needs them.
    QCOMPARE(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedSize,
                 reinterpret_cast<const Bytef*>(body.constData() + 4), uLong(body.size() - 4)),
        Z_OK);
    QCOMPARE(qint64(inflatedSize), qint64(content.size()));
    QVERIFY(inflated == content);
    QVERIFY(qUncompress(body) == content);
    // No bigger than one stream at the same level, give or take the seams.
    QVERIFY(body.size() < qCompress(content, 9).size() * 101 / 100);

    QVERIFY(QDir().mkpath(dir.filePath("out")));
    QVERIFY(kestZip::UnzipFolder(archive, dir.filePath("out")));
    QFile out(dir.filePath("out/big.bin"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.readAll() == content);
}

// An entry that unpacks to more than the reader may hold in memory is
// inflated to its file a chunk at a time.
void TestKestZip::entryLargerThanMemoryIsWrittenInChunks()
{
    constexpr qint64 Size = 320LL * 1024 * 1024;
    const QString archive = freshDir() + "/big.kbook";
    // The archive is small although the entry is huge, as zeros deflate to about a thousandth. The
    // second entry shows that the reader finds its place again after a body it took in chunks.
    QVERIFY(
        writeFile(archive, header() + entry("big.bin", zeroBody(Size)) + entry("after.txt", body("after"))));
    const QString target = freshDir();
    // The file needs 320 MiB and the child may grow by 128 MiB, so a reader that inflated the
    // whole entry into memory could not succeed.
    QCOMPARE(unzipWithHeadroom(archive, target, 128LL * 1024 * 1024), 0);

    QFile big(target + "/big.bin");
    QCOMPARE(big.size(), Size);
    QVERIFY(big.open(QIODevice::ReadOnly));
    const QByteArray zeros(1 << 20, '\0');
    // Read back a megabyte at a time for the same reason. The size is a whole number of megabytes,
    // so the last read is full as well.
    for (qint64 read = 0; read < Size; read += zeros.size())
        QVERIFY(big.read(zeros.size()) == zeros);
    QCOMPARE(fileBytes(target + "/after.txt"), QByteArray("after"));
}

void TestKestZip::fileThatCannotBeWrittenIsNotLeft_data()
{
    QTest::addColumn<Tree>("before");
    QTest::addColumn<Tree>("after");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("new file in a new folder") << Tree {} << Tree {{"a.txt", "a"}} << QStringList {"a.txt"};
    // The file already there must survive the failed entry with its old contents, so it may not be
    // truncated or replaced before the new one is complete. Its folder stays too, as the
    // extraction did not make it.
    QTest::newRow("file of the same name kept")
        << Tree {{"sub/big.bin", "mine"}} << Tree {{"a.txt", "a"}, {"sub/big.bin", "mine"}}
        << QStringList {"a.txt", "sub", "sub/big.bin"};
}

// A file the disk cannot take (here a cap on the size of written files)
// ends the extraction, leaving neither part of it nor the folder made for it.
void TestKestZip::fileThatCannotBeWrittenIsNotLeft()
{
    QFETCH(Tree, before);
    QFETCH(Tree, after);
    QFETCH(QStringList, entries);

    // Noise, so that the archive cannot shrink it: both the entry and the archive are larger than
    // the cap used below.
    QByteArray big(2 * 1024 * 1024, '\0');
    quint32 state = 99;
    for (char& c : big) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    const QString archive = freshDir() + "/full.kbook";
    // Written before the cap is set, since the archive itself is over one megabyte. "c.txt" comes
    // after the failing entry and must not appear.
    QVERIFY(writeFile(archive,
        header() + entry("a.txt", body("a")) + entry("sub\\big.bin", body(big)) + entry("c.txt", body("c"))));
    const QString target = freshDir();
    QVERIFY(makeTree(target, before));
    {
        // The inner block keeps the cap on for the extraction alone.
        const FileSizeCap cap(1024 * 1024);
        QVERIFY(!kestZip::UnzipFolder(archive, target));
    }
    QCOMPARE(readTree(target), after);
    QCOMPARE(allEntries(target), entries);
}

// Sparse files of the real sizes: the writer decides from the walk alone,
// without reading a byte, that a file its length fields cannot carry in the
// worst case (incompressible bytes) fails the archive, and leaves the
// earlier archive as it was; left out by choice, the rest is written.
void TestKestZip::fileTooLargeIsRefusedBeforeItIsRead_data()
{
    QTest::addColumn<qint64>("size");
    // The first row shows that the writer is stricter than the reader: a file of this size could
    // be announced, but its worst-case body would no longer fit the body's length field.
    QTest::newRow("the reader's limit") << qint64(2147483646);
    QTest::newRow("one past it") << qint64(2147483647);
    QTest::newRow("3 GiB") << qint64(3) * 1024 * 1024 * 1024;
}

void TestKestZip::fileTooLargeIsRefusedBeforeItIsRead()
{
    QFETCH(qint64, size);
    const QString source = freshDir();
    QVERIFY(makeTree(source, {{"a.txt", "small"}}));
    FileAccessWatch watch(source + "/_files/1");
    QVERIFY(watch.ok());
    const QString big = watch.add("big.bin", QByteArray());
    {
        QFile file(big);
        // Growing the file with resize writes no data, so on a file system with sparse files it
        // takes almost no room.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(size));
    }
    // The test itself opened the file just above; the checks below are about what the writer does
    // from here on.
    watch.touched();
    const QString folder = freshDir();
    const QString archive = folder + "/Book.kbook";
    QVERIFY(writeFile(archive, "earlier"));

    kestZip zip;
    QVERIFY(!zip.ZipFolder(source, archive, "Book"));
    QCOMPARE(fileBytes(archive), QByteArray("earlier"));
    QCOMPARE(allEntries(folder), QStringList {"Book.kbook"});
    // The folder itself is listed; the file is never opened.
    QVERIFY(!watch.touched().contains("big.bin"));

    // Paths are relative to the source folder and use '/', the same form that LeaveOut takes, so a
    // result can be handed straight back as a choice.
    const QVector<kestZip::LeftOut> tooLarge = zip.TooLarge(source);
    QCOMPARE(tooLarge.size(), 1);
    QCOMPARE(tooLarge.first().path, QString("_files/1/big.bin"));
    QCOMPARE(tooLarge.first().size, size);
    zip.LeaveOut({"_files/1/big.bin"});
    QVERIFY(zip.ZipFolder(source, archive, "Book"));
    QVERIFY(!watch.touched().contains("big.bin"));
    const QString target = freshDir();
    QVERIFY(kestZip::UnzipFolder(archive, target));
    QCOMPARE(readTree(target), (Tree {{"a.txt", "small"}}));

    // The largest file admitted is a little below the reader's limit: its
    // worst body (deflate's bound and the framing) fills the length field.
    const qint64 largest = kestZip::LargestFile();
    QVERIFY(largest < kestZip::MaxFileSize);
    QVERIFY(largest > kestZip::MaxFileSize - (kestZip::MaxFileSize >> 10));
    // Checks the border exactly: 0x7fffffff is the largest value a signed 32-bit length can hold,
    // and one more byte of input must push the worst body past it.
    QVERIFY(kestZip::WorstBody(largest) <= 0x7fffffff);
    QVERIFY(kestZip::WorstBody(largest + 1) > 0x7fffffff);
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(largest));
    }
    // A new kestZip is used here and below, because the earlier one has been told to leave this
    // very file out.
    QVERIFY(kestZip().TooLarge(source).isEmpty());
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(largest + 1));
    }
    QCOMPARE(kestZip().TooLarge(source).size(), 1);
    QVERIFY(QFile::remove(big));
}

// Under a small limit, incompressible files of the largest admitted size
// are written and read back whole, by the one-stream writer and by the
// writer in pieces; one byte more is too large, in the folder and among the
// further entries, and is left out only when the caller chooses so.
void TestKestZip::filesUpToTheLimitFitAndOthersAreLeftOutOnlyWhenChosen_data()
{
    QTest::addColumn<qint64>("largestBody");
    QTest::newRow("one stream") << qint64(70000);
    QTest::newRow("in pieces") << qint64(6 * 1024 * 1024 + 1024);
}

void TestKestZip::filesUpToTheLimitFitAndOthersAreLeftOutOnlyWhenChosen()
{
    QFETCH(qint64, largestBody);
    ArchiveLimits limits;
    limits.largestBody = largestBody;
    // Lowers the limits for the length of this test, so the border can be tried with kilobytes and
    // a few megabytes instead of two gigabytes.
    ArchiveLimits::Scoped scoped(limits);
    const qint64 largest = kestZip::LargestFile();
    // The largest file is smaller than the largest body because framing and worst-case growth take
    // their share, which must stay below one percent: for 70000 the result has to lie above 69300.
    QVERIFY(largest > largestBody * 99 / 100 && largest < largestBody);

    QByteArray at(int(largest), Qt::Uninitialized);
    // Random bytes do not compress, so the body comes close to its worst case. Compressible data
    // would fit whatever the limit computed and prove nothing.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(at.data()), at.size() / 4);
    const QByteArray over = at + "x";
    const QString source = freshDir();
    QVERIFY(makeTree(source, {{"note.txt", "a note"}, {"sub/at.bin", at}, {"sub/over.bin", over}}));
    const QVector<kestZip::ExtraEntry> more {{"_files/9/extra.bin",
        [over]() -> std::unique_ptr<QIODevice> {
            auto device = std::make_unique<QBuffer>();
            device->setData(over);
            device->open(QIODevice::ReadOnly);
            return device;
        },
        over.size()}};

    kestZip zip;
    QStringList paths;
    // The further entry gives its size as a third value, which lets it be judged along with the
    // files. The folder's files are reported first, those at the limit not at all.
    for (const kestZip::LeftOut& file : zip.TooLarge(source, more))
        paths << file.path + ":" + QString::number(file.size);
    QCOMPARE(paths,
        (QStringList {"sub/over.bin:" + QString::number(largest + 1),
            "_files/9/extra.bin:" + QString::number(largest + 1)}));

    const QString archive = freshDir() + "/Book.kbook";
    QVERIFY(!zip.ZipFolder(source, archive, "Book", more));
    QVERIFY(!QFileInfo::exists(archive));
    // Leaving out one of the two files is not enough: the other is still too large, so the call
    // fails and no archive appears.
    zip.LeaveOut({"sub/over.bin"});
    QVERIFY(!zip.ZipFolder(source, archive, "Book", more));
    QVERIFY(!QFileInfo::exists(archive));
    zip.LeaveOut({"sub/over.bin", "_files/9/extra.bin"});
    QVERIFY(zip.ZipFolder(source, archive, "Book", more));
    const QString target = freshDir();
    QVERIFY(kestZip::UnzipFolder(archive, target));
    QCOMPARE(readTree(target), (Tree {{"note.txt", "a note"}, {"sub/at.bin", at}}));
}

// Runs with a QCoreApplication, so no display is needed. The include after it brings in the
// meta-object code that Q_OBJECT requires for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestKestZip)
#include "tst_kestzip.moc"
