// The book and connection dialogs: the name rule, what the dialogs hand back
// for new and existing books and connections, and the chooser.
#include "management/books/BookName.h"
#include "management/dialogs/modalExport.h"
#include "management/dialogs/modalImport.h"
#include "management/dialogs/modalNewBookConn.h"
#include "management/dialogs/modalOwnBook.h"
#include "management/dialogs/modalPassword.h"
#include "management/dialogs/modalRemoteBook.h"
#include "tests/support/AccessibleNames.h"
#include "tests/support/FakeAppHost.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TempBooks.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// The dialogs mark a refused field by putting this colour into the field's own style sheet, so the
// text of the sheet is what gets checked. A sheet inherited from a parent does not count, and w
// must not be null.
bool isPink(QWidget* w)
{
    return w->styleSheet().contains(QLatin1String("#ffaaaa"), Qt::CaseInsensitive);
}

// Searches the whole tree below parent by object name and returns null when the name or the type
// does not match. Callers use the result at once, so renaming a widget in a dialog crashes its
// test here instead of failing a comparison.
template <class W> W* child(QWidget* parent, const char* name)
{
    return parent->findChild<W*>(QLatin1String(name));
}
} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which then runs once
// for each row. The dialogs are driven from outside only: fields and buttons are found by object
// name, and results are read from the signals they emit on Save.
class TestManagementDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void nameRule_data();
    void nameRule();
    void typingMarksRawText_data();
    void typingMarksRawText();
    void newBookRecord();
    void editedBookRecord_data();
    void editedBookRecord();
    void backupPeriodRowsStoreThePeriod_data();
    void backupPeriodRowsStoreThePeriod();
    void refusedNameKeepsDialogOpen();
    void protectedBookHasNoNetworkChoice();
    void nameLengths();
    void connectionRecord();
    void connectionCredentials_data();
    void connectionCredentials();
    void chooserStartsABook();
    void dialogSizeRemembered();
    void everyControlHasAName();

private:
    // Set up once for the whole run, unlike the two members below, which init() replaces before
    // each test.
    ProcessServices services;
    // Supplies the books path and the path of the global ini file. It is declared before host, so
    // it is destroyed after it.
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<FakeAppHost> host;
};

void TestManagementDialogs::initTestCase()
{
    // QSignalSpy keeps signal arguments as QVariant values. The two record types must be known to
    // the meta-type system before a spy can hold them and value<>() can read them back.
    qRegisterMetaType<bookOwn>();
    qRegisterMetaType<bookRemote>();
    services.setUp(ProcessServices::Utilities);
}

void TestManagementDialogs::cleanupTestCase()
{
    services.reset();
}

// Runs before each test function and also before each data row, so no row sees settings or names
// left by the one before.
void TestManagementDialogs::init()
{
    // The old host was built on the old folder's path, so it goes first, before that folder is
    // replaced.
    host.reset();
    app = std::make_unique<TempBooks>();
    host = std::make_unique<FakeAppHost>(app->booksPath());
}

void TestManagementDialogs::nameRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<bool>("accepted");
    // One Latin and one Cyrillic name, so that the comparison without regard to case is also tried
    // outside ASCII: "личное" must clash with "Личное" just as "WORK" does with "Work".
    const QStringList taken {"Work", "Личное"};
    QTest::newRow("free") << "Diary" << taken << true;
    QTest::newRow("cyrillic, blanks inside") << "Моя книга 2" << taken << true;
    QTest::newRow("empty") << "" << taken << false;
    QTest::newRow("taken") << "Work" << taken << false;
    QTest::newRow("taken in other case") << "WORK" << taken << false;
    QTest::newRow("taken cyrillic in other case") << "личное" << taken << false;
    QTest::newRow("slash") << "a/b" << taken << false;
    QTest::newRow("backslash") << "a\\b" << taken << false;
    QTest::newRow("dot") << "." << taken << false;
    QTest::newRow("dot dot") << ".." << taken << false;
    QTest::newRow("hidden folder") << ".secret" << taken << false;
    // The taken list is empty here, so a refusal can come only from the name itself and not from a
    // clash with another book.
    QTest::newRow("work folder _import") << "_import" << QStringList() << false;
    QTest::newRow("work folder _export") << "_export" << QStringList() << false;
    QTest::newRow("work folder other case") << "_Export" << QStringList() << false;
    // The reserved names are compared whole: "_imports" begins with "_import" but is still free.
    QTest::newRow("like a work folder") << "_imports" << QStringList() << true;
    // A dot is refused at the start of a name, as in ".secret", but not inside it.
    QTest::newRow("inner dot") << "v1.2" << taken << true;
}

void TestManagementDialogs::nameRule()
{
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(bool, accepted);
    // The bare rule is checked before the dialogs, so a failure here points at the rule and a
    // later one at a dialog's use of it.
    QCOMPARE(BookName::Acceptable(name, taken), accepted);

    // Both dialogs apply the same rule on Save.
    auto* own = new modalOwnBook(&host->window, host.get(), taken, app->globalIniPath(), false, false);
    // The spy has to be attached before the click, because it records only what is emitted after
    // its creation.
    QSignalSpy ownSpy(own, &modalOwnBook::SaveBook);
    child<QLineEdit>(own, "editName")->setText(name);
    child<QPushButton>(own, "ctrl_Save")->click();
    // A refused name must stop the signal altogether. "Diary" gives one SaveBook, "a/b" gives none
    // and leaves the field pink.
    QCOMPARE(ownSpy.count(), accepted ? 1 : 0);
    QCOMPARE(isPink(child<QLineEdit>(own, "editName")), !accepted);
    // An accepted Save has already closed the dialog, but deletion on close is deferred to the
    // event loop, which has not run since. The pointer is therefore still valid and can be deleted
    // directly.
    delete own;

    auto* remote = new modalRemoteBook(&host->window, taken, app->globalIniPath(), false);
    QSignalSpy remoteSpy(remote, &modalRemoteBook::SaveBookConn);
    child<QLineEdit>(remote, "editName")->setText(name);
    child<QPushButton>(remote, "ctrl_Save")->click();
    QCOMPARE(remoteSpy.count(), accepted ? 1 : 0);
    QCOMPARE(isPink(child<QLineEdit>(remote, "editName")), !accepted);
    delete remote;
}

void TestManagementDialogs::typingMarksRawText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pink");
    QTest::newRow("free") << "Diary" << false;
    // Typed in lower case against the taken "Work", so the check made while typing ignores case
    // too.
    QTest::newRow("taken") << "work" << true;
    // While typing, the text is judged with its blanks, and three blanks are not an empty name.
    // Save trims first, so the same text is refused there, as refusedNameKeepsDialogOpen() shows.
    QTest::newRow("blanks only are not empty as typed") << "   " << false;
    QTest::newRow("slash") << "a/" << true;
}

void TestManagementDialogs::typingMarksRawText()
{
    QFETCH(QString, typed);
    QFETCH(bool, pink);
    modalOwnBook own(&host->window, host.get(), {"Work"}, app->globalIniPath(), false, false);
    // The dialog lives on the stack. Deletion on close would call delete on an object that was
    // never allocated with new.
    own.setAttribute(Qt::WA_DeleteOnClose, false);
    // Real key events are sent because they emit textEdited as well as textChanged, as a user's
    // typing does, while setText() emits only textChanged. Save is not pressed, so the mark can
    // come only from the typing.
    QTest::keyClicks(child<QLineEdit>(&own, "editName"), typed);
    QCOMPARE(isPink(child<QLineEdit>(&own, "editName")), pink);

    modalRemoteBook remote(&host->window, {"Work"}, app->globalIniPath(), false);
    remote.setAttribute(Qt::WA_DeleteOnClose, false);
    QTest::keyClicks(child<QLineEdit>(&remote, "editName"), typed);
    QCOMPARE(isPink(child<QLineEdit>(&remote, "editName")), pink);
}

void TestManagementDialogs::newBookRecord()
{
    auto* own = new modalOwnBook(&host->window, host.get(), {}, app->globalIniPath(), false, false);
    // Becomes null if the dialog deletes itself, which makes the delete at the end harmless in
    // either case.
    QPointer<modalOwnBook> guard(own);
    QSignalSpy spy(own, &modalOwnBook::SaveBook);
    QSignalSpy finished(own, &QDialog::finished);
    // Only the general tab is left; the type cannot be changed.
    QCOMPARE(child<QTabWidget>(own, "tabWidget")->count(), 1);
    QVERIFY(!child<QWidget>(own, "frameState")->isEnabled());
    // The stored value is read from the row's user data, not taken from its position. Here row 3
    // holds the value 3.
    QCOMPARE(child<QComboBox>(own, "boxArchive")->itemData(3, Qt::UserRole).toInt(), 3);

    // The blanks around the name show that Save trims it: the record below must hold "Diary".
    child<QLineEdit>(own, "editName")->setText("  Diary  ");
    // click() is used instead of setChecked() so that the button's clicked signal is emitted too,
    // as it is for a user.
    child<QToolButton>(own, "radio_EventsYes")->click();
    child<QComboBox>(own, "boxArchive")->setCurrentIndex(2);
    child<QPushButton>(own, "ctrl_Save")->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(finished.count(), 1);
    // The result code 1 is QDialog::Accepted.
    QCOMPARE(finished.first().first().toInt(), 1);
    // SaveBook carries three values: whether an existing book was edited, its former name, and the
    // new record. A new book has false and an empty former name.
    QCOMPARE(spy.first().at(0).toBool(), false);
    QVERIFY(spy.first().at(1).toString().isEmpty());
    const bookOwn base = spy.first().at(2).value<bookOwn>();
    QCOMPARE(base.name, QStringLiteral("Diary"));
    QCOMPARE(base.type, 1);
    QCOMPARE(base.checkEvents, true);
    QCOMPARE(base.autoArchive, 2);
    // This value and the ones below were not touched by the test, so they are what the dialog
    // gives a new book by default.
    QCOMPARE(base.autoStart, true);
    // The field is a quint16, and QCOMPARE needs the same type on both sides, hence the cast.
    QCOMPARE(int(base.inactivityMinutes), 30);
    QCOMPARE(base.changeReaction, 0);
    QCOMPARE(base.fileStorage, 1);
    QVERIFY(base.cloudLogin.isEmpty() && base.cloudFolder.isEmpty());
    delete guard.data();
}

// Each row of the period box stores its period's value (as the ini file
// holds it), whatever its place in the box.
void TestManagementDialogs::backupPeriodRowsStoreThePeriod_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("period");
    QTest::newRow("no") << "no" << 0;
    QTest::newRow("daily") << "daily" << 1;
    QTest::newRow("weekly") << "weekly" << 2;
    QTest::newRow("monthly") << "monthly" << 3;
}

void TestManagementDialogs::backupPeriodRowsStoreThePeriod()
{
    QFETCH(QString, text);
    QFETCH(int, period);
    auto* own = new modalOwnBook(&host->window, host.get(), {}, app->globalIniPath(), false, false);
    QPointer<modalOwnBook> guard(own);
    QSignalSpy spy(own, &modalOwnBook::SaveBook);
    auto* box = child<QComboBox>(own, "boxArchive");
    // Four rows, one for each row of the data table. A period added to the box needs a row there
    // as well.
    QCOMPARE(box->count(), 4);
    // The row is looked up by its text, so the test holds in whatever order the box lists the
    // periods. findText() gives -1 when the text is missing, and the next check stops the test
    // before that index is used.
    const int row = box->findText(text);
    QVERIFY(row >= 0);
    QCOMPARE(box->itemData(row, Qt::UserRole).toInt(), period);
    box->setCurrentIndex(row);
    child<QLineEdit>(own, "editName")->setText("Diary");
    child<QPushButton>(own, "ctrl_Save")->click();
    QCOMPARE(spy.count(), 1);
    // Follows the value all the way: "weekly" is found, its row is selected, and the saved record
    // must hold 2.
    QCOMPARE(spy.first().at(2).value<bookOwn>().autoArchive, period);
    delete guard.data();
}

void TestManagementDialogs::editedBookRecord_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("inactivity");
    QTest::addColumn<int>("archive");
    QTest::addColumn<int>("changeReaction");
    QTest::addColumn<int>("expectedInactivity");
    QTest::addColumn<QString>("archiveText");
    QTest::newRow("local, weekly") << 1 << 30 << 2 << 0 << 30 << "weekly";
    // The stored 2 minutes lie below the lowest period the dialog gives back, so 5 is expected.
    // The stored change reaction of 1 is there to show that it comes back as 0.
    QTest::newRow("network keeps its type, 2 minutes raised") << 2 << 2 << 1 << 1 << 5 << "daily";
    // The upper end of the same range: 600 comes back as 300, while the 30 of the other rows
    // passes unchanged.
    QTest::newRow("600 minutes cut") << 1 << 600 << 3 << 0 << 300 << "monthly";
    // Period 9 has no row in the box. The dialog must fall back to "no" and then save 0, not the 9
    // it was given.
    QTest::newRow("unknown archive period shows no") << 1 << 30 << 9 << 0 << 30 << "no";
}

void TestManagementDialogs::editedBookRecord()
{
    QFETCH(int, type);
    QFETCH(int, inactivity);
    QFETCH(int, archive);
    QFETCH(int, changeReaction);
    QFETCH(int, expectedInactivity);
    QFETCH(QString, archiveText);
    bookOwn stored;
    stored.name = "Work";
    stored.type = type;
    stored.inactivityMinutes = quint16(inactivity);
    stored.autoArchive = archive;
    stored.checkEvents = true;
    stored.changeReaction = changeReaction;
    // The book's own name "Work" is in the taken list on purpose. Only after Init() has told the
    // dialog which book is edited can it leave that name out of the clash check.
    auto* own
        = new modalOwnBook(&host->window, host.get(), {"Other", "Work"}, app->globalIniPath(), true, false);
    QSignalSpy spy(own, &modalOwnBook::SaveBook);
    // Fills the fields from the stored record, so everything read below depends on this call
    // coming first.
    own->Init(stored, 1);
    QCOMPARE(child<QTabWidget>(own, "tabWidget")->currentIndex(), 0);
    QCOMPARE(child<QLineEdit>(own, "editName")->text(), QStringLiteral("Work"));
    QCOMPARE(child<QComboBox>(own, "boxArchive")->currentText(), archiveText);
    QVERIFY(child<QToolButton>(own, "radio_EventsYes")->isChecked());
    // The network button is on for type 2 and off for type 1. The type must then survive Save,
    // although the test never touches the buttons.
    QCOMPARE(child<QToolButton>(own, "radio_Server")->isChecked(), type == 2);
    // Its own name is accepted unchanged.
    child<QPushButton>(own, "ctrl_Save")->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toBool(), true);
    // The former name goes out beside the record, so a receiver can find the book even when the
    // record holds a new name.
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("Work"));
    const bookOwn base = spy.first().at(2).value<bookOwn>();
    QCOMPARE(base.name, QStringLiteral("Work"));
    QCOMPARE(base.type, type);
    QCOMPARE(int(base.inactivityMinutes), expectedInactivity);
    // Periods 0 to 3 are kept and anything else becomes 0: 2 stays 2, 9 turns into 0.
    QCOMPARE(base.autoArchive, archive >= 0 && archive <= 3 ? archive : 0);
    QCOMPARE(base.autoStart, true);
    // Expected to be 0 in each row, also where 1 was stored: the dialog does not carry the old
    // reaction over.
    QCOMPARE(base.changeReaction, 0);
    QCOMPARE(base.checkEvents, true);
}

void TestManagementDialogs::refusedNameKeepsDialogOpen()
{
    auto* own = new modalOwnBook(&host->window, host.get(), {"Work"}, app->globalIniPath(), false, false);
    QPointer<modalOwnBook> guard(own);
    QSignalSpy finished(own, &QDialog::finished);
    // The dialog must be on screen first, or the visibility check after the refused Save would
    // prove nothing.
    own->show();
    child<QLineEdit>(own, "editName")->setText("   ");
    child<QPushButton>(own, "ctrl_Save")->click();
    QCOMPARE(finished.count(), 0);
    QVERIFY(own->isVisible());
    QVERIFY(isPink(child<QLineEdit>(own, "editName")));
    // Cancel hands nothing back.
    QSignalSpy spy(own, &modalOwnBook::SaveBook);
    child<QPushButton>(own, "ctrl_Cancel")->click();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(finished.count(), 1);
    // The closed dialog is deleted later by the event loop. QTRY_VERIFY keeps that loop running
    // until the pointer is null or its timeout ends.
    QTRY_VERIFY(guard.isNull());
}

// The two dialogs differ only in the last constructor argument, so the difference in the network
// button comes from that argument alone.
void TestManagementDialogs::protectedBookHasNoNetworkChoice()
{
    modalOwnBook off(&host->window, host.get(), {}, app->globalIniPath(), true, true);
    off.setAttribute(Qt::WA_DeleteOnClose, false);
    // The whole type frame is disabled; the network choice is also off itself.
    QVERIFY(!child<QToolButton>(&off, "radio_Server")->isEnabledTo(child<QWidget>(&off, "frameState")));
    modalOwnBook on(&host->window, host.get(), {}, app->globalIniPath(), true, false);
    on.setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(child<QToolButton>(&on, "radio_Server")->isEnabledTo(child<QWidget>(&on, "frameState")));
}

void TestManagementDialogs::nameLengths()
{
    modalOwnBook own(&host->window, host.get(), {}, app->globalIniPath(), false, false);
    own.setAttribute(Qt::WA_DeleteOnClose, false);
    // Keys beyond the limit are dropped rather than marked as an error: of 70 letters 64 remain.
    // The connection dialog below has its own limit and keeps 100 of 110.
    QTest::keyClicks(child<QLineEdit>(&own, "editName"), QString(70, QLatin1Char('a')));
    QCOMPARE(child<QLineEdit>(&own, "editName")->text().size(), 64);
    modalRemoteBook remote(&host->window, {}, app->globalIniPath(), false);
    remote.setAttribute(Qt::WA_DeleteOnClose, false);
    QTest::keyClicks(child<QLineEdit>(&remote, "editName"), QString(110, QLatin1Char('b')));
    QCOMPARE(child<QLineEdit>(&remote, "editName")->text().size(), 100);
}

void TestManagementDialogs::connectionRecord()
{
    auto* remote = new modalRemoteBook(&host->window, {"Office", "Home"}, app->globalIniPath(), true);
    QSignalSpy spy(remote, &modalRemoteBook::SaveBookConn);
    // The name given here becomes the former name that SaveBookConn reports, even after the field
    // is changed.
    remote->Init(bookRemote {"Office", "anna", "old pw"});
    QCOMPARE(child<QLineEdit>(remote, "editLogin")->text(), QStringLiteral("anna"));
    QCOMPARE(child<QLineEdit>(remote, "editPass")->echoMode(), QLineEdit::Password);
    // Name and login are typed with outer blanks that Save must trim. The password gets them too,
    // but there they are part of the secret and must come back untouched.
    child<QLineEdit>(remote, "editName")->setText(" Office 2 ");
    child<QLineEdit>(remote, "editLogin")->setText("  anna  ");
    child<QLineEdit>(remote, "editPass")->setText(" new pw ");
    child<QPushButton>(remote, "ctrl_Save")->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toBool(), true);
    // Still the old name, while the record carries "Office 2". A receiver needs both to rename the
    // right connection.
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("Office"));
    const bookRemote conn = spy.first().at(2).value<bookRemote>();
    QCOMPARE(conn.name, QStringLiteral("Office 2"));
    QCOMPARE(conn.login, QStringLiteral("anna"));
    QCOMPARE(conn.password, QStringLiteral(" new pw "));

    // Its own name stays acceptable; another taken one does not.
    auto* again = new modalRemoteBook(&host->window, {"Office", "Home"}, app->globalIniPath(), true);
    QSignalSpy spy2(again, &modalRemoteBook::SaveBookConn);
    again->Init(bookRemote {"Office", "anna", ""});
    // Differs from the taken "Home" only in case, so it must be refused. The dialog stays usable
    // afterwards, and the same object then accepts its own name.
    child<QLineEdit>(again, "editName")->setText("home");
    child<QPushButton>(again, "ctrl_Save")->click();
    QCOMPARE(spy2.count(), 0);
    child<QLineEdit>(again, "editName")->setText("Office");
    child<QPushButton>(again, "ctrl_Save")->click();
    QCOMPARE(spy2.count(), 1);
}

void TestManagementDialogs::connectionCredentials_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "anna"
                           << "pw" << true;
    // Login and password are both optional, so only the connection's name has to be filled in.
    QTest::newRow("empty both") << ""
                                << "" << true;
    // A colon is refused in either field, and the two rows try them one at a time so that each
    // check is proved alone.
    QTest::newRow("colon in login") << "an:na"
                                    << "pw" << false;
    QTest::newRow("colon in password") << "anna"
                                       << "p:w" << false;
}

void TestManagementDialogs::connectionCredentials()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    auto* remote = new modalRemoteBook(&host->window, {}, app->globalIniPath(), false);
    QSignalSpy spy(remote, &modalRemoteBook::SaveBookConn);
    child<QLineEdit>(remote, "editName")->setText("Office");
    // With an empty text no key is sent and the field keeps its initial empty state.
    QTest::keyClicks(child<QLineEdit>(remote, "editLogin"), login);
    QTest::keyClicks(child<QLineEdit>(remote, "editPass"), password);
    // Checked before Save: the mark must appear while typing, and only on the field that holds the
    // colon.
    QCOMPARE(isPink(child<QLineEdit>(remote, "editLogin")), login.contains(':'));
    QCOMPARE(isPink(child<QLineEdit>(remote, "editPass")), password.contains(':'));
    child<QPushButton>(remote, "ctrl_Save")->click();
    QCOMPARE(spy.count(), accepted ? 1 : 0);
    delete remote;
}

void TestManagementDialogs::chooserStartsABook()
{
    auto* chooser = new modalNewBookConn(host.get());
    QPointer<modalNewBookConn> guard(chooser);
    // Only the host is passed to the constructor, so the parent window has to be taken from it.
    QCOMPARE(chooser->parentWidget(), &host->window);
    QVERIFY(!child<QPushButton>(chooser, "btnConnection")->isEnabled());
    QVERIFY(child<QWidget>(chooser, "btnProject")->isEnabled());
    QVERIFY(child<QLabel>(chooser, "label_Project_Header")->text().startsWith("<b>"));
    // Stays at -1 if NewBook never arrives, which tells that case from a chooser that was already
    // hidden (0).
    int stillShownWhenEmitted = -1;
    int books = 0;
    // Looks at the chooser from inside the signal. The expected 1 fixes the order: NewBook is
    // emitted first and the chooser closes afterwards.
    connect(chooser, &modalNewBookConn::NewBook, this, [&] {
        ++books;
        stillShownWhenEmitted = chooser->isVisible() ? 1 : 0;
    });
    QSignalSpy connections(chooser, &modalNewBookConn::NewConnection);
    // exec() blocks until the chooser closes, so the click is queued beforehand. The zero timer
    // fires once the event loop inside exec() runs.
    QTimer::singleShot(0, child<QPushButton>(chooser, "btnProject"), &QPushButton::click);
    QCOMPARE(chooser->exec(), 1);
    QCOMPARE(books, 1);
    QCOMPARE(stillShownWhenEmitted, 1);
    QCOMPARE(connections.count(), 0);
    // exec() deletes a dialog that has deletion on close set before it returns, so no waiting is
    // needed here. The chooser pointer must not be used after that call.
    QVERIFY(guard.isNull());
}

void TestManagementDialogs::dialogSizeRemembered()
{
    auto* own = new modalOwnBook(&host->window, host.get(), {}, app->globalIniPath(), false, false);
    // An unusual size, so that it cannot be mistaken for a default one when it is read back.
    own->resize(400, 333);
    // Cancel is used to show that the size is stored on closing, not only on Save.
    child<QPushButton>(own, "ctrl_Cancel")->click();
    QSettings ini(app->globalIniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("Geometry/modalOwnBook").toSize(), QSize(400, 333));
    auto* again = new modalOwnBook(&host->window, host.get(), {}, app->globalIniPath(), false, false);
    // The new dialog was neither shown nor filled, so the size must already be restored by its
    // constructor.
    QCOMPARE(again->size(), QSize(400, 333));
    delete again;
}

// Supplies main() with a QApplication, which widgets need before the first one is created.
QTEST_MAIN(TestManagementDialogs)
// A screen reader names every input and button of the book dialogs: by the
// caption beside it, or an icon-only button by what it does.
void TestManagementDialogs::everyControlHasAName()
{
    projectInfo info;
    info.name = QStringLiteral("Work");
    info.path = app->appPath();
    // One of each dialog, built up front with just enough data to open. The loop shows and deletes
    // them one at a time.
    QList<QDialog*> dialogs {
        new modalOwnBook(&host->window, host.get(), {}, app->globalIniPath(), false, false),
        new modalRemoteBook(&host->window, {}, app->globalIniPath(), false),
        new modalNewBookConn(host.get()),
        new modalPassword(&host->window, true),
        new modalExport(QStringLiteral("Work"), info, host.get(), &host->window),
        new modalImport(app->appPath() + QStringLiteral("/Work.kbook"), info, {}, false, &host->window),
    };
    for (QDialog* dialog : dialogs) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The dialog's name stands on both sides, so the comparison holds exactly when the list of
        // unnamed controls is empty. On failure the message then shows the dialog together with
        // the controls that lack a name.
        QCOMPARE(dialog->objectName() + QStringLiteral(": ") + AccessibleNames::unnamed(dialog).join(", "),
            dialog->objectName() + QStringLiteral(": "));
        delete dialog;
    }
}

#include "tst_management_dialogs.moc"
