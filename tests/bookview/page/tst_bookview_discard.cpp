// Rows thrown away by the detail pane: out of sight and nameless at once,
// still in their place, deleted when the event loop runs, and never inside
// a dialog's loop that runs while they wait.
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include "bookview/page/DiscardedWidgets.h"

class TestBookviewDiscard : public QObject
{
    Q_OBJECT

private slots:
    void hiddenAtOnceDeletedLater();
    void notInsideADeeperLoop();
};

void TestBookviewDiscard::hiddenAtOnceDeletedLater()
{
    QWidget pane;
    pane.resize(200, 100);
    auto* row = new QWidget(&pane);
    row->setObjectName("QFrame__1__3");
    auto* caption = new QWidget(row);
    caption->setObjectName("QLabel__1__3");
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));

    DiscardedWidgets discarded(&pane);
    QPointer<QWidget> alive(row);
    discarded.Discard(row);

    QVERIFY(alive);
    QVERIFY(row->isHidden());
    QVERIFY(row->objectName().isEmpty());
    QVERIFY(caption->objectName().isEmpty());
    QVERIFY(pane.findChildren<QWidget*>("QLabel__1__3").isEmpty());
    QCOMPARE(row->parentWidget(), &pane);
    QCOMPARE(discarded.Waiting(), 1);

    QTRY_VERIFY(!alive);
    QCOMPARE(discarded.Waiting(), 0);
}

// Discarded at one level; a dialog's loop opened then handles every posted
// event and deferred deletion: the widget waits for the loop's end.
void TestBookviewDiscard::notInsideADeeperLoop()
{
    QWidget pane;
    auto* row = new QWidget(&pane);
    QPointer<QWidget> alive(row);
    DiscardedWidgets discarded(&pane);

    bool aliveInLoop = false;
    QEventLoop outer;
    QTimer::singleShot(0, &outer, [&]() {
        discarded.Discard(row);
        QEventLoop dialog;
        QTimer::singleShot(0, &dialog, [&]() {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            aliveInLoop = !alive.isNull();
            dialog.quit();
        });
        dialog.exec();
        outer.quit();
    });
    outer.exec();
    QVERIFY(aliveInLoop);
    QTRY_VERIFY(!alive);
}

QTEST_MAIN(TestBookviewDiscard)
#include "tst_bookview_discard.moc"
