// The wrapping layout: items share a line while it holds the width each asks
// beside the others, and the layout's least width stays its items' own.
#include "widgets/layout/WrapLayout.h"

#include <QWidget>
#include <QtTest>

namespace {

// A row of a caption of 60 px and a value of least width 20, without margins
// or spacing.
struct CaptionAndValue
{
    QWidget row;
    WrapLayout* layout = new WrapLayout(&row);
    QWidget* caption = new QWidget(&row);
    QWidget* value = new QWidget(&row);
    CaptionAndValue()
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        caption->setFixedSize(60, 20);
        value->setMinimumSize(20, 20);
    }
};

} // namespace

class TestWrapLayout : public QObject
{
    Q_OBJECT

private slots:
    // A caption of 60 px and a value of least width 20 that asks `asked`
    // beside it, in a row of `width`.
    void valueSharesTheLineWhileItHasItsRoom_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("beside");
        QTest::addColumn<int>("valueWidth");
        QTest::newRow("room to spare") << 200 << 100 << true << 140;
        QTest::newRow("exactly its room") << 160 << 100 << true << 100;
        QTest::newRow("a pixel short") << 159 << 100 << false << 159;
        QTest::newRow("nothing asked beyond its least") << 90 << 0 << true << 30;
        QTest::newRow("narrower than it asks alone") << 50 << 100 << false << 50;
    }
    void valueSharesTheLineWhileItHasItsRoom()
    {
        QFETCH(int, width);
        QFETCH(int, asked);
        QFETCH(bool, beside);
        QFETCH(int, valueWidth);
        CaptionAndValue r;
        WrapLayout* layout = r.layout;
        QWidget* caption = r.caption;
        QWidget* value = r.value;
        value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(caption);
        layout->addWidget(value);
        int calls = 0;
        layout->setShareWidth(value, [asked, &calls] {
            ++calls;
            return asked;
        });
        layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
        QVERIFY(calls > 0);
        QCOMPARE(value->y() == caption->y(), beside);
        QCOMPARE(value->x(), beside ? 60 : 0);
        QCOMPARE(value->width(), valueWidth);
        QCOMPARE(layout->heightForWidth(width), beside ? 20 : 40);
        // What a value asks beside others never widens the row.
        QCOMPARE(layout->minimumSize().width(), 60);
    }

    // A widget taken out of the layout leaves its asked width behind.
    void takenWidgetAsksNoMore()
    {
        CaptionAndValue r;
        WrapLayout* layout = r.layout;
        QWidget* caption = r.caption;
        QWidget* value = r.value;
        layout->addWidget(caption);
        layout->addWidget(value);
        int calls = 0;
        layout->setShareWidth(value, [&calls] {
            ++calls;
            return 500;
        });
        QCOMPARE(layout->heightForWidth(200), 40);
        delete value;
        calls = 0;
        QCOMPARE(layout->heightForWidth(200), 20);
        QCOMPARE(calls, 0);
    }
};

QTEST_MAIN(TestWrapLayout)
#include "tst_wraplayout.moc"
