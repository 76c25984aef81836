/*
 * Runs the column of book buttons against folders made in a temporary books directory and checks
 * the widgets that come out. Each test lays out folders, builds a small window around the column's
 * widgets, hands them to a `BookColumn` and calls `rebuild`, which turns folders into buttons. The
 * tests that click or measure then call `restyle` and show the window, since they need real
 * geometry. Results are read back from the layout itself, so order, count and reuse of buttons are
 * seen as the user would see them.
 */
#include "core/app/usefulFunctions.h"
#include "core/book/Enums.h"
#include "core/text/Translator.h"
#include "shell/book/BookButton.h"
#include "shell/book/BookColumn.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TempBooks.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
// Leaves an empty file at the path; its presence is enough for the folder to be listed as a book.
void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// The settings object writes its file when it is destroyed, so the ini is on disk once this
// returns.
void writeType(const QString& folder, int type)
{
    QSettings ini(QDir(folder).filePath(QStringLiteral("KestBook1_0.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Properties/Type"), type);
}

// The column's widgets as the main window's form lays them out.
struct ColumnWidgets
{
    // Comes first because members are initialised in order and the form layout below takes its
    // address. The area and the page become its children and are deleted with it.
    QWidget window;
    QHBoxLayout* form = new QHBoxLayout(&window);
    QScrollArea* area = new QScrollArea;
    QWidget* contents = new QWidget;
    QVBoxLayout* column = new QVBoxLayout(contents);
    QWidget* page = new QWidget;

    ColumnWidgets()
    {
        form->setSpacing(6);
        area->setWidgetResizable(true);
        area->setWidget(contents);
        form->addWidget(area);
        form->addWidget(page, 1);
        window.resize(600, 300);
    }

    QList<QToolButton*> buttons() const
    {
        QList<QToolButton*> found;
        // The stretch is a layout item without a widget, so the cast gives null and it is skipped.
        for (int i = 0; i < column->count(); ++i)
            if (auto* b = qobject_cast<QToolButton*>(column->itemAt(i)->widget()))
                found << b;
        return found;
    }

    QStringList names() const
    {
        QStringList texts;
        for (QToolButton* b : buttons())
            texts << b->text();
        return texts;
    }
};
} // namespace

// The left column of book buttons, without a window around it.
class TestShellBookColumn : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { services.setUp(); }

    // Books are folders with a book file or a connection ini, sorted without
    // regard to case; a rebuild keeps the buttons of books still there.
    void rebuildKeepsListedButtons()
    {
        TempBooks app;
        QVERIFY(app.isValid());
        touch(app.bookDbPath(QStringLiteral("beta")));
        writeType(app.bookFolder(QStringLiteral("Alpha")), Enums::BT_Connection);
        // Has a book file and is still not listed: only Alpha and beta make up the 2 that
        // `rebuild` returns.
        touch(app.bookDbPath(QStringLiteral("_import")));
        app.bookFolder(QStringLiteral("empty"));

        ColumnWidgets widgets;
        // Declared after the widgets, so it is destroyed before the ones it was given.
        BookColumn books(widgets.area, widgets.contents, widgets.column, widgets.form, nullptr);
        const QSize iconSize(16, 16);
        QCOMPARE(books.rebuild(app.booksPath(), iconSize), 2);
        QCOMPARE(widgets.names(), (QStringList {"Alpha", "beta"}));
        QCOMPARE(widgets.buttons().first()->property("iconSource").toString(),
            QStringLiteral(":/book/img/book/connect.png"));
        // The stretch below the buttons.
        QCOMPARE(widgets.column->count(), 3);

        // Guarded pointers turn null on deletion, which lets the checks below tell a kept button
        // from a deleted one.
        QPointer<QToolButton> beta = widgets.buttons().at(1);
        QPointer<QToolButton> alpha = widgets.buttons().at(0);
        beta->setChecked(true);
        QVERIFY(QDir(app.bookFolder(QStringLiteral("Alpha"))).removeRecursively());
        touch(app.bookDbPath(QStringLiteral("Gamma")));
        QCOMPARE(books.rebuild(app.booksPath(), iconSize), 2);
        // Here the order depends on ignoring case: by character code, "Gamma" would come before
        // "beta".
        QCOMPARE(widgets.names(), (QStringList {"beta", "Gamma"}));
        QCOMPARE(widgets.buttons().first(), beta.data());
        QVERIFY(!beta->isChecked());
        // No event loop has run since, so the button was deleted within `rebuild` itself.
        QVERIFY(!alpha);
        // Two buttons and one stretch: the rebuild has not added a second stretch.
        QCOMPARE(widgets.column->count(), 3);
    }

    // A click opens the book; a click on the checked one leaves it checked.
    void clickOpensBook()
    {
        TempBooks app;
        touch(app.bookDbPath(QStringLiteral("One")));
        touch(app.bookDbPath(QStringLiteral("Two")));
        ColumnWidgets widgets;
        BookColumn books(widgets.area, widgets.contents, widgets.column, widgets.form, nullptr);
        books.rebuild(app.booksPath(), QSize(16, 16));
        books.restyle(QSize(16, 16), Enums::Blue);
        widgets.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widgets.window));
        QSignalSpy opened(&books, &BookColumn::openRequested);
        QToolButton* two = widgets.buttons().at(1);
        QTest::mouseClick(two, Qt::LeftButton);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.takeFirst().at(0).toString(), QStringLiteral("Two"));
        QVERIFY(two->isChecked());
        // A plain checkable button would be unchecked by this click. `takeFirst` emptied the spy,
        // so a count of 0 means that no second request was sent.
        QTest::mouseClick(two, Qt::LeftButton);
        QVERIFY(two->isChecked());
        QCOMPARE(opened.count(), 0);

        books.check(QStringLiteral("One"));
        QVERIFY(widgets.buttons().at(0)->isChecked());
        QVERIFY(!two->isChecked());
        // A null name matches no book and just takes the check off.
        books.check(QString());
        QVERIFY(!widgets.buttons().at(0)->isChecked());
    }

    // Collapsed the column takes no room; shown again it has its width back.
    void collapseAndShow()
    {
        TempBooks app;
        touch(app.bookDbPath(QStringLiteral("A book")));
        ColumnWidgets widgets;
        BookColumn books(widgets.area, widgets.contents, widgets.column, widgets.form, nullptr);
        books.rebuild(app.booksPath(), QSize(16, 16));
        books.restyle(QSize(16, 16), Enums::Blue);
        widgets.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widgets.window));
        const int width = widgets.buttons().first()->width();
        QVERIFY(width > 0);
        QCOMPARE(widgets.area->width(), width);

        books.setShown(false);
        QCOMPARE(widgets.area->maximumWidth(), 0);
        // Left at 6, the spacing would still show as a gap beside the page.
        QCOMPARE(widgets.form->spacing(), 0);
        // Restyled while collapsed, it stays collapsed.
        books.restyle(QSize(16, 16), Enums::Blue);
        QCOMPARE(widgets.area->maximumWidth(), 0);

        books.setShown(true);
        QCOMPARE(widgets.form->spacing(), 6);
        QCOMPARE(widgets.area->maximumWidth(), width);
        // The maximum is set at once, but the actual width follows only when the layout is next
        // run, hence the wait.
        QTRY_COMPARE(widgets.area->width(), width);
    }

private:
    // A member, so that what `initTestCase` sets up once lasts for all the tests.
    ProcessServices services;
};

QTEST_MAIN(TestShellBookColumn)
#include "tst_shell_bookcolumn.moc"
