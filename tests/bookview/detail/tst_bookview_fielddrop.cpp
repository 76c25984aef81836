// Field types dropped on the detail pane between its rows, the rows' context
// menu and double clicks, through the real handlers and the engine.
#include "bookview/detail/smartFrame.h"
#include "bookview/page/DragSeam.h"
#include "bookview/page/formBook.h"
#include "bookview/tree/dropIndicator.h"
#include "bookview/tree/smartTree.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "fieldeditors/fields/ctrlString.h"
#include "tests/bookview/BookPageRoad.h"
#include "tests/bookview/DragDelivery.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ModalAnswerer.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

namespace {
std::unique_ptr<QMimeData> fieldMime(const QString& typeText)
{
    return std::unique_ptr<QMimeData>(formBook::ToolboxMimeData(formBook::FieldToolbox, 0, typeText));
}

QStringList layoutNames(QWidget* pane)
{
    QStringList names;
    for (int i = 0; i < pane->layout()->count(); ++i) {
        QWidget* w = pane->layout()->itemAt(i)->widget();
        names << (w ? w->objectName() : QStringLiteral("stretch"));
    }
    return names;
}

} // namespace

class TestBookviewFieldDrop : public QObject
{
    Q_OBJECT

    std::unique_ptr<PageTestServices> services;
    std::unique_ptr<BookPageFixture> fx;

    smartFrame* pane() const { return fx->page->detail(); }
    template <typename T> T* paneChild(const QString& name) const { return pane()->findChild<T*>(name); }
    void show(int recId)
    {
        QVERIFY(fx->page->tree()->NavigateToItem(recId));
        BookPageFixture::flushDeletes();
        QCoreApplication::processEvents();
    }
    int rowHeight() const { return paneChild<QLineEdit>("editKey__1__0")->height(); }
    // A point in the zone below the row whose anchor is named so.
    QPoint below(const QString& anchor) const
    {
        QWidget* w = pane()->findChild<QWidget*>(anchor);
        return QPoint(pane()->width() / 2, w->geometry().bottom() + 1 + rowHeight() / 6);
    }
    QJsonObject addFieldPayload() const
    {
        return QJsonDocument::fromJson(fx->road->payloadOf(Enums::RC_AddField)).object();
    }
    // Opens the row's menu; `act` runs while it is open.
    void menuOn(const QString& frame, std::function<void(QMenu*)> act)
    {
        bool looked = false;
        QTimer::singleShot(30, [act, &looked] {
            looked = true;
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            act(menu);
            if (menu->isVisible())
                menu->close();
        });
        emit paneChild<QFrame>(frame)->customContextMenuRequested(QPoint(3, 3));
        QTRY_VERIFY(looked);
    }
    QAction* menuAction(const char* name) const { return pane()->findChild<QAction*>(QLatin1String(name)); }

private slots:
    void initTestCase() { services = std::make_unique<PageTestServices>(); }
    void init()
    {
        services->translator().currentLanguage = QStringLiteral("en");
        fx = std::make_unique<BookPageFixture>(QStringLiteral("Book"), detailRecordsSql());
        QVERIFY(fx->ok);
        fx->makePage();
        // The dialogs are the editors' own; here only the requests count.
        QObject::disconnect(pane(), &smartFrame::OpenFieldProp, fx->page, nullptr);
        QObject::disconnect(pane(), &smartFrame::FieldDblClicked, fx->page, nullptr);
    }
    void cleanup() { fx.reset(); }

    // ------------------------------------------------------------ drops

    void dropPlaces_data()
    {
        QTest::addColumn<int>("recId");
        QTest::addColumn<QString>("anchor"); // the row above the drop
        QTest::addColumn<int>("prevSeq");
        QTest::addColumn<QString>("order"); // "table:sequence" of the record's fields after it
        QTest::newRow("below the key row") << 10 << "editKey__1__0" << 0 << "tString:1";
        QTest::newRow("below the row of sequence 4") << 10 << "QFrame__4__4" << 4 << "tString:5";
        QTest::newRow("in the empty space below the last row") << 11 << "" << 7 << "tString:8";
    }
    void dropPlaces()
    {
        QFETCH(int, recId);
        QFETCH(QString, anchor);
        QFETCH(int, prevSeq);
        QFETCH(QString, order);
        show(recId);
        QPoint at
            = anchor.isEmpty() ? QPoint(pane()->width() / 2, pane()->height() - rowHeight()) : below(anchor);
        // The whole road: a drag started on the field toolbox lands here.
        DragDelivery drag;
        drag.target = pane();
        drag.at = at;
        auto* fields = fx->child<QTableWidget>("tbl_FieldToolbox");
        const QPoint p = fields->visualItemRect(fields->item(0, 0)).center();
        fields->setCurrentCell(0, 0);
        DragDelivery::pressAndMove(fields->viewport(), p, p + QPoint(0, 30));
        QCOMPARE(drag.drags, 1);
        const QJsonObject payload = addFieldPayload();
        QCOMPARE(payload.value("recId").toInt(), recId);
        QCOMPARE(payload.value("type").toInt(), 1);
        QCOMPARE(payload.value("prevSeq").toInt(), prevSeq);
        QCOMPARE(fx->sqlite(QStringLiteral("SELECT 'tString:' || sequence FROM tString WHERE recId=%1 AND "
                                           "name='' AND value=''")
                                .arg(recId)),
            order);
        // The page asked for the detail again, which shows the new field.
        QCOMPARE(fx->road->codes().mid(fx->road->codes().size() - 2),
            (QList<int> {Enums::RC_AddField, Enums::RC_LoadDetail}));
        QVERIFY(paneChild<QFrame>("QFrame__1__" + order.section(':', 1)));
        QVERIFY(!paneChild<QFrame>("QFrame__1__-1"));
    }

    void initialValues_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("typeText");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("value");
        QTest::newRow("String") << "en"
                                << "String" << 1 << "";
        QTest::newRow("Text") << "en"
                              << "Text" << 2 << "";
        QTest::newRow("Number") << "en"
                                << "Number" << 3 << "0";
        QTest::newRow("DateTime: now") << "en"
                                       << "DateTime" << 4 << "20250614 0807";
        QTest::newRow("Link") << "en"
                              << "Link" << 5 << "";
        QTest::newRow("Tags") << "en"
                              << "Tags" << 6 << "";
        QTest::newRow("Event") << "en"
                               << "Event" << 8 << "";
        QTest::newRow("any letter case") << "en"
                                         << "nUMBER" << 3 << "0";
        QTest::newRow("Russian") << "ru" << QString::fromUtf8("Число") << 3 << "0";
        QTest::newRow("English under Russian") << "ru"
                                               << "Number" << 0 << "";
        QTest::newRow("no type") << "en"
                                 << "Photo" << 0 << "";
    }
    void initialValues()
    {
        QFETCH(QString, lang);
        QFETCH(QString, typeText);
        QFETCH(int, type);
        QFETCH(QString, value);
        FakeClock clock(QDateTime(QDate(2025, 6, 14), QTime(8, 7, 30)));
        show(12);
        services->translator().currentLanguage = lang;
        fx->road->sent.clear();
        auto mime = fieldMime(typeText);
        const Qt::DropAction result
            = DragDelivery::deliver(mime.get(), fx->page, pane(), below("editKey__1__0"));
        services->translator().currentLanguage = QStringLiteral("en");
        // A type text that names no type is taken and adds nothing.
        QCOMPARE(result, type == 0 ? Qt::IgnoreAction : Qt::CopyAction);
        if (type == 0) {
            QVERIFY(fx->road->sent.isEmpty());
            return;
        }
        const QJsonObject payload = addFieldPayload();
        QCOMPARE(payload.value("type").toInt(), type);
        QCOMPARE(payload.value("value").toString(), value);
        QCOMPARE(payload.value("fieldTypesStr").toString(), type == 1 ? "1" : "1," + QString::number(type));
        QCOMPARE(payload.contains("eventDate"), type == 8);
    }

    // Until its answer comes, a provisional row of sequence -1 stands where
    // the field was dropped.
    void provisionalRow_data()
    {
        QTest::addColumn<bool>("withText"); // the record has a Text field after its Number
        QTest::addColumn<QString>("typeText");
        QTest::addColumn<QString>("types");
        QTest::newRow("Tags below the key row") << false << "Tags"
                                                << "1,6,3";
        QTest::newRow("Text removes the stretch") << false << "Text"
                                                  << "1,2,3";
        QTest::newRow("Tags on a record with Number and Text") << true << "Tags"
                                                               << "1,6,3,2";
    }
    void provisionalRow()
    {
        QFETCH(bool, withText);
        QFETCH(QString, typeText);
        QFETCH(QString, types);
        QVERIFY(SqliteCli::run(fx->dbPath(),
            QString("INSERT INTO tNumber (recId, sequence, name, value) VALUES (12, 1, 'N', '5');")
                + (withText ? "INSERT INTO tText (recId, sequence, name, value) VALUES (12, 2, 'T', 't');"
                            : "")));
        // Shown after another record, whose types do not count.
        show(10);
        show(12);
        fx->road->dropped << Enums::RC_AddField;
        auto mime = fieldMime(typeText);
        DragDelivery::deliver(mime.get(), fx->page, pane(), below("editKey__1__0"));
        QCOMPARE(addFieldPayload().value("fieldTypesStr").toString(), types);
        const QString type = typeText == "Tags" ? "6" : "2";
        QStringList expected {"QFrame__1__0", "", "QFrame__" + type + "__-1", "drop1", "QFrame__3__1", ""};
        if (withText)
            expected << "QFrame__2__2"
                     << "";
        else if (typeText != "Text")
            expected << "stretch";
        QCOMPARE(layoutNames(pane()), expected);
        for (dropIndicator* d : pane()->findChildren<dropIndicator*>())
            QVERIFY(!d->isVisible());
        // Nothing stands for the provisional row: no properties, no delete.
        QSignalSpy props(pane(), &smartFrame::OpenFieldProp);
        menuOn("QFrame__" + type + "__-1", [this](QMenu*) { menuAction("actionProperties")->trigger(); });
        QCOMPARE(props.size(), 0);
    }

    void refusedDrops_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("no record shown") << "none";
        QTest::newRow("not a field drag") << "format";
        QTest::newRow("from another source") << "source";
        QTest::newRow("too far left") << "left";
        QTest::newRow("at the right edge") << "right";
        QTest::newRow("outside every zone") << "outside";
    }
    void refusedDrops()
    {
        QFETCH(QString, why);
        show(10);
        QPoint at = below("editKey__1__0");
        QObject* from = fx->page;
        std::unique_ptr<QMimeData> mime = fieldMime("String");
        if (why == "none")
            pane()->SetRecData(-1, QString(), QString(), QString(), false);
        else if (why == "format")
            mime = fieldMime("String"), mime->removeFormat("kestBook/ftoolbox"), mime->setText("String");
        else if (why == "source")
            from = fx->page->tree();
        else if (why == "left")
            at.setX(10);
        else if (why == "right")
            at.setX(pane()->width() - 20);
        else
            at = QPoint(pane()->width() / 2, pane()->height() + 50);
        fx->road->sent.clear();
        QCOMPARE(DragDelivery::deliver(mime.get(), from, pane(), at), Qt::IgnoreAction);
        QVERIFY(fx->road->sent.isEmpty());
        QVERIFY(!paneChild<QFrame>("QFrame__1__-1"));
    }

    // The indicator under the hovered zone opens half a row high.
    void indicatorOpensWhileHovered()
    {
        show(10);
        auto mime = fieldMime("String");
        DragSeam::SetSource(fx->page);
        QDragEnterEvent enter(
            below("QFrame__3__3"), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane(), &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(
            below("QFrame__3__3"), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane(), &move);
        DragSeam::SetSource(nullptr);
        QList<dropIndicator*> open;
        for (dropIndicator* d : pane()->findChildren<dropIndicator*>())
            if (d->isVisible())
                open << d;
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first()->styleSheet(), QStringLiteral("QWidget { background: rgb(90,108,217);}"));
        QCOMPARE(pane()->layout()->indexOf(open.first()), 7);
        QTRY_COMPARE(open.first()->height(), rowHeight() / 2);
    }

    // ------------------------------------------------------------ menu

    void keyRowMenu()
    {
        show(10);
        QSignalSpy props(pane(), &smartFrame::OpenFieldProp);
        bool deleteEnabled = true;
        QString bold;
        menuOn("QFrame__1__0", [&](QMenu* menu) {
            deleteEnabled = menuAction("actionDeleteField")->isEnabled();
            bold = menu->defaultAction()->text();
            menuAction("actionProperties")->trigger();
        });
        QVERIFY(!deleteEnabled);
        QCOMPARE(bold, QStringLiteral("Properties"));
        QCOMPARE(props.size(), 1);
        QCOMPARE(props.at(0).at(0).toInt(), 10);
        QCOMPARE(props.at(0).at(1).toInt(), 0);
        QCOMPARE(props.at(0).at(2).value<omField*>(), pane()->recordFields.value(0));
    }

    void selectAllAndCopy_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("copied");
        QTest::newRow("String") << "QFrame__1__1"
                                << "www.example.org";
        QTest::newRow("Number") << "QFrame__3__3"
                                << "12.50";
        QTest::newRow("Text") << "QFrame__2__2"
                              << "See www.example.org/a?b=1&c=2 (soon)\nline <b>two</b> ";
        QTest::newRow("key row") << "QFrame__1__0"
                                 << "Every type";
        QTest::newRow("Link: nothing") << "QFrame__5__5"
                                       << "before";
        QTest::newRow("Event: nothing") << "QFrame__8__7"
                                        << "before";
    }
    void selectAllAndCopy()
    {
        QFETCH(QString, frame);
        QFETCH(QString, copied);
        show(10);
        QApplication::clipboard()->setText("before");
        menuOn(frame, [this](QMenu*) { menuAction("actionSelectAll")->trigger(); });
        menuOn(frame, [this](QMenu*) { menuAction("actionCopy")->trigger(); });
        QCOMPARE(QApplication::clipboard()->text(), copied);
    }

    void copyNeedsASelectionOnALine()
    {
        show(10);
        bool enabled = true;
        menuOn("QFrame__3__3", [&](QMenu*) { enabled = menuAction("actionCopy")->isEnabled(); });
        QVERIFY(!enabled);
        paneChild<QLineEdit>("QLineEdit__3__3")->selectAll();
        menuOn("QFrame__3__3", [&](QMenu*) { enabled = menuAction("actionCopy")->isEnabled(); });
        QVERIFY(enabled);
    }

    void deleteField_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("confirmed") << "QFrame__3__3"
                                   << "Yes"
                                   << "Delete field <b>Price</b>?" << QByteArray("10||;3||;3");
        QTest::newRow("declined") << "QFrame__3__3"
                                  << "No"
                                  << "Delete field <b>Price</b>?" << QByteArray();
        QTest::newRow("a header with markup shows as typed")
            << "QFrame__3__3"
            << "No"
            << "Delete field <b>&lt;img src=&quot;/dev/zero&quot;&gt;</b>?" << QByteArray();
        QTest::newRow("without header") << "QFrame__1__1"
                                        << "Yes"
                                        << "Delete field?" << QByteArray("10||;1||;1");
    }
    void deleteField()
    {
        QFETCH(QString, frame);
        QFETCH(QString, answer);
        QFETCH(QString, asked);
        QFETCH(QByteArray, payload);
        if (frame == "QFrame__1__1")
            QVERIFY(SqliteCli::run(fx->dbPath(), "UPDATE tString SET name='' WHERE recId=10;"));
        if (QString(QTest::currentDataTag()).contains("markup"))
            QVERIFY(SqliteCli::run(
                fx->dbPath(), "UPDATE tNumber SET name='<img src=\"/dev/zero\">' WHERE recId=10;"));
        show(10);
        const QString sheet = paneChild<QFrame>(frame)->styleSheet();
        QString framed;
        ModalAnswerer answerer;
        answerer.setHandler([&](QWidget* box) {
            framed = paneChild<QFrame>(frame)->styleSheet();
            clickButton(answer)(box);
        });
        fx->road->sent.clear();
        menuOn(frame,
            [this](QMenu*) { QTimer::singleShot(0, menuAction("actionDeleteField"), &QAction::trigger); });
        QTRY_COMPARE(answerer.count(), 1);
        QCOMPARE(answerer.texts(), QStringList {asked});
        QCOMPARE(framed, QStringLiteral("QFrame { border: 1px solid black; }"));
        QCOMPARE(fx->road->payloadOf(Enums::RC_DelField), payload);
        const QString table = frame == "QFrame__3__3" ? "tNumber" : "tString";
        QCOMPARE(
            fx->sqlite("SELECT count(*) FROM " + table + " WHERE recId=10"), payload.isEmpty() ? "1" : "0");
        if (payload.isEmpty())
            QCOMPARE(paneChild<QFrame>(frame)->styleSheet(), sheet);
        else
            QVERIFY(!paneChild<QFrame>(frame));
    }

    // ------------------------------------------------------------ clicks

    void captionDoubleClickOpensProperties()
    {
        show(10);
        QSignalSpy props(pane(), &smartFrame::OpenFieldProp);
        QTest::mouseDClick(paneChild<QLabel>("QLabel__3__3"), Qt::LeftButton);
        QCOMPARE(props.size(), 1);
        QCOMPARE(props.at(0).at(1).toInt(), 3);
        QTest::mouseDClick(paneChild<QLabel>("labelKey__1__0"), Qt::LeftButton);
        QCOMPARE(props.size(), 2);
        QCOMPARE(props.at(1).at(1).toInt(), 0);
    }

    void controlDoubleClickInText()
    {
        show(10);
        QSignalSpy dbl(pane(), &smartFrame::FieldDblClicked);
        auto* browser = paneChild<QTextBrowser>("QTextBrowser__2__2");
        const QRect word = browser->cursorRect(QTextCursor(browser->document()));
        QTest::mouseDClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, word.center() + QPoint(4, 0));
        QTest::qWait(30);
        QCOMPARE(dbl.size(), 0);
        QTest::keyPress(pane(), Qt::Key_Control);
        QTest::mouseDClick(
            browser->viewport(), Qt::LeftButton, Qt::ControlModifier, word.center() + QPoint(4, 0));
        QTRY_COMPARE(dbl.size(), 1);
        QTest::keyRelease(pane(), Qt::Key_Control);
        QCOMPARE(dbl.at(0).at(0).toInt(), 2);
        const QTextCursor c = browser->textCursor();
        QCOMPARE(dbl.at(0).at(1).toInt(), c.selectionStart());
        QCOMPARE(dbl.at(0).at(2).toInt(), c.selectionEnd());
        QCOMPARE(c.selectedText(), QStringLiteral("See"));
    }

    void addFieldErrorIsLogged()
    {
        const QString log = QCoreApplication::applicationDirPath() + "/Book.log";
        QFile::remove(log);
        pane()->HandleAddFieldAnswer("{\"error\":\"no such table\",\"type\":12}");
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().endsWith("  no such table\r\n"));
        f.close();
        QFile::remove(log);
    }

    // ------------------------------------------------- rows built late

private:
    // Record 20 has 60 fields ("A 1".."A 60"), more than the pane shows:
    // the rows below come after the answer.
    void showLongRecord()
    {
        fx.reset();
        fx = std::make_unique<BookPageFixture>(
            QStringLiteral("Book"), detailRecordsSql() + longRecordSql(20, "Long", "A", 60));
        QVERIFY(fx->ok);
        fx->makePage();
        QObject::disconnect(pane(), &smartFrame::OpenFieldProp, fx->page, nullptr);
        QVERIFY(fx->page->tree()->NavigateToItem(20));
        QVERIFY(pane()->pendingRows() > 0);
        QVERIFY(!paneChild<QFrame>("QFrame__1__55"));
    }

private slots:
    // The drag finds every row, whether the event loop built it or the
    // drag's entry did; the field types sent name those of all rows.
    void dropBelowALateRow_data()
    {
        QTest::addColumn<bool>("waitForRows");
        QTest::newRow("built by the event loop") << true;
        QTest::newRow("built as the drag enters") << false;
    }
    void dropBelowALateRow()
    {
        QFETCH(bool, waitForRows);
        showLongRecord();
        if (waitForRows)
            QTRY_COMPARE(pane()->pendingRows(), 0);
        auto mime = fieldMime("Number");
        DragSeam::SetSource(fx->page);
        QDragEnterEvent enter(
            QPoint(pane()->width() / 2, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane(), &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(pane()->pendingRows(), 0);
        const QPoint at = below("QFrame__1__55");
        QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane(), &move);
        QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane(), &drop);
        DragSeam::SetSource(nullptr);
        QVERIFY(drop.isAccepted());
        const QJsonObject payload = addFieldPayload();
        QCOMPARE(payload.value("recId").toInt(), 20);
        QCOMPARE(payload.value("type").toInt(), 3);
        QCOMPARE(payload.value("prevSeq").toInt(), 55);
        QCOMPARE(payload.value("fieldTypesStr").toString(), QStringLiteral("1,3,6,4,8,5"));
        QCOMPARE(fx->sqlite("SELECT sequence FROM tNumber WHERE recId=20 AND name=''"), QStringLiteral("56"));
        // The reload stays where the drop was, with the new row there.
        QVERIFY(paneChild<QFrame>("QFrame__3__56"));
        QVERIFY(paneChild<QFrame>("QFrame__3__56")->isVisible());
    }

    // Menu and caption double click on a row the event loop built.
    void actionsOnALateRow()
    {
        showLongRecord();
        QTRY_COMPARE(pane()->pendingRows(), 0);
        QSignalSpy props(pane(), &smartFrame::OpenFieldProp);
        menuOn("QFrame__1__55", [this](QMenu*) { menuAction("actionProperties")->trigger(); });
        QCOMPARE(props.size(), 1);
        QCOMPARE(props.at(0).at(1).toInt(), 55);
        QCOMPARE(props.at(0).at(2).value<omField*>()->header, QStringLiteral("A 55"));
        QTest::mouseDClick(paneChild<QLabel>("QLabel__1__55"), Qt::LeftButton);
        QCOMPARE(props.size(), 2);
        QCOMPARE(props.at(1).at(1).toInt(), 55);

        ModalAnswerer answerer;
        answerer.setHandler(clickButton(Translator::T("Yes")));
        fx->road->sent.clear();
        menuOn("QFrame__1__55",
            [this](QMenu*) { QTimer::singleShot(0, menuAction("actionDeleteField"), &QAction::trigger); });
        QTRY_COMPARE(answerer.count(), 1);
        QCOMPARE(fx->road->payloadOf(Enums::RC_DelField), QByteArray("20||;1||;55"));
        QCOMPARE(
            fx->sqlite("SELECT count(*) FROM tString WHERE recId=20 AND name='A 55'"), QStringLiteral("0"));
    }
};

QTEST_MAIN(TestBookviewFieldDrop)
#include "tst_bookview_fielddrop.moc"
