// The tag picker: the request of each opening, the loading state, the list
// built from the answer (order, trimming, ticks), ticking by click, and what
// Select and Cancel hand back.
#include "bookview/search/filterTagsList.h"
#include "core/text/Translator.h"
#include "tests/support/FakeAppHost.h"
#include "tests/support/ProcessServices.h"
#include "widgets/dialogs/panelProgress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {
// Gives the item texts from top to bottom, so a comparison also covers the order of the rows.
QStringList texts(const QListWidget* list)
{
    QStringList t;
    for (int i = 0; i < list->count(); ++i)
        t << list->item(i)->text();
    return t;
}

// The states are stored as int, so a list compares directly with the QList<int> column of the
// data-driven test: 0 is Qt::Unchecked, 2 is Qt::Checked.
QList<int> checks(const QListWidget* list)
{
    QList<int> c;
    for (int i = 0; i < list->count(); ++i)
        c << int(list->item(i)->checkState());
    return c;
}
} // namespace

// Qt Test runs initTestCase once, but init and cleanup around each test function and each data
// row. So every case gets a new host and picker, while services is shared by all of them.
class TestBookviewTags : public QObject
{
    Q_OBJECT

    ProcessServices services;
    std::unique_ptr<FakeAppHost> host;
    // Built with a raw pointer to host, so it is declared after it and is destroyed first.
    std::unique_ptr<filterTagsList> picker;
    // The RequestData signals of the current test in order, each as request code and payload.
    QList<QPair<int, QByteArray>> sent;

    // Found by object name, so renaming the widget in the picker makes this return null.
    QListWidget* list() const { return picker->findChild<QListWidget*>("listWidget"); }
    panelProgress* overlay() const { return picker->findChild<panelProgress*>(); }

    // Opens the picker with these tags to tick and hands it the answer.
    void openWith(const QStringList& ticked, const QString& answer)
    {
        // The ticks are set before the answer arrives, because the answer is what builds the rows
        // that they are matched against.
        picker->checkedTags = ticked;
        picker->Open();
        picker->TagsListReady(answer);
    }
    static QString answer(const QString& data)
    {
        // The data is inserted without JSON escaping, so the tags passed in must not contain
        // quotes or backslashes.
        return QStringLiteral(R"({"type":16,"status":0,"data":"%1"})").arg(data);
    }

private slots:
    void initTestCase() { services.setUp(); }

    void init()
    {
        host = std::make_unique<FakeAppHost>();
        // The log file is named after the book, so a fresh UUID keeps the lines of one test from
        // being counted in another.
        host->currentBook = QStringLiteral("tags_") + QUuid::createUuid().toString(QUuid::Id128);
        picker = std::make_unique<filterTagsList>(nullptr, host.get());
        sent.clear();
        connect(picker.get(), &filterTagsList::RequestData, this, [this](Enums::RCode code, QByteArray data) {
            sent.append({int(code), data});
        });
    }

    void cleanup()
    {
        // The picker goes before the host it points to, and the host goes last because its
        // currentBook still names the log to delete.
        picker.reset();
        QFile::remove(QDir(QCoreApplication::applicationDirPath()).filePath(host->currentBook + ".log"));
        host.reset();
    }

    void built()
    {
        QCOMPARE(picker->objectName(), QStringLiteral("filterTagsList"));
        QCOMPARE(picker->size(), QSize(356, 322));
        QCOMPARE(picker->windowTitle(), QStringLiteral("Tags"));
        QCOMPARE(picker->findChild<QTabWidget*>("tab_List")->tabText(0), QStringLiteral("Tags"));
        QVERIFY(picker->findChild<QPushButton*>("ctrl_Select")->isDefault());
        // isHidden looks at the overlay's own state. A check that it is not visible would pass
        // anyway here, as the picker has not been shown yet.
        QVERIFY(overlay()->isHidden());

        // The language matters only while the picker is constructed. It is set back at once
        // because the translator is shared with the other tests.
        services.translator().currentLanguage = QStringLiteral("ru");
        filterTagsList ru(nullptr, host.get());
        services.translator().currentLanguage = QStringLiteral("en");
        QCOMPARE(ru.windowTitle(), services.translator().Tr("Tags", "ru"));
        QCOMPARE(ru.findChild<QPushButton*>("ctrl_Select")->text(), services.translator().Tr("Select", "ru"));
        // Guards the two comparisons above, which would also hold if Tr returned the English text.
        QVERIFY(ru.windowTitle() != QStringLiteral("Tags"));
    }

    // Each opening asks for the tags and stays loading, at a fixed size,
    // until the answer comes.
    void openingLoads()
    {
        // Differs from the built size of 356 by 322, so the overlay and the size limits must
        // follow the current size.
        picker->resize(400, 300);
        picker->Open();
        QVERIFY(picker->isVisible());
        QVERIFY(picker->isModal());
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().first, int(Enums::RC_GetTagsList));
        QCOMPARE(sent.first().second, QByteArray("16"));
        QVERIFY(overlay()->isVisible());
        QCOMPARE(overlay()->geometry(), QRect(0, 0, 400, 300));
        QCOMPARE(picker->minimumSize(), QSize(400, 300));
        QCOMPARE(picker->maximumSize(), QSize(400, 300));

        picker->TagsListReady(answer("a"));
        QVERIFY(overlay()->isHidden());
        // Zero and QWIDGETSIZE_MAX are Qt's defaults, meaning that the picker can be resized
        // again.
        QCOMPARE(picker->minimumSize(), QSize(0, 0));
        QCOMPARE(picker->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        picker->reject();
        picker->Open();
        QCOMPARE(sent.size(), 2);
        QVERIFY(overlay()->isVisible());
    }

    void listFromAnswer_data()
    {
        // The column names and types must match the QFETCH calls in listFromAnswer.
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QList<int>>("checks");
        const int on = Qt::Checked, off = Qt::Unchecked;
        // "A" comes before "a" in the answer but after it in the list.
        QTest::newRow("case-free order, equals reversed")
            << QStringList() << answer("b,A,a,c") << QStringList {"a", "A", "b", "c"}
            << QList<int> {off, off, off, off};
        // "Work" does not tick "work", although the order ignores case.
        QTest::newRow("ticks compare exactly") << QStringList {"Work", "x"} << answer("work,x")
                                               << QStringList {"work", "x"} << QList<int> {off, on};
        // The commas give five parts: " x ", " ", "y" and two empty ones. The list has three
        // items, with a single empty one sorted first, and "x" has lost its blanks.
        QTest::newRow("blanks and empty parts") << QStringList {"y"} << answer(" x , ,y,,")
                                                << QStringList {"", "x", "y"} << QList<int> {off, off, on};
        // A ticked tag that the answer lacks gets no row of its own.
        QTest::newRow("tag gone from the book")
            << QStringList {"old"} << answer("new") << QStringList {"new"} << QList<int> {off};
        // Status 0 without data counts as an empty list, so the earlier rows go away.
        QTest::newRow("no data") << QStringList {"a"} << R"({"type":16,"status":0})" << QStringList()
                                 << QList<int>();
        QTest::newRow("no JSON") << QStringList() << "16" << QStringList() << QList<int>();
    }
    void listFromAnswer()
    {
        QFETCH(QStringList, ticked);
        QFETCH(QString, answer);
        QFETCH(QStringList, items);
        QFETCH(QList<int>, checks);
        // Fills the list first, so each row also proves that the second answer replaces the old
        // items instead of adding to them. The local variable named answer hides the helper, hence
        // this->.
        openWith({}, this->answer("stale"));
        openWith(ticked, answer);
        QCOMPARE(texts(list()), items);
        // The global qualifier reaches the helper behind the fetched variable of the same name.
        QCOMPARE(::checks(list()), checks);
        QVERIFY(!list()->currentItem());
        for (int i = 0; i < list()->count(); ++i)
            QVERIFY(list()->item(i)->flags() & Qt::ItemIsUserCheckable);
    }

    // An error goes to the program log under the open book's name; the list
    // keeps what it had and no message is shown.
    void errorAnswer()
    {
        const QString log = QDir(QCoreApplication::applicationDirPath()).filePath(host->currentBook + ".log");
        openWith({}, R"({"type":16,"status":1,"error":"no such table: tTags"})");
        QCOMPARE(list()->count(), 0);
        QVERIFY(overlay()->isHidden());
        openWith({}, answer("a,b"));
        // The list now holds a and b, so this shows that a failed answer leaves them in place,
        // unlike an answer with no data.
        openWith({"a"}, R"({"type":16,"status":1,"error":"disk I/O error"})");
        QCOMPARE(texts(list()), (QStringList {"a", "b"}));
        QVERIFY(picker->isVisible());
        QVERIFY(host->messages.isEmpty());
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file is opened without text mode, so the "\r\n" line ends arrive unchanged. Two
        // failed answers must give exactly two lines.
        const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith("  no such table: tTags"));
        QVERIFY(lines.at(1).endsWith("  disk I/O error"));
    }

    // A press on a row's text toggles it; the check box column is left to
    // the list; a double click toggles once.
    void tickingByClick()
    {
        openWith({}, answer("a,b"));
        QWidget* viewport = list()->viewport();
        const QRect row0 = list()->visualItemRect(list()->item(0));
        const QRect row1 = list()->visualItemRect(list()->item(1));
        // The states are compared after the release, so a toggle on both press and release would
        // cancel out and fail.
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(30, row0.center().y()));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(30, row0.center().y()));
        QCOMPARE(::checks(list()), (QList<int> {Qt::Checked, Qt::Unchecked}));
        // 18 is the first x that counts as text; 17, tried below, still belongs to the check box
        // side.
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(18, row1.center().y()));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(18, row1.center().y()));
        QCOMPARE(::checks(list()), (QList<int> {Qt::Checked, Qt::Checked}));
        // At x 17 the filter leaves the press alone.
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(17, row1.center().y()));
        QCOMPARE(list()->item(1)->checkState(), Qt::Checked);
        // Ends the pending press, so that the next click starts from a clean mouse state.
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(17, row1.center().y()));
        // A click on the check box itself toggles once, by the list.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, row1.center().y()));
        QCOMPARE(list()->item(1)->checkState(), Qt::Unchecked);
        // Below the last row nothing toggles.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(40, row1.bottom() + 30));
        QCOMPARE(list()->item(0)->checkState(), Qt::Checked);
        // A double click is press, release, double click, release.
        const QPoint text0(40, row0.center().y());
        // Row 0 starts checked and the first click unchecks it. If the double click toggled as
        // well, it would end up checked again.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, text0);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, text0);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, text0);
        QCOMPARE(list()->item(0)->checkState(), Qt::Unchecked);
    }

    void selectAndCancel()
    {
        QSignalSpy chosen(picker.get(), &filterTagsList::Select);
        // The answer has c before b, but Select hands back b, c, the order of the list.
        openWith({"b", "c"}, answer("c,a,b"));
        QTest::mouseClick(picker->findChild<QPushButton*>("ctrl_Select"), Qt::LeftButton);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.last().at(0).toStringList(), (QStringList {"b", "c"}));
        QCOMPARE(picker->result(), int(QDialog::Accepted));
        QVERIFY(!picker->isVisible());

        // With nothing ticked, Select still emits, carrying an empty list.
        openWith({}, answer("a"));
        QTest::mouseClick(picker->findChild<QPushButton*>("ctrl_Select"), Qt::LeftButton);
        QCOMPARE(chosen.count(), 2);
        QCOMPARE(chosen.last().at(0).toStringList(), QStringList());

        openWith({"a"}, answer("a"));
        QTest::mouseClick(picker->findChild<QPushButton*>("ctrl_Cancel"), Qt::LeftButton);
        openWith({"a"}, answer("a"));
        QTest::keyClick(picker.get(), Qt::Key_Escape);
        // Still 2 from the two Select clicks: neither Cancel nor Escape emits, even with a tag
        // ticked.
        QCOMPARE(chosen.count(), 2);
        QCOMPARE(picker->result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestBookviewTags)
#include "tst_bookview_tags.moc"
