// The options dialog against the global ini file, its effects on the window,
// the About box and the online help.
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/secrets/SimpleCrypt.h"
#include "core/style/Style.h"
#include "core/text/BuiltinTexts.h"
#include "core/text/Translator.h"
#include "management/dialogs/modalPassword.h"
#include "shell/book/BookButton.h"
#include "shell/options/modalOptions.h"
#include "shell/window/MainWindow.h"
#include "shell/window/modalAbout.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TempBooks.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// The exact English text that the message tests count. It is compared in English even after
// Russian is chosen in the dialog, because the interface language does not change until the next
// start.
const QString kRestart = QStringLiteral("The changes will take effect after restart of the program.");
// Keys that Save writes even when the ini file lacks them. "log" must stay first:
// saveWithoutChangesWritesEveryKey() removes mid(1), which is the whole list but the first entry.
// "Theme" is left out because Save does not write it.
const QStringList kCommonKeys {"log", "Lg", "FF", "FS", "IStyle", "SDel", "EOC", "RUI", "ACM"};

// Leaves an empty file at the path, cutting an existing one to nothing. A failed QVERIFY here
// records the failure and returns from this helper, while the calling test goes on.
void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// "@N" stands for the N-th font family of the Cyrillic writing system here.
QString resolveFont(const QString& value)
{
    // Plain values pass through unchanged, so a whole table column can be sent through this
    // function whether or not it holds a font.
    if (!value.startsWith(QLatin1Char('@')))
        return value;
    // For "@1", mid(1) gives "1" and the second family is returned. An index past the end gives an
    // empty string, so a machine needs at least two Cyrillic families for the rows that use "@1".
    return QFontDatabase().families(QFontDatabase::Cyrillic).value(value.mid(1).toInt());
}

// Reads the live setting behind an ini key, as text in the form the ini file holds, so that one
// table column can be compared with both. An unknown key gives an empty string.
QString settingOf(const Settings& s, const QString& key)
{
    if (key == QLatin1String("Lg"))
        return s.lang;
    if (key == QLatin1String("FF"))
        return s.fontFamily;
    if (key == QLatin1String("FS"))
        return QString::number(s.fontSize);
    if (key == QLatin1String("IStyle"))
        return QString::number(s.toolButtonStyle);
    // The key stands for the theme of the next start, not the one in force. The theme in force is
    // checked separately through Settings::theme.
    if (key == QLatin1String("Theme"))
        return QString::number(s.nextTheme);
    // Flags are spelled as words, because that is how QSettings turns a stored bool into text and
    // how the table rows write them.
    if (key == QLatin1String("SDel"))
        return s.showDeleted ? "true" : "false";
    if (key == QLatin1String("EOC"))
        return s.expandOnClick ? "true" : "false";
    if (key == QLatin1String("RUI"))
        return s.rollUpInactive ? "true" : "false";
    if (key == QLatin1String("ACM"))
        return QString::number(s.autoCloseMinutes);
    return QString();
}

// Works on a copy, since QString::replace() changes the string in place. "radio_ShowDelYes"
// becomes "radio_ShowDelNo"; the two buttons of a setting must differ in just this part of their
// names.
QString noButton(const QString& yesButton)
{
    QString name = yesButton;
    return name.replace(QLatin1String("Yes"), QLatin1String("No"));
}

// What a control shows, in the form of its ini value.
QString shownValue(QWidget* dialog, const QString& control)
{
    // A yes/no setting is known in the tables by its Yes button, and the No button is found from
    // that name.
    if (control.startsWith(QLatin1String("radio_"))) {
        auto* yes = dialog->findChild<QToolButton*>(control);
        auto* no = dialog->findChild<QToolButton*>(noButton(control));
        // Exactly one of the pair must be checked. Otherwise the text returned matches no expected
        // value, so the comparison fails with a message that tells the reason.
        if (!yes || !no || yes->isChecked() == no->isChecked())
            return QStringLiteral("<both or neither>");
        return yes->isChecked() ? "true" : "false";
    }
    if (auto* spin = dialog->findChild<QSpinBox*>(control))
        return QString::number(spin->value());
    // Must be tried before QComboBox: a QFontComboBox is a QComboBox too, and the general branch
    // would read its item data instead of the family name.
    if (auto* font = dialog->findChild<QFontComboBox*>(control))
        return font->currentText();
    if (auto* box = dialog->findChild<QComboBox*>(control))
        return box->currentData().toString();
    return QStringLiteral("<no control>");
}

// Changes a control so that its change signals fire, as they would for a user. Choosing the value
// already shown in a box or spin box changes nothing and therefore signals nothing.
void choose(QWidget* dialog, const QString& control, const QString& value)
{
    if (control.startsWith(QLatin1String("radio_"))) {
        // Choosing "false" means clicking the No button. A second click on the checked Yes button
        // would not do it, because a checked button of an exclusive group stays checked when
        // clicked.
        const QString name = value == QLatin1String("true") ? control : noButton(control);
        QTest::mouseClick(dialog->findChild<QToolButton*>(name), Qt::LeftButton);
    } else if (auto* spin = dialog->findChild<QSpinBox*>(control)) {
        // The spin box pulls the value into its range: 2 asked of a 6 to 32 box becomes 6, which
        // the row "size chosen below limit" relies on.
        spin->setValue(value.toInt());
    } else if (auto* font = dialog->findChild<QFontComboBox*>(control)) {
        // findText() gives -1 for a family that is not in the list, and the box is then left with
        // no current item.
        font->setCurrentIndex(font->findText(resolveFont(value)));
    } else if (auto* box = dialog->findChild<QComboBox*>(control)) {
        box->setCurrentIndex(box->findData(value));
    }
}
} // namespace

// Each test row gets its own temporary program folder from init(). A test then calls makeWindow(),
// which fills the ini file and starts the window on it, and after that openDialog(), which needs
// that window. What a user would do is played on the controls, and the outcome is read from the
// window's settings, the ini file and the application's style sheet. The process services are
// shared by the whole run, so cleanup() must undo whatever a row changed in them.
class TestShellOptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Qt Test runs a slot once for each row that the slot of the same name ending in _data adds,
    // with init() before the row and cleanup() after it.
    void controlsAgainstIni_data();
    void controlsAgainstIni();
    void saveWithoutChangesWritesEveryKey_data();
    void saveWithoutChangesWritesEveryKey();
    void saveAppliesLookAtOnce();
    void unwrittenSettingsAreReported();
    void fontPreviewStaysInDialog();
    void restartMessageOnEveryChoice_data();
    void restartMessageOnEveryChoice();
    void formTexts_data();
    void formTexts();
    void escapeRejectsAndSizeIsKept();
    void labelsFitInBothLanguages_data();
    void labelsFitInBothLanguages();
    void openedFromToolsMenu();
    void togglesSpeakTheirSetting_data();
    void togglesSpeakTheirSetting();
    void themeInForceStylesTheDialogs_data();
    void themeInForceStylesTheDialogs();

    void aboutTexts_data();
    void aboutTexts();
    void aboutShowsOverriddenTexts();
    void siteLinkAndHelpOpenThroughOpener_data();
    void siteLinkAndHelpOpenThroughOpener();

private:
    MainWindow* makeWindow(const QVariantMap& ini = {});
    modalOptions* openDialog();

    // Lives for the whole run, set up in initTestCase() and reset in cleanupTestCase(). Only its
    // application folder and the translator's language are set again for each row.
    ProcessServices services;
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<MainWindow> window;
    // A guarded pointer, because the dialog deletes itself after closing. It then turns null, and
    // that is what the waits on !dialog look for.
    QPointer<modalOptions> dialog;
};

void TestShellOptions::initTestCase()
{
    services.setUp();
}

void TestShellOptions::cleanupTestCase()
{
    services.reset();
}

// Also called by controlsAgainstIni() in the middle of a row, so it must be able to run again
// right after cleanup().
void TestShellOptions::init()
{
    app = std::make_unique<TempBooks>();
    QVERIFY(app->isValid());
    // The services must point at the new folder before a window is made, since the window and the
    // tests work with the ini file in it.
    services.setAppFolder(app->appPath());
    MainWindow::SetTrayAvailability(1);
    // The translator outlives the row, and some rows switch it to Russian. Without this line the
    // next row would start in the language of the last one.
    services.translator().currentLanguage = QStringLiteral("en");
}

// The order matters. The dialog holds a pointer to settings that belong to the window, so it goes
// first; the window goes before the folder its files lie in. This also runs after a failed check,
// when a dialog may still be open, and deleting a null pointer is harmless when none is.
void TestShellOptions::cleanup()
{
    delete dialog;
    window.reset();
    app.reset();
    services.setAppFolder(QString());
    MainWindow::SetTrayAvailability(-1);
    // The style sheet belongs to the application object, which lives through all rows, so a font
    // applied by one row would otherwise change the sizes measured in the next.
    qApp->setStyleSheet(QString());
}

// Writes the given keys to the ini file and then starts a window on it. Keys that are not given
// stay absent, which is how tests ask for a default. The window is owned by the fixture; the
// pointer returned is valid until cleanup() or the next reset.
MainWindow* TestShellOptions::makeWindow(const QVariantMap& ini)
{
    QSettings file(app->globalIniPath(), QSettings::IniFormat);
    // English is the language unless the row brings its own, so that expected texts do not depend
    // on the machine.
    if (!ini.contains(QStringLiteral("Lg")))
        file.setValue(QStringLiteral("Lg"), QStringLiteral("en"));
    for (auto it = ini.begin(); it != ini.end(); ++it)
        file.setValue(it.key(), it.value());
    // The values must be on disk before the window is built, as the window reads its settings
    // while starting.
    file.sync();
    window = std::make_unique<MainWindow>();
    window->show();
    window->Init(QString());
    return window.get();
}

// Hands the dialog the window's own Settings object, not a copy, so what Save changes can be read
// back through MainWindowProbe. show() returns at once, unlike exec(), which leaves the test free
// to work the controls. The dialog is not owned here: it goes when closed, or in cleanup().
modalOptions* TestShellOptions::openDialog()
{
    dialog = new modalOptions(window.get(), &MainWindowProbe::globalSettings(*window));
    dialog->show();
    return dialog;
}

// ------------------------------------------------------------ options

void TestShellOptions::themeInForceStylesTheDialogs_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: no key
    QTest::addColumn<int>("theme");
    QTest::newRow("default") << QVariant() << 1;
    QTest::newRow("standard") << QVariant(0) << 0;
    QTest::newRow("blue") << QVariant(1) << 1;
}

// The theme read at start is the one the window hands out, the one the
// utility object shows, and the one dialogs take, whether they are given the
// window or find it above them.
void TestShellOptions::themeInForceStylesTheDialogs()
{
    QFETCH(QVariant, stored);
    QFETCH(int, theme);
    QVariantMap ini;
    // An invalid value means the key is left out, and the expected theme is then the default, 1.
    if (stored.isValid())
        ini.insert(QStringLiteral("Theme"), stored);
    makeWindow(ini);
    QCOMPARE(MainWindowProbe::globalSettings(*window).theme, theme);
    QCOMPARE(int(window->Theme()), theme);
    QCOMPARE(int(services.useful().theme), theme);

    openDialog();
    QCOMPARE(
        dialog->findChild<QPushButton*>("ctrl_Save")->styleSheet(), Style::PushButton(theme, "ctrl_Save"));
    {
        // Both dialogs live on the stack and are built on the window, so the block has to end them
        // before the window is reset below.
        modalAbout about(window.get());
        QCOMPARE(about.findChild<QPushButton*>("ctrl_Close")->styleSheet(),
            Style::PushButton(theme, "ctrl_Close"));
        modalPassword prompt(window.get(), false);
        QCOMPARE(
            prompt.findChild<QLineEdit*>("editPassword")->styleSheet(), Style::LineEdit(theme, QString()));
    }

    // The settings go with the window; the utility object keeps no copy.
    delete dialog;
    // In the row "standard" the theme is 0 while the window lives and must read as 1, Blue, once
    // it is gone. A copy kept from the window would still give 0 there.
    window.reset();
    QCOMPARE(int(services.useful().theme), int(Enums::Blue));
}

// Each row follows one setting from the ini file through its control and back: "stored" goes into
// the file, "shown" is expected in the control, "chosen" is set by the user, and "saved" is
// expected after Save. In the row "size chosen", no key is stored, 12 is shown, 20 is chosen and
// 20 is saved.
void TestShellOptions::controlsAgainstIni_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored"); // empty: key absent
    QTest::addColumn<QString>("shown"); // "*": not checked
    QTest::addColumn<int>("minimum"); // -1: no limits
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("chosen"); // empty: left alone
    QTest::addColumn<QString>("saved");

    QTest::newRow("language en") << "boxLanguage"
                                 << "Lg"
                                 << "en"
                                 << "en" << -1 << -1 << ""
                                 << "en";
    QTest::newRow("language ru") << "boxLanguage"
                                 << "Lg"
                                 << "ru"
                                 << "ru" << -1 << -1 << ""
                                 << "ru";
    // The box has no item for "de" and shows "ru", its first item. As the user did not choose
    // anything, Save must keep "de" and not write what the box happens to show.
    QTest::newRow("language unknown kept") << "boxLanguage"
                                           << "Lg"
                                           << "de"
                                           << "ru" << -1 << -1 << ""
                                           << "de";
    QTest::newRow("language chosen") << "boxLanguage"
                                     << "Lg"
                                     << "en"
                                     << "en" << -1 << -1 << "ru"
                                     << "ru";
    // The counterpart of the row above: once the user makes a choice, it replaces the unknown
    // value.
    QTest::newRow("language unknown, en chosen") << "boxLanguage"
                                                 << "Lg"
                                                 << "ua"
                                                 << "ru" << -1 << -1 << "en"
                                                 << "en";

    // In the theme rows, "saved" is the pending theme in the settings. The ini file is expected to
    // stay as it was.
    QTest::newRow("theme default") << "boxTheme"
                                   << "Theme"
                                   << ""
                                   << "1" << -1 << -1 << ""
                                   << "1";
    QTest::newRow("theme stored") << "boxTheme"
                                  << "Theme"
                                  << "0"
                                  << "0" << -1 << -1 << ""
                                  << "0";
    // The box falls back to item 0, but the unknown 5 survives a Save without a choice, as an
    // unknown language does.
    QTest::newRow("theme unknown") << "boxTheme"
                                   << "Theme"
                                   << "5"
                                   << "0" << -1 << -1 << ""
                                   << "5";
    QTest::newRow("theme chosen") << "boxTheme"
                                  << "Theme"
                                  << ""
                                  << "1" << -1 << -1 << "0"
                                  << "0";

    // The shown font is not checked, because Verdana may not be installed and the box would then
    // show another family. The setting must still be saved as Verdana.
    QTest::newRow("font default") << "boxFontName"
                                  << "FF"
                                  << ""
                                  << "*" << -1 << -1 << ""
                                  << "Verdana";
    QTest::newRow("font stored") << "boxFontName"
                                 << "FF"
                                 << "@0"
                                 << "@0" << -1 << -1 << ""
                                 << "@0";
    // A family missing on this machine must not be replaced by whatever the box shows in its
    // place.
    QTest::newRow("font not installed kept") << "boxFontName"
                                             << "FF"
                                             << "No Such Face"
                                             << "*" << -1 << -1 << ""
                                             << "No Such Face";
    QTest::newRow("font chosen") << "boxFontName"
                                 << "FF"
                                 << "@0"
                                 << "@0" << -1 << -1 << "@1"
                                 << "@1";

    QTest::newRow("size default") << "spinFontSize"
                                  << "FS"
                                  << ""
                                  << "12" << 6 << 32 << ""
                                  << "12";
    QTest::newRow("size stored") << "spinFontSize"
                                 << "FS"
                                 << "9"
                                 << "9" << 6 << 32 << ""
                                 << "9";
    // Unlike an unknown font or language, a size out of range is not kept: 40 is shown as 32, the
    // upper limit, and saved as 32 even though the user touched nothing.
    QTest::newRow("size above limit") << "spinFontSize"
                                      << "FS"
                                      << "40"
                                      << "32" << 6 << 32 << ""
                                      << "32";
    QTest::newRow("size chosen") << "spinFontSize"
                                 << "FS"
                                 << ""
                                 << "12" << 6 << 32 << "20"
                                 << "20";
    QTest::newRow("size chosen below limit") << "spinFontSize"
                                             << "FS"
                                             << ""
                                             << "12" << 6 << 32 << "2"
                                             << "6";

    QTest::newRow("button style default") << "boxIconStyle"
                                          << "IStyle"
                                          << ""
                                          << "3" << -1 << -1 << ""
                                          << "3";
    QTest::newRow("button style stored") << "boxIconStyle"
                                         << "IStyle"
                                         << "1"
                                         << "1" << -1 << -1 << ""
                                         << "1";
    // An unknown button style is also corrected on Save: 7 is shown as item 0 and 0 is written,
    // while an unknown theme is kept.
    QTest::newRow("button style unknown") << "boxIconStyle"
                                          << "IStyle"
                                          << "7"
                                          << "0" << -1 << -1 << ""
                                          << "0";
    QTest::newRow("button style chosen") << "boxIconStyle"
                                         << "IStyle"
                                         << ""
                                         << "3" << -1 << -1 << "2"
                                         << "2";

    // The toggle rows name the Yes button of the pair; shownValue() and choose() find the No
    // button from it.
    QTest::newRow("show hidden default") << "radio_ShowDelYes"
                                         << "SDel"
                                         << ""
                                         << "true" << -1 << -1 << ""
                                         << "true";
    QTest::newRow("show hidden stored") << "radio_ShowDelYes"
                                        << "SDel"
                                        << "false"
                                        << "false" << -1 << -1 << ""
                                        << "false";
    QTest::newRow("show hidden chosen") << "radio_ShowDelYes"
                                        << "SDel"
                                        << ""
                                        << "true" << -1 << -1 << "false"
                                        << "false";
    QTest::newRow("expand default") << "radio_ExpandOnClickYes"
                                    << "EOC"
                                    << ""
                                    << "true" << -1 << -1 << ""
                                    << "true";
    QTest::newRow("expand chosen") << "radio_ExpandOnClickYes"
                                   << "EOC"
                                   << "false"
                                   << "false" << -1 << -1 << "true"
                                   << "true";
    QTest::newRow("roll up default") << "radio_RollupInactiveYes"
                                     << "RUI"
                                     << ""
                                     << "true" << -1 << -1 << ""
                                     << "true";
    QTest::newRow("roll up chosen") << "radio_RollupInactiveYes"
                                    << "RUI"
                                    << ""
                                    << "true" << -1 << -1 << "false"
                                    << "false";

    QTest::newRow("autoclose default") << "spinAutoclose"
                                       << "ACM"
                                       << ""
                                       << "15" << 3 << 60 << ""
                                       << "15";
    QTest::newRow("autoclose above limit") << "spinAutoclose"
                                           << "ACM"
                                           << "90"
                                           << "60" << 3 << 60 << ""
                                           << "60";
    // Together with the row above this covers both ends of the 3 to 60 range: 90 comes down to 60
    // and 1 goes up to 3.
    QTest::newRow("autoclose below limit") << "spinAutoclose"
                                           << "ACM"
                                           << "1"
                                           << "3" << 3 << 60 << ""
                                           << "3";
    QTest::newRow("autoclose chosen") << "spinAutoclose"
                                      << "ACM"
                                      << ""
                                      << "15" << 3 << 60 << "30"
                                      << "30";
}

// Runs each row twice, ending once with Save and once with Cancel, so the same change is shown to
// be kept in one case and dropped in the other.
void TestShellOptions::controlsAgainstIni()
{
    QFETCH(QString, control);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, chosen);
    QFETCH(QString, saved);

    for (const bool save : {true, false}) {
        const QString ending = save ? QStringLiteral("Save") : QStringLiteral("Cancel");
        // Qt Test calls these two around the row, not around the passes of this loop. The second
        // pass needs a fresh folder and window, or it would start from what the first one saved.
        cleanup();
        init();
        QVariantMap ini;
        if (!stored.isEmpty())
            ini.insert(key, resolveFont(stored));
        makeWindow(ini);
        // Read after the window has started, so that anything the start itself writes is not taken
        // for the dialog's doing. For an absent key the value is invalid, and the later comparison
        // then demands that the key is still absent.
        const QVariant iniBefore = QSettings(app->globalIniPath(), QSettings::IniFormat).value(key);
        const QString settingBefore = settingOf(MainWindowProbe::globalSettings(*window), key);

        // Must exist before the dialog is used: the restart message is modal and would hold up the
        // test with nobody there to press Ok.
        ModalAnswerer answerer(QDialogButtonBox::Ok);
        openDialog();
        QVERIFY2(dialog->findChild<QWidget*>(control), qPrintable(control));
        if (shown != QLatin1String("*"))
            QCOMPARE(shownValue(dialog, control), resolveFont(shown));
        // Only the spin box rows give limits; the others have -1 here and their control may not be
        // a spin box at all.
        if (minimum >= 0) {
            auto* spin = dialog->findChild<QSpinBox*>(control);
            QCOMPARE(spin->minimum(), minimum);
            QCOMPARE(spin->maximum(), maximum);
            QCOMPARE(spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
        }
        if (!chosen.isEmpty())
            choose(dialog, control, chosen);
        // Only the language and the theme announce a restart.
        const bool announces = !chosen.isEmpty() && (key == "Lg" || key == "Theme");
        // Counts the restart text alone, so another message would not be mistaken for it. The wait
        // gives a message that comes through the event loop time to be answered.
        QTRY_COMPARE(answerer.texts().count(kRestart), announces ? 1 : 0);

        QPushButton* button = dialog->findChild<QPushButton*>(save ? "ctrl_Save" : "ctrl_Cancel");
        QTest::mouseClick(button, Qt::LeftButton);
        // Deletion comes a moment after the click, through the event loop, so the test waits for
        // the guarded pointer to turn null.
        QTRY_VERIFY2(!dialog, qPrintable(ending + ": the dialog deletes itself"));

        const QSettings after(app->globalIniPath(), QSettings::IniFormat);
        if (save && key != QLatin1String("Theme")) {
            // For ordinary keys Save must update both the settings in force and the file, and both
            // must agree with the table.
            QCOMPARE(settingOf(MainWindowProbe::globalSettings(*window), key), resolveFont(saved));
            QCOMPARE(after.value(key).toString(), resolveFont(saved));
        } else if (save) {
            // The pending theme is written at exit, not here; the current one stays.
            QCOMPARE(settingOf(MainWindowProbe::globalSettings(*window), key), saved);
            QCOMPARE(after.value(key), iniBefore);
            // The theme in force is the one read at start: 1 when no key was stored, otherwise the
            // stored number. With 0 chosen and nothing stored, this stays 1 while the pending
            // theme is 0.
            QCOMPARE(MainWindowProbe::globalSettings(*window).theme, stored.isEmpty() ? 1 : stored.toInt());
        } else {
            // After Cancel the live settings must match too, not just the file, since the dialog
            // works with a pointer to them.
            QCOMPARE(settingOf(MainWindowProbe::globalSettings(*window), key), settingBefore);
            QCOMPARE(after.value(key), iniBefore);
        }
    }
}

void TestShellOptions::saveWithoutChangesWritesEveryKey_data()
{
    QTest::addColumn<QString>("log");
    QTest::newRow("logging on") << "1";
    QTest::newRow("logging off") << "0";
}

// Checks that Save writes all common keys, not only changed ones, and that the logging flag, for
// which controlsAgainstIni() has no row, passes through with its value intact.
void TestShellOptions::saveWithoutChangesWritesEveryKey()
{
    QFETCH(QString, log);
    makeWindow({{"log", log}});
    {
        // The keys are removed after the window has read them, so their values remain only in
        // memory and must come from the settings on Save. The block destroys this QSettings
        // object, which writes the removals out before the dialog opens.
        QSettings ini(app->globalIniPath(), QSettings::IniFormat);
        for (const QString& key : kCommonKeys.mid(1))
            ini.remove(key);
    }
    openDialog();
    QTest::mouseClick(dialog->findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
    QTRY_VERIFY(!dialog);

    QSettings ini(app->globalIniPath(), QSettings::IniFormat);
    for (const QString& key : kCommonKeys)
        QVERIFY2(ini.contains(key), qPrintable(key));
    QCOMPARE(ini.value("log").toString(), log);
    // This key was removed from the file above, so the value found here was written by Save from
    // the settings in memory.
    QCOMPARE(ini.value("Lg").toString(), QStringLiteral("en"));
    QVERIFY(!ini.contains("Theme"));
    QCOMPARE(qApp->styleSheet(), MainWindowProbe::globalSettings(*window).GetStyle());
}

// Settings that cannot be kept are said so; the dialog stays open with the
// change, and the settings in force stay as they were.
void TestShellOptions::unwrittenSettingsAreReported()
{
    makeWindow({{"ACM", 15}});
    // Something that cannot be read as an ini file stands in its place.
    QVERIFY(QFile::remove(app->globalIniPath()));
    // A folder with the ini file's name makes both reading and writing fail, without depending on
    // file permissions or on the user the test runs as.
    QVERIFY(QDir().mkdir(app->globalIniPath()));
    ModalAnswerer answerer(QDialogButtonBox::Ok);
    openDialog();
    // 40 lies within the 3 to 60 limits, so the spin box takes it as it is and the check for 15
    // below really shows that the change was held back.
    dialog->findChild<QSpinBox*>("spinAutoclose")->setValue(40);
    QTest::mouseClick(dialog->findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
    QTRY_COMPARE(answerer.count(), 1);
    // The message must name the file that could not be written, with the separators the platform
    // uses.
    QVERIFY2(answerer.texts().first().contains(QDir::toNativeSeparators(app->globalIniPath())),
        qPrintable(answerer.texts().first()));
    // The pointer is tested first, because a dialog that closed by mistake may already be deleted.
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(MainWindowProbe::globalSettings(*window).autoCloseMinutes, 15);
    // The failed save must not have removed the folder to put a file in its place.
    QVERIFY(QFileInfo(app->globalIniPath()).isDir());
}

void TestShellOptions::saveAppliesLookAtOnce()
{
    // The book file has to exist before the window starts, so that the window has a button for it
    // to restyle.
    touch(app->bookDbPath(QStringLiteral("Ivy")));
    makeWindow();
    const QString family = resolveFont("@1");
    // An empty name would be found in no list and would make the font checks below say nothing
    // useful, so the test stops here when there is no second Cyrillic family.
    QVERIFY(!family.isEmpty());
    const QSize iconBefore = MainWindowProbe::globalSettings(*window).iconSize;
    const QString sheetBefore = qApp->styleSheet();
    auto* control = window->findChild<QToolButton*>("btn_Control");
    // The starting point of the change: no style is stored, so the default 3, text under the icon,
    // applies.
    QCOMPARE(control->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

    ModalAnswerer answerer(QDialogButtonBox::Ok);
    openDialog();
    choose(dialog, "boxFontName", "@1");
    choose(dialog, "spinFontSize", "24");
    choose(dialog, "boxIconStyle", "0");
    choose(dialog, "boxTheme", "0");
    // Four controls were changed but one message is expected, since of these only the theme needs
    // a restart.
    QTRY_COMPARE(answerer.count(), 1);
    // Nothing outside the dialog changes before Save.
    QCOMPARE(qApp->styleSheet(), sheetBefore);
    QCOMPARE(control->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QTest::mouseClick(dialog->findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
    QTRY_VERIFY(!dialog);

    Settings& s = MainWindowProbe::globalSettings(*window);
    QCOMPARE(s.fontFamily, family);
    QCOMPARE(s.fontSize, 24u);
    // The icon size is not chosen in the dialog. It follows from the font size, which went from 12
    // to 24, so saving the font must recalculate it.
    QVERIFY(s.iconSize.height() > iconBefore.height());
    QCOMPARE(qApp->styleSheet(), s.GetStyle());
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("font: 24pt \"%1\"").arg(family)));
    // The theme waits for the next start: sheet and palette keep the current one.
    QCOMPARE(s.theme, int(Enums::Blue));
    QCOMPARE(s.nextTheme, int(Enums::Standard));
    QCOMPARE(qApp->palette().color(QPalette::Window), s.bluePalette.color(QPalette::Window));

    for (const char* name : {"btn_Control", "btn_Settings"}) {
        auto* b = window->findChild<QToolButton*>(name);
        QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(b->iconSize(), s.iconSize);
        // With icons alone the caption is no longer visible, so the tool tip has to carry it.
        QCOMPARE(b->toolTip(), b->text());
    }
    const auto books = window->findChildren<QToolButton*>("tool_");
    QCOMPARE(books.size(), 1);
    QCOMPARE(books.first()->iconSize(), s.iconSize);
    // The book's button takes the new font and is widened for it: its
    // (short) name is not cut.
    auto* ivy = static_cast<BookButton*>(books.first());
    QCOMPARE(ivy->font().family(), family);
    QCOMPARE(ivy->font().pointSize(), 24);
    QCOMPARE(ivy->shownText(), QStringLiteral("Ivy"));
    // Equal widths mean that the button has all the room its full name needs in the 24 point font.
    QCOMPARE(ivy->width(), ivy->fullWidth());
}

void TestShellOptions::fontPreviewStaysInDialog()
{
    makeWindow();
    const QString sheetBefore = qApp->styleSheet();
    // A copy, not a reference: a reference would follow the window's settings and always compare
    // equal to them.
    const Settings before = MainWindowProbe::globalSettings(*window);
    openDialog();
    choose(dialog, "boxFontName", "@1");
    choose(dialog, "spinFontSize", "20");
    // The preview lives in the dialog's own style sheet, so it disappears with the dialog and
    // Cancel has nothing to undo outside.
    QVERIFY(dialog->styleSheet().contains(QStringLiteral("font: 20pt \"%1\"").arg(resolveFont("@1"))));
    QCOMPARE(qApp->styleSheet(), sheetBefore);
    QTest::mouseClick(dialog->findChild<QPushButton*>("ctrl_Cancel"), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    QCOMPARE(qApp->styleSheet(), sheetBefore);
    QCOMPARE(MainWindowProbe::globalSettings(*window).fontFamily, before.fontFamily);
    QCOMPARE(MainWindowProbe::globalSettings(*window).fontSize, before.fontSize);
    QCOMPARE(MainWindowProbe::globalSettings(*window).iconSize, before.iconSize);
    // makeWindow() stored no font, so a key found here could only come from the preview or from
    // Cancel.
    QVERIFY(!QSettings(app->globalIniPath(), QSettings::IniFormat).contains("FF"));
}

void TestShellOptions::restartMessageOnEveryChoice_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("saved") << true;
    QTest::newRow("cancelled") << false;
}

// The message is tied to a change of choice, not to a difference from the setting in force: going
// back to theme 1, the current one, announces a restart again.
void TestShellOptions::restartMessageOnEveryChoice()
{
    QFETCH(bool, save);
    makeWindow();
    ModalAnswerer answerer(QDialogButtonBox::Ok);
    openDialog();
    choose(dialog, "boxTheme", "0");
    QTRY_COMPARE(answerer.count(), 1);
    choose(dialog, "boxTheme", "1");
    QTRY_COMPARE(answerer.count(), 2);
    choose(dialog, "boxLanguage", "ru");
    QTRY_COMPARE(answerer.count(), 3);
    QCOMPARE(answerer.texts(), (QStringList {kRestart, kRestart, kRestart}));
    QCOMPARE(answerer.titles().first(), QStringLiteral("Information"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(save ? "ctrl_Save" : "ctrl_Cancel"), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    // Blue is expected in both rows: after Save because theme 1 was the last choice, after Cancel
    // because the earlier choice of 0 must leave no trace.
    QCOMPARE(MainWindowProbe::globalSettings(*window).nextTheme, int(Enums::Blue));
    QCOMPARE(
        MainWindowProbe::globalSettings(*window).lang, save ? QStringLiteral("ru") : QStringLiteral("en"));
    // The interface keeps its language until the next start.
    QCOMPARE(services.translator().currentLanguage, QStringLiteral("en"));
    QCOMPARE(window->findChild<QToolButton*>("btn_Control")->text(), QStringLiteral("Control"));
}

// Each entry is a name, an equals sign and the expected text. "title" and "tab" are not object
// names but stand for the window title and the first tab; for combo boxes the text is all items
// joined with a bar.
void TestShellOptions::formTexts_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("texts"); // object name=text
    QTest::newRow("en") << "en"
                        << QStringList {"title=Settings", "tab=General", "labelLang=Language",
                               "labelTheme=Theme", "labelFont=Font", "labelFontSize=Size",
                               "labelFontPoints=pt", "labelIconStyle=Button style",
                               "labelShowDeleted=Show hidden", "labelTree=Tree",
                               "labelExpandOnClick=Expand on click", "labelRollupInactive=Roll up inactive",
                               "labelAutoclose=Autoclose time", "labelMinutes=minutes",
                               "radio_ShowDelYes=yes", "radio_ShowDelNo=no", "ctrl_Save=Save",
                               "ctrl_Cancel=Cancel", "boxTheme=Standard|Blue",
                               "boxIconStyle=Icon|Text|Text beside icon|Text under icon",
                               "boxLanguage=Русский|English"};
    QTest::newRow("ru") << "ru"
                        << QStringList {"title=Настройки", "tab=Общие", "labelLang=Язык", "labelTheme=Тема",
                               "labelFont=Шрифт", "labelFontSize=Размер", "labelFontPoints=пунктов",
                               "labelIconStyle=Стиль кнопок", "labelShowDeleted=Показывать скрытые",
                               "labelTree=Дерево", "labelExpandOnClick=Раскрывать при выборе",
                               "labelRollupInactive=Сворачивать неактивные",
                               "labelAutoclose=Время автозакрытия", "labelMinutes=минут",
                               "radio_RollupInactiveYes=да", "radio_RollupInactiveNo=нет",
                               "ctrl_Save=Сохранить", "ctrl_Cancel=Отменить", "boxTheme=Стандартная|Голубая",
                               "boxIconStyle=Иконка|Текст|Текст за иконкой|Текст под иконкой",
                               "boxLanguage=Русский|English"};
}

void TestShellOptions::formTexts()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, texts);
    makeWindow({{"Lg", lang}});
    openDialog();
    for (const QString& entry : texts) {
        const QString name = entry.section('=', 0, 0);
        // Everything after the first equals sign is taken. "boxTheme=Standard|Blue" gives the name
        // "boxTheme" and the text "Standard|Blue".
        const QString text = entry.section('=', 1);
        QString actual;
        if (name == QLatin1String("title")) {
            actual = dialog->windowTitle();
        } else if (name == QLatin1String("tab")) {
            actual = dialog->findChild<QTabWidget*>("tabWidget")->tabText(0);
        } else if (auto* box = dialog->findChild<QComboBox*>(name)) {
            QStringList items;
            for (int i = 0; i < box->count(); ++i)
                items << box->itemText(i);
            actual = items.join('|');
        } else if (auto* label = dialog->findChild<QLabel*>(name)) {
            actual = label->text();
        } else if (auto* button = dialog->findChild<QAbstractButton*>(name)) {
            actual = button->text();
        }
        // When no control of that name exists, the actual text is still empty, so a renamed or
        // missing control fails here.
        QCOMPARE(actual, text);
    }

    // Items carry the values the ini holds; the flags stand for the languages.
    auto* language = dialog->findChild<QComboBox*>("boxLanguage");
    QCOMPARE(language->itemData(0).toString(), QStringLiteral("ru"));
    QCOMPARE(language->itemData(1).toString(), QStringLiteral("en"));
    QVERIFY(!language->itemIcon(0).isNull() && !language->itemIcon(1).isNull());
    auto* style = dialog->findChild<QComboBox*>("boxIconStyle");
    // The item data must equal the values of Qt::ToolButtonStyle, 0 for icon only up to 3 for text
    // under the icon, because the stored number is used as that style.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(style->itemData(i).toInt(), i);
    auto* font = dialog->findChild<QFontComboBox*>("boxFontName");
    // The same writing system as in resolveFont(); a box filled for another one might not contain
    // the families that "@0" and "@1" stand for.
    QCOMPARE(font->writingSystem(), QFontDatabase::Cyrillic);
    QVERIFY(!font->isEditable());
    QCOMPARE(font->maxVisibleItems(), 30);
    for (const char* name : {"radio_ShowDelYes", "radio_ExpandOnClickNo"}) {
        auto* b = dialog->findChild<QToolButton*>(name);
        // The pairs depend on autoExclusive: it is what unchecks No when Yes is clicked.
        QVERIFY(b->isCheckable() && b->autoExclusive());
        QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QVERIFY(!b->icon().isNull());
    }
    auto* save = dialog->findChild<QPushButton*>("ctrl_Save");
    QVERIFY(save->isDefault());
    QCOMPARE(save->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(dialog->findChild<QLineEdit*>("widget4height")->maximumWidth(), 0);
    // The form's minimum, or what the translated contents need when more.
    QVERIFY(dialog->minimumWidth() >= qMax(340, dialog->layout()->minimumSize().width()));
    QVERIFY(dialog->minimumHeight() >= 300);

    // The focus chain passes the listed controls in this order.
    const QStringList listed {
        "tabWidget", "boxLanguage", "boxFontName", "spinFontSize", "ctrl_Save", "ctrl_Cancel"};
    QStringList order;
    QWidget* w = dialog->findChild<QTabWidget*>("tabWidget");
    // The focus chain is a ring that also passes unlisted widgets, such as inner parts of the
    // controls. These are skipped, and the limit of 200 steps ends the walk if a listed control is
    // missing from the ring.
    for (int i = 0; i < 200 && order.size() < listed.size(); ++i, w = w->nextInFocusChain()) {
        if (listed.contains(w->objectName()) && !order.contains(w->objectName()))
            order << w->objectName();
    }
    QCOMPARE(order,
        (QStringList {
            "tabWidget", "boxLanguage", "boxFontName", "spinFontSize", "ctrl_Save", "ctrl_Cancel"}));
}

// Escape drops changed settings but keeps the size of the dialog, as the two are stored
// separately.
void TestShellOptions::escapeRejectsAndSizeIsKept()
{
    makeWindow();
    openDialog();
    // With no stored size the dialog opens at 416 by 401, or larger where the minimum size asks
    // for more.
    QCOMPARE(dialog->size(), QSize(416, 401).expandedTo(dialog->minimumSize()));
    dialog->resize(500, 420);
    choose(dialog, "spinAutoclose", "40");
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!dialog);
    QCOMPARE(MainWindowProbe::globalSettings(*window).autoCloseMinutes, 15);

    QSettings ini(app->globalIniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("Geometry/modalOptions").toSize(), QSize(500, 420));
    // The size was written to the same file, so this shows that closing stored the geometry alone
    // and not the 40 minutes entered above.
    QVERIFY(!ini.contains("ACM"));
    // A new dialog object, so the size it opens with can only come from the ini file.
    openDialog();
    QCOMPARE(dialog->size(), QSize(500, 420));
}

// A size stored while the dialog spoke English (the form's own size) must
// not cut the longer Russian labels, nor those of a larger font.
void TestShellOptions::labelsFitInBothLanguages_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("fontSize");
    QTest::newRow("en") << "en" << 12;
    QTest::newRow("ru") << "ru" << 12;
    QTest::newRow("ru, 16 pt") << "ru" << 16;
}

void TestShellOptions::labelsFitInBothLanguages()
{
    QFETCH(QString, language);
    QFETCH(int, fontSize);
    services.translator().currentLanguage = language;
    makeWindow({{"Lg", language}, {"FS", fontSize}, {"Geometry/modalOptions", QSize(416, 401)}});
    // Puts the row's font size in force for the whole application, so that in the last row the
    // labels are measured at 16 points.
    qApp->setStyleSheet(MainWindowProbe::globalSettings(*window).GetStyle());
    openDialog();
    // Label widths are meaningful only after the layout has been carried out for the shown window.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QSize before = dialog->size();
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        // Empty and hidden labels have no text that could be cut, and a hidden one may not have
        // been laid out.
        if (label->text().isEmpty() || !label->isVisible())
            continue;
        // minimumSizeHint() is the width the text needs in the current font; a narrower label
        // would cut it. The text is printed on failure to tell which label it was.
        QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(label->text()));
    }
    // The user cannot make it smaller than that either.
    dialog->resize(200, 200);
    QVERIFY(dialog->width() >= before.width() || dialog->width() >= dialog->minimumWidth());
    // Checked a second time after the attempt to shrink the dialog to 200 by 200, which its
    // minimum size has to hold back.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (!label->text().isEmpty() && label->isVisible())
            QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(label->text()));
}

// A screen reader tells the yes and no toggles of each setting apart by the
// setting's caption, in the interface language.
void TestShellOptions::togglesSpeakTheirSetting_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("spoken");
    QTest::newRow("en") << "en"
                        << QStringList {"Show hidden: yes", "Show hidden: no", "Expand on click: yes",
                               "Expand on click: no", "Roll up inactive: yes", "Roll up inactive: no"};
    QTest::newRow("ru") << "ru"
                        << QString::fromUtf8("Показывать скрытые: да|Показывать скрытые: нет|"
                                             "Раскрывать при выборе: да|Раскрывать при выборе: нет|"
                                             "Сворачивать неактивные: да|Сворачивать неактивные: нет")
                               .split(QLatin1Char('|'));
}

// Asks the accessibility interface for what a screen reader would say, since the visible texts are
// only "yes" and "no" and the same for every pair.
void TestShellOptions::togglesSpeakTheirSetting()
{
    QFETCH(QString, language);
    QFETCH(QStringList, spoken);
    services.translator().currentLanguage = language;
    makeWindow({{"Lg", language}});
    openDialog();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The order must match the expected lists, as the names are gathered in this order and
    // compared as a whole.
    const QStringList toggles {"radio_ShowDelYes", "radio_ShowDelNo", "radio_ExpandOnClickYes",
        "radio_ExpandOnClickNo", "radio_RollupInactiveYes", "radio_RollupInactiveNo"};
    QStringList heard;
    for (const QString& name : toggles) {
        auto* toggle = dialog->findChild<QAbstractButton*>(name);
        QVERIFY(toggle);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(toggle);
        QVERIFY(reader);
        QCOMPARE(reader->role(), QAccessible::CheckBox);
        // The state is a bit field, so it is turned into a bool for QCOMPARE, which wants both
        // sides of one type.
        QCOMPARE(bool(reader->state().checked), toggle->isChecked());
        heard << reader->text(QAccessible::Name);
    }
    QCOMPARE(heard, spoken);
}

void TestShellOptions::openedFromToolsMenu()
{
    makeWindow();
    QPointer<modalOptions> seen;
    bool modal = false;
    ModalAnswerer answerer;
    // The menu action opens the dialog modally and does not return until it closes. All work on
    // the dialog, including the click that closes it, therefore has to happen in this handler, set
    // before the action is triggered.
    answerer.setHandler([&](QWidget* w) {
        if (auto* options = qobject_cast<modalOptions*>(w)) {
            seen = options;
            modal = options->isModal();
            QCOMPARE(options->parentWidget(), window.get());
            QTest::mouseClick(options->findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
        }
    });
    QMenu* menu = window->findChild<QToolButton*>("btn_Settings")->menu();
    // The tests address the menu by position: 0 opens the options, 1 the help and 2 the About box.
    // A new entry in between means changing these numbers.
    menu->actions().at(0)->trigger();
    // The flag is set only inside the handler, so this also fails if the dialog did not open at
    // all.
    QVERIFY(modal);
    QTRY_VERIFY(!seen);
    // makeWindow() wrote just the language, so this key shows that Save worked for a dialog opened
    // from the menu as well.
    QVERIFY(QSettings(app->globalIniPath(), QSettings::IniFormat).contains("ACM"));
}

// -------------------------------------------------------------- About

void TestShellOptions::aboutTexts_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("copyright");
    QTest::newRow("en") << "en"
                        << "About"
                        << "KestBook 1.0.2 from March 28, 2018."
                        << "Close"
                        << "This program is provided as is"
                        << "© 2018 The KestBook authors";
    QTest::newRow("ru") << "ru"
                        << "О программе"
                        << "Книга Кест 1.0.2 от 28 марта 2018 г."
                        << "Закрыть"
                        << "Программа предоставляется"
                        << "© 2018 Авторы Книги Кест";
}

// Gathers the texts while the About box is open and compares them afterwards, because the box is
// gone by the time the menu action returns.
void TestShellOptions::aboutTexts()
{
    QFETCH(QString, lang);
    QFETCH(QString, title);
    QFETCH(QString, version);
    QFETCH(QString, close);
    QFETCH(QString, notice);
    QFETCH(QString, copyright);
    makeWindow({{"Lg", lang}});
    QString seenTitle;
    QMap<QString, QString> labels;
    ModalAnswerer answerer;
    answerer.setHandler([&](QWidget* w) {
        if (!qobject_cast<modalAbout*>(w))
            return;
        seenTitle = w->windowTitle();
        for (QLabel* l : w->findChildren<QLabel*>())
            labels.insert(l->objectName(), l->text());
        labels.insert("ctrl_Close", w->findChild<QPushButton*>("ctrl_Close")->text());
        QVERIFY(w->findChild<QPushButton*>("ctrl_Close")->isDefault());
        // Qt::ReturnByValue picks the overload that returns the pixmap itself and not a pointer,
        // so isNull() can be called directly.
        QVERIFY(!w->findChild<QLabel*>("label_Logo")->pixmap(Qt::ReturnByValue).isNull());
        QTest::mouseClick(w->findChild<QPushButton*>("ctrl_Close"), Qt::LeftButton);
    });
    QPointer<QWidget> about;
    // The timer cannot fire before an event loop runs, and the next one to run is that of the
    // modal box opened below. That is how the test gets a guarded pointer to a box it did not
    // create.
    QTimer::singleShot(0, [&] { about = qApp->activeModalWidget(); });
    window->findChild<QToolButton*>("btn_Settings")->menu()->actions().at(2)->trigger();
    QCOMPARE(seenTitle, title);
    QCOMPARE(labels.value("labelKestVersion"), version);
    QCOMPARE(labels.value("ctrl_Close"), close);
    QVERIFY2(labels.value("labelAttention").startsWith(notice), qPrintable(labels.value("labelAttention")));
    const SimpleCrypt cipher(BuiltinTexts::cipherKey());
    // Reads the same ini file as the window. No address is overridden here, so the built-in one is
    // what the box must show, and the test need not repeat it.
    const BuiltinTexts builtin(app->globalIniPath(), cipher);
    // The built-in copyright line speaks the interface language.
    QCOMPARE(labels.value("labelCopyright"), copyright);
    const QString site = builtin.text(BuiltinTexts::SiteUrl);
    QCOMPARE(labels.value("labelSiteKest"), QStringLiteral("<a href=\"%1\">%1</a>").arg(site));
    QTRY_VERIFY(!about);
}

void TestShellOptions::aboutShowsOverriddenTexts()
{
    // Overriding texts are stored encrypted in the ini file, so the test has to encrypt them with
    // the key that BuiltinTexts uses.
    const SimpleCrypt cipher(BuiltinTexts::cipherKey());
    makeWindow({{"Builtin/SiteUrl", cipher.encryptToString("https://site.test/?a=1&b=<2>")},
        {"Builtin/Copyright", cipher.encryptToString("© Test makers")}});
    // Made on the heap because the box deletes itself when closed; the guarded pointer shows that
    // it did.
    auto* about = new modalAbout(window.get());
    QPointer<modalAbout> guard(about);
    about->show();
    QCOMPARE(about->findChild<QLabel*>("labelCopyright")->text(), QStringLiteral("© Test makers"));
    // The address is shown as text, never read as markup.
    QCOMPARE(about->findChild<QLabel*>("labelSiteKest")->text(),
        QStringLiteral("<a href=\"https://site.test/?a=1&amp;b=&lt;2&gt;\">"
                       "https://site.test/?a=1&amp;b=&lt;2&gt;</a>"));
    // The version line is bold and the notice is shown whole, in the program's font.
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QVERIFY(about->findChild<QLabel*>("labelKestVersion")->font().bold());
    auto* notice = about->findChild<QLabel*>("labelAttention");
    // heightForWidth() is the height the wrapped notice needs at its present width, so a lower
    // label would hide its last lines.
    QVERIFY(notice->height() >= notice->heightForWidth(notice->width()));
    about->close();
    QTRY_VERIFY(!guard);
}

void TestShellOptions::siteLinkAndHelpOpenThroughOpener_data()
{
    QTest::addColumn<QString>("lang");
    QTest::newRow("en") << "en";
    QTest::newRow("ru") << "ru";
}

void TestShellOptions::siteLinkAndHelpOpenThroughOpener()
{
    QFETCH(QString, lang);
    const SimpleCrypt cipher(BuiltinTexts::cipherKey());
    makeWindow({{"Lg", lang}, {"Builtin/HelpUrl", cipher.encryptToString("https://help.test/kb/")}});
    // Collects the addresses that would be opened, so the test can compare them and no browser is
    // started.
    FakeUrlOpener opener;
    QAction* help = window->findChild<QToolButton*>("btn_Settings")->menu()->actions().at(1);
    help->trigger();
    // Triggered twice to show that a second request is passed on as well: the list must hold the
    // same address two times.
    help->trigger();
    QCOMPARE(opener.opened, (QList<QUrl> {QUrl("https://help.test/kb/"), QUrl("https://help.test/kb/")}));

    // The help addresses must go, because the list is compared as a whole after the click on the
    // link.
    opener.opened.clear();
    auto* about = new modalAbout(window.get());
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    auto* site = about->findChild<QLabel*>("labelSiteKest");
    // A link reacts only to a click on its text. The label may be wider than the address, so the
    // click goes 8 pixels from the left edge at half height, not to the middle of the label.
    QTest::mouseClick(site, Qt::LeftButton, {}, QPoint(8, site->height() / 2));
    const QString expected = BuiltinTexts(app->globalIniPath(), cipher).text(BuiltinTexts::SiteUrl);
    QTRY_COMPARE(opener.opened, QList<QUrl> {QUrl(expected)});
    about->close();
}

// Provides main() with an application object, which the widgets need. The moc include has to
// follow the class, because the class is declared in this source file and not in a header.
QTEST_MAIN(TestShellOptions)
#include "tst_shell_options.moc"
