// Archives, backups and imports cut short by a crash, and the start that
// follows: what a killed process leaves is removed or put back, so that the
// books stand as before; and a book left with a hot journal by a killed
// writer is backed up and exported with its last committed state.
#include "management/archive/ArchiveParts.h"
#include "management/archive/BookArchive.h"
#include "management/archive/kestZip.h"
#include "management/backup/BackupScheduler.h"
#include "tests/management/ArchivePageTest.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/HotJournal.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

using namespace ManagementTestBooks;
using ArchiveBytes::fileBytes;
using ArchiveBytes::writeFile;

namespace {

const char CutChildArg[] = "--cut-child";

using Tree = QMap<QString, QByteArray>;

// Every file below root with its bytes, by path relative to root.
Tree readTree(const QString& root)
{
    Tree tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(root).relativeFilePath(path), fileBytes(path));
    }
    return tree;
}

QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

class TestManagementInterrupted : public ArchivePageTest
{
    Q_OBJECT
public:
    // The child process: the program started on the application folder,
    // doing one export, backup or import of the book "Diary" until it is
    // killed. With a size cap, the system kills it (SIGXFSZ) at the write
    // that passes it.
    static int RunCutChild(
        const QString& operation, const QString& appFolder, const QString& archive, qint64 cap);

private slots:
    void initTestCase() { setUpSuite(); }
    void init() { setUpCase(); }
    void cleanup()
    {
        ArchiveParts::SetRecord(QString());
        tearDownCase();
    }

    void startRemovesWhatCutWorkLeft();
    void cutWorkLeavesBooksAsTheyWere_data();
    void cutWorkLeavesBooksAsTheyWere();
    void bookLeftByKilledWriterArchivedCommitted_data();
    void bookLeftByKilledWriterArchivedCommitted();

private:
    QString books(const QString& name = QString()) const { return QDir(app->booksPath()).filePath(name); }
    QString backupFolder() const { return QDir(app->appPath()).filePath("Backup"); }
};

// The start after a crash, on what each cut step can leave: work folders,
// a descriptor set aside by an export, unfinished archive files wherever
// they were being written. Everything else stays as it is.
void TestManagementInterrupted::startRemovesWhatCutWorkLeft()
{
    const QByteArray own("{\"comment\":\"\",\"name\":\"Own\",\"version\":\"1.0\"}");
    const QByteArray temporary("{\"comment\":\"\",\"name\":\"For the archive\",\"version\":\"1.0\"}");
    QVERIFY(writeFile(books("_import/KestBook1_0.kdb"), "unpacked"));
    QVERIFY(writeFile(books("_import/_files/1/a.txt"), "in the clear"));
    QVERIFY(writeFile(books("_export/bookinfo.json"), temporary));
    // An export cut while it wrote the archive, and one cut after it took its descriptor away.
    QVERIFY(writeFile(books("Diary/KestBook1_0.kdb"), "diary"));
    QVERIFY(writeFile(books("Diary/bookinfo.json_old"), own));
    QVERIFY(writeFile(books("Diary/bookinfo.json"), temporary));
    QVERIFY(writeFile(books("Notes/bookinfo.json_old"), own));
    QVERIFY(writeFile(books("Kept/bookinfo.json"), own));
    QVERIFY(writeFile(books("_Import/KestBook1_0.ini"), "[Properties]\n"));

    const QString elsewhere = QDir(app->appPath()).filePath("out");
    const QString exportPart = kestZip::TemporaryPath(elsewhere + "/Diary.kbook");
    const QString backupPart = kestZip::TemporaryPath(backupFolder() + "/Diary_2025-06-15.kbook");
    QVERIFY(writeFile(exportPart, "cut export"));
    QVERIFY(writeFile(backupPart, "cut backup"));
    QVERIFY(writeFile(elsewhere + "/Diary.kbook", "finished export"));
    QVERIFY(writeFile(elsewhere + "/notes.txt", "the user's"));
    QVERIFY(writeFile(backupFolder() + "/Diary_2025-06-14.kbook", "finished backup"));
    QVERIFY(writeFile(backupFolder() + "/Other_2025-06-15.kbook.part", "not noted"));
    // The program noted the parts it was writing; a name not ending in ".part" is never removed.
    ArchiveParts::SetRecord(books(BookArchive::PartRecordName));
    ArchiveParts::Begin(exportPart);
    ArchiveParts::Begin(backupPart);
    ArchiveParts::Begin(elsewhere + "/gone.kbook.part");
    ArchiveParts::SetRecord(QString());
    QVERIFY(writeFile(books(BookArchive::PartRecordName),
        fileBytes(books(BookArchive::PartRecordName)).replace("gone.kbook.part", "notes.txt")));

    BookArchive::CleanUpAtStart(app->booksPath());
    QCOMPARE(readTree(app->booksPath()),
        (Tree {{"Diary/KestBook1_0.kdb", "diary"}, {"Diary/bookinfo.json", own}, {"Notes/bookinfo.json", own},
            {"Kept/bookinfo.json", own}, {"_Import/KestBook1_0.ini", "[Properties]\n"}}));
    QCOMPARE(readTree(elsewhere), (Tree {{"Diary.kbook", "finished export"}, {"notes.txt", "the user's"}}));
    QCOMPARE(readTree(backupFolder()),
        (Tree {{"Diary_2025-06-14.kbook", "finished backup"}, {"Other_2025-06-15.kbook.part", "not noted"}}));

    // From now on the archive files being written are noted in the Books
    // folder (the cut export below finds its part removed), and forgotten
    // once finished.
    QVERIFY(writeFile(books("Kept/KestBook1_0.kdb"), noise(64 * 1024, 3)));
    kestZip zip;
    QVERIFY(zip.ZipFolder(books("Kept"), elsewhere + "/Kept.kbook", "Kept"));
    QVERIFY(!QFileInfo::exists(books(BookArchive::PartRecordName)));
}

void TestManagementInterrupted::cutWorkLeavesBooksAsTheyWere_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<QString>("left");
    // Killed by the system when the archive being written passes 1 MiB.
    QTest::newRow("export while the archive is written")
        << "export" << qint64(1 << 20) << "out/Diary.kbook.part";
    QTest::newRow("backup while the archive is written") << "backup" << qint64(1 << 20) << "Backup";
    // Killed when the unpacked database passes 1 MiB, and at the dialog
    // that asks for the name, everything unpacked.
    QTest::newRow("import while unpacking") << "import" << qint64(1 << 20) << "Books/_import";
    QTest::newRow("import at its dialog") << "import-dialog" << qint64(0) << "Books/_import/_files/1/big.bin";
}

// A real kill of the program at a chosen step; the next start leaves the
// Books folder as it was before the step, the earlier archives untouched
// and no unfinished archive anywhere.
void TestManagementInterrupted::cutWorkLeavesBooksAsTheyWere()
{
    QFETCH(QString, operation);
    QFETCH(qint64, cap);
    QFETCH(QString, left);
    QVERIFY(makeDb(*app, "Diary"));
    QCOMPARE(scalar(*app, "Diary", "INSERT INTO tMain (parId, sequence, value) VALUES (0, 1, 'one')"), -1);
    writeIni(*app, "Diary", {{"Type", 0}, {"AutoArchive", 0}});
    QVERIFY(writeFile(
        books("Diary/bookinfo.json"), "{\"comment\":\"mine\",\"name\":\"Diary\",\"version\":\"1.0\"}"));
    QVERIFY(writeFile(books("Diary/_files/1/big.bin"), noise(3 << 20, 7)));
    const QDir appDir(app->appPath());
    const QString archive = appDir.filePath("out/Diary.kbook");
    QVERIFY(writeFile(archive, "earlier archive"));
    QVERIFY(writeFile(backupFolder() + "/Diary_2020-01-01.kbook", "earlier backup"));
    if (operation.startsWith("import")) {
        kestZip zip;
        QVERIFY(zip.ZipFolder(books("Diary"), archive, "Diary"));
    }
    const Tree booksBefore = readTree(app->booksPath());
    const Tree outBefore = readTree(appDir.filePath("out"));

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        {CutChildArg, operation, app->appPath(), archive, QString::number(cap)});
    QVERIFY(child.waitForStarted());
    if (cap == 0) {
        QByteArray out;
        while (!out.contains("dialog") && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            out += child.readAllStandardOutput();
        }
        QVERIFY(out.contains("dialog"));
        child.kill();
    }
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // The step was cut: it left its traces.
    QVERIFY2(QFileInfo::exists(appDir.filePath(left)), qPrintable(left));
    if (operation == "backup")
        QCOMPARE(QDir(backupFolder()).entryList(QDir::Files).size(), 2);
    if (operation == "export")
        QVERIFY(QFileInfo::exists(books("Diary/bookinfo.json_old")));

    // The next start.
    BookArchive::CleanUpAtStart(app->booksPath());
    QCOMPARE(readTree(app->booksPath()), booksBefore);
    QCOMPARE(readTree(appDir.filePath("out")), outBefore);
    QCOMPARE(readTree(backupFolder()), (Tree {{"Diary_2020-01-01.kbook", "earlier backup"}}));
    QCOMPARE(scalar(*app, "Diary", "SELECT count(*) FROM tMain WHERE value = 'one'"), 1);
}

void TestManagementInterrupted::bookLeftByKilledWriterArchivedCommitted_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("backup");
    QTest::newRow("plain, not open, backup") << QString() << false << true;
    QTest::newRow("plain, not open, export") << QString() << false << false;
    QTest::newRow("plain, open, backup") << QString() << true << true;
    QTest::newRow("protected, not open, backup") << QString("pw") << false << true;
    QTest::newRow("protected, not open, export") << QString("pw") << false << false;
    QTest::newRow("protected, open, backup") << QString("pw") << true << true;
}

// A book of 2,000 records whose writer was killed in the middle of a
// transaction, its pages spilled and its journal hot beside it: backed up or
// exported, and imported as a new book, it opens with its last committed
// state and passes its integrity check.
void TestManagementInterrupted::bookLeftByKilledWriterArchivedCommitted()
{
    QFETCH(QString, password);
    QFETCH(bool, open);
    QFETCH(bool, backup);
    QVERIFY(makeDb(*app, "Diary", password));
    {
        QSqlDatabase db = TestDb::open(app->bookDbPath("Diary"), "fill", password);
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        QVERIFY(q.prepare("INSERT INTO tMain (parId, sequence, value) VALUES (0, ?, ?)"));
        for (int i = 1; i <= 2000; ++i) {
            q.addBindValue(i);
            q.addBindValue(QStringLiteral("record %1").arg(i));
            QVERIFY(q.exec());
        }
        QVERIFY(db.commit());
        db.close();
    }
    QSqlDatabase::removeDatabase("fill");
    // Backed up by the scheduler below only; a page backs up nothing.
    writeIni(*app, "Diary", {{"Type", 0}, {"AutoArchive", 0}});
    const QString error = HotJournal::leaveByKill(app->bookDbPath("Diary"), password);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray journal = fileBytes(app->bookDbPath("Diary") + "-journal");

    if (open) {
        bool ok = false;
        host->TryOpenDb("Diary", &ok, password, false, false, false);
        QVERIFY(ok);
        host->currentBook = "Diary";
    }

    const QByteArray crashed = fileBytes(app->bookDbPath("Diary"));
    QString archive;
    if (backup) {
        QHash<QString, bookOwn> table;
        table.insert("Diary", bookOwn());
        table["Diary"].name = "Diary";
        table["Diary"].autoArchive = 1;
        BackupScheduler scheduler(host.get(), table, BackupScheduler::ServedBooks(), nullptr);
        scheduler.Run();
        const QStringList made = QDir(backupFolder()).entryList({"*.kbook"}, QDir::Files);
        QCOMPARE(made.size(), 1);
        archive = QDir(backupFolder()).filePath(made.first());
    } else {
        sdiBooks page(host.get());
        selectBook(page, "Diary");
        archive = QDir(app->appPath()).filePath("Diary.kbook");
        exportSelected(page, archive);
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
    }
    QVERIFY(QFileInfo(archive).isFile());
    // Without its key the book cannot be rolled back here: it stays as the crash left it.
    if (!open && !password.isEmpty()) {
        QCOMPARE(fileBytes(app->bookDbPath("Diary")), crashed);
        QCOMPARE(fileBytes(app->bookDbPath("Diary") + "-journal"), journal);
    }
    if (open)
        QSqlDatabase::database("Diary", false).close();

    {
        sdiBooks page(host.get());
        importArchive(page, archive, "Restored");
    }
    QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
    const QStringList rows = TestDb::rows(app->bookDbPath("Restored"), password,
        "SELECT count(*), sum(value LIKE 'record %'), sum(value = 'committed by the writer'), "
        "sum(value LIKE '%uncommitted%' OR value LIKE 'rewritten%') FROM tMain");
    QCOMPARE(rows, QStringList {"2001|2000|1|0"});
    QCOMPARE(
        TestDb::rows(app->bookDbPath("Restored"), password, "PRAGMA integrity_check"), QStringList {"ok"});
    QVERIFY(!QFileInfo::exists(app->bookDbPath("Restored") + "-journal"));
}

int TestManagementInterrupted::RunCutChild(
    const QString& operation, const QString& appFolder, const QString& archive, qint64 cap)
{
    TestDb::registerDriver();
    ProcessServices services(ProcessServices::Utilities);
    const QString books = QDir(appFolder).filePath(QStringLiteral("Books"));
    BookArchive::CleanUpAtStart(books);
    FakeControlHost host(books, QDir(appFolder).filePath(QStringLiteral("KestBook1_0.ini")));
    host.lastPath = appFolder;
    if (cap > 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit {rlim_t(cap), rlim_t(cap)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (operation == QLatin1String("backup")) {
        bookOwn own;
        own.name = QStringLiteral("Diary");
        own.autoArchive = 1;
        const QHash<QString, bookOwn> table {{own.name, own}};
        BackupScheduler scheduler(&host, table, BackupScheduler::ServedBooks(), nullptr);
        scheduler.Run();
        return 0;
    }
    sdiBooks page(&host);
    if (operation == QLatin1String("export")) {
        selectBook(page, QStringLiteral("Diary"));
        exportSelected(page, archive);
    } else {
        // Stopped at the dialog, it says so and waits there to be killed.
        const bool stop = operation == QLatin1String("import-dialog");
        importArchive(page, archive, QStringLiteral("Copy"), [stop]() {
            if (!stop)
                return;
            std::printf("dialog\n");
            std::fflush(stdout);
            char line[16];
            while (std::fgets(line, sizeof line, stdin)) { }
        });
    }
    return 0;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 6 && qstrcmp(argv[1], CutChildArg) == 0)
        return TestManagementInterrupted::RunCutChild(QString::fromLocal8Bit(argv[2]),
            QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
            QByteArray(argv[5]).toLongLong());
    TestManagementInterrupted test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_management_interrupted.moc"
