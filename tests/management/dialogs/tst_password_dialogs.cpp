// The set-password dialog: confirmation, the show-password switch, the call
// of the window's password operation and its messages.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

#include "core/text/Translator.h"
#include "management/dialogs/PasswordHost.h"
#include "management/dialogs/modalPassword.h"
#include "management/dialogs/modalSetPassword.h"
#include "tests/support/FakeAppHost.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ProcessServices.h"

namespace {

// Records the password operations asked for and answers them as set.
class FakePasswordHost : public FakeAppHost, public PasswordHost
{
public:
    // Stands in for the real operation: it notes the arguments, runs the test's hook, appends the
    // prepared problems and returns the prepared result. Nothing is encrypted.
    bool Encrypt(const QString& bookName, const QString& currentPassword, const QString& newPassword,
        QStringList* errors) override
    {
        calls << QStringList {bookName, currentPassword, newPassword};
        // Runs while the dialog is still waiting for the answer, which is the only moment a test
        // can look at its state during the operation.
        if (onCall)
            onCall();
        // The caller may pass null when it wants no details. Problems are added whatever the
        // result, so a success can also come with warnings.
        if (errors)
            *errors << problems;
        return result;
    }

    // One entry for each call, in the order book name, current password, new password.
    QList<QStringList> calls;
    QStringList problems;
    // Succeeds unless a test sets it to false before pressing Set.
    bool result = true;
    std::function<void()> onCall;
};

// Looks for the colour in lower case exactly as written, in the widget's own style sheet.
bool isPink(const QWidget* w)
{
    return w->styleSheet().contains(QLatin1String("#ffaaaa"));
}

} // namespace

// Each test opens its own dialog with makeDialog(), works it with real key and mouse events, and
// then reads what the fake host recorded: the calls made and the messages shown.
class TestPasswordDialogs : public QObject
{
    Q_OBJECT

    ProcessServices services;
    std::unique_ptr<FakePasswordHost> host;
    // The dialog deletes itself once it closes. QPointer turns null then, which is how the tests
    // see that it has gone.
    QPointer<modalSetPassword> dialog;

    // Gives null and a warning with the name when the dialog is already gone or has no such child,
    // so the log shows the cause before a caller uses the pointer.
    template <class W> W* child(const char* name) const
    {
        W* w = dialog ? dialog->findChild<W*>(QLatin1String(name)) : nullptr;
        if (!w)
            qWarning("no child %s", name);
        return w;
    }

    // The host has to exist first because the dialog is given a pointer to it. The wait makes sure
    // the window is really on screen before mouse clicks and visibility checks.
    void makeDialog(const QString& current = QString())
    {
        host = std::make_unique<FakePasswordHost>();
        dialog = new modalSetPassword(host.get(), QStringLiteral("My book"), current, nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
    }

    // Selecting everything first makes the typed text replace the old one. An empty text sends no
    // key and so would leave the old content in place.
    void type(const char* name, const QString& text)
    {
        auto* edit = child<QLineEdit>(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

private slots:
    void initTestCase() { services.setUp(); }

    // Runs after each test and each data row, also after a failed one. The dialog goes before the
    // host it points to, and deleting it is harmless if it has already closed itself.
    void cleanup()
    {
        delete dialog;
        host.reset();
    }

    void form()
    {
        makeDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("My book"));
        QCOMPARE(child<QTabWidget>("tabWidget")->tabText(0), QStringLiteral("Set book's password"));
        QCOMPARE(child<QLabel>("labelComment")->text(),
            QStringLiteral("All attached files will also be encrypted."));
        QCOMPARE(child<QPushButton>("ctrl_Save")->text(), QStringLiteral("Set"));
        // The password starts hidden, and that is why the confirmation field is enabled from the
        // beginning.
        QVERIFY(child<QToolButton>("radio_ShowPassNo")->isChecked());
        QCOMPARE(child<QLineEdit>("editPassword")->echoMode(), QLineEdit::Password);
        QVERIFY(child<QLineEdit>("editPasswordConfirm")->isEnabled());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!child<QWidget>("ctrl_Cancel")->isHidden());
    }

    // A screen reader tells the two toggles by the setting's caption, in
    // the interface language.
    void togglesSpeakTheirSetting_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("no");
        QTest::addColumn<QString>("yes");
        QTest::newRow("en") << "en"
                            << "Show password: no"
                            << "Show password: yes";
        QTest::newRow("ru") << "ru" << QString::fromUtf8("Показать пароль: нет")
                            << QString::fromUtf8("Показать пароль: да");
    }
    void togglesSpeakTheirSetting()
    {
        QFETCH(QString, language);
        QFETCH(QString, no);
        QFETCH(QString, yes);
        // The language is changed only while the dialog is built and put back at once, so a
        // failing check further down cannot leave it changed for later tests.
        const QString before = services.translator().currentLanguage;
        services.translator().currentLanguage = language;
        makeDialog();
        services.translator().currentLanguage = before;
        // Asks for the same interface a screen reader would use, so the name checked is the spoken
        // one and not just a property of the button.
        QAccessibleInterface* noReader
            = QAccessible::queryAccessibleInterface(child<QToolButton>("radio_ShowPassNo"));
        QAccessibleInterface* yesReader
            = QAccessible::queryAccessibleInterface(child<QToolButton>("radio_ShowPassYes"));
        QVERIFY(noReader && yesReader);
        QCOMPARE(noReader->text(QAccessible::Name), no);
        QCOMPARE(yesReader->text(QAccessible::Name), yes);
        QVERIFY(noReader->state().checked && !yesReader->state().checked);
    }

    void shownPasswordNeedsNoConfirmation()
    {
        makeDialog();
        // Filled first so that the switch has something to clear. An empty field would pass the
        // check below without proving anything.
        type("editPasswordConfirm", "old text");
        QTest::mouseClick(child<QToolButton>("radio_ShowPassYes"), Qt::LeftButton);
        QCOMPARE(child<QLineEdit>("editPassword")->echoMode(), QLineEdit::Normal);
        QVERIFY(child<QLineEdit>("editPasswordConfirm")->text().isEmpty());
        QVERIFY(!child<QLineEdit>("editPasswordConfirm")->isEnabled());
        QVERIFY(!child<QLabel>("labelConfirmation")->isEnabled());
        // The blanks at both ends must reach the host unchanged, because a trimmed password would
        // be a different one.
        type("editPassword", " with blanks ");
        bool covered = false;
        // Called from inside Encrypt(), before the click below returns, so the reference to the
        // local variable is still valid.
        host->onCall = [this, &covered] {
            QWidget* panel = dialog->findChild<QWidget*>("panelProgress");
            // The panel must fill the dialog exactly. Its geometry is given in its parent's
            // coordinates, where the dialog's own area starts at 0, 0.
            covered = panel && panel->isVisible() && panel->geometry() == dialog->rect();
        };
        QTest::mouseClick(child<QPushButton>("ctrl_Save"), Qt::LeftButton);
        // The middle value is the current password, empty because makeDialog() was called without
        // one.
        QCOMPARE(host->calls, (QList<QStringList> {{"My book", "", " with blanks "}}));
        QVERIFY(covered); // the progress panel covered the dialog during the call
        QCOMPARE(host->messages, QStringList {"Password successfully set"});
        QCOMPARE(host->messageTypes, QList<int> {int(Enums::MT_Information)});
        QTRY_VERIFY(!dialog); // accepted and deleted
    }

    void hiddenPasswordMustBeConfirmed()
    {
        makeDialog("current");
        // "abc" against "abd" marks the confirmation while typing. Set must then neither call the
        // host nor show a message, as the mark itself is the answer.
        type("editPassword", "abc");
        type("editPasswordConfirm", "abd");
        auto* confirm = child<QLineEdit>("editPasswordConfirm");
        QVERIFY(isPink(confirm));
        QTest::mouseClick(child<QPushButton>("ctrl_Save"), Qt::LeftButton);
        QVERIFY(host->calls.isEmpty());
        QVERIFY(host->messages.isEmpty());
        QVERIFY(dialog->isVisible());
        // Matching removes the mark; changing the password afterwards does not
        // mark it again until the confirmation is edited.
        QTest::keyClick(confirm, Qt::Key_Backspace);
        // Backspace has left "ab", so this key makes the confirmation "abc" again, equal to the
        // password.
        QTest::keyClicks(confirm, "c");
        QVERIFY(!isPink(confirm));
        // The password is now "abcd" and the confirmation still "abc": they differ although
        // nothing is marked yet.
        type("editPassword", "abcd");
        QVERIFY(!isPink(confirm));
        // Set compares anyway.
        QTest::mouseClick(child<QPushButton>("ctrl_Save"), Qt::LeftButton);
        QVERIFY(host->calls.isEmpty());
        QVERIFY(isPink(confirm));
    }

    void emptyPasswordsRemoveIt()
    {
        makeDialog("current");
        // The result stays true, so these are warnings on a success. They must be shown, yet the
        // dialog still closes.
        host->problems = QStringList {"Failed to move files from database: a.txt", "second"};
        // Enter in the password field triggers Set.
        QTest::keyClick(child<QLineEdit>("editPassword"), Qt::Key_Return);
        // Both fields were left empty: they match, and the empty new password is passed on as the
        // request to remove the current one.
        QCOMPARE(host->calls, (QList<QStringList> {{"My book", "current", ""}}));
        // The outcome comes first, then an empty line, then the problems one to a line.
        QCOMPARE(host->messages,
            QStringList {"Password removed\n\nFailed to move files from database: a.txt\nsecond"});
        QTRY_VERIFY(!dialog);
    }

    void saveShortcutSets()
    {
        makeDialog();
        type("editPassword", "k");
        type("editPasswordConfirm", "k");
        // Shortcuts work only in the active window, so the dialog is activated and waited for
        // before the keys are sent.
        QApplication::setActiveWindow(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTest::keySequence(child<QLineEdit>("editPasswordConfirm"), QKeySequence::Save);
        QTRY_COMPARE(host->calls.size(), 1); // the shortcut clicks after its animation
    }

    // A refusal says why: the files the book could not hold are named
    // under the failure, and the dialog stays for another try.
    void refusalNamesItsFiles()
    {
        makeDialog();
        host->result = false;
        host->problems = QStringList {"Files larger than a protected book holds (1000 bytes): big.bin"};
        type("editPassword", "new");
        type("editPasswordConfirm", "new");
        QTest::mouseClick(child<QPushButton>("ctrl_Save"), Qt::LeftButton);
        // Laid out like the warnings on a success, but under the failure text and with the error
        // type.
        QCOMPARE(host->messages,
            QStringList {
                "Failed to set password\n\nFiles larger than a protected book holds (1000 bytes): big.bin"});
        QCOMPARE(host->messageTypes, QList<int> {int(Enums::MT_Error)});
        QVERIFY(dialog && dialog->isVisible());
    }

    void failureKeepsTheDialog()
    {
        makeDialog("current");
        host->result = false;
        type("editPassword", "new");
        type("editPasswordConfirm", "new");
        // Taken before the operation, to be compared once the progress panel has come and gone.
        const QSize before = dialog->size();
        QTest::mouseClick(child<QPushButton>("ctrl_Save"), Qt::LeftButton);
        QCOMPARE(host->calls.size(), 1);
        QCOMPARE(host->messages, QStringList {"Failed to set password"});
        QCOMPARE(host->messageTypes, QList<int> {int(Enums::MT_Error)});
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(child<QLineEdit>("editPassword")->text(), QStringLiteral("new"));
        // The progress panel is gone and the size is free again.
        const QList<QWidget*> panels = dialog->findChildren<QWidget*>("panelProgress");
        // The panel may still exist as a child after the call. What matters is that it no longer
        // covers the fields.
        for (QWidget* p : panels)
            QVERIFY(!p->isVisible());
        // QWIDGETSIZE_MAX is Qt's value for no limit, so a size held fixed during the call must
        // have been released.
        QCOMPARE(dialog->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QCOMPARE(dialog->size(), before);
        // Cancel closes it.
        QTest::mouseClick(child<QPushButton>("ctrl_Cancel"), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        // Still the one call from the failed attempt: Cancel does not start another.
        QCOMPARE(host->calls.size(), 1);
    }

    void promptClosedIsCancel()
    {
        modalPassword prompt(nullptr, true);
        // exec() blocks, so the close is scheduled before it and happens inside its event loop.
        // Closing the window must count as a refusal, not as an empty password.
        QTimer::singleShot(50, &prompt, [&prompt] { prompt.close(); });
        QCOMPARE(prompt.exec(), int(QDialog::Rejected));
        // isHidden() is true only for a widget hidden explicitly. isVisible() would be of no use
        // here, as the prompt around the label is already closed.
        QVERIFY(!prompt.findChild<QLabel*>("labelChangePass")->isHidden());
    }
};

QTEST_MAIN(TestPasswordDialogs)
#include "tst_password_dialogs.moc"
