// Whole-book export and import through the Control page and their dialogs:
// round trips of plain and protected books, the descriptor left behind,
// the import checks (descriptor, version, names) and what a failure leaves.
#include "core/app/usefulFunctions.h"
#include "management/archive/BookArchive.h"
#include "management/archive/kestZip.h"
#include "management/books/sdiBooks.h"
#include "management/dialogs/modalExport.h"
#include "management/dialogs/modalImport.h"
#include "tests/management/ArchivePageTest.h"
#include "tests/management/BookCatalogueProbe.h"
#include "tests/support/FailingWrites.h"
#include "tests/support/FakeControlHost.h"
#include "tests/support/FileSizeCap.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/SmallDisk.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtEndian>
#include <QtTest>

#include <memory>

using namespace ManagementTestBooks;

#include "tests/support/ArchiveBytes.h"

using ArchiveBytes::fileBytes;
using ArchiveBytes::writeFile;

namespace {

QByteArray descriptor(const QByteArray& name, const QByteArray& version)
{
    return "{\"comment\":\"notes\",\"name\":\"" + name + "\",\"version\":\"" + version + "\"}";
}

bool isPink(QWidget* w)
{
    return w->styleSheet().contains(QLatin1String("#ffaaaa"), Qt::CaseInsensitive);
}
} // namespace

class TestManagementArchive : public ArchivePageTest
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpSuite(); }
    void init() { setUpCase(); }

    // The question before an export names each file the archive cannot
    // carry with a size that is seen to be larger than the limit: where both
    // round to the same text, their exact bytes stand beside them.
    void tooLargeFilesShowTheirExcess_data()
    {
        QTest::addColumn<qint64>("over");
        QTest::addColumn<bool>("exact");
        QTest::newRow("one byte over") << qint64(1) << true;
        QTest::newRow("a megabyte over") << qint64(1) * 1024 * 1024 << true;
        QTest::newRow("a gigabyte over") << qint64(1) * 1024 * 1024 * 1024 << false;
    }
    void tooLargeFilesShowTheirExcess()
    {
        QFETCH(qint64, over);
        QFETCH(bool, exact);
        const qint64 limit = kestZip::LargestFile();
        QVERIFY(limit > 0);
        const qint64 size = limit + over;
        const QString text = BookArchive::TooLargeText({{"_files/1/cap.bin", size}});
        const QLocale locale;
        const QString bytes = QStringLiteral("%1 bytes");
        QCOMPARE(text.contains(bytes.arg(locale.toString(size))), exact);
        QCOMPARE(text.contains(bytes.arg(locale.toString(limit))), exact);
        QVERIFY2(text.contains("_files/1/cap.bin (" + locale.formattedDataSize(size)), qPrintable(text));
        QVERIFY2(text.contains("larger than " + locale.formattedDataSize(limit)), qPrintable(text));
    }
    // The archive or the imported book stands whole under its name and only
    // the sync of its folder fails (a child process whose syncs of that
    // folder fail): the page says it is done but not yet durable, and an
    // imported book is taken as it stands.
    void onlyTheFolderSyncFailed_data()
    {
        QTest::addColumn<bool>("import");
        QTest::newRow("export") << false;
        QTest::newRow("import") << true;
    }
    void onlyTheFolderSyncFailed()
    {
        QFETCH(bool, import);
        if (!FailingWrites::InChild()) {
            const FailingWrites::Run run = FailingWrites::RunThisTest();
            QVERIFY2(run.ok, qPrintable(run.error));
            return;
        }
        makeBook("Diary");
        const QByteArray db = fileBytes(app->bookDbPath("Diary"));
        const QString out = QDir(FailingWrites::ChildFolder()).filePath("out");
        QVERIFY(QDir().mkpath(out));
        if (!import)
            FailingWrites::FailSyncsOf(out);
        makePage();
        selectBook(*page, "Diary");
        const QString archive = out + "/Diary.kbook";
        exportSelected(*page, archive);
        QVERIFY(QFileInfo(archive).isFile());
        if (!import) {
            QCOMPARE(host->messages,
                QStringList {
                    "Book exported, but not yet made durable: the folder of the archive could not be "
                    "synced."});
        } else {
            QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
            importArchive(*page, archive, "Copy", [&] { FailingWrites::FailSyncsOf(app->booksPath()); });
            QCOMPARE(host->messages,
                QStringList {
                    "Book imported, but not yet made durable: the Books folder could not be synced."});
            QCOMPARE(fileBytes(app->bookDbPath("Copy")), db);
            QVERIFY(!QFileInfo::exists(QDir(app->booksPath()).filePath("_import")));
            QCOMPARE(host->openCalls.size(), 1);
        }
        FailingWrites::Done();
    }

    void cleanup()
    {
        BookArchive::SetSnapshotHook({});
        delete page;
        page = nullptr;
        tearDownCase();
    }

    void exportDialogProposals_data();
    void exportDialogProposals();
    void exportDialogConfirmation();
    void importDialogNames_data();
    void importDialogNames();
    void importDialogProposesBaseName();
    void importDialogBranchMode();

    void roundTripPlainBook();
    void exportKeepsAnEarlierDescriptor();
    void exportOfOpenProtectedBookHoldsWriters();
    void failedExportKeepsEarlierFile();
    void servedBookIsNotExported();
    void importRefusals_data();
    void importRefusals();
    void importTakesNoIniOrLog();
    void importCancelRemovesWorkFolder();
    void importThatCannotBeWrittenRemovesWorkFolder();
    void importOntoFullDiskFails_data();
    void exportOntoFullDiskRefused_data();
    void exportOntoFullDiskRefused();
    void importOntoFullDiskFails();
    void importUnderTakenNameFails();
    void exportNamesWhatTheArchiveCannotCarry_data();
    void exportNamesWhatTheArchiveCannotCarry();

private:
    sdiBooks* makePage()
    {
        delete page;
        page = new sdiBooks(host.get());
        return page;
    }
    // A book with two records and an attached file of record 1.
    void makeBook(const QString& name)
    {
        QVERIFY(makeDb(*app, name));
        QCOMPARE(scalar(*app, name, "INSERT INTO tMain (parId, sequence, value) VALUES (0, 1, 'one')"), -1);
        writeIni(*app, name, {{"Type", 0}, {"CheckEvents", true}, {"AutoArchive", 0}});
        writeFile(app->bookFolder(name) + "/_files/1/photo.jpg", "jpeg bytes");
    }
    sdiBooks* page = nullptr;
};

void TestManagementArchive::exportDialogProposals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("descriptorName");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no descriptor name") << "a:b?c"
                                        << ""
                                        << "abc.kbook"
                                        << "abc";
    QTest::newRow("descriptor name kept") << "a:b?c"
                                          << "a:b?c"
                                          << "abc.kbook"
                                          << "a:b?c";
    QTest::newRow("backslash stays") << "x\\y|z"
                                     << ""
                                     << "x\\yz.kbook"
                                     << "x\\yz";
}

void TestManagementArchive::exportDialogProposals()
{
    QFETCH(QString, name);
    QFETCH(QString, descriptorName);
    QFETCH(QString, file);
    QFETCH(QString, shown);
    projectInfo info;
    info.name = descriptorName;
    auto* dialog = new modalExport(name, info, host.get(), nullptr);
    QCOMPARE(dialog->findChild<QLineEdit*>("editPath")->text(), QDir(app->appPath()).filePath(file));
    QCOMPARE(dialog->findChild<QLineEdit*>("editName")->text(), shown);
    delete dialog;
}

void TestManagementArchive::exportDialogConfirmation()
{
    const QString existing = QDir(app->appPath()).filePath("Diary.kbook");
    writeFile(existing, "old");
    projectInfo info;
    info.id = 7;
    auto* dialog = new modalExport("Diary", info, host.get(), nullptr);
    QSignalSpy spy(dialog, &modalExport::Export);
    auto* path = dialog->findChild<QLineEdit*>("editPath");
    auto* name = dialog->findChild<QLineEdit*>("editName");
    // An existing target is marked from the start; another one is not.
    QVERIFY(path->styleSheet().contains("#fff899", Qt::CaseInsensitive));
    path->setText(QDir(app->appPath()).filePath("New.kbook"));
    QVERIFY(!path->styleSheet().contains("#fff899", Qt::CaseInsensitive));
    path->setText(existing);

    // The export name refuses a typed semicolon.
    name->clear();
    QTest::keyClicks(name, "a;b");
    QCOMPARE(name->text(), QString("ab"));

    name->setText("   ");
    dialog->findChild<QPushButton*>("ctrl_Ok")->click();
    QCOMPARE(spy.count(), 0);
    QVERIFY(host->questions.isEmpty());

    name->setText(" Diary ");
    dialog->findChild<QPlainTextEdit*>("plainTextRemarks")->setPlainText("  one & two  ");
    host->questionAnswer = QMessageBox::No;
    dialog->findChild<QPushButton*>("ctrl_Ok")->click();
    QCOMPARE(host->questions, QStringList {"Replace existing file?"});
    QCOMPARE(spy.count(), 0);

    host->questionAnswer = QMessageBox::Yes;
    dialog->findChild<QPushButton*>("ctrl_Ok")->click();
    QCOMPARE(spy.count(), 1);
    const projectInfo out = spy.at(0).at(0).value<projectInfo>();
    QCOMPARE(out.name, QString("Diary"));
    QCOMPARE(out.path, existing);
    QCOMPARE(out.version, QString("1.0"));
    QCOMPARE(out.comment, QString("one  two"));
    QCOMPARE(out.id, 7);
    QCOMPARE(out.seq, -1);
    QCOMPARE(fileBytes(existing), QByteArray("old"));
    delete dialog;
}

void TestManagementArchive::importDialogNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("free") << "Fresh" << true;
    QTest::newRow("taken in another case") << "MyBook" << false;
    QTest::newRow("work folder") << "_IMPORT" << false;
    QTest::newRow("export folder") << "_export" << false;
    QTest::newRow("parent step") << ".." << false;
    QTest::newRow("hidden") << ".hidden" << false;
    QTest::newRow("separator") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("blank") << "   " << false;
    QTest::newRow("semicolon allowed") << "a;b" << true;
}

void TestManagementArchive::importDialogNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    projectInfo info;
    info.name = "Fresh";
    info.version = "1.0";
    info.id = 3;
    info.seq = 4;
    auto* dialog = new modalImport("/tmp/x.kbook", info, {"mybook", "_import"}, false, nullptr);
    QSignalSpy confirmed(dialog, &modalImport::ImportConfirm);
    auto* edit = dialog->findChild<QLineEdit*>("editName");
    edit->setText(name);
    QCOMPARE(isPink(edit), !accepted);
    dialog->findChild<QPushButton*>("ctrl_Ok")->click();
    QCOMPARE(confirmed.count(), accepted ? 1 : 0);
    if (accepted) {
        const projectInfo out = confirmed.at(0).at(0).value<projectInfo>();
        QCOMPARE(out.name, name.trimmed());
        QCOMPARE(out.version, QString("1.0"));
        QCOMPARE(out.id, 3);
        QCOMPARE(out.seq, 4);
    } else {
        QVERIFY(isPink(edit));
        QCOMPARE(dialog->result(), 0);
    }
    delete dialog;
}

void TestManagementArchive::importDialogProposesBaseName()
{
    for (const QString& unusable : {QString(), QString(":?*"), QString("../x"), QString("_import")}) {
        projectInfo info;
        info.name = unusable;
        auto* dialog = new modalImport("/some/where/Backup_2025.kbook", info, {}, false, nullptr);
        QCOMPARE(dialog->findChild<QLineEdit*>("editName")->text(), QString("Backup_2025"));
        delete dialog;
    }
}

void TestManagementArchive::importDialogBranchMode()
{
    projectInfo info;
    info.name = "_import";
    info.comment = "remarks";
    info.version = "0.9";
    auto* dialog = new modalImport("/a/b.kbook", info, {}, true, nullptr);
    QCOMPARE(dialog->windowTitle(), QString("Branch import"));
    auto* edit = dialog->findChild<QLineEdit*>("editName");
    QVERIFY(edit->isReadOnly());
    QCOMPARE(edit->text(), QString("_import"));
    QCOMPARE(dialog->findChild<QLineEdit*>("editKestVersion")->text(), QString("0.9"));
    QSignalSpy confirmed(dialog, &modalImport::ImportConfirm);
    QSignalSpy cancelled(dialog, &modalImport::ImportCancel);
    dialog->findChild<QPushButton*>("ctrl_Ok")->click();
    QCOMPARE(confirmed.count(), 1);
    delete dialog;

    dialog = new modalImport("/a/b.kbook", info, {}, true, nullptr);
    QSignalSpy cancelled2(dialog, &modalImport::ImportCancel);
    QSignalSpy confirmed2(dialog, &modalImport::ImportConfirm);
    dialog->reject(); // Escape or the close button
    QCOMPARE(cancelled2.count() + confirmed2.count(), 0);
    dialog->findChild<QPushButton*>("ctrl_Cancel")->click();
    QCOMPARE(cancelled2.count(), 1);
    delete dialog;
}

void TestManagementArchive::roundTripPlainBook()
{
    makeBook("Diary");
    const QByteArray db = fileBytes(app->bookDbPath("Diary"));
    makePage();
    selectBook(*page, "Diary");
    const QString archive = QDir(app->appPath()).filePath("Diary.kbook");
    exportSelected(*page, archive, "my notes");
    QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
    QCOMPARE(host->progressTitles, QStringList {"Book export"});
    QVERIFY(!host->progressVisible);
    QVERIFY(QFileInfo(archive).isFile());
    QVERIFY(!QFileInfo::exists(kestZip::TemporaryPath(archive)));
    // A book without a descriptor keeps the new one.
    QCOMPARE(fileBytes(app->bookFolder("Diary") + "/bookinfo.json"),
        QByteArray("{\"comment\":\"my notes\",\"name\":\"Diary\",\"version\":\"1.0\"}"));

    QCOMPARE(importArchive(*page, archive, "Copy"), QString("Diary"));
    QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
    QCOMPARE(fileBytes(app->bookDbPath("Copy")), db);
    QCOMPARE(fileBytes(app->bookFolder("Copy") + "/_files/1/photo.jpg"), QByteArray("jpeg bytes"));
    QVERIFY(!QFileInfo::exists(QDir(app->booksPath()).filePath("_import")));
    QCOMPARE(host->openCalls.size(), 1);
    QCOMPARE(host->openCalls.at(0).name, QString("Copy"));
    QCOMPARE(host->menuRebuilds, 1);
    QVERIFY(BookCatalogueProbe::ownBooks(page).contains("Copy"));
    QCOMPARE(BookCatalogueProbe::selectedBook(page), QString("Copy"));
}

void TestManagementArchive::exportKeepsAnEarlierDescriptor()
{
    makeBook("Diary");
    const QByteArray earlier("{\"comment\":\"old\",\"name\":\"Old name\",\"version\":\"1.0\"}");
    writeFile(app->bookFolder("Diary") + "/bookinfo.json", earlier);
    makePage();
    selectBook(*page, "Diary");
    QString proposed;
    ModalAnswerer answerer;
    const QString archive = QDir(app->appPath()).filePath("out.kbook");
    answerer.setHandler([&](QWidget* w) {
        if (w->objectName() != QLatin1String("modalExport"))
            return;
        proposed = w->findChild<QLineEdit*>("editName")->text();
        w->findChild<QLineEdit*>("editName")->setText("New name");
        w->findChild<QLineEdit*>("editPath")->setText(archive);
        w->findChild<QPushButton*>("ctrl_Ok")->click();
    });
    page->findChild<QToolButton*>("btn_Export")->click();
    QCOMPARE(proposed, QString("Old name"));
    QCOMPARE(fileBytes(app->bookFolder("Diary") + "/bookinfo.json"), earlier);
    QVERIFY(!QFileInfo::exists(app->bookFolder("Diary") + "/bookinfo.json_old"));

    QTemporaryDir out;
    QVERIFY(kestZip::UnzipFolder(archive, out.path()));
    QCOMPARE(fileBytes(out.filePath("bookinfo.json")),
        QByteArray("{\"comment\":\"old\",\"name\":\"New name\",\"version\":\"1.0\"}"));
    QVERIFY(!QFileInfo::exists(out.filePath("KestBook1_0.ini")));
}

void TestManagementArchive::exportOfOpenProtectedBookHoldsWriters()
{
    const QString password = "pw";
    QVERIFY(makeDb(*app, "Secret", password));
    writeIni(*app, "Secret", {{"Type", 0}});
    makePage();
    // The book is open in the window: its connection is registered under its name.
    bool ok = false;
    host->TryOpenDb("Secret", &ok, password, false, false, false);
    QVERIFY(ok);
    host->currentBook = "Secret";

    QString writerError;
    BookArchive::SetSnapshotHook([&]() {
        // Another writer cannot commit while the bytes are read.
        QSqlDatabase other = TestDb::open(app->bookDbPath("Secret"), "other_writer");
        other.close();
        other.setPassword(password);
        other.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
        QVERIFY(other.open());
        QSqlQuery q(other);
        if (!q.exec("INSERT INTO tMain (parId, sequence, value) VALUES (0, 9, 'late')"))
            writerError = q.lastError().text();
        q.finish();
        other.close();
    });
    selectBook(*page, "Secret");
    const QString archive = QDir(app->appPath()).filePath("Secret.kbook");
    exportSelected(*page, archive);
    QSqlDatabase::removeDatabase("other_writer");
    QVERIFY2(writerError.contains("locked"), qPrintable(writerError));
    QVERIFY(host->messages.isEmpty());

    // The pages went in as stored (encrypted), and the book still takes writes.
    QTemporaryDir out;
    QVERIFY(kestZip::UnzipFolder(archive, out.path()));
    QCOMPARE(fileBytes(out.filePath("KestBook1_0.kdb")), fileBytes(app->bookDbPath("Secret")));
    QVERIFY(!fileBytes(out.filePath("KestBook1_0.kdb")).startsWith("SQLite format 3"));
    {
        QSqlQuery q(QSqlDatabase::database("Secret", false));
        QVERIFY2(q.exec("INSERT INTO tMain (parId, sequence, value) VALUES (0, 2, 'after')"),
            qPrintable(q.lastError().text()));
    }

    // Imported, the copy keeps its password: it opens with it and not without.
    const QByteArray packed = fileBytes(out.filePath("KestBook1_0.kdb"));
    importArchive(*page, archive, "Copy");
    QCOMPARE(fileBytes(app->bookDbPath("Copy")), packed);
    QCOMPARE(host->openCalls.size(), 1);
    host->TryOpenDb("Copy", &ok, QString(), false, true, false);
    QVERIFY(!ok);
    host->TryOpenDb("Copy", &ok, password, false, true, false);
    QVERIFY(ok);
}

void TestManagementArchive::servedBookIsNotExported()
{
    makeBook("Served");
    makePage();
    selectBook(*page, "Served");
    ServedBooksProbe::runningBooks(page).insert("Served", nullptr);
    const QString archive = QDir(app->appPath()).filePath("Served.kbook");
    exportSelected(*page, archive);
    QCOMPARE(host->messages, QStringList {"Stop the book before exporting it."});
    QVERIFY(!QFileInfo::exists(archive));
    QVERIFY(!host->progressVisible);
    ServedBooksProbe::runningBooks(page).clear();
}

void TestManagementArchive::failedExportKeepsEarlierFile()
{
    makeBook("Diary");
    makePage();
    selectBook(*page, "Diary");
    const QString archive = QDir(app->appPath()).filePath("Diary.kbook");
    writeFile(archive, "the user's earlier file");
    // The work file cannot be made: a folder with something in it stands there.
    writeFile(kestZip::TemporaryPath(archive) + "/blocker", "x");
    host->questionAnswer = QMessageBox::Yes;
    exportSelected(*page, archive);
    QCOMPARE(host->messages, QStringList {"Book export error"});
    QVERIFY(!host->progressVisible);
    QCOMPARE(fileBytes(archive), QByteArray("the user's earlier file"));
}

void TestManagementArchive::importRefusals_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("message");
    const QByteArray db("SQLite format 3");
    QTest::newRow("no descriptor") << ArchiveBytes::craft({{"KestBook1_0.kdb", db}}) << "Book import error";
    QTest::newRow("later version") << ArchiveBytes::craft({{"bookinfo.json", descriptor("B", "1.1")}})
                                   << "Project was created in a later version - import is impossible.";
    QTest::newRow("version 2") << ArchiveBytes::craft({{"bookinfo.json", descriptor("B", "2")}})
                               << "Project was created in a later version - import is impossible.";
    QTest::newRow("no name") << ArchiveBytes::craft({{"bookinfo.json", "{\"version\":\"1.0\"}"}})
                             << "Book import error";
    QTest::newRow("name not a string")
        << ArchiveBytes::craft({{"bookinfo.json", "{\"name\":1,\"version\":\"1.0\"}"}})
        << "Book import error";
    QTest::newRow("not json") << ArchiveBytes::craft({{"bookinfo.json", "{name"}}) << "Book import error";
    QTest::newRow("parent step") << ArchiveBytes::craft(
        {{"..\\evil.txt", "x"}, {"bookinfo.json", descriptor("B", "1.0")}})
                                 << "Book import error";
    QByteArray truncated = ArchiveBytes::craft({{"bookinfo.json", descriptor("B", "1.0")}});
    truncated.chop(3);
    QTest::newRow("truncated") << truncated << "Book import error";
    QByteArray huge("KestBook010");
    huge += ArchiveBytes::le32(0) + ArchiveBytes::le32(13) + "bookinfo.json" + ArchiveBytes::le32(0x7fffffff)
        + "abc";
    QTest::newRow("huge length") << huge << "Book import error";
    QTest::newRow("accepted 1.0.2") << ArchiveBytes::craft({{"bookinfo.json", descriptor("B", "1.0.2")}})
                                    << "";
    QTest::newRow("accepted 0.9") << ArchiveBytes::craft({{"bookinfo.json", descriptor("B", "0.9")}}) << "";
}

void TestManagementArchive::importRefusals()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, message);
    const QString path = QDir(app->appPath()).filePath("in.kbook");
    writeFile(path, archive);
    makePage();
    QStringList shown;
    ModalAnswerer answerer;
    answerer.setHandler([&](QWidget* w) {
        shown << w->objectName();
        w->findChild<QPushButton*>("ctrl_Cancel")->click();
    });
    page->importBook(path);
    QCOMPARE(host->messages, message.isEmpty() ? QStringList() : QStringList {message});
    QCOMPARE(shown, message.isEmpty() ? QStringList {"modalImport"} : QStringList());
    QVERIFY(!host->progressVisible);
    QVERIFY(!QFileInfo::exists(QDir(app->appPath()).filePath("evil.txt")));
    QVERIFY(!QFileInfo::exists(QDir(app->booksPath()).filePath("evil.txt")));
    QCOMPARE(host->openCalls.size(), 0);
}

void TestManagementArchive::importTakesNoIniOrLog()
{
    const QString path = QDir(app->appPath()).filePath("in.kbook");
    QVERIFY(makeDb(*app, "Source"));
    writeFile(path,
        ArchiveBytes::craft({{"bookinfo.json", descriptor("Imported", "1.0")},
            {"KestBook1_0.ini", "[Properties]\nType=2\nAutoStart=true\n"}, {"KestBook1_0.log", "log rows"},
            {"KestBook1_0.kdb", fileBytes(app->bookDbPath("Source"))}}));
    makePage();
    importArchive(*page, path, "Imported");
    QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
    QVERIFY(!QFileInfo::exists(app->bookFolder("Imported") + "/KestBook1_0.log"));
    // The new book starts as a local book.
    QCOMPARE(BookCatalogueProbe::ownBooks(page).value("Imported").type, int(Enums::BT_Local));
    QVERIFY(BookCatalogueProbe::autostartBooks(page).isEmpty());
}

void TestManagementArchive::importCancelRemovesWorkFolder()
{
    const QString path = QDir(app->appPath()).filePath("in.kbook");
    writeFile(path, ArchiveBytes::craft({{"bookinfo.json", descriptor("B", "1.0")}}));
    makePage();
    importArchive(*page, path, QString());
    QVERIFY(!QFileInfo::exists(QDir(app->booksPath()).filePath("_import")));
    QVERIFY(QFileInfo(app->booksPath()).isDir());
    QVERIFY(host->messages.isEmpty());
}

// A disk too full for the archive's files ends in the import error, leaves
// no unpacked file behind, and the next import works.
void TestManagementArchive::importThatCannotBeWrittenRemovesWorkFolder()
{
    QByteArray db(2 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(db.data()), db.size() / 4);
    const QString path = QDir(app->appPath()).filePath("in.kbook");
    writeFile(
        path, ArchiveBytes::craft({{"bookinfo.json", descriptor("B", "1.0")}, {"KestBook1_0.kdb", db}}));
    makePage();
    {
        const FileSizeCap cap(1024 * 1024);
        importArchive(*page, path, "B");
    }
    QCOMPARE(host->messages, QStringList {"Book import error"});
    QVERIFY(!host->progressVisible);
    QVERIFY(!QFileInfo::exists(QDir(app->booksPath()).filePath("_import")));
    QVERIFY(!QFileInfo::exists(QDir(app->booksPath()).filePath("B")));

    host->messages.clear();
    importArchive(*page, path, "B");
    QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
    QCOMPARE(fileBytes(app->bookFolder("B") + "/KestBook1_0.kdb"), db);
}

void TestManagementArchive::importOntoFullDiskFails_data()
{
    QTest::addColumn<int>("dbSize");
    QTest::addColumn<bool>("dbFirst");
    QTest::addColumn<qint64>("free");
    // 200 small files, each written in one buffered piece, so that only its
    // flush meets the full disk; the database before them fits.
    QTest::newRow("small files after the database") << 64 * 1024 << true << qint64(200 * 1024);
    // A large file written in chunks, cut short after the small files fit.
    QTest::newRow("large file last") << 1024 * 1024 << false << qint64(2900 * 1024);
}

// A real file system too small for what the archive unpacks to: wherever
// the disk fills (a small file's flush, a large file's write cut short),
// the import ends in its error with nothing unpacked left and no book made.
void TestManagementArchive::importOntoFullDiskFails()
{
    QFETCH(int, dbSize);
    QFETCH(bool, dbFirst);
    QFETCH(qint64, free);
    SmallDisk disk(8 * 1024 * 1024);
    REQUIRE_SMALL_DISK(disk);
    const QString books = disk.filePath("Books");
    QVERIFY(QDir().mkpath(books));
    host = std::make_unique<FakeControlHost>(books, app->globalIniPath());

    QByteArray db(dbSize, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(db.data()), db.size() / 4);
    QList<QPair<QByteArray, QByteArray>> entries {{"bookinfo.json", descriptor("Full", "1.0")}};
    if (dbFirst)
        entries.append({"KestBook1_0.kdb", db});
    QRandomGenerator words(11);
    const QList<QByteArray> vocabulary {"record ", "field ", "date ", "tag ", "value ", "book ", "file "};
    for (int i = 0; i < 200; ++i) {
        QByteArray text = "file " + QByteArray::number(i) + "\n";
        while (text.size() < 11000)
            text += vocabulary.at(int(words.bounded(vocabulary.size())));
        entries.append(
            {"_files\\" + QByteArray::number(i / 10 + 1) + "\\note" + QByteArray::number(i) + ".txt", text});
    }
    if (!dbFirst)
        entries.append({"KestBook1_0.kdb", db});
    const QString path = QDir(app->appPath()).filePath("full.kbook");
    QVERIFY(writeFile(path, ArchiveBytes::craft(entries)));

    QVERIFY(disk.fillLeaving(free));
    const qint64 before = disk.freeBytes();
    makePage();
    importArchive(*page, path, "Full");
    QCOMPARE(host->messages, QStringList {"Book import error"});
    QVERIFY(!host->progressVisible);
    QCOMPARE(host->openCalls.size(), 0);
    QVERIFY(!QFileInfo::exists(QDir(books).filePath("_import")));
    QVERIFY(!QFileInfo::exists(QDir(books).filePath("Full")));
    QCOMPARE(QDir(books).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(disk.freeBytes(), before);
}

void TestManagementArchive::exportOntoFullDiskRefused_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<qint64>("free");
    // An archive that the file device holds whole until its flush, and one
    // whose writes are cut short.
    QTest::newRow("small archive, nothing free") << 8000 << qint64(0);
    QTest::newRow("large archive, 200 KiB free") << 1024 * 1024 << qint64(200 * 1024);
}

// The archive's folder on a real file system that is full: the export is
// refused, the earlier archive and the book stay as they were, and no
// unfinished archive is left.
void TestManagementArchive::exportOntoFullDiskRefused()
{
    QFETCH(int, fileSize);
    QFETCH(qint64, free);
    SmallDisk disk(4 * 1024 * 1024);
    REQUIRE_SMALL_DISK(disk);
    makeBook("Diary");
    QByteArray bytes(fileSize, Qt::Uninitialized);
    QRandomGenerator(9).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    QVERIFY(writeFile(app->bookFolder("Diary") + "/_files/1/big.bin", bytes));
    const QString archive = disk.filePath("Diary.kbook");
    QVERIFY(writeFile(archive, "the user's earlier file"));
    QVERIFY(writeFile(app->bookFolder("Diary") + "/bookinfo.json", descriptor("Diary", "1.0")));
    const QByteArray db = fileBytes(app->bookDbPath("Diary"));
    QVERIFY(disk.fillLeaving(free));
    makePage();
    selectBook(*page, "Diary");
    host->questionAnswer = QMessageBox::Yes;
    exportSelected(*page, archive);
    QCOMPARE(host->messages, QStringList {"Book export error"});
    QVERIFY(!host->progressVisible);
    QCOMPARE(fileBytes(archive), QByteArray("the user's earlier file"));
    QCOMPARE(
        QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), (QStringList {"Diary.kbook", "filler"}));
    QCOMPARE(fileBytes(app->bookDbPath("Diary")), db);
    QCOMPARE(fileBytes(app->bookFolder("Diary") + "/bookinfo.json"), descriptor("Diary", "1.0"));
    QVERIFY(!QFileInfo::exists(app->bookFolder("Diary") + "/bookinfo.json_old"));
}

void TestManagementArchive::importUnderTakenNameFails()
{
    makeBook("Diary");
    const QString path = QDir(app->appPath()).filePath("in.kbook");
    writeFile(path, ArchiveBytes::craft({{"bookinfo.json", descriptor("Diary", "1.0")}}));
    makePage();
    // The dialog refuses the taken name and the work folder; once it has
    // ended, nothing unpacked is left. The page refuses them too.
    const QString work = QDir(app->booksPath()).filePath("_import");
    importArchive(*page, path, "diary");
    QVERIFY(!QFileInfo::exists(work));
    QCOMPARE(host->openCalls.size(), 0);
    QVERIFY(QDir().mkpath(work));
    writeFile(work + "/bookinfo.json", descriptor("Diary", "1.0"));
    projectInfo info;
    info.name = "../outside";
    QMetaObject::invokeMethod(page, "importBookReally", Q_ARG(projectInfo, info));
    QCOMPARE(host->messages, QStringList {"Error of work with import catalog"});
    QVERIFY(!QFileInfo::exists(QDir(app->appPath()).filePath("outside")));
}

// Files too large for the archive, sparse at the real sizes: found before
// anything is written and named; an attached file is left out only when the
// user chooses so, the database never.
void TestManagementArchive::exportNamesWhatTheArchiveCannotCarry_data()
{
    QTest::addColumn<QString>("large");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("written");
    QTest::newRow("attached file, left out") << "_files/1/film.bin" << int(QMessageBox::Yes) << true;
    QTest::newRow("attached file, cancelled") << "_files/1/film.bin" << int(QMessageBox::No) << false;
    QTest::newRow("database") << "KestBook1_0.kdb" << int(QMessageBox::Yes) << false;
}

void TestManagementArchive::exportNamesWhatTheArchiveCannotCarry()
{
    QFETCH(QString, large);
    QFETCH(int, answer);
    QFETCH(bool, written);
    makeBook("Diary");
    const QString path = app->bookFolder("Diary") + "/" + large;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(qint64(3) * 1024 * 1024 * 1024));
    }
    makePage();
    selectBook(*page, "Diary");
    const QStringList before = QDir(app->bookFolder("Diary")).entryList(QDir::Files | QDir::Hidden);
    const QString archive = QDir(app->appPath()).filePath("Diary.kbook");
    host->questionAnswer = answer;
    exportSelected(*page, archive);
    QVERIFY(!host->progressVisible);
    const bool database = large == QLatin1String("KestBook1_0.kdb");
    const QString shown = database ? host->messages.value(0) : host->questions.value(0);
    QVERIFY2(shown.contains(large), qPrintable(shown));
    QCOMPARE(host->questions.size(), database ? 0 : 1);
    QCOMPARE(host->messages.size(), database ? 1 : 0);
    QCOMPARE(QFileInfo::exists(archive), written);
    QVERIFY(!QFileInfo::exists(kestZip::TemporaryPath(archive)));
    if (!written) {
        // Nothing of the book changed: not even the descriptor was written.
        QCOMPARE(QDir(app->bookFolder("Diary")).entryList(QDir::Files | QDir::Hidden), before);
        QVERIFY(QFile::remove(path));
        return;
    }
    QVERIFY(QFile::remove(path));
    QCOMPARE(importArchive(*page, archive, "Copy"), QString("Diary"));
    QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('|')));
    QCOMPARE(fileBytes(app->bookFolder("Copy") + "/_files/1/photo.jpg"), QByteArray("jpeg bytes"));
    QVERIFY(!QFileInfo::exists(app->bookFolder("Copy") + "/" + large));
}

QTEST_MAIN(TestManagementArchive)
#include "tst_management_archive.moc"
