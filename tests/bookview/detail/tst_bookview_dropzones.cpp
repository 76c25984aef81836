// The bands of the detail pane where a dropped field goes below a row,
// worked out by hand for rows of 30 px whose lower edges are at 29, 59, 89.
#include <QtTest>

#include "bookview/detail/FieldDropZones.h"

class TestBookviewDropZones : public QObject
{
    Q_OBJECT

private slots:
    void rowAt_data();
    void rowAt();
};

// Row 0's band is 20 < y < 50, row 1's 50 < y < 80, row 2's 80 < y < 110,
// or up to 400 - 7 = 393 when the rows end with a stretch down to 400.
void TestBookviewDropZones::rowAt_data()
{
    QTest::addColumn<bool>("stretch");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("row");

    QTest::newRow("above the first band") << false << QPoint(100, 20) << -1;
    QTest::newRow("first band's top") << false << QPoint(100, 21) << 0;
    QTest::newRow("first band's bottom") << false << QPoint(100, 49) << 0;
    QTest::newRow("between two bands") << false << QPoint(100, 50) << -1;
    QTest::newRow("second band") << false << QPoint(100, 51) << 1;
    QTest::newRow("last band's bottom") << false << QPoint(100, 109) << 2;
    QTest::newRow("below the last band") << false << QPoint(100, 110) << -1;
    QTest::newRow("stretch: far below") << true << QPoint(100, 392) << 2;
    QTest::newRow("stretch: its end") << true << QPoint(100, 393) << -1;
    QTest::newRow("left edge") << false << QPoint(10, 30) << -1;
    QTest::newRow("past the left edge") << false << QPoint(11, 30) << 0;
    QTest::newRow("right edge") << false << QPoint(180, 30) << -1;
    QTest::newRow("before the right edge") << false << QPoint(179, 30) << 0;
}

void TestBookviewDropZones::rowAt()
{
    QFETCH(bool, stretch);
    QFETCH(QPoint, pos);
    QFETCH(int, row);
    FieldDropZones zones;
    QCOMPARE(zones.RowAt(pos, 200), -1);
    zones.Measure({29, 59, 89}, 30, stretch ? 400 : -1);
    QCOMPARE(zones.RowHeight(), 30);
    QCOMPARE(zones.RowAt(pos, 200), row);
}

QTEST_MAIN(TestBookviewDropZones)
#include "tst_bookview_dropzones.moc"
