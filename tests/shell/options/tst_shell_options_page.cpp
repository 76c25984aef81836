// What the options dialog's Save does to the open book page: hidden records
// at the next load, a click's expanding and roll-up, the auto-close period,
// the page's button style and the interface font.
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "shell/book/AutoCloseTimer.h"
#include "shell/book/BookSession.h"
#include "shell/options/modalOptions.h"
#include "shell/window/MainWindow.h"
#include "tests/shell/BookWindowFixture.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/TempBooks.h"
#include "tests/support/TreeItems.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// "key[look]" per item in display order, "~" before a hidden-looking one,
// "+" after an expanded one.
QString rendered(QTreeWidget* tree)
{
    TreeItems::buildAll(tree);
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const bool hidden = item->font(0).italic() && item->foreground(0).color() == Qt::darkGray;
        out << (hidden ? "~" : "") + item->text(0) + (item->isExpanded() ? "+" : "");
    }
    return out.join(',');
}

QTreeWidgetItem* itemByKey(QTreeWidget* tree, const QString& key)
{
    return TreeItems::byKey(tree, key);
}

void clickItem(QTreeWidget* tree, const QString& key)
{
    QTreeWidgetItem* item = itemByKey(tree, key);
    QVERIFY(item);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}
} // namespace

class TestShellOptionsPage : public QObject, public BookWindowFixture
{
    Q_OBJECT

    MainWindow* makeWindow(const QVariantMap& ini)
    {
        QVariantMap values {{"Lg", "en"}};
        for (auto it = ini.begin(); it != ini.end(); ++it)
            values.insert(it.key(), it.value());
        MainWindow* w = startWindow(values);
        w->resize(1000, 700);
        return w;
    }

    // Tools -> Settings as the user runs it: the dialog is modal; `edit`
    // sets its controls, then Save is pressed. The restart notice that a
    // language or theme change brings is answered.
    void saveOptions(const std::function<void(QWidget*)>& edit)
    {
        bool edited = false;
        ModalAnswerer answerer(QDialogButtonBox::Ok);
        answerer.setHandler([&](QWidget* w) {
            if (w->objectName() != QLatin1String("modalOptions") || edited)
                return;
            edited = true;
            edit(w);
            QTest::mouseClick(w->findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
        });
        window->findChild<QToolButton*>("btn_Settings")->menu()->actions().at(0)->trigger();
        QVERIFY(edited);
    }

    void openSecret()
    {
        ModalAnswerer answerer;
        int prompts = 0;
        typePasswords(answerer, {Password}, &prompts);
        window->OpenBook(Secret, -1, false);
    }

    static void setSwitch(QWidget* dialog, const char* yesButton, bool on)
    {
        QString name = QString::fromLatin1(yesButton);
        if (!on)
            name.replace("Yes", "No");
        QTest::mouseClick(dialog->findChild<QToolButton*>(name), Qt::LeftButton);
    }

private slots:
    void initTestCase() { initCase(); }
    void init() { QVERIFY(initBooks()); }
    void cleanup() { cleanupBooks(); }

    // "SDel" decides the next load of the tree, not the tree on screen.
    void showHiddenAtNextLoad_data()
    {
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QString>("shownBefore");
        QTest::addColumn<QString>("shownAfter");
        const QString without = "Alpha+,A1,Deep,A2,Gamma";
        const QString with = "Alpha+,A1,Deep,A2,~Beta,Beta child,Gamma";
        QTest::newRow("off to on") << false << true << without << with;
        QTest::newRow("on to off") << true << false << with << without;
    }
    void showHiddenAtNextLoad()
    {
        QFETCH(bool, before);
        QFETCH(bool, after);
        QFETCH(QString, shownBefore);
        QFETCH(QString, shownAfter);
        makeWindow({{"SDel", before}, {"EOC", true}, {"RUI", true}});
        window->OpenBook(Plain, -1, false);
        QTreeWidget* tree = MainWindowProbe::book(*window)->page()->tree();
        QCOMPARE(rendered(tree), shownBefore);

        saveOptions([after](QWidget* d) { setSwitch(d, "radio_ShowDelYes", after); });
        QCOMPARE(MainWindowProbe::globalSettings(*window).showDeleted, after);
        QCOMPARE(rendered(tree), shownBefore);
        MainWindowProbe::book(*window)->page()->Load();
        QCOMPARE(rendered(tree), shownAfter);
        // The same after the book is opened again.
        window->OpenBook(Plain, -1, false);
        QCOMPARE(rendered(MainWindowProbe::book(*window)->page()->tree()), shownAfter);
    }

    // A click on "Gamma" while "Alpha" and its child "A1" are expanded.
    void clickAfterSave_data()
    {
        QTest::addColumn<bool>("expandOnClick");
        QTest::addColumn<bool>("rollUp");
        QTest::addColumn<QString>("shown");
        QTest::newRow("expand and roll up") << true << true << "Alpha,A1,Deep,A2,Gamma+";
        QTest::newRow("expand, no roll-up") << true << false << "Alpha+,A1+,Deep,A2,Gamma+";
        QTest::newRow("neither") << false << true << "Alpha+,A1+,Deep,A2,Gamma";
    }
    void clickAfterSave()
    {
        QFETCH(bool, expandOnClick);
        QFETCH(bool, rollUp);
        QFETCH(QString, shown);
        makeWindow({{"SDel", false}, {"EOC", !expandOnClick}, {"RUI", !rollUp}});
        window->OpenBook(Plain, -1, false);
        QTreeWidget* tree = MainWindowProbe::book(*window)->page()->tree();
        // Gamma gets a child so that expanding it shows.
        itemByKey(tree, "Gamma")->addChild(new QTreeWidgetItem(QStringList {"G1"}));
        // Without the animation, which would swallow the click that follows.
        tree->setAnimated(false);
        itemByKey(tree, "Alpha")->setExpanded(true);
        itemByKey(tree, "A1")->setExpanded(true);
        tree->setAnimated(true);

        saveOptions([&](QWidget* d) {
            setSwitch(d, "radio_ExpandOnClickYes", expandOnClick);
            setSwitch(d, "radio_RollupInactiveYes", rollUp);
        });
        clickItem(tree, "Gamma");
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Gamma"));
        QCOMPARE(rendered(tree).remove(",G1"), shown);
    }

    // The record selected after the tree loads is expanded only with "EOC".
    void expandOnLoadFollowsSave_data()
    {
        QTest::addColumn<bool>("expandOnClick");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void expandOnLoadFollowsSave()
    {
        QFETCH(bool, expandOnClick);
        makeWindow({{"SDel", false}, {"EOC", !expandOnClick}});
        window->OpenBook(Plain, -1, false);
        saveOptions([&](QWidget* d) { setSwitch(d, "radio_ExpandOnClickYes", expandOnClick); });
        // A page made afresh (after another book) loads with no record to
        // select.
        openSecret();
        QVERIFY(MainWindowProbe::book(*window)->page()->isProtected());
        window->OpenBook(Plain, -1, false);
        QVERIFY(!MainWindowProbe::book(*window)->page()->isProtected());
        QTreeWidgetItem* first = MainWindowProbe::book(*window)->page()->tree()->topLevelItem(0);
        QCOMPARE(first->text(0), QStringLiteral("Alpha"));
        QCOMPARE(first->isExpanded(), expandOnClick);
    }

    // "ACM" applies from the next start of the protected book's timer.
    void autoClosePeriodAfterSave()
    {
        MainWindow::SetAutoCloseMinuteMs(1000);
        makeWindow({{"ACM", 15}});
        openSecret();
        QVERIFY(
            MainWindowProbe::book(*window)->page() && MainWindowProbe::book(*window)->page()->isProtected());
        QCOMPARE(MainWindowProbe::book(*window)->session()->autoCloseTimer()->interval(), 15 * 1000);

        saveOptions([](QWidget* d) { d->findChild<QSpinBox*>("spinAutoclose")->setValue(7); });
        QCOMPARE(MainWindowProbe::globalSettings(*window).autoCloseMinutes, 7);
        // The running period is left as it is ...
        QVERIFY(MainWindowProbe::book(*window)->session()->autoCloseTimer()->isActive());
        QCOMPARE(MainWindowProbe::book(*window)->session()->autoCloseTimer()->interval(), 15 * 1000);
        // ... the next selection starts it again, with the new minutes.
        MainWindowProbe::book(*window)->page()->GotoRecord(1);
        QCOMPARE(MainWindowProbe::book(*window)->page()->currentRecordId(), 1);
        QVERIFY(MainWindowProbe::book(*window)->session()->autoCloseTimer()->isActive());
        QCOMPARE(MainWindowProbe::book(*window)->session()->autoCloseTimer()->interval(), 7 * 1000);
        QCOMPARE(QSettings(app->globalIniPath(), QSettings::IniFormat).value("ACM").toInt(), 7);
    }

    // Button style, icon size and font reach the open page at once.
    void lookOfThePageAtOnce()
    {
        makeWindow({{"IStyle", 3}, {"FS", 10}});
        window->OpenBook(Plain, -1, false);
        formBook* page = MainWindowProbe::book(*window)->page();
        const QStringList buttons {"btn_Bookmark", "btn_Properties", "btn_Edit", "btn_Open"};
        for (const QString& name : buttons)
            QCOMPARE(page->findChild<QToolButton*>(name)->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        const QSize iconBefore = MainWindowProbe::globalSettings(*window).iconSize;

        saveOptions([](QWidget* d) {
            auto* style = d->findChild<QComboBox*>("boxIconStyle");
            style->setCurrentIndex(style->findData(0));
            d->findChild<QSpinBox*>("spinFontSize")->setValue(20);
        });
        const QSize icon = MainWindowProbe::globalSettings(*window).iconSize;
        QVERIFY(icon.height() > iconBefore.height());
        QCOMPARE(MainWindowProbe::book(*window)->page(), page);
        for (const QString& name : buttons) {
            auto* b = page->findChild<QToolButton*>(name);
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
            QCOMPARE(b->iconSize(), icon);
            QCOMPARE(b->toolTip(), b->text());
        }
        QTRY_COMPARE(page->tree()->font().pointSize(), 20);
        QCOMPARE(page->tree()->topLevelItem(0)->text(0), QStringLiteral("Alpha"));
    }
};

QTEST_MAIN(TestShellOptionsPage)
#include "tst_shell_options_page.moc"
