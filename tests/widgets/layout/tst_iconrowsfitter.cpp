// A one-column table of icons fitted to its size: the rows share its height,
// and every icon stays inside the view, beside the scroll bar when the rows
// need one and in a table narrower than its rows.
#include "widgets/layout/IconRowsFitter.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>

class TestIconRowsFitter : public QObject
{
    Q_OBJECT
private slots:
    void iconsStayInSight_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("room for full rows") << QSize(48, 400) << false;
        QTest::newRow("rows shrink") << QSize(48, 250) << false;
        QTest::newRow("rows scroll") << QSize(48, 120) << true;
        QTest::newRow("narrower than its rows") << QSize(30, 400) << false;
        QTest::newRow("narrow and scrolling") << QSize(36, 120) << true;
    }
    void iconsStayInSight()
    {
        QFETCH(QSize, size);
        QFETCH(bool, scrolls);
        QWidget holder;
        auto* table = new QTableWidget(7, 1, &holder);
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->setFixedSize(size);
        new IconRowsFitter(table, 48, 28, 8);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        QCoreApplication::processEvents();

        QCOMPARE(table->verticalScrollBar()->isVisible(), scrolls);
        const int room = table->height() - 2 * table->frameWidth();
        const int row = table->verticalHeader()->sectionSize(0);
        QVERIFY2(row >= 28 && row <= 48, qPrintable(QString::number(row)));
        if (!scrolls)
            QVERIFY(row * 7 <= room);
        const int sight = qMin(table->viewport()->width(), table->columnWidth(0));
        QVERIFY2(table->iconSize().width() <= sight,
            qPrintable(QStringLiteral("%1 px icons in %2 px").arg(table->iconSize().width()).arg(sight)));
        QVERIFY(table->iconSize().height() <= row);
    }
};

QTEST_MAIN(TestIconRowsFitter)
#include "tst_iconrowsfitter.moc"
