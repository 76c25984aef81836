// Commands of the Control page on a temporary Books folder: creating,
// editing (renaming included) and deleting books and connections, and
// optimising a book, with the folders, ini files and databases they leave.
#include "core/secrets/StoredPassword.h"
#include "core/text/Translator.h"
#include "management/books/sdiBooks.h"
#include "tests/management/BookCatalogueProbe.h"
#include "tests/management/ControlPageFixture.h"
#include "tests/management/ManagementTestBooks.h"
#include "tests/support/FakeControlHost.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/SyscallTrace.h"
#include "tests/support/TestPaths.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

#include <memory>

using namespace ManagementTestBooks;

// A test writes ini files and databases into the fixture's Books folder, builds the page with
// makePage, works its buttons, actions or slots, and then compares three things: the files on
// disk, the page's own lists through the probes, and the calls the fake host recorded. Books are
// written before makePage, because the page lists what it finds then. QObject has to stay the
// first base class for moc.
class TestManagementCommands : public QObject, private ControlPageFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void createBookThroughChooser();
    void cancelledCreationLeavesNothing();
    void createBookWhereIniCannotBeMade();
    void newBookFileIsTheSchemaFile();
    void creatingABookLeavesOpenConnectionsAlone();
    void editWithoutRename();
    void renameBook();
    void renameOntoExistingFolderFails();
    void unwrittenPropertiesAreReported();
    void editProtectedBookOffersNoNetwork();
    void deleteAsks_data();
    void deleteAsks();
    void deleteWhereAFileStandsLeavesOthers();
    void deleteOfAFolderGoneMeanwhile();
    void optimize_data();
    void optimize();
    void servedBookIsNotOptimized();
    void editConnection();
    void createConnection();
    void createAndRenameAreDurable_data();
    void createAndRenameAreDurable();

private:
    // Looks through all levels below the parent. The result is null when no widget has that name
    // and type, and the callers use it unchecked, so a renamed widget in a form crashes the test.
    template <class W> W* child(QWidget* parent, const char* name) const
    {
        return parent->findChild<W*>(QLatin1String(name));
    }
    // The page's slot that makes a new own book of that name.
    bool saveNewBook(const QString& name);
    // The name may go on into the folder, as in "Work/notes.txt".
    QString folder(const QString& name) const { return QDir(app->booksPath()).filePath(name); }
    // Runs the dialogs a click opens: the handler sees each new dialog.
    void withDialogs(QAbstractButton* button, std::function<void(QWidget*)> handler);
};

void TestManagementCommands::initTestCase()
{
    setUpProcess();
    // A database message during any test counts as a failure. QFAIL returns from the lambda only,
    // so the code that raised the message carries on.
    DB::SetMessageHook([](const QString& text) { QFAIL(qPrintable(text)); });
}

void TestManagementCommands::cleanupTestCase()
{
    DB::SetMessageHook({});
    tearDownProcess();
}

// QtTest calls this before each data row as well, so rows share no files.
void TestManagementCommands::init()
{
    makeFolder();
}

// Runs after a failed test too. The page goes before the folder it works on.
void TestManagementCommands::cleanup()
{
    dropPage();
    dropFolder();
}

// Calls the slot by name, as a save that is no edit and has no old name. The result says only that
// the slot was found and called: it is true as well when the page could not make the book, so
// callers look at the host's messages or the files.
bool TestManagementCommands::saveNewBook(const QString& name)
{
    bookOwn base;
    base.name = name;
    base.type = 1;
    return QMetaObject::invokeMethod(
        page, "saveBook", Q_ARG(bool, false), Q_ARG(QString, QString()), Q_ARG(bookOwn, base));
}

// click() does not return while a modal dialog is open, so the dialogs are worked from timers that
// fire inside their event loops. A poll runs every 20 ms and hands each dialog to the handler
// once.
void TestManagementCommands::withDialogs(QAbstractButton* button, std::function<void(QWidget*)> handler)
{
    // Each poll is a timer of its own, so that a dialog opened from inside
    // the handler (a nested event loop) is seen too.
    struct Poller
    {
        // Held by a shared pointer because one timer may still be pending when withDialogs
        // returns.
        std::function<void(QWidget*)> handler;
        // QPointer turns null when a dialog is destroyed, so a later dialog at the same address is
        // not taken for one already seen.
        QList<QPointer<QWidget>> seen;
        bool stopped = false;
        int rounds = 0;
    };
    auto poller = std::make_shared<Poller>();
    poller->handler = std::move(handler);
    std::function<void()> poll;
    poll = [poller, &poll] {
        // This test has to come first: a timer that fires after withDialogs has returned must not
        // touch poll, which is captured by reference and gone by then.
        if (poller->stopped)
            return;
        QWidget* w = QApplication::activeModalWidget();
        const bool known = std::any_of(poller->seen.begin(), poller->seen.end(),
            [w](const QPointer<QWidget>& p) { return p.data() == w; });
        // The next poll is set up before the handler runs. The handler may click a button that
        // opens another dialog and blocks until that one closes; without a pending timer nobody
        // would answer it.
        auto next = poll;
        QTimer::singleShot(20, [next] { next(); });
        // 250 rounds of 20 ms are about five seconds. From then on each poll closes the dialog it
        // finds, so that click() returns and the test fails on its checks and does not hang.
        if (++poller->rounds > 250 && w) {
            w->close(); // a dialog the handler left open
            return;
        }
        if (w && !known) {
            // Noted before the handler is called, since polls inside the handler's nested event
            // loop see the same dialog again.
            poller->seen << w;
            poller->handler(w);
        }
    };
    // Started before the click, which blocks as soon as a dialog opens.
    QTimer::singleShot(20, [poll] { poll(); });
    button->click();
    // The click is over and all its dialogs are closed; a timer still pending finds this flag and
    // does nothing.
    poller->stopped = true;
}

void TestManagementCommands::createBookThroughChooser()
{
    writeIni(*app, QStringLiteral("Older"), {{"Type", 1}});
    makePage();
    QStringList seen;
    withDialogs(child<QToolButton>(page, "btn_Create"), [&](QWidget* w) {
        // Both dialogs come through this one handler, told apart by object name; the list also
        // proves that each came once and in this order.
        seen << w->objectName();
        if (w->objectName() == QLatin1String("modalNewBookConn")) {
            child<QPushButton>(w, "btnProject")->click();
        } else if (w->objectName() == QLatin1String("modalOwnBook")) {
            // Typed key by key, as a user does, so the field also sends the signals of typing,
            // which setText does not.
            QTest::keyClicks(child<QLineEdit>(w, "editName"), QStringLiteral("Diary"));
            child<QToolButton>(w, "radio_EventsYes")->click();
            child<QComboBox>(w, "boxArchive")->setCurrentIndex(2);
            child<QPushButton>(w, "ctrl_Save")->click();
        }
    });
    QCOMPARE(seen, (QStringList {"modalNewBookConn", "modalOwnBook"}));

    QCOMPARE(iniValue(*app, "Diary", "Type").toInt(), 1);
    QCOMPARE(iniValue(*app, "Diary", "CheckEvents").toBool(), true);
    // The handler left the start, change and inactivity settings alone; the values true, 0 and 30
    // are what the dialog saves by itself.
    QCOMPARE(iniValue(*app, "Diary", "AutoStart").toBool(), true);
    QCOMPARE(iniValue(*app, "Diary", "AutoArchive").toInt(), 2);
    QCOMPARE(iniValue(*app, "Diary", "OnChange").toInt(), 0);
    QCOMPARE(iniValue(*app, "Diary", "Inactivity").toInt(), 30);
    // The nine names are the tables asked for, so a count of 9 means that none is missing.
    QCOMPARE(scalar(*app, "Diary",
                 "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('tMain', 'tString', "
                 "'tText', 'tNumber', 'tLink', 'tDateTime', 'tTags', 'tEvent', 'tBookmarks')"),
        9);
    // Making the tables leaves no connection of this name registered.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("db")));

    QCOMPARE(listTexts(), (QStringList {"Diary", "Older"}));
    QCOMPARE(BookCatalogueProbe::selectedBook(page), QStringLiteral("Diary"));
    // A new book is listed, selected and opened at once, and its events are gathered because the
    // dialog said yes to them.
    QCOMPARE(host->menuRebuilds, 1);
    QCOMPARE(host->openCalls.size(), 1);
    QCOMPARE(host->openCalls.first().name, QStringLiteral("Diary"));
    QCOMPARE(host->openCalls.first().recId, -1);
    QCOMPARE(host->gatheredEvents, QStringList {"Diary"});
    QVERIFY(host->removedEvents.isEmpty());
}

void TestManagementCommands::cancelledCreationLeavesNothing()
{
    makePage();
    withDialogs(child<QToolButton>(page, "btn_Create"), [&](QWidget* w) {
        if (w->objectName() == QLatin1String("modalNewBookConn")) {
            child<QPushButton>(w, "btnProject")->click();
        } else if (w->objectName() == QLatin1String("modalOwnBook")) {
            // The name is filled in, so it is the Cancel button, not an empty field, that keeps
            // the book from being made.
            child<QLineEdit>(w, "editName")->setText(QStringLiteral("Never"));
            child<QPushButton>(w, "ctrl_Cancel")->click();
        }
    });
    // The whole Books folder has to be empty, which also rules out a folder made early under the
    // typed name.
    QVERIFY(QDir(app->booksPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(host->openCalls.isEmpty());
}

void TestManagementCommands::createBookWhereIniCannotBeMade()
{
    writeIni(*app, QStringLiteral("Keep"), {{"Type", 1}});
    // A folder stands where the new book's ini file belongs.
    QVERIFY(QDir().mkpath(folder("Blocked/KestBook1_0.ini")));
    // The page meets the blocked ini path only when it saves. It must then give one error, make no
    // database, open nothing, and write no ini file into the Books folder itself.
    makePage();
    QVERIFY(saveNewBook(QStringLiteral("Blocked")));
    QCOMPARE(host->messages.size(), 1);
    QCOMPARE(host->messageTypes.first(), int(Enums::MT_Error));
    QVERIFY(!QFileInfo::exists(folder("Blocked/KestBook1_0.kdb")));
    QVERIFY(!QFileInfo::exists(app->booksPath() + "/KestBook1_0.ini"));
    QVERIFY(host->openCalls.isEmpty());
    QCOMPARE(iniValue(*app, "Keep", "Type").toInt(), 1);
}

// The statements of a new book as the program runs them: the lines of the
// reference schema before what a book gets when it is first opened.
static QStringList newBookStatements()
{
    QFile schema(TestPaths::data(QStringLiteral("storage/book_schema.sql")));
    // An empty list is caught by the caller, which expects 17 statements.
    if (!schema.open(QIODevice::ReadOnly))
        return {};
    QStringList statements;
    // A line is taken as one whole statement, so the schema file must not spread a statement over
    // several lines.
    for (const QString& line : QString::fromUtf8(schema.readAll()).split(QLatin1Char('\n'))) {
        // Looked for before comments are skipped: the marker starts with "--" itself and would be
        // passed over as one.
        if (line == QLatin1String("-- First opened:"))
            break;
        if (!line.isEmpty() && !line.startsWith(QLatin1String("--")))
            statements << line;
    }
    return statements;
}

// A new book's database is the file that its creating statements make, byte
// for byte, with the stock tool running them one by one.
void TestManagementCommands::newBookFileIsTheSchemaFile()
{
    makePage();
    QVERIFY(saveNewBook(QStringLiteral("Fresh")));
    QCOMPARE(host->messages, QStringList());

    QTemporaryDir dir;
    const QString reference = dir.filePath(QStringLiteral("reference.kdb"));
    const QStringList statements = newBookStatements();
    // Guards the comparison: with a schema file that is missing or cut short, the reference would
    // not be the whole book.
    QCOMPARE(statements.size(), 17);
    for (const QString& statement : statements) {
        QString error;
        // One run for one statement matters: SQLite counts changes in the file header, so the same
        // statements joined in one transaction would leave other bytes.
        QVERIFY2(SqliteCli::run(reference, statement, &error), qPrintable(error));
    }
    QFile made(app->bookDbPath(QStringLiteral("Fresh")));
    QFile expected(reference);
    QVERIFY(made.open(QIODevice::ReadOnly));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    const QByteArray madeBytes = made.readAll();
    // The sizes are compared first, since a difference there gives a readable message; the bytes
    // are then compared with QVERIFY, which does not print them.
    QCOMPARE(madeBytes.size(), expected.size());
    QVERIFY(madeBytes == expected.readAll());
}

// Making a new book's tables touches no connection of an open book, not
// even one of a book named as the connection the tables once were made on.
void TestManagementCommands::creatingABookLeavesOpenConnectionsAlone()
{
    writeIni(*app, QStringLiteral("db"), {{"Type", 1}});
    QVERIFY(makeDb(*app, QStringLiteral("db")));
    const QString openBook = app->bookDbPath(QStringLiteral("db"));
    {
        // The handle lives in a block of its own, and so does the one further down: removeDatabase
        // must not find a QSqlDatabase or query still using the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), QStringLiteral("db"));
        db.setDatabaseName(openBook);
        QVERIFY(db.open());
    }
    makePage();
    QVERIFY(saveNewBook(QStringLiteral("Second")));
    QCOMPARE(
        scalar(*app, "Second", "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'tMain'"),
        1);
    QVERIFY(QSqlDatabase::contains(QStringLiteral("db")));
    {
        // The false keeps Qt from opening the connection on lookup; otherwise a connection closed
        // by the page would be open again and the next check would prove nothing.
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("db"), false);
        QVERIFY(db.isOpen());
        QCOMPARE(db.databaseName(), openBook);
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM tMain")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("db"));
}

void TestManagementCommands::editWithoutRename()
{
    writeIni(*app, QStringLiteral("Alpha"), {{"Type", 1}});
    // LMI is a key this edit does not set. It has to survive the save, so the keys are written
    // into the existing file and do not replace it.
    writeIni(*app, QStringLiteral("Work"), {{"Type", 1}, {"CheckEvents", true}, {"LMI", 7}});
    QVERIFY(makeDb(*app, QStringLiteral("Work")));
    makePage();
    select(QStringLiteral("Work"));
    withDialogs(child<QToolButton>(page, "btn_Edit"), [&](QWidget* w) {
        // A failed QCOMPARE leaves only this handler, with the dialog still open; the time limit
        // in withDialogs then closes it.
        QCOMPARE(child<QLineEdit>(w, "editName")->text(), QStringLiteral("Work"));
        child<QToolButton>(w, "radio_EventsNo")->click();
        child<QComboBox>(w, "boxArchive")->setCurrentIndex(3);
        child<QPushButton>(w, "ctrl_Save")->click();
    });
    QCOMPARE(iniValue(*app, "Work", "CheckEvents").toBool(), false);
    QCOMPARE(iniValue(*app, "Work", "AutoArchive").toInt(), 3);
    QCOMPARE(iniValue(*app, "Work", "Inactivity").toInt(), 30);
    QCOMPARE(iniValue(*app, "Work", "LMI").toInt(), 7);
    QCOMPARE(listTexts(), (QStringList {"Alpha", "Work"}));
    QCOMPARE(BookCatalogueProbe::selectedBook(page), QStringLiteral("Work"));
    // The page's list in memory has to follow the file, or the next edit would start from old
    // values.
    QCOMPARE(BookCatalogueProbe::ownBooks(page).value("Work").autoArchive, 3);
    // Switching the event check off takes the book's events away from the host; unlike a creation,
    // an edit does not open the book.
    QCOMPARE(host->removedEvents, QStringList {"Work"});
    QVERIFY(host->messages.isEmpty());
    QVERIFY(host->openCalls.isEmpty());
}

void TestManagementCommands::renameBook()
{
    writeIni(*app, QStringLiteral("Work"), {{"Type", 1}});
    QVERIFY(makeDb(*app, QStringLiteral("Work")));
    // A file the page knows nothing of: finding it under the new name shows that the folder moved
    // as a whole. The temporary QFile closes it at once.
    QFile(folder("Work/notes.txt")).open(QIODevice::WriteOnly);
    makePage();
    select(QStringLiteral("Work"));
    withDialogs(child<QToolButton>(page, "btn_Edit"), [&](QWidget* w) {
        // The spaces around the name are cut off: the folder, the list and the catalogue all say
        // "Job".
        child<QLineEdit>(w, "editName")->setText(QStringLiteral("  Job  "));
        child<QToolButton>(w, "radio_EventsYes")->click();
        child<QPushButton>(w, "ctrl_Save")->click();
    });
    QVERIFY(!QFileInfo::exists(folder("Work")));
    QVERIFY(QFileInfo::exists(folder("Job/notes.txt")));
    QVERIFY(QFileInfo::exists(folder("Job/KestBook1_0.kdb")));
    QCOMPARE(iniValue(*app, "Job", "CheckEvents").toBool(), true);
    QCOMPARE(listTexts(), QStringList {"Job"});
    QCOMPARE(BookCatalogueProbe::selectedBook(page), QStringLiteral("Job"));
    QVERIFY(BookCatalogueProbe::ownBooks(page).contains("Job")
        && !BookCatalogueProbe::ownBooks(page).contains("Work"));
    QCOMPARE(host->gatheredEvents, QStringList {"Job"});

    // A change of letter case alone is a rename too.
    select(QStringLiteral("Job"));
    // "Job" and "JOB" are the same folder where the file system ignores case, so the page must not
    // refuse the new name as one already taken.
    withDialogs(child<QToolButton>(page, "btn_Edit"), [&](QWidget* w) {
        child<QLineEdit>(w, "editName")->setText(QStringLiteral("JOB"));
        child<QPushButton>(w, "ctrl_Save")->click();
    });
    QCOMPARE(listTexts(), QStringList {"JOB"});
    QVERIFY(host->messages.isEmpty());
}

// Properties that cannot be kept are said so, and nothing else of the edit
// is done: no rename, the properties in the list as they were.
void TestManagementCommands::unwrittenPropertiesAreReported()
{
    writeIni(*app, QStringLiteral("Work"), {{"Type", 1}, {"AutoArchive", 0}});
    QVERIFY(makeDb(*app, QStringLiteral("Work")));
    makePage();
    select(QStringLiteral("Work"));
    const QString ini = folder("Work/KestBook1_0.ini");
    // The swap happens while the dialog is open, after the page has read the good ini file, so the
    // failure comes on saving.
    withDialogs(child<QToolButton>(page, "btn_Edit"), [&](QWidget* w) {
        // Something that cannot be read as an ini file takes its place.
        QVERIFY(QFile::remove(ini));
        // A folder in the ini file's place can neither be read nor written as a file.
        QVERIFY(QDir().mkdir(ini));
        child<QLineEdit>(w, "editName")->setText(QStringLiteral("Job"));
        child<QComboBox>(w, "boxArchive")->setCurrentIndex(2);
        child<QPushButton>(w, "ctrl_Save")->click();
    });
    QCOMPARE(host->messages.size(), 1);
    // The message has to name the file, with the separators of the platform.
    QVERIFY2(
        host->messages.first().contains(QDir::toNativeSeparators(ini)), qPrintable(host->messages.first()));
    QCOMPARE(host->messageTypes, QList<int> {int(Enums::MT_Error)});
    QVERIFY(QFileInfo(ini).isDir());
    // The properties are saved before the folder is renamed, so a failed save still finds the book
    // under its old name.
    QVERIFY(!QFileInfo::exists(folder("Job")));
    QCOMPARE(BookCatalogueProbe::ownBooks(page).value("Work").autoArchive, 0);
}

void TestManagementCommands::renameOntoExistingFolderFails()
{
    writeIni(*app, QStringLiteral("Work"), {{"Type", 1}, {"AutoArchive", 0}});
    makePage();
    select(QStringLiteral("Work"));
    withDialogs(child<QToolButton>(page, "btn_Edit"), [&](QWidget* w) {
        // Another program makes the folder while the dialog is open.
        QVERIFY(QDir().mkpath(folder("Taken")));
        // Shows afterwards that the other program's folder was neither replaced nor emptied.
        QFile(folder("Taken/theirs.txt")).open(QIODevice::WriteOnly);
        child<QLineEdit>(w, "editName")->setText(QStringLiteral("Taken"));
        child<QComboBox>(w, "boxArchive")->setCurrentIndex(1);
        child<QPushButton>(w, "ctrl_Save")->click();
    });
    // By now the properties are saved and only the rename has failed. That is why AutoArchive is 1
    // in the old folder, while the page still lists "Work".
    QCOMPARE(host->messages, QStringList {"Cannot rename book. Files are used by other application."});
    QCOMPARE(host->messageTypes, QList<int> {int(Enums::MT_Error)});
    QVERIFY(QFileInfo::exists(folder("Work/KestBook1_0.ini")));
    QVERIFY(QFileInfo::exists(folder("Taken/theirs.txt")));
    QVERIFY(!QFileInfo::exists(folder("Taken/KestBook1_0.ini")));
    // The properties went into the old folder; the list is not reloaded.
    QCOMPARE(iniValue(*app, "Work", "AutoArchive").toInt(), 1);
    QCOMPARE(listTexts(), QStringList {"Work"});
}

void TestManagementCommands::editProtectedBookOffersNoNetwork()
{
    writeIni(*app, QStringLiteral("Plain"), {{"Type", 1}});
    QVERIFY(makeDb(*app, QStringLiteral("Plain")));
    writeIni(*app, QStringLiteral("Secret"), {{"Type", 1}});
    QVERIFY(makeDb(*app, QStringLiteral("Secret"), QStringLiteral("pw")));
    makePage();
    for (const QString& name : {QStringLiteral("Plain"), QStringLiteral("Secret")}) {
        select(name);
        // Starts as false, so the check for "Plain" also fails when no dialog opens.
        bool serverChoice = false;
        withDialogs(child<QToolButton>(page, "btn_Edit"), [&](QWidget* w) {
            // isEnabledTo leaves out whether frameState itself is disabled and asks only about the
            // button and what lies between the two.
            serverChoice = child<QWidget>(w, "radio_Server")->isEnabledTo(child<QWidget>(w, "frameState"));
            child<QPushButton>(w, "ctrl_Cancel")->click();
        });
        QCOMPARE(serverChoice, name == QLatin1String("Plain"));
    }
    // The page had the host try each book once, in the order in which they were edited.
    QCOMPARE(host->triedBooks, (QStringList {"Plain", "Secret"}));
}

void TestManagementCommands::deleteAsks_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    // The question is rich text, so the ampersand in the name has to be escaped; unescaped, a name
    // could change the markup.
    QTest::newRow("book, Delete") << 1 << int(QMessageBox::Yes) << "Delete book <b>Beta &amp; Co</b>?";
    QTest::newRow("book, Cancel") << 1 << int(QMessageBox::No) << "Delete book <b>Beta &amp; Co</b>?";
    QTest::newRow("connection, Delete")
        << 3 << int(QMessageBox::Yes) << "Delete connection <b>Beta &amp; Co</b>?";
}

void TestManagementCommands::deleteAsks()
{
    QFETCH(int, type);
    QFETCH(int, answer);
    QFETCH(QString, question);
    const QString name = QStringLiteral("Beta & Co");
    writeIni(*app, QStringLiteral("Alpha"), {{"Type", 1}});
    writeIni(*app, name, {{"Type", type}});
    // Only an own book has a database; a connection's folder has none.
    if (type == 1)
        QVERIFY(makeDb(*app, name));
    // A file two levels down: the delete has to clear the whole tree, not just the files it made
    // itself.
    QVERIFY(QDir().mkpath(folder(name + "/_files/12")));
    QFile(folder(name + "/_files/12/a.txt")).open(QIODevice::WriteOnly);
    makePage();
    select(name);
    // Set beforehand, because the fake host answers the question itself and no dialog opens.
    host->questionAnswer = answer;
    page->findChild<QAction*>(QStringLiteral("action_Delete"))->trigger();
    QCOMPARE(host->questions, QStringList {question});
    const bool deleted = answer == QMessageBox::Yes;
    QCOMPARE(QFileInfo::exists(folder(name)), !deleted);
    // The host is told to close the book only once the user has agreed; after No the open book is
    // left alone.
    QCOMPARE(host->closedBooks, deleted ? QStringList {name} : QStringList());
    QVERIFY(host->messages.isEmpty());
    QCOMPARE(listTexts(), deleted ? QStringList {"Alpha"} : (QStringList {"Alpha", name}));
    // After a delete the first book is selected.
    QCOMPARE(BookCatalogueProbe::selectedBook(page), deleted ? QStringLiteral("Alpha") : name);
    QVERIFY(QFileInfo::exists(folder("Alpha/KestBook1_0.ini")));
}

void TestManagementCommands::deleteWhereAFileStandsLeavesOthers()
{
    writeIni(*app, QStringLiteral("Alpha"), {{"Type", 1}});
    QVERIFY(makeDb(*app, QStringLiteral("Alpha")));
    writeIni(*app, QStringLiteral("Gamma"), {{"Type", 3}, {"Login", "x"}});
    writeIni(*app, QStringLiteral("Odd"), {{"Type", 1}});
    makePage();
    // The listed book's folder has become a file since the list was read.
    QVERIFY(QDir(folder("Odd")).removeRecursively());
    // An empty file now has the name of the listed book, so there is no folder left to delete.
    QFile(folder("Odd")).open(QIODevice::WriteOnly);
    select(QStringLiteral("Odd"));
    host->questionAnswer = QMessageBox::Yes;
    page->findChild<QAction*>(QStringLiteral("action_Delete"))->trigger();

    QCOMPARE(host->messages,
        QStringList {"The book is deleted incompletely. Probably some files are open. Close them and retry "
                     "to delete."});
    QCOMPARE(host->messageTypes, QList<int> {int(Enums::MT_Warning)});
    QVERIFY(QFileInfo(folder("Odd")).isFile());
    // The other books and the Books folder itself must still stand: a delete that finds no folder
    // at its path must not fall back to the one above.
    QVERIFY(QFileInfo::exists(folder("Alpha/KestBook1_0.kdb")));
    QVERIFY(QFileInfo::exists(folder("Alpha/KestBook1_0.ini")));
    QVERIFY(QFileInfo::exists(folder("Gamma/KestBook1_0.ini")));
    QVERIFY(QFileInfo(app->booksPath()).isDir());
    // The file keeps its place on the disk, and the book stays in the list so that the user can
    // try again.
    QCOMPARE(listTexts(), (QStringList {"Alpha", "Gamma", "Odd"}));
}

void TestManagementCommands::deleteOfAFolderGoneMeanwhile()
{
    writeIni(*app, QStringLiteral("Alpha"), {{"Type", 1}});
    writeIni(*app, QStringLiteral("Gone"), {{"Type", 1}});
    makePage();
    // The folder is removed behind the page's back. Nothing is left to delete, which counts as
    // success: no message appears and the book leaves the list.
    QVERIFY(QDir(folder("Gone")).removeRecursively());
    select(QStringLiteral("Gone"));
    host->questionAnswer = QMessageBox::Yes;
    page->findChild<QAction*>(QStringLiteral("action_Delete"))->trigger();
    QVERIFY(host->messages.isEmpty());
    QCOMPARE(listTexts(), QStringList {"Alpha"});
    QVERIFY(!QFileInfo::exists(folder("Gone")));
    QVERIFY(QFileInfo::exists(folder("Alpha/KestBook1_0.ini")));
}

void TestManagementCommands::optimize_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("answer");
    // How many hidden records remain; -1 means that they are not counted.
    QTest::addColumn<int>("hiddenAfter");
    QTest::addColumn<QString>("message");
    // The test puts in two hidden records: Yes leaves 0 of them, No leaves both.
    QTest::newRow("remove hidden") << QString() << int(QMessageBox::Yes) << 0 << "Optimization completed.";
    QTest::newRow("keep hidden") << QString() << int(QMessageBox::No) << 2 << "Optimization completed.";
    QTest::newRow("protected book") << "pw" << int(QMessageBox::Yes) << -1 << "Optimization failed.";
}

void TestManagementCommands::optimize()
{
    QFETCH(QString, password);
    QFETCH(int, answer);
    QFETCH(int, hiddenAfter);
    QFETCH(QString, message);
    writeIni(*app, QStringLiteral("Book"), {{"Type", 1}});
    QVERIFY(makeDb(*app, QStringLiteral("Book")));
    {
        QSqlDatabase db = TestDb::open(app->bookDbPath("Book"), QStringLiteral("fill"));
        QSqlQuery q(db);
        // One visible record and two hidden ones (del = 1). The visible one has to survive
        // whatever the answer is.
        QVERIFY(q.exec(
            "INSERT INTO tMain (parId, sequence, createTime, del, value) VALUES (0, 1, 0, 0, 'kept')"));
        QVERIFY(
            q.exec("INSERT INTO tMain (parId, sequence, createTime, del, value) VALUES (0, 2, 0, 1, 'h1')"));
        QVERIFY(
            q.exec("INSERT INTO tMain (parId, sequence, createTime, del, value) VALUES (0, 3, 0, 1, 'h2')"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    // The key is set after the records are in, because the connection that fills the book opens it
    // without a password.
    if (!password.isEmpty()) {
        QSqlDatabase db = TestDb::open(
            app->bookDbPath("Book"), QStringLiteral("key"), password, QStringLiteral("QSQLITE_CREATE_KEY"));
        QVERIFY(db.isOpen());
        db.close();
    }
    // Without a password no such connection was made; removing an unknown name does nothing.
    QSqlDatabase::removeDatabase(QStringLiteral("key"));
    makePage();
    host->questionAnswer = answer;
    QTest::mouseClick(child<QToolButton>(page, "btn_Optimize"), Qt::LeftButton);
    // The question comes for the protected book as well; its failure shows only when the
    // optimizing is tried.
    QCOMPARE(host->questions, QStringList {"Delete hidden records?"});
    QCOMPARE(host->messages, QStringList {message});
    // The protected book is left out, as scalar is given no password to open it with.
    if (hiddenAfter >= 0) {
        QCOMPARE(scalar(*app, "Book", "SELECT count(*) FROM tMain WHERE del = 1"), hiddenAfter);
        QCOMPARE(scalar(*app, "Book", "SELECT count(*) FROM tMain WHERE del = 0"), 1);
        QVERIFY(!host->progressVisible);
    }
}

// A served book is not optimized: the user is told to stop it before any
// question, and the book is left as it was.
void TestManagementCommands::servedBookIsNotOptimized()
{
    writeIni(*app, QStringLiteral("Book"), {{"Type", 1}});
    QVERIFY(makeDb(*app, QStringLiteral("Book")));
    makePage();
    select(QStringLiteral("Book"));
    // The name alone marks the book as served, so no server has to run. The null entry is taken
    // out again before cleanup drops the page.
    ServedBooksProbe::runningBooks(page).insert(QStringLiteral("Book"), nullptr);
    const auto bytes = [this] {
        QFile f(app->bookDbPath("Book"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    // Yes is ready as the answer: if the page did ask, it would go on to optimize, and the
    // comparison of the bytes could show it.
    host->questionAnswer = QMessageBox::Yes;
    QTest::mouseClick(child<QToolButton>(page, "btn_Optimize"), Qt::LeftButton);
    QVERIFY(host->questions.isEmpty());
    QCOMPARE(host->messages, QStringList {"Stop the book before optimizing it."});
    QCOMPARE(bytes(), before);
    ServedBooksProbe::runningBooks(page).clear();

    // The translation is looked up by the exact English text, so a change to the message without
    // one to the Russian table fails here.
    Translator russian(QStringLiteral("ru"));
    russian.LoadLanguages();
    QCOMPARE(russian.Tr(QStringLiteral("Stop the book before optimizing it.")),
        QStringLiteral("Остановите книгу перед оптимизацией."));
}

void TestManagementCommands::editConnection()
{
    // This password is stored in the older form, as compressed bytes; the dialog has to show it,
    // and saving has to write the "kbc1:" form.
    writeIni(*app, QStringLiteral("Office"),
        {{"Type", 3}, {"Name", "Office"}, {"Login", "anna"}, {"Dw", qCompress(QByteArray("old pw"))}});
    makePage();
    select(QStringLiteral("Office"));
    QString shownPassword;
    withDialogs(child<QToolButton>(page, "btn_EditConn"), [&](QWidget* w) {
        QCOMPARE(w->objectName(), QStringLiteral("modalRemoteBook"));
        shownPassword = child<QLineEdit>(w, "editPass")->text();
        child<QLineEdit>(w, "editName")->setText(QStringLiteral("Office 2"));
        // The spaces belong to the password and are kept, while those around a book's name are cut
        // off.
        child<QLineEdit>(w, "editPass")->setText(QStringLiteral(" new pw "));
        child<QPushButton>(w, "ctrl_Save")->click();
    });
    QCOMPARE(shownPassword, QStringLiteral("old pw"));
    QVERIFY(!QFileInfo::exists(folder("Office")));
    QCOMPARE(iniValue(*app, "Office 2", "Type").toInt(), 3);
    QCOMPARE(iniValue(*app, "Office 2", "Name").toString(), QStringLiteral("Office 2"));
    QCOMPARE(iniValue(*app, "Office 2", "Login").toString(), QStringLiteral("anna"));
    const QString stored = iniValue(*app, "Office 2", "Dw").toString();
    // The stored text carries the prefix of the new form and must not show the password in plain.
    QVERIFY2(stored.startsWith("kbc1:") && !stored.contains("new pw"), qPrintable(stored));
    QCOMPARE(StoredPassword::Read(stored), QStringLiteral(" new pw "));
    QCOMPARE(BookCatalogueProbe::remoteBooks(page).value("Office 2").password, QStringLiteral(" new pw "));
    QCOMPARE(BookCatalogueProbe::selectedBook(page), QStringLiteral("Office 2"));
    QVERIFY(!QFileInfo::exists(folder("Office 2/KestBook1_0.kdb")));

    // The context menu's Edit edits a connection as a connection.
    QString opened;
    // btn_Edit this time, not btn_EditConn: the selected entry decides which dialog opens.
    withDialogs(child<QToolButton>(page, "btn_Edit"), [&](QWidget* w) {
        opened = w->objectName();
        child<QPushButton>(w, "ctrl_Cancel")->click();
    });
    QCOMPARE(opened, QStringLiteral("modalRemoteBook"));
}

void TestManagementCommands::createConnection()
{
    makePage();
    withDialogs(child<QToolButton>(page, "btn_Create"), [&](QWidget* w) {
        if (w->objectName() == QLatin1String("modalNewBookConn")) {
            // The choice is disabled in the form; its slot still leads on.
            QMetaObject::invokeMethod(w, "btnConnectionClicked");
        } else if (w->objectName() == QLatin1String("modalRemoteBook")) {
            child<QLineEdit>(w, "editName")->setText(QStringLiteral("Their book"));
            child<QLineEdit>(w, "editLogin")->setText(QStringLiteral("me"));
            child<QLineEdit>(w, "editPass")->setText(QStringLiteral("pw"));
            child<QPushButton>(w, "ctrl_Save")->click();
        }
    });
    QCOMPARE(iniValue(*app, "Their book", "Type").toInt(), 3);
    QCOMPARE(iniValue(*app, "Their book", "Name").toString(), QStringLiteral("Their book"));
    QCOMPARE(iniValue(*app, "Their book", "Login").toString(), QStringLiteral("me"));
    QCOMPARE(StoredPassword::Read(iniValue(*app, "Their book", "Dw")), QStringLiteral("pw"));
    // A connection gets an ini file only. No database is made and, unlike a new book, it is not
    // opened.
    QVERIFY(!QFileInfo::exists(folder("Their book/KestBook1_0.kdb")));
    QCOMPARE(listTexts(), QStringList {"Their book"});
    QVERIFY(host->openCalls.isEmpty());
}

void TestManagementCommands::createAndRenameAreDurable_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("create book") << "create";
    QTest::newRow("rename book") << "rename";
    QTest::newRow("create connection") << "connection";
    QTest::newRow("rename connection") << "rename connection";
}

// A book created or renamed on the Control page is on the disk under its
// name once the page lists it: its folder, ini file and database synced in
// their folders.
void TestManagementCommands::createAndRenameAreDurable()
{
    QFETCH(QString, operation);
    // The test runs itself again under a trace. The child does the operation between two marks;
    // the parent then searches that stretch of the trace for names and data that were not synced.
    if (SyscallTrace::InChild()) {
        // The old book or connection is made before the "start" mark, so the test's own writes,
        // which nobody syncs, are not held against the page.
        if (operation == "rename") {
            writeIni(*app, QStringLiteral("Work"), {{"Type", 1}});
            QVERIFY(makeDb(*app, QStringLiteral("Work")));
        } else if (operation == "rename connection") {
            writeIni(*app, QStringLiteral("Link"), {{"Type", 3}});
        }
        makePage();
        bookOwn base;
        base.name = QStringLiteral("Job");
        base.type = 1;
        bookRemote conn;
        conn.name = QStringLiteral("Job");
        conn.login = QStringLiteral("me");
        SyscallTrace::Mark("start");
        // The first argument tells an edit from a creation. The old name is passed for a creation
        // too, although nothing of that name exists then.
        if (operation == "create" || operation == "rename")
            QVERIFY(QMetaObject::invokeMethod(page, "saveBook", Q_ARG(bool, operation == "rename"),
                Q_ARG(QString, QStringLiteral("Work")), Q_ARG(bookOwn, base)));
        else
            QVERIFY(QMetaObject::invokeMethod(page, "saveConnection", Q_ARG(bool, operation != "connection"),
                Q_ARG(QString, QStringLiteral("Link")), Q_ARG(bookRemote, conn)));
        // The checks come after this mark, so what they do on the disk stays out of the judged
        // stretch.
        SyscallTrace::Mark("done");
        QCOMPARE(host->messages, QStringList());
        QVERIFY(QFileInfo::exists(folder("Job/KestBook1_0.ini")));
        return;
    }
    QTemporaryDir root;
    const SyscallTrace::Trace trace = SyscallTrace::RunThisTest(root.path());
    KB_REQUIRE_MARKED_TRACE(trace);
    const int from = trace.from, done = trace.done;
    const auto under = SyscallTrace::Under(root.path());
    // Other files under the root, outside the Books folder, are not judged.
    const auto books = [under](const QString& path) { return under(path) && path.contains("/Books"); };
    // Two separate demands: a file can have its data synced while its name in the folder is not,
    // and after a crash it could then be missing or stand under its old name.
    const QStringList names = trace.unsyncedNames(books, from, done);
    QVERIFY2(names.isEmpty(), qPrintable(names.join('\n')));
    const QStringList data = trace.unsyncedData(books, from, done);
    QVERIFY2(data.isEmpty(), qPrintable(data.join('\n')));
}

// Unlike the guiless main, this one makes a QApplication, which the page and its dialogs need.
QTEST_MAIN(TestManagementCommands)
#include "tst_management_commands.moc"
