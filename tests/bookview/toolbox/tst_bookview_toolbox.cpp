// The toolboxes of the book page: the drags they start with their exact
// payloads, and the record templates saved, shown and deleted.
#include "bookview/detail/smartFrame.h"
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/app/usefulFunctions.h"
#include "core/book/FieldKinds.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "tests/bookview/BookPageRoad.h"
#include "tests/bookview/DragDelivery.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ScaledRun.h"
#include "tests/support/WholeText.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace {

// The stored templates, decoded, as the ini file holds them.
QStringList storedTemplates(const QString& iniPath, int* size = nullptr)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup("Templates");
    // The group and the array inside it share one name. beginReadArray() returns the stored size,
    // or 0 when the array is missing, so a file nothing was saved to gives an empty list.
    const int n = ini.beginReadArray("Templates");
    QStringList texts;
    for (int i = 0; i < n; ++i) {
        ini.setArrayIndex(i);
        // Undoes Base64 first and UTF-8 second. An entry without "data" still adds an empty
        // string, so the list keeps as many entries as the array.
        texts << QString::fromUtf8(QByteArray::fromBase64(ini.value("data").toByteArray()));
    }
    ini.endArray();
    if (size)
        *size = n;
    return texts;
}
} // namespace

// Qt Test calls init() and cleanup() around each test and each data row, so each starts with its
// own fixture, while the services live for the whole run. Tests that need templates from the start
// fill the host's three lists before makePage(); a template at index i then stands in row i + 1 of
// the record toolbox, below the plain record in row 0.
class TestBookviewToolbox : public QObject
{
    Q_OBJECT

    std::unique_ptr<PageTestServices> services;
    std::unique_ptr<BookPageFixture> fx;

    // Every call here comes after makePage(), which builds the page holding the tables.
    QTableWidget* table(const char* name) const { return fx->child<QTableWidget>(name); }
    // Press on a row of a toolbox and move far enough to start a drag.
    void dragRow(QTableWidget* t, int row, int distance = 30)
    {
        // visualItemRect() answers in viewport coordinates, which is why the mouse events go to
        // the viewport and not to the table itself.
        const QPoint p = t->visualItemRect(t->item(row, 0)).center();
        // A toolbox without a current item starts no drag, so the row is made current before the
        // press.
        t->setCurrentCell(row, 0);
        // The move goes straight down, so its Manhattan length equals the distance. The default of
        // 30 lies well above Qt's usual drag distance of 10.
        DragDelivery::pressAndMove(t->viewport(), p, p + QPoint(0, distance));
    }
    QString iniPath() const { return fx->books.globalIniPath(); }

private slots:
    void initTestCase() { services = std::make_unique<PageTestServices>(); }
    void init()
    {
        // The services outlive a single test, and dragPayloads() switches the language to Russian
        // for one row; without this reset the next tests would compare English texts against
        // Russian ones.
        services->translator().currentLanguage = QStringLiteral("en");
        fx = std::make_unique<BookPageFixture>();
        QVERIFY(fx->ok);
        // storedTemplates() reads the fixture's ini file, so the application's settings must point
        // at the same file, or the saving tests would look in the wrong place.
        QCOMPARE(Settings::IniPath(), iniPath());
    }
    void cleanup() { fx.reset(); }

    // ------------------------------------------------------------ rows

    // Every field type stays in sight: the rows shrink to the toolbox's
    // height, and where even the least rows do not fit, a scroll bar shows.
    void fieldToolboxShowsEveryType_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrollBar");
        QTest::newRow("tall page") << 700 << false;
        QTest::newRow("first window") << 420 << false;
        // Seven rows of at least 24 px, the least height checked below, need 168 px; the toolbox
        // of a 200 px page has less than that left for them, hence the scroll bar.
        QTest::newRow("low page") << 200 << true;
    }
    void fieldToolboxShowsEveryType()
    {
        QFETCH(int, height);
        QFETCH(bool, scrollBar);
        fx->makePage();
        fx->page->resize(600, height);
        QTableWidget* types = table("tbl_FieldToolbox");
        QCOMPARE(types->rowCount(), 7);
        // Waits for the layout to hand the table its new height: below 200 px for the low page, at
        // least 200 px for the other two. Measuring straight after resize() could still see the
        // old geometry.
        QTRY_COMPARE(types->height() < 200, height < 300);
        QCoreApplication::processEvents();
        QScrollBar* bar = types->verticalScrollBar();
        QCOMPARE(bar->isVisible(), scrollBar);
        const QRect sight = types->viewport()->rect();
        for (int row = 0; row < types->rowCount(); ++row) {
            const QRect cell = types->visualItemRect(types->item(row, 0));
            // QRect::bottom() is the last row of pixels inside the rectangle, so comparing with <=
            // accepts a cell that ends exactly at the viewport's edge.
            const bool inSight = cell.top() >= sight.top() && cell.bottom() <= sight.bottom();
            QVERIFY2(scrollBar || inSight, qPrintable(types->item(row, 0)->text()));
            QVERIFY(cell.height() >= 24);
            QVERIFY(types->iconSize().height() >= 16);
            QVERIFY(types->iconSize().height() <= cell.height());
        }
        if (scrollBar) {
            // Scrolled to its end, the view must show the last of the seven types whole; a scroll
            // range that is too short would leave it cut off.
            bar->setValue(bar->maximum());
            const QRect last = types->visualItemRect(types->item(6, 0));
            QVERIFY(last.top() >= sight.top() && last.bottom() <= sight.bottom());
        }
    }

    // In a low page the field toolbox scrolls: its icons keep inside the
    // view beside the scroll bar, at every scale.
    void fieldToolboxIconsInSight_data() { ScaledRun::addRows(); }
    void fieldToolboxIconsInSight()
    {
        if (ScaledRun::elsewhere("fieldToolboxIconsInSight"))
            return;
        // The window's style and sheet, which draw its scroll bars.
        WholeText::WindowLook look(QStringLiteral("en"));
        // The page is made while the look is in force, and the look stays until the test returns,
        // so the measured widths include the styled scroll bar.
        fx->makePage();
        fx->page->resize(600, 200);
        QTableWidget* types = table("tbl_FieldToolbox");
        // The scroll bar takes its width from the viewport, so the width is read only once the bar
        // is there; read earlier, it could be too large and hide an overlap.
        QTRY_VERIFY(types->verticalScrollBar()->isVisible());
        QCoreApplication::processEvents();
        // An icon can be cut by the edge of the view as well as by the edge of its column, so the
        // narrower of the two is the limit.
        const int sight = qMin(types->viewport()->width(), types->columnWidth(0));
        QVERIFY2(types->iconSize().width() <= sight,
            qPrintable(QStringLiteral("%1 px icons in %2 px").arg(types->iconSize().width()).arg(sight)));
    }

    // The field toolbox offers the kinds the table of field kinds puts in it,
    // each by its name and with its picture.
    void fieldToolboxOffersTheToolboxKinds()
    {
        fx->makePage();
        QTableWidget* types = table("tbl_FieldToolbox");
        // Keyed by the shown name, the only thing a row offers to find its kind by. Two kinds with
        // the same name would fall into one entry and make the count below differ.
        QHash<QString, const FieldKind*> kinds;
        for (const FieldKind& kind : FieldKinds::all())
            if (kind.inToolbox)
                kinds.insert(Str2::FieldType(kind.type), &kind);
        QCOMPARE(types->rowCount(), kinds.size());
        for (int row = 0; row < types->rowCount(); ++row) {
            const QTableWidgetItem* item = types->item(row, 0);
            const FieldKind* kind = kinds.value(item->text());
            // value() gives a null pointer for a name that is not in the hash, so this check has
            // to come before the kind is used.
            QVERIFY2(kind, qPrintable(item->text()));
            const QSize side(16, 16);
            // QIcon has no comparison of its own, so both icons are drawn at 16 x 16 and compared
            // pixel by pixel.
            QCOMPARE(item->icon().pixmap(side).toImage(),
                QIcon(QString::fromLatin1(kind->icon)).pixmap(side).toImage());
        }
    }

    // The pictures of the toolboxes and buttons are one icon each for every
    // page: a page opened after another shows the same icons, whose scaled
    // pixmaps the toolkit keeps once instead of once more for every page.
    void iconsSharedByThePages()
    {
        // Maps each icon's place to its cache key: a button by its object name, a table cell by
        // table name and row, such as "tbl_FieldToolbox0". Copies of one QIcon share the key,
        // while an icon loaded anew gets another, so equal keys mean a shared icon.
        auto icons = [this] {
            QMap<QString, qint64> keys;
            for (QAbstractButton* button : fx->page->findChildren<QAbstractButton*>())
                if (!button->icon().isNull())
                    keys.insert(button->objectName(), button->icon().cacheKey());
            for (QTableWidget* t : fx->page->findChildren<QTableWidget*>())
                for (int row = 0; row < t->rowCount(); ++row)
                    if (t->item(row, 0) && !t->item(row, 0)->icon().isNull())
                        keys.insert(
                            t->objectName() + QString::number(row), t->item(row, 0)->icon().cacheKey());
            return keys;
        };
        fx->makePage();
        const QMap<QString, qint64> first = icons();
        QVERIFY(first.contains("tbl_FieldToolbox0"));
        QVERIFY(first.contains("tbl_RecordImport0"));
        QVERIFY(first.contains("btn_Edit"));
        // The first page is destroyed before the second is made, so the icons have to outlast the
        // page that showed them. The pointer is cleared so that it does not dangle in between.
        delete fx->page;
        fx->page = nullptr;
        BookPageFixture::flushDeletes();
        fx->makePage();
        const QMap<QString, qint64> second = icons();
        // With the same set of places on both pages, the loop over the first map covers the second
        // one as well.
        QCOMPARE(second.keys(), first.keys());
        for (auto it = first.cbegin(); it != first.cend(); ++it)
            QVERIFY2(second.value(it.key()) == it.value(), qPrintable(it.key()));
    }

    void toolboxRows()
    {
        // The three lists run in parallel by index and are filled before makePage(), so that the
        // new page already shows two template rows.
        fx->host->templates = QStringList {"{\"data\":[]}", "{\"data\":[]}"};
        fx->host->templateTips = QStringList {"first", "second"};
        fx->host->templateIcons = {QIcon(), QIcon()};
        fx->makePage();
        QTableWidget* records = table("tbl_RecordToolbox");
        QCOMPARE(records->rowCount(), 3);
        QCOMPARE(records->item(0, 0)->toolTip(), QStringLiteral("String"));
        // Row 2 holds template index 1, so its tip is the second one.
        QCOMPARE(records->item(2, 0)->toolTip(), QStringLiteral("second"));
        QCOMPARE(records->item(1, 0)->text(), QString());
        QCOMPARE(table("tbl_RecordImport")->rowCount(), 1);
        QTableWidget* fields = table("tbl_FieldToolbox");
        QStringList names;
        for (int r = 0; r < fields->rowCount(); ++r) {
            names << fields->item(r, 0)->text();
            QCOMPARE(fields->item(r, 0)->toolTip(), fields->item(r, 0)->text());
        }
        // The order matters to dragPayloads() too, which takes row 2 for Number.
        QCOMPARE(names, (QStringList {"String", "Text", "Number", "Link", "DateTime", "Tags", "Event"}));
        // Enabled exactly while the tree has a selection.
        QVERIFY(fields->isEnabled());
        fx->page->tree()->clearSelection();
        QVERIFY(!fields->isEnabled());
    }

    // ------------------------------------------------------------ drags

    void dragPayloads_data()
    {
        QTest::addColumn<QString>("toolbox");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QByteArray>("own"); // the payload of the kestBook format
        // Left empty for the field toolbox, whose drags carry no item model data; the comparison
        // is then skipped.
        QTest::addColumn<QByteArray>("itemModel");
        // Row, column, one role entry, display role, QString variant, not
        // null, byte length, UTF-16BE text: worked out by hand.
        const QByteArray newRecord = QByteArray::fromHex("00000000"
                                                         "00000000"
                                                         "00000001"
                                                         "00000000"
                                                         "0000000a"
                                                         "00"
                                                         "00000014"
                                                         "004e00650077002000720065"
                                                         "0063006f00720064");
        // The same layout as above: "Import" has 6 characters of 2 bytes, so the length is 12, or
        // 0c.
        const QByteArray import = QByteArray::fromHex("00000000000000000000000100000000"
                                                      "0000000a"
                                                      "00"
                                                      "0000000c"
                                                      "0049006d0070006f00720074");
        // Listed in sorted order with the toolbox's own format last, because the test sorts what
        // it gets and reads the own payload through formats.last().
        const QStringList recordFormats {"application/x-qabstractitemmodeldatalist", "kestBook/rtoolbox"};
        QTest::newRow("plain record")
            << "tbl_RecordToolbox" << 0 << "en" << recordFormats << QByteArray("-1") << newRecord;
        // The own payload is the template index, row 2 - 1 = 1, and row 0 gives -1 for no
        // template. The item model data still says row 0, so only the own format tells which
        // template was dragged.
        QTest::newRow("second template")
            << "tbl_RecordToolbox" << 2 << "en" << recordFormats << QByteArray("1") << newRecord;
        QTest::newRow("import") << "tbl_RecordImport" << 0 << "en"
                                << QStringList {"application/x-qabstractitemmodeldatalist",
                                       "kestBook/rimport"}
                                << QByteArray("-1") << import;
        QTest::newRow("number field") << "tbl_FieldToolbox" << 2 << "en" << QStringList {"kestBook/ftoolbox"}
                                      << QByteArray("Number") << QByteArray();
        // The field payload is the name as shown, in UTF-8, and so follows the language of the
        // page.
        QTest::newRow("number field in Russian")
            << "tbl_FieldToolbox" << 2 << "ru" << QStringList {"kestBook/ftoolbox"}
            << QString::fromUtf8("Число").toUtf8() << QByteArray();
    }
    void dragPayloads()
    {
        QFETCH(QString, toolbox);
        QFETCH(int, row);
        QFETCH(QString, lang);
        QFETCH(QStringList, formats);
        QFETCH(QByteArray, own);
        QFETCH(QByteArray, itemModel);
        // Set before makePage(), so that the page is built in the language of this data row.
        services->translator().currentLanguage = lang;
        fx->host->templates = QStringList {"{\"data\":[]}", "{\"data\":[]}"};
        fx->host->templateTips = QStringList {"a", "b"};
        fx->host->templateIcons = {QIcon(), QIcon()};
        fx->makePage();
        // Must exist before the mouse moves, since it records the drag that dragRow() sets off.
        DragDelivery drag;
        dragRow(table(qPrintable(toolbox)), row);
        QCOMPARE(drag.drags, 1);
        // The drag's source is the page and not the table that was pressed.
        QCOMPARE(drag.source.data(), static_cast<QObject*>(fx->page));
        QCOMPARE(drag.source->objectName(), QStringLiteral("formBook"));
        QStringList got = drag.formats;
        got.sort();
        QCOMPARE(got, formats);
        QCOMPARE(drag.data.value(formats.last()), own);
        if (!itemModel.isEmpty())
            QCOMPARE(drag.data.value("application/x-qabstractitemmodeldatalist"), itemModel);
    }

    void noDragWithoutReason()
    {
        fx->makePage();
        DragDelivery drag;
        QTableWidget* records = table("tbl_RecordToolbox");
        // The distance is a platform setting, so it is asked for rather than written as a number.
        const int d = QApplication::startDragDistance();
        // A move shorter than the drag distance (Manhattan) starts nothing.
        dragRow(records, 0, d - 1);
        QCOMPARE(drag.drags, 0);
        // Neither does a move without the left button held.
        const QPoint p = records->visualItemRect(records->item(0, 0)).center();
        DragDelivery::pressAndMove(records->viewport(), p, p + QPoint(0, 40), Qt::NoButton);
        QCOMPARE(drag.drags, 0);
        // Nor a toolbox without a current item.
        records->setCurrentItem(nullptr);
        // A bare move with the left button held, sent without a press, because a press on a row
        // could make that row current again.
        QMouseEvent move(QEvent::MouseMove, p + QPoint(0, 40), records->viewport()->mapToGlobal(p),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(records->viewport(), &move);
        QCOMPARE(drag.drags, 0);
        // The limit itself counts: a move of exactly d starts a drag. The counter runs on through
        // the whole test, so 1 here means this is the first drag.
        dragRow(records, 0, d);
        QCOMPARE(drag.drags, 1);
    }

    // ------------------------------------------------------------ saving

    void saveTemplateOfTheShownRecord()
    {
        fx->makePage();
        // Written straight into the database, behind the page's back. The name with & and <b>
        // tests escaping, and the event without a name tests an empty header.
        QVERIFY(SqliteCli::run(fx->dbPath(),
            "INSERT INTO tText (recId, sequence, name, value, color) VALUES (2, 2, 'Notes & <b>', 'v', "
            "'#00ff00');"
            "INSERT INTO tEvent (recId, sequence, name, value) VALUES (2, 3, '', 'c');"));
        // The page was built before the insert, so the detail has to be read again before the
        // template is taken from the shown record.
        fx->page->UpdateDetail();
        fx->page->saveAsTemplate();
        // A template keeps colour, name and type of each field in the record's order, but not the
        // values: neither "v" nor "c" appears.
        const QString text
            = QStringLiteral("{\"data\":[{\"color\":\"#ff0000\",\"header\":\"Title\",\"type\":1},"
                             "{\"color\":\"\",\"header\":\"Note\",\"type\":1},"
                             "{\"color\":\"#00ff00\",\"header\":\"Notes & <b>\",\"type\":2},"
                             "{\"color\":\"\",\"header\":\"\",\"type\":8}]}");
        QCOMPARE(fx->host->templates, QStringList {text});
        // The tip is rich text, so the name is escaped here while the stored JSON keeps it raw. A
        // field without a name shows its type alone, with no blank before it.
        QCOMPARE(fx->host->templateTips,
            QStringList {"Title String<br/>Note String<br/>Notes &amp; &lt;b&gt; Text<br/>Event"});
        QCOMPARE(fx->host->templateIcons.size(), 1);
        QVERIFY(!fx->host->templateIcons.first().isNull());
        QCOMPARE(storedTemplates(iniPath()), QStringList {text});
        QTableWidget* records = table("tbl_RecordToolbox");
        // The toolbox of the open page gains the row at once, without the page being made again.
        QCOMPARE(records->rowCount(), 2);
        QCOMPARE(records->item(1, 0)->toolTip(), fx->host->templateTips.first());

        // The same record again: a second, identical template.
        fx->page->saveAsTemplate();
        QCOMPARE(fx->host->templates, (QStringList {text, text}));
        QCOMPARE(records->rowCount(), 3);
        QCOMPARE(storedTemplates(iniPath()).size(), 2);
    }

    // The key alone still gives one String entry with an empty header, not an empty list.
    void templateOfARecordWithOnlyItsKey()
    {
        fx->makePage();
        fx->page->tree()->NavigateToItem(1);
        fx->page->saveAsTemplate();
        QCOMPARE(
            fx->host->templates, QStringList {"{\"data\":[{\"color\":\"\",\"header\":\"\",\"type\":1}]}"});
        QCOMPARE(fx->host->templateTips, QStringList {"String"});
    }

    // ------------------------------------------------------------ deleting

    void deleteTemplate_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("left");
        // Row 1 is template index 0, so "A" goes and "B" is left.
        QTest::newRow("first of two") << "Yes" << 1 << QStringList {"B"};
        QTest::newRow("declined") << "No" << 1 << QStringList {"A", "B"};
        // Row 0 is the plain record and stands for no template, so even a Yes must leave both
        // lists as they were.
        QTest::newRow("plain record row removes nothing") << "Yes" << 0 << QStringList {"A", "B"};
    }
    void deleteTemplate()
    {
        QFETCH(QString, answer);
        QFETCH(int, row);
        QFETCH(QStringList, left);
        fx->host->templates = QStringList {"A", "B"};
        fx->host->templateTips = QStringList {"tip A", "tip B"};
        // Only B gets a picture, so the icon check at the end can tell whether B's own icon stayed
        // with it when A went.
        fx->host->templateIcons = {QIcon(), QIcon(QPixmap(4, 4))};
        fx->makePage();
        table("tbl_RecordToolbox")->setCurrentCell(row, 0);
        ModalAnswerer answerer;
        // The handler is set before the call, because the question is modal and has to be answered
        // while deleteTemplateClicked() is still running.
        answerer.setHandler(clickButton(answer));
        fx->page->deleteTemplateClicked();
        QCOMPARE(answerer.texts(), QStringList {"Delete record template?"});
        QCOMPARE(answerer.titles(), QStringList {"Confirmation"});
        QCOMPARE(fx->host->templates, left);
        // Tips and icons must shrink together with the templates, or the later rows would show
        // those of a neighbour.
        QCOMPARE(fx->host->templateTips.size(), left.size());
        QCOMPARE(fx->host->templateIcons.size(), left.size());
        QTableWidget* records = table("tbl_RecordToolbox");
        QCOMPARE(records->rowCount(), left.size() + 1);
        QCOMPARE(records->item(1, 0)->toolTip(), QStringLiteral("tip ") + left.first());
        // The lists were put into the host directly and never saved, so the file stays without
        // templates after a No. A Yes writes the whole list, even when the plain row removed
        // nothing.
        if (answer == "Yes")
            QCOMPARE(storedTemplates(iniPath()), left);
        else
            QCOMPARE(storedTemplates(iniPath()), QStringList());
        if (left == QStringList {"B"}) {
            // The remaining template drags as index 0.
            DragDelivery drag;
            dragRow(records, 1);
            // B moved from index 1 to 0, and a drag still carrying "1" would point past the end of
            // the list.
            QCOMPARE(drag.data.value("kestBook/rtoolbox"), QByteArray("0"));
            QVERIFY(!records->item(1, 0)->icon().isNull());
        }
    }

    void deleteTheOnlyTemplate()
    {
        fx->makePage();
        fx->page->saveAsTemplate();
        int size = -1;
        storedTemplates(iniPath(), &size);
        QCOMPARE(size, 1);
        table("tbl_RecordToolbox")->setCurrentCell(1, 0);
        ModalAnswerer answerer;
        answerer.setHandler(clickButton("Yes"));
        fx->page->deleteTemplateClicked();
        storedTemplates(iniPath(), &size);
        // Deleting the last template must reach the file as well; a size still at 1 would bring
        // the template back at the next reading.
        QCOMPARE(size, 0);
        QCOMPARE(table("tbl_RecordToolbox")->rowCount(), 1);
    }

    // The delete menu opens for a template row only.
    void toolboxMenuOnTemplateRowsOnly()
    {
        fx->host->templates = QStringList {"A"};
        fx->host->templateTips = QStringList {"tip A"};
        fx->host->templateIcons = {QIcon()};
        fx->makePage();
        QTableWidget* records = table("tbl_RecordToolbox");
        for (int row : {0, 1}) {
            records->setCurrentCell(row, 0);
            QString shown;
            bool looked = false;
            // If a menu opens and blocks, the timer fires inside the menu's own event loop and
            // closes it so that the test can go on; if none opens, it fires during the wait below
            // and leaves the text empty.
            QTimer::singleShot(50, [&] {
                looked = true;
                if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                    shown = menu->actions().value(0)->text();
                    menu->close();
                }
            });
            fx->page->toolboxContextMenu(records->visualItemRect(records->item(row, 0)).center());
            // The timer's function refers to variables of this loop pass, so the pass may not end
            // before it has run. The wait also gives row 0 the time in which a wrong menu would be
            // seen.
            QTRY_VERIFY(looked);
            QCOMPARE(shown, row == 0 ? QString() : QStringLiteral("Delete template"));
        }
    }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestBookviewToolbox)
#include "tst_bookview_toolbox.moc"
