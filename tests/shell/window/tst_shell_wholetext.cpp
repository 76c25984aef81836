// The window at its first size shows its texts whole at every screen scale
// and at a font resolution of 144 dpi: the book page's tabs, its panes each
// as wide as it needs, the detail pane's values (a date scrolled sideways
// where it scrolls, the title and a String in sight), the field toolbox's
// icons and the Control page's fields.
#include "bookview/detail/smartFrame.h"
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "management/books/sdiBooks.h"
#include "shell/window/MainWindow.h"
#include "tests/shell/BookWindowFixture.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/support/ScaledRun.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/WholeText.h"

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {
// A tab bar squeezed below its size hint elides its tabs' texts. A page too
// narrow for the bars of its panes side by side cuts them, each title whole
// in its tab's tool tip.
QString tabsCut(QTabWidget* tabs, const QSplitter* splitter)
{
    QTabBar* bar = tabs->tabBar();
    if (bar->width() >= bar->sizeHint().width())
        return QString();
    int bars = splitter->handleWidth() * (splitter->count() - 1);
    for (int i = 0; i < splitter->count(); ++i)
        if (auto* pane = qobject_cast<QTabWidget*>(splitter->widget(i)))
            bars += pane->tabBar()->sizeHint().width();
    QStringList texts;
    bool told = true;
    for (int i = 0; i < bar->count(); ++i) {
        texts << bar->tabText(i);
        told = told && bar->tabToolTip(i) == bar->tabText(i);
    }
    if (bars > splitter->width() && told)
        return QString();
    return QStringLiteral("%1 \"%2\": %3 px of the %4 its tabs need, in a page of %5 for bars of %6")
        .arg(tabs->objectName(), texts.join(QStringLiteral(", ")))
        .arg(bar->width())
        .arg(bar->sizeHint().width())
        .arg(splitter->width())
        .arg(bars);
}

// Each pane of a splitter as wide as what it shows needs: a narrower one has
// its contents drawn cut, or under the pane beside it.
QString panesSqueezed(QSplitter* splitter)
{
    QStringList squeezed;
    int left = 0;
    for (int i = 0; i < splitter->count(); ++i) {
        QWidget* pane = splitter->widget(i);
        if (!pane->isVisible())
            continue;
        if (pane->x() < left || pane->geometry().right() > splitter->width() - 1)
            squeezed << QStringLiteral("%1 at %2..%3 overlaps the pane before it or runs past the %4 px")
                            .arg(pane->objectName())
                            .arg(pane->x())
                            .arg(pane->geometry().right())
                            .arg(splitter->width());
        left = pane->geometry().right() + 1;
        if (pane->width() < qMax(pane->minimumSizeHint().width(), pane->minimumWidth()))
            squeezed << QStringLiteral("%1: %2 px of the %3 it needs")
                            .arg(pane->objectName())
                            .arg(pane->width())
                            .arg(qMax(pane->minimumSizeHint().width(), pane->minimumWidth()));
    }
    return squeezed.join(QLatin1Char('\n'));
}

// Each icon of a one-column icon table, centred in the part of its cell in
// sight, inside its viewport.
QString iconsCut(QTableWidget* table)
{
    const int room = qMin(table->viewport()->width(), table->columnWidth(0));
    if (table->iconSize().width() <= room)
        return QString();
    return QStringLiteral("%1: %2 px icons in %3 px")
        .arg(table->objectName())
        .arg(table->iconSize().width())
        .arg(room);
}
} // namespace

class TestShellWholeText : public QObject, public BookWindowFixture
{
    Q_OBJECT

    // The first size the window takes: half the screen, at least 640 x 500.
    // Larger fonts go with larger screens: at 144 dpi, a 1366 x 768 one's.
    static QSize firstSize()
    {
        return qEnvironmentVariable("QT_FONT_DPI") == QLatin1String("144") ? QSize(683, 500)
                                                                           : QSize(640, 500);
    }
    MainWindow* makeWindow(const QString& language)
    {
        MainWindow* w = startWindow({{"Lg", language}, {"EOC", true}, {"RUI", true}});
        if (!QTest::qWaitForWindowExposed(w))
            return nullptr;
        w->resize(firstSize());
        return QTest::qWaitFor([w] { return w->size() == firstSize(); }) ? w : nullptr;
    }

private slots:
    void initTestCase() { initCase(); }
    void init() { QVERIFY(initBooks()); }
    void cleanup() { cleanupBooks(); }

    // A record with its title, a Number, a DateTime, a one-time Event, a
    // String and more rows than the pane shows, in the book page of the
    // window at its first size.
    // The system's locale gives the short date format: the date view is
    // measured in each form of it (the C locale's "dd MM yyyy" among them).
    static const QHash<QString, QString>& dateTimeTexts()
    {
        static const QHash<QString, QString> texts {
            {QStringLiteral("C.UTF-8"), QStringLiteral("05 03 2027 09:15")},
            {QStringLiteral("en_US.UTF-8"), QStringLiteral("03/05/2027 09:15")},
            {QStringLiteral("de_DE.UTF-8"), QStringLiteral("05.03.2027 09:15")},
            {QStringLiteral("ja_JP.UTF-8"), QStringLiteral("2027/03/05 09:15")}};
        return texts;
    }
    void bookPageShowsWhole_data()
    {
        ScaledRun::addRows({QStringLiteral("en"), QStringLiteral("ru")});
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ru")})
            for (const QString& locale : {QStringLiteral("C.UTF-8"), QStringLiteral("en_US.UTF-8"),
                     QStringLiteral("de_DE.UTF-8"), QStringLiteral("ja_JP.UTF-8")})
                QTest::newRow(qPrintable(language + QStringLiteral(", dates of ") + locale))
                    << language << QStringLiteral("LC_ALL") << locale;
    }
    void bookPageShowsWhole()
    {
        if (ScaledRun::elsewhere("bookPageShowsWhole"))
            return;
        QFETCH(QString, language);
        QString error;
        QVERIFY2(
            SqliteCli::run(app->bookDbPath(Plain),
                QStringLiteral(
                    "INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color) "
                    "VALUES (20, 0, 4, 1700000000020, 0, 'Every type', 'Name', '');"
                    "INSERT INTO tNumber (recId, sequence, name, value, color) VALUES "
                    "(20, 1, 'Amount', '1250,5', '');"
                    "INSERT INTO tDateTime (recId, sequence, name, value, color) VALUES "
                    "(20, 2, 'When', '20270305 0915', '');"
                    "INSERT INTO tEvent (recId, sequence, name, value, color, eventDate, eventTime, "
                    "repeat, state) VALUES (20, 3, 'Event', 'bring the cake', '', '16.12.2026', "
                    "'1936', 0, 1);"
                    "INSERT INTO tString (recId, sequence, name, value, color) VALUES "
                    "(20, 4, 'Phone', '555-0100', ''), (20, 5, 'Room', 'b', ''), (20, 6, 'Host', 'c', ''), "
                    "(20, 7, 'Guest', 'd', ''), (20, 8, 'Topic', 'e', ''), (20, 9, 'Note', 'f', ''), "
                    "(20, 10, 'Food', 'g', ''), (20, 11, 'Drink', 'h', ''), (20, 12, 'Music', 'i', '');"),
                &error),
            qPrintable(error));
        MainWindow* w = makeWindow(language);
        QVERIFY(w);
        w->OpenBook(Plain, -1, false);
        QTRY_VERIFY(MainWindowProbe::book(*w)->page());
        formBook* page = MainWindowProbe::book(*w)->page();
        QTRY_VERIFY(page->tree()->NavigateToItem(20));
        smartFrame* pane = page->detail();
        QTRY_COMPARE(pane->recId, 20);
        pane->finishRows();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();

        auto* splitter = page->findChild<QSplitter*>(QStringLiteral("splitterVer"));
        auto* fieldToolbox = page->findChild<QTableWidget*>(QStringLiteral("tbl_FieldToolbox"));
        auto* area = page->findChild<QScrollArea*>(QStringLiteral("scrollDetail"));
        auto* key = pane->findChild<QLineEdit*>(QStringLiteral("editKey__1__0"));
        auto* when = pane->findChild<QLineEdit*>(QStringLiteral("QLineEdit__4__2"));
        auto* phone = pane->findChild<QFrame*>(QStringLiteral("QFrame__1__4"));
        auto* event = pane->findChild<QFrame*>(QStringLiteral("QFrame__8__3"));
        QVERIFY(splitter && fieldToolbox && area && key && when && phone && event);
        auto* phoneLine = phone->findChild<QLineEdit*>(QStringLiteral("lineString"));
        auto* schedule = event->findChild<QLabel*>(QStringLiteral("labelSchedule"));
        QVERIFY(phoneLine && schedule);
        QFETCH(QString, variable);
        QFETCH(QString, value);
        if (variable == QLatin1String("LC_ALL"))
            QCOMPARE(when->text(), dateTimeTexts().value(value));

        // As the page opens, and with the handle between the panes moved as
        // far as it goes either way (as a stored split from a larger window
        // puts it).
        QStringList cut;
        const QList<QPair<QString, QList<int>>> splits {{QStringLiteral("as opened"), {}},
            {QStringLiteral("handle fully right"), {100000, 0}},
            {QStringLiteral("handle fully left"), {0, 100000}}};
        for (const auto& split : splits) {
            if (!split.second.isEmpty())
                splitter->setSizes(split.second);
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
            area->horizontalScrollBar()->setValue(0);
            QStringList shown;
            shown << panesSqueezed(splitter);
            for (const char* name : {"tabs_TreeFilter", "tabs_Detail"})
                shown << tabsCut(page->findChild<QTabWidget*>(QLatin1String(name)), splitter);
            shown << iconsCut(fieldToolbox);
            shown << WholeText::cut(key) << WholeText::inSight(key, area);
            shown << WholeText::cut(pane->findChild<QLineEdit*>(QStringLiteral("QLineEdit__3__1")));
            shown << WholeText::cut(when);
            shown << WholeText::cut(phoneLine) << WholeText::inSight(phoneLine, area);
            // The window keeps its size; the schedule shows whole once the
            // pane is scrolled fully to the right.
            if (w->size() != firstSize())
                shown << QStringLiteral("the window went from %1 x %2 to %3 x %4")
                             .arg(firstSize().width())
                             .arg(firstSize().height())
                             .arg(w->width())
                             .arg(w->height());
            shown << WholeText::cut(schedule);
            area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
            const QRect drawn(schedule->mapTo(area->viewport(), QPoint(0, 0)),
                QSize(schedule->fontMetrics().horizontalAdvance(schedule->text()), schedule->height()));
            if (drawn.right() > area->viewport()->width() - 1)
                shown << QStringLiteral(
                    "labelSchedule \"%1\" ends at %2, the view shows 0..%3 scrolled fully right")
                             .arg(schedule->text())
                             .arg(drawn.right())
                             .arg(area->viewport()->width() - 1);
            shown.removeAll(QString());
            for (const QString& one : qAsConst(shown))
                cut << split.first + QStringLiteral(": ") + one;
        }
        cut.removeAll(QString());
        QCOMPARE(cut.join(QStringLiteral("\n")), QString());
    }

    // The Control page's list and the fields of the selected book.
    void controlPageShowsWhole_data() { ScaledRun::addRows({QStringLiteral("en"), QStringLiteral("ru")}); }
    void controlPageShowsWhole()
    {
        if (ScaledRun::elsewhere("controlPageShowsWhole"))
            return;
        QFETCH(QString, language);
        MainWindow* w = makeWindow(language);
        QVERIFY(w);
        QTest::mouseClick(w->findChild<QToolButton*>(QStringLiteral("btn_Control")), Qt::LeftButton);
        QWidget* control = MainWindowProbe::controlPage(*w);
        QTRY_VERIFY(control && control->isVisible());
        auto* events = control->findChild<QLineEdit*>(QStringLiteral("lineEvents"));
        QVERIFY(events);
        QTRY_VERIFY(!events->text().isEmpty());
        QStringList cut;
        for (QLineEdit* line : control->findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^line"))))
            if (line->isVisible() && !line->text().isEmpty())
                cut << WholeText::cut(line);
        cut.removeAll(QString());
        QCOMPARE(cut.join(QStringLiteral("\n")), QString());
    }
};

QTEST_MAIN(TestShellWholeText)
#include "tst_shell_wholetext.moc"
