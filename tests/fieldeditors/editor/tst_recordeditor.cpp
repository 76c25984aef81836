/*
 * Tests the record editor from the rows it builds out of a FieldMap to the request it sends and
 * the answers it handles. Simple cases use EditorFixture, where the dialog's requests are recorded
 * by a fake page; others run RecordEditing against a real engine book and read the stored rows
 * back with the sqlite3 tool. A filled editor must be emptied with Clear before Init fills it
 * again, and an answer counts only after a save. OpenEditor blocks while the editor is open, so
 * those cases act from a zero timer set beforehand. Layout and Tab cases compare what is on screen
 * with an order worked out from the layouts.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCompleter>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <functional>

#include "core/app/usefulFunctions.h"
#include "fieldeditors/editor/RecordEditing.h"
#include "fieldeditors/editor/editRecordDlg.h"
#include "fieldeditors/editor/modalFieldProp.h"
#include "fieldeditors/fields/ctrlDateTime.h"
#include "fieldeditors/fields/ctrlEvent.h"
#include "fieldeditors/fields/ctrlNumber.h"
#include "tests/engine/EngineTestBook.h"
#include "tests/fieldeditors/DetailFields.h"
#include "tests/fieldeditors/FieldTestEnv.h"
#include "tests/support/AccessibleNames.h"
#include "tests/support/FakeRecordPage.h"
#include "tests/support/ScaledRun.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TempBooks.h"
#include "tests/support/WholeText.h"
#include "widgets/style/WidgetStyler.h"
#include <QComboBox>

namespace {

// An empty object stands for "nothing was sent", so a comparison fails with a readable difference
// instead of reading past an empty list.
QJsonObject lastPayload(const FakeRecordPage& page)
{
    if (page.requests.isEmpty())
        return {};
    return QJsonDocument::fromJson(page.requests.last().second).object();
}

// Key field "Title" and one field of every type at sequences 1 to 7.
FieldMap everyType()
{
    // The fields are plain pointers that the map does not delete; whoever takes it calls
    // qDeleteAll, as the fixture does in its destructor.
    FieldMap m;
    m.insert(0, new omStringField("Name", "Title"));
    m.insert(1, new omStringField("City", "Oslo"));
    m.insert(2, new omTextField("Notes", "first line\nsecond line"));
    m.insert(3, new omNumberField("Price", "12,50"));
    // A DateTime value is kept as year, month and day without separators, then a blank and the
    // time as HHmm.
    m.insert(4, new omDateTimeField("Met", "20240131 0930"));
    m.insert(5, new omLinkField("See", "Second"));
    // The empty caption is deliberate: tests rely on it for a row whose label has no width and
    // whose input must be named after its type.
    m.insert(6, new omTagsField("", ""));
    auto* ev = new omEventField("Call", "ring back");
    // An Event keeps its date in the day-month-year format of the test environment, and its time
    // with a colon, unlike the DateTime above.
    ev->date = "05.03.2024";
    ev->time = "09:30";
    m.insert(7, ev);
    return m;
}

// Every editor a field can make, by a name: each kind, a DateTime with its
// date and time set, typed or missing, and an Event of each repeat with and
// without its time.
QList<QPair<QString, std::function<omField*()>>> editorMakes()
{
    // Returns a maker, not a field. The inner lambda copies its arguments, so it can be called
    // after this one has returned.
    const auto event = [](int repeat, const char* date, const char* time) {
        return [=] {
            auto* ev = new omEventField("Call", "ring back");
            ev->repeat = repeat;
            ev->date = date;
            ev->time = time;
            return static_cast<omField*>(ev);
        };
    };
    // Each call of a maker allocates a new field that belongs to the caller. Building the list
    // allocates no field, so tests may call editorMakes() just to count or name the entries. A new
    // kind added here joins the Tab and screen-size tests by itself.
    return {
        {"String", [] { return new omStringField("City", "Oslo"); }},
        {"Text", [] { return new omTextField("Notes", "first line\nsecond line"); }},
        {"Number", [] { return new omNumberField("Price", "12,50"); }},
        {"DateTime", [] { return new omDateTimeField("Met", "20240131 0930"); }},
        {"DateTime empty", [] { return new omDateTimeField("Due", ""); }},
        {"DateTime date", [] { return new omDateTimeField("Day", "20240131"); }},
        {"DateTime time", [] { return new omDateTimeField("Hour", "0930"); }},
        {"Link", [] { return new omLinkField("See", "Second"); }},
        {"Tags", [] { return new omTagsField("", ""); }},
        {"Event once", event(0, "05.03.2024", "09:30")},
        {"Event once, no time", event(0, "05.03.2024", "")},
        {"Event daily", event(1, "", "07:00")},
        {"Event monthly", event(2, "15", "")},
        {"Event yearly", event(3, "28.9", "19:36")},
    };
}

// The shown inputs of `control` that Tab stops at, in the order they read:
// along its box layouts, a grid's cells row by row. A box or an edit counts
// as one; of buttons that exclude each other only the checked one takes Tab.
void inputsInOrder(QWidget* control, QList<QWidget*>* out);
// Puts a layout's items in reading order and goes into each one. It calls inputsInOrder for
// widgets, which calls back here for their own layouts, hence the declaration ahead of both.
void inputsInLayout(QLayout* layout, QList<QWidget*>* out)
{
    QList<QPair<QPair<int, int>, QLayoutItem*>> items;
    for (int i = 0; i < layout->count(); ++i) {
        // In a box layout all items share row 0 and use their index as the column, so sorting
        // keeps them as they are. A grid overwrites both numbers with the real cell.
        int row = 0, column = i, rowSpan = 0, columnSpan = 0;
        if (auto* grid = qobject_cast<QGridLayout*>(layout))
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        items.append({{row, column}, layout->itemAt(i)});
    }
    // A grid lists its items in the order they were added, which need not be the order on screen.
    // Pairs compare by row first and then by column.
    std::stable_sort(items.begin(), items.end(),
        [](const QPair<QPair<int, int>, QLayoutItem*>& a, const QPair<QPair<int, int>, QLayoutItem*>& b) {
            return a.first < b.first;
        });
    // A spacer is neither widget nor layout and is passed over.
    for (const auto& cell : items) {
        if (cell.second->widget())
            inputsInOrder(cell.second->widget(), out);
        else if (cell.second->layout())
            inputsInLayout(cell.second->layout(), out);
    }
}
// Appends the control itself if Tab stops at it, then whatever lies in its layout. A hidden
// control ends the walk, so its children are not listed either.
void inputsInOrder(QWidget* control, QList<QWidget*>* out)
{
    if (control->isHidden())
        return;
    auto* button = qobject_cast<QAbstractButton*>(control);
    // In a group of checkable buttons that exclude each other, only the checked one is a Tab stop.
    // The state buttons of an Event are such a case.
    const bool passed = button && button->isCheckable() && button->autoExclusive() && !button->isChecked();
    if ((control->focusPolicy() & Qt::TabFocus) && control->isEnabled() && !passed)
        out->append(control);
    // These widgets have inner parts, such as the line edit of a spin box, that take no Tab stop
    // of their own. Going on into them would count one input twice.
    if (control->inherits("QAbstractSpinBox") || control->inherits("QComboBox")
        || control->inherits("QAbstractScrollArea") || control->inherits("QLineEdit"))
        return;
    if (control->layout())
        inputsInLayout(control->layout(), out);
}

// Returns null when no child has both the class and the name, so callers verify the result where
// its absence is what they test.
template <class W> W* named(QWidget* parent, const QString& name)
{
    return parent->findChild<W*>(name);
}

// An editor on a record of every type, its requests recorded by the page.
struct EditorFixture
{
    // The dialog does not call the page for its requests but emits a signal; forwarding it to the
    // page is what makes page.requests usable in the tests.
    EditorFixture()
        : dlg(&page, books.globalIniPath(), page.bookName)
        , fields(everyType())
    {
        QObject::connect(&dlg, &editRecordDlg::RequestData, &dlg,
            [this](Enums::RCode code, QByteArray data) { page.SendRequest(code, data); });
    }
    // The editor does not own the fields it was filled from, so the fixture frees them.
    ~EditorFixture() { qDeleteAll(fields); }

    // The order matters: the dialog is built from the page and the books, so they are declared
    // before it and destroyed after it.
    FakeRecordPage page;
    TempBooks books;
    editRecordDlg dlg;
    FieldMap fields;
};

} // namespace

// Slots ending in _data supply the rows for the slot of the same name; the remaining private slots
// run once each.
class RecordEditorTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<FieldTestEnv> env;

private slots:
    void initTestCase() { env.reset(new FieldTestEnv); }
    void cleanupTestCase() { env.reset(); }

    // Checks names, values, captions and stored forms row by row, then empties the same dialog and
    // fills it with the key field alone.
    void rowsOfEveryType()
    {
        EditorFixture f;
        FakeRecordPage& page = f.page;
        editRecordDlg& dlg = f.dlg;
        FieldMap& fields = f.fields;
        // The titles are offered as completions in the Link row, so they must be set before Init
        // builds that row.
        page.titles = QStringList {"First", "Second", "Third record"};
        dlg.Init(1, fields);
        QCOMPARE(dlg.objectName(), QStringLiteral("editRecordDlg"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Editing record"));
        auto* grid = dlg.findChild<QGridLayout*>("gridLayout");
        QVERIFY(grid);

        // An input's object name is its class, the field type and the sequence:
        // "QPlainTextEdit__2__2" is the Text field, type 2, at sequence 2. The other tests find
        // their inputs by the same pattern.
        auto* key = named<QLineEdit>(&dlg, "QLineEdit__1__0");
        QVERIFY(key);
        QCOMPARE(key->text(), QStringLiteral("Title"));
        QCOMPARE(named<QLineEdit>(&dlg, "QLineEdit__1__1")->text(), QStringLiteral("Oslo"));
        QCOMPARE(named<QPlainTextEdit>(&dlg, "QPlainTextEdit__2__2")->toPlainText(),
            QStringLiteral("first line\nsecond line"));
        auto* link = named<QLineEdit>(&dlg, "QLineEdit__5__5");
        QVERIFY(link && link->completer());
        QCOMPARE(link->completer()->filterMode(), Qt::MatchContains);
        QCOMPARE(link->completer()->caseSensitivity(), Qt::CaseInsensitive);
        // Finds "Third record" only if case is ignored and the match may lie in the middle of the
        // title.
        link->completer()->setCompletionPrefix("RECORD");
        QCOMPARE(link->completer()->currentCompletion(), QStringLiteral("Third record"));
        auto* tags = named<QLineEdit>(&dlg, "QLineEdit__6__6");
        QCOMPARE(tags->placeholderText(), QStringLiteral("tag1, tag2"));

        // Editors by row, captions beside them; an empty caption has no width.
        const QStringList classes {"QLineEdit", "QLineEdit", "QPlainTextEdit", "ctrlNumber", "ctrlDateTime",
            "QLineEdit", "QLineEdit", "ctrlEvent"};
        const QStringList captions {"Name", "City", "Notes", "Price", "Met", "See", "", "Call"};
        // Column 0 holds the caption and column 1 the editor. Row and sequence are equal here
        // because the sequences run from 0 to 7 without a gap.
        for (int r = 0; r < 8; ++r) {
            QCOMPARE(QString(grid->itemAtPosition(r, 1)->widget()->metaObject()->className()), classes[r]);
            auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(r, 0)->widget());
            QCOMPARE(label->text(), captions[r]);
            // Works in both directions: the empty caption must have no width, and the others must
            // not be squeezed to nothing.
            QCOMPARE(label->maximumWidth() == 0, captions[r].isEmpty());
        }
        // A Text row takes the height: no spacer.
        QCOMPARE(grid->rowCount(), 8);
        for (int i = 0; i < grid->count(); ++i)
            QVERIFY(!grid->itemAt(i)->spacerItem());

        // Values as the engine stores them.
        QCOMPARE(editRecordDlg::getCtrlValue(grid->itemAtPosition(3, 1)->widget()), QStringLiteral("12,50"));
        QCOMPARE(editRecordDlg::getCtrlValue(grid->itemAtPosition(4, 1)->widget()),
            QStringLiteral("20240131 0930"));
        // An Event is stored as one JSON text with sorted keys. The time loses its colon, and the
        // state is written as a string.
        QCOMPARE(editRecordDlg::getCtrlValue(grid->itemAtPosition(7, 1)->widget()),
            QStringLiteral(
                "{\"date\":\"05.03.2024\",\"state\":\"1\",\"time\":\"0930\",\"value\":\"ring back\"}"));
        // A widget that is none of the known editors gives an empty value instead of failing.
        QCOMPARE(editRecordDlg::getCtrlValue(new QWidget(&dlg)), QString());

        // Emptied and refilled without a Text field: a spacer keeps the rows up.
        dlg.Clear();
        // The old rows must be gone as soon as Clear returns, since the next Init makes inputs
        // with the same names.
        QCOMPARE(grid->count(), 0);
        QVERIFY(!named<QLineEdit>(&dlg, "QLineEdit__1__0"));
        // Borrows the key field from the fixture, which still deletes it; this map must not.
        FieldMap keyOnly {{0, fields.value(0)}};
        dlg.Init(2, keyOnly);
        // Three items: the caption, the editor and the spacer in the row below.
        QCOMPARE(grid->count(), 3);
        QVERIFY(grid->itemAtPosition(1, 0)->spacerItem());
    }

    // Each opening styles only its new rows; the result is what styling the
    // whole dialog gives, on the first filling and on a refill.
    void rowsStyledAsTheWholeDialog()
    {
        EditorFixture f;
        // The first round fills a new dialog and the second refills it after Clear, which is the
        // case where rows could be left unstyled.
        for (int round = 0; round < 2; ++round) {
            if (round)
                f.dlg.Clear();
            f.dlg.Init(1, f.fields);
            // The style sheets are noted before the whole dialog is styled again, so any widget
            // that Init forgot shows up as a difference.
            QHash<QWidget*, QString> sheets;
            for (QWidget* w : f.dlg.findChildren<QWidget*>())
                sheets.insert(w, w->styleSheet());
            // Guards the comparison below, which would also pass if nothing had been styled at
            // all.
            QVERIFY(!named<QLineEdit>(&f.dlg, "QLineEdit__1__0")->styleSheet().isEmpty());
            WidgetStyler::ForHost(f.page.Host()).ApplyStylesheet(f.dlg.layout());
            for (QWidget* w : f.dlg.findChildren<QWidget*>())
                QVERIFY2(w->styleSheet() == sheets.value(w), qPrintable(w->objectName()));
        }
    }

    // The date, time and state inputs of the DateTime and Event rows show
    // their whole values in the editor as it opens and when it is widened,
    // in either language.
    void valuesShowWhole_data()
    {
        QTest::addColumn<QString>("language");
        // 0 means the dialog keeps the width it opens with; any other number is a width to resize
        // to.
        QTest::addColumn<int>("width");
        for (const char* lang : {"en", "ru"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, as opened").arg(lang))) << QString(lang) << 0;
            QTest::newRow(qPrintable(QStringLiteral("%1, 1000 px").arg(lang))) << QString(lang) << 1000;
        }
    }
    void valuesShowWhole()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        WholeText::WindowLook look(language);
        EditorFixture f;
        // The cast relies on everyType() putting the Event at sequence 7.
        auto* ev = static_cast<omEventField*>(f.fields.value(7));
        ev->date = "16.12.2026";
        ev->time = "19:36";
        f.fields.value(4)->value = "20270305 0915";
        f.dlg.Init(1, f.fields);
        f.dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.dlg));
        if (width)
            f.dlg.resize(width, f.dlg.height());
        // A window manager may apply the new size later, so the width is waited for. With width 0
        // the condition is true at once.
        QTRY_VERIFY(!width || f.dlg.width() == width);
        auto* grid = f.dlg.findChild<QGridLayout*>("gridLayout");
        // Applies a pending layout now, so the inputs are measured at their final sizes.
        grid->activate();
        // Row 4 is the DateTime and row 7 the Event.
        for (int row : {4, 7}) {
            QWidget* editor = grid->itemAtPosition(row, 1)->widget();
            // The names cover both controls in all their forms. One that a control lacks or does
            // not show at the moment is skipped below, so the same list serves both rows.
            for (const char* name :
                {"dateEdit", "timeEdit", "editDate", "editTime", "radio_ActualYes", "radio_ActualNo"}) {
                auto* input = editor->findChild<QWidget*>(QLatin1String(name));
                if (!input || !input->isVisible())
                    continue;
                // Empty when the value fits; otherwise the text becomes the failure message.
                const QString cut = WholeText::cut(input);
                QVERIFY2(cut.isEmpty(), qPrintable(cut));
            }
        }
    }

    // A time typed into the DateTime and Event rows shows whole in the
    // editor at its least size and at a small size a window manager asks
    // for, in either language, at every scale.
    void typedTimeShowsWholeAtTheLeastSize_data()
    {
        ScaledRun::addRows({QStringLiteral("en"), QStringLiteral("ru")});
    }
    void typedTimeShowsWholeAtTheLeastSize()
    {
        // A true result means there is nothing left to check in this process.
        if (ScaledRun::elsewhere("typedTimeShowsWholeAtTheLeastSize"))
            return;
        QFETCH(QString, language);
        WholeText::WindowLook look(language);
        EditorFixture f;
        auto* ev = static_cast<omEventField*>(f.fields.value(7));
        ev->date = "16.12.2026";
        // Without a time both rows offer the plain line "editTime" for typing instead of a time
        // edit, and that line is what the test is about.
        ev->time.clear();
        f.fields.value(4)->value = "20270305";
        f.dlg.Init(1, f.fields);
        f.dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&f.dlg));
        auto* grid = f.dlg.findChild<QGridLayout*>("gridLayout");
        // Puts the row number before the result, so a failure tells which row cut its text. Two
        // rows without a cut give "row 4: row 7: ".
        const auto cutOf = [grid](int row, const char* name) {
            return QStringLiteral("row %1: %2")
                .arg(row)
                .arg(WholeText::cut(grid->itemAtPosition(row, 1)->widget()->findChild<QWidget*>(name)));
        };
        // Typed at a size a window manager may ask for, then at the least.
        const QSize least = f.dlg.minimumSize();
        // expandedTo raises 459 x 300 to the minimum where that is larger, so the dialog is never
        // asked for a size it cannot take and the wait below can end.
        for (const QSize& size : {QSize(459, 300).expandedTo(least), least}) {
            f.dlg.resize(size);
            QTRY_COMPARE(f.dlg.size(), size);
            for (int row : {4, 7}) {
                auto* time = grid->itemAtPosition(row, 1)->widget()->findChild<QLineEdit*>("editTime");
                QVERIFY(time && time->isVisible());
                time->clear();
                // Typed key by key, as a user would, so that the input's own checks on typing run
                // as well.
                QTest::keyClicks(time, "19:36");
                QCOMPARE(time->text(), QStringLiteral("19:36"));
            }
            grid->activate();
            QApplication::processEvents();
            QCOMPARE(cutOf(4, "editTime") + cutOf(7, "editTime"), QStringLiteral("row 4: row 7: "));
        }
        // Read when the DateTime's input is left: its time edit shows it.
        auto* typed = grid->itemAtPosition(4, 1)->widget()->findChild<QLineEdit*>("editTime");
        typed->setFocus();
        QTRY_VERIFY(typed->hasFocus());
        // Leaving the input makes the DateTime read it: the typed line disappears and the time
        // edit takes its place. The Event keeps its typed line, so its row is measured by
        // "editTime" again.
        QTest::keyClick(typed, Qt::Key_Tab);
        QTRY_VERIFY(!typed->isVisible());
        grid->activate();
        QApplication::processEvents();
        QCOMPARE(cutOf(4, "timeEdit") + cutOf(7, "editTime"), QStringLiteral("row 4: row 7: "));
    }

    void focusAndSelection()
    {
        EditorFixture f;
        editRecordDlg& dlg = f.dlg;
        FieldMap& fields = f.fields;
        dlg.Init(1, fields);
        dlg.show();
        auto* key = named<QLineEdit>(&dlg, "QLineEdit__1__0");
        // Waited for, because the focus may be set only after the window has been shown.
        QTRY_COMPARE(dlg.focusWidget(), key);
        QCOMPARE(key->selectedText(), QStringLiteral("Title"));

        dlg.Clear();
        // The extra arguments are the sequence to focus and the start and end of the selection.
        // Characters 5 up to 12 are seven characters, which reach across the line break.
        dlg.Init(1, fields, 2, 5, 12);
        auto* text = named<QPlainTextEdit>(&dlg, "QPlainTextEdit__2__2");
        QTRY_COMPARE(dlg.focusWidget(), text);
        // QTextCursor gives a line break in a selection as U+2029, so the expected text is
        // converted the same way.
        QCOMPARE(text->textCursor().selectedText(),
            QStringLiteral("first line\nsecond line").mid(5, 7).replace('\n', QChar(0x2029)));
        // The title is selected only when no other field was asked for.
        QVERIFY(named<QLineEdit>(&dlg, "QLineEdit__1__0")->selectedText().isEmpty());
    }

    // A screen reader names every input and button of the editor by its
    // row's caption (or the field type's name where the row has none, the
    // title where the key has none) or by what the button does, in the
    // interface language.
    void everyControlHasAName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("clearDate");
        QTest::addColumn<QString>("tags");
        QTest::addColumn<QString>("title");
        QTest::newRow("en") << "en"
                            << "Clear date"
                            << "Tags"
                            << "Title";
        QTest::newRow("ru") << "ru" << QString::fromUtf8("Очистить дату") << QString::fromUtf8("Метки")
                            << QString::fromUtf8("Заголовок");
    }
    void everyControlHasAName()
    {
        QFETCH(QString, language);
        QFETCH(QString, clearDate);
        QFETCH(QString, tags);
        QFETCH(QString, title);
        WholeText::WindowLook look(language);
        EditorFixture f;
        // Without a caption the key input must be named by the word for "title" in the interface
        // language.
        f.fields.value(0)->header.clear();
        f.dlg.Init(1, f.fields);
        f.dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.dlg));
        // Checked first for the whole dialog; the lines below then check one example of each
        // source of a name.
        QCOMPARE(AccessibleNames::unnamed(&f.dlg).join(", "), QString());
        QCOMPARE(AccessibleNames::nameOf(named<QWidget>(&f.dlg, "btn_ClearDate")), clearDate);
        QCOMPARE(AccessibleNames::nameOf(named<QWidget>(&f.dlg, "QLineEdit__6__6")), tags);
        // "Price" is the same in both languages because it is the user's caption, not a text of
        // the program.
        QCOMPARE(AccessibleNames::nameOf(named<QWidget>(&f.dlg, "editNumber")), QStringLiteral("Price"));
        QCOMPARE(AccessibleNames::nameOf(named<QWidget>(&f.dlg, "QLineEdit__1__0")), title);
    }

    // Tab from the title goes through every row's inputs in the order of the
    // rows on screen and on to the buttons; the multi-line inputs (the Text
    // field, the Event's comment) pass it on instead of typing it.
    void tabFollowsTheRows()
    {
        EditorFixture f;
        f.dlg.Init(1, f.fields);
        f.dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&f.dlg));
        auto* key = named<QLineEdit>(&f.dlg, "QLineEdit__1__0");
        // The walk starts at the title, so it must have the focus before the first key is sent.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(key));
        auto* grid = f.dlg.findChild<QGridLayout*>("gridLayout");
        // Climbs from a widget through its parents until it meets the editor of a row, since the
        // focus is usually on an inner part such as the line of a ctrlNumber. Gives -1 for a
        // widget outside the rows.
        auto rowOf = [grid](QWidget* w) {
            for (int r = 0; r < grid->rowCount(); ++r)
                for (QWidget* up = w; up; up = up->parentWidget())
                    if (grid->itemAtPosition(r, 1) && grid->itemAtPosition(r, 1)->widget() == up)
                        return r;
            return -1;
        };
        QList<int> rows;
        QWidget* now = key;
        // Ends at the first widget outside the rows. The limit of 40 stops the test if the focus
        // goes round in a circle.
        for (int press = 0; press < 40 && rowOf(now) != -1; ++press) {
            // A row with several inputs is noted once, but a row visited again later would appear
            // twice and fail the comparison.
            if (rows.isEmpty() || rows.last() != rowOf(now))
                rows << rowOf(now);
            QTest::keyClick(now, Qt::Key_Tab);
            now = QApplication::focusWidget();
            QVERIFY(now);
        }
        QCOMPARE(rows, QList<int>({0, 1, 2, 3, 4, 5, 6, 7}));
        // Name and class are joined so that one comparison checks both.
        QCOMPARE(now->objectName() + now->metaObject()->className(), QStringLiteral("ctrl_SaveQPushButton"));
        // A Tab typed into the text would show up here; the comment of the Event is checked the
        // same way below.
        QCOMPARE(named<QPlainTextEdit>(&f.dlg, "QPlainTextEdit__2__2")->toPlainText(),
            QStringLiteral("first line\nsecond line"));
        QCOMPARE(named<QPlainTextEdit>(&f.dlg, "editComment")->toPlainText(), QStringLiteral("ring back"));
        // And back the same way with Shift+Tab.
        QList<int> back;
        for (int press = 0; press < 40 && now != key; ++press) {
            // Qt delivers Shift+Tab as Key_Backtab, so this is the key sent, together with the
            // modifier.
            QTest::keyClick(now, Qt::Key_Backtab, Qt::ShiftModifier);
            now = QApplication::focusWidget();
            QVERIFY(now);
            if (rowOf(now) != -1 && (back.isEmpty() || back.last() != rowOf(now)))
                back << rowOf(now);
        }
        QCOMPARE(back, QList<int>({7, 6, 5, 4, 3, 2, 1, 0}));
    }

    // Tab from the title reaches every input of every editor a field can
    // make (each part of a DateTime or Event in each of its forms) once, in
    // the order they show, and on to Save; Shift+Tab goes back the same way.
    // The rows come in every rotation of the makes, forwards and backwards.
    void tabReachesEveryInputOnce_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<bool>("reused");
        // With 14 makes there are 28 rows for a new editor, each make first in both directions,
        // and two more for a reused one.
        const int makes = editorMakes().size();
        for (bool reused : {false, true})
            for (int first = 0; first < makes; ++first)
                for (bool backwards : {false, true}) {
                    // One rotation each way for the reused editor.
                    if (reused && first > 0)
                        continue;
                    // With 14 makes and first = 2, forwards gives 2, 3 and so on to 13, then 0, 1;
                    // backwards gives 2, 1, 0, 13 and so on down to 3. Adding makes before the
                    // subtraction keeps the remainder from going negative.
                    QList<int> order;
                    for (int i = 0; i < makes; ++i)
                        order << (backwards ? (first + makes - i) % makes : (first + i) % makes);
                    QTest::newRow(qPrintable(QStringLiteral("%1 first, %2%3")
                                                 .arg(editorMakes().at(first).first)
                                                 .arg(backwards ? "backwards" : "forwards")
                                                 .arg(reused ? ", editor reused" : "")))
                        << order << reused;
                }
    }
    void tabReachesEveryInputOnce()
    {
        QFETCH(QList<int>, order);
        QFETCH(bool, reused);
        WholeText::WindowLook look(QStringLiteral("en"));
        FakeRecordPage page;
        TempBooks books;
        editRecordDlg dlg(&page, books.globalIniPath(), page.bookName);
        // The page keeps one editor: emptied and filled again for the next record.
        if (reused) {
            // The other fields are built and removed first, so that traces of the old rows in the
            // Tab order would be noticed.
            FieldMap before = everyType();
            dlg.Init(2, before);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            dlg.hide();
            // The fields are deleted only after Clear has removed the rows made from them.
            dlg.Clear();
            qDeleteAll(before);
            // The user is back in the main window before the next edit.
            page.page.show();
            // The editor must get its focus when it is shown again from another active window, not
            // because it never lost it.
            page.page.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&page.page));
        }
        FieldMap fields;
        fields.insert(0, new omStringField("Name", "Title"));
        // Sequence 0 is the key field, so the makes start at 1.
        for (int i = 0; i < order.size(); ++i)
            fields.insert(i + 1, editorMakes().at(order.at(i)).second());
        dlg.Init(1, fields);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        auto* key = named<QLineEdit>(&dlg, "QLineEdit__1__0");
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(key));

        // The inputs as they show: row by row, each row's in its layout's order.
        auto* grid = dlg.findChild<QGridLayout*>("gridLayout");
        // The expected order is read from the layouts and not from Qt's focus chain, which is the
        // thing under test.
        QList<QWidget*> inputs;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (QLayoutItem* item = grid->itemAtPosition(r, 1))
                if (item->widget())
                    inputsInOrder(item->widget(), &inputs);
        auto* save = named<QPushButton>(&dlg, "ctrl_Save");
        // Where the walk leaves the inputs' order, with what came before.
        const auto describe = [&inputs, save](const QList<QWidget*>& walked) {
            // Compares a walk with all inputs followed by Save. An empty result means they agree;
            // otherwise it names the first wrong stop.
            const QList<QWidget*> expected = inputs + QList<QWidget*> {save};
            int i = 0;
            // Counts how many stops agree from the start.
            while (i < walked.size() && i < expected.size() && walked.at(i) == expected.at(i))
                ++i;
            // Both lists must end together, so a walk that stops early or goes on too long is a
            // difference too.
            if (i == walked.size() && i == expected.size())
                return QString();
            QStringList names;
            // Names up to three stops before the wrong one and the wrong one itself, which shows
            // where the walk left its way.
            for (int k = qMax(0, i - 3); k < walked.size() && k <= i; ++k)
                names << walked.at(k)->objectName();
            return QStringLiteral("stop %1 of %2: %3 where %4 was due")
                .arg(i)
                .arg(expected.size())
                .arg(names.join(QStringLiteral(", ")),
                    i < expected.size() ? expected.at(i)->objectName() : QStringLiteral("the end"));
        };
        QList<QWidget*> forth {key};
        QWidget* now = key;
        // Four presses per input leave room for the sections of a date, where "dd.MM.yyyy" alone
        // takes three. The limit ends the loop if Save is never reached.
        for (int press = 0; press < 4 * inputs.size() && now != save; ++press) {
            QTest::keyClick(now, Qt::Key_Tab);
            now = QApplication::focusWidget();
            if (!now)
                break;
            // A date or time edit takes Tab from section to section first.
            if (now != forth.last())
                forth << now;
        }
        QCOMPARE(describe(forth), QString());
        // Steps are put in front, so the list ends up in forward order and the same describe() can
        // check it.
        QList<QWidget*> back {save};
        for (int press = 0; press < 4 * inputs.size() && now != key; ++press) {
            QTest::keyClick(now, Qt::Key_Backtab, Qt::ShiftModifier);
            now = QApplication::focusWidget();
            if (!now)
                break;
            if (now != back.first())
                back.prepend(now);
        }
        QCOMPARE(describe(back), QString());
        qDeleteAll(fields);
    }

    // However many rows a record has, or whatever size was remembered, the
    // editor fits the screen with Save in it, and the rows scroll: Tab
    // brings each input into sight. A short record shows whole.
    void fitsTheScreen_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QSize>("remembered");
        // 0 rows means one field of every type; 200 cycles through the makes.
        QTest::newRow("every type") << 0 << QSize();
        QTest::newRow("200 fields") << 200 << QSize();
        QTest::newRow("200 fields, remembered taller than the screen") << 200 << QSize(474, 8257);
        QTest::newRow("every type, remembered taller than the screen") << 0 << QSize(474, 8257);
    }
    void fitsTheScreen()
    {
        QFETCH(int, rows);
        QFETCH(QSize, remembered);
        WholeText::WindowLook look(QStringLiteral("en"));
        FakeRecordPage page;
        page.page.resize(640, 500);
        page.page.show();
        TempBooks books;
        // The size is written before the dialog is built, and the block ends the QSettings object,
        // which writes the file.
        if (remembered.isValid()) {
            QSettings ini(books.globalIniPath(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Geometry/editRecordDlg"), remembered);
        }
        editRecordDlg dlg(&page, books.globalIniPath(), page.bookName);
        FieldMap fields = rows ? FieldMap() : everyType();
        if (rows) {
            fields.insert(0, new omStringField("Name", "Title"));
            // Field 1 is the first make, and after the 14th the cycle starts over, so all kinds of
            // rows occur.
            for (int i = 1; i <= rows; ++i)
                fields.insert(i, editorMakes().at((i - 1) % editorMakes().size()).second());
        }
        // A failing QVERIFY returns from the test at once; the guard deletes the fields on that
        // path as well.
        const auto dropFields = qScopeGuard([&fields] { qDeleteAll(fields); });
        dlg.Init(1, fields);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The screen without the parts taken by panels and task bars.
        const QRect screen = dlg.screen()->availableGeometry();
        auto* save = named<QPushButton>(&dlg, "ctrl_Save");
        const QRect saveOnScreen(save->mapToGlobal(QPoint(0, 0)), save->size());
        // The frame counts too, because a title bar beyond the edge would leave the window hard to
        // move.
        QVERIFY2(screen.contains(dlg.frameGeometry()),
            qPrintable(QStringLiteral("%1 x %2 at %3, %4")
                           .arg(dlg.width())
                           .arg(dlg.height())
                           .arg(dlg.x())
                           .arg(dlg.y())));
        // Save must lie inside the dialog itself and not in the part that scrolls away.
        QVERIFY(
            save->isVisible() && dlg.rect().contains(QRect(save->mapTo(&dlg, QPoint(0, 0)), save->size())));
        QVERIFY(screen.contains(saveOnScreen));

        auto* area = dlg.findChild<QScrollArea*>();
        QVERIFY(area && area->widget() == dlg.findChild<QWidget*>("tab1"));
        // A short record shows no scroll bar even when a size far taller than the screen was
        // remembered.
        QCOMPARE(area->verticalScrollBar()->isVisible(), rows > 0);
        // The last row's input comes into sight when Tab reaches it.
        auto* grid = dlg.findChild<QGridLayout*>("gridLayout");
        QList<QWidget*> inputs;
        inputsInOrder(grid->itemAtPosition(grid->rowCount() - (rows ? 2 : 1), 1)->widget(), &inputs);
        QVERIFY(!inputs.isEmpty());
        // Looks for the Tab stop just before the input. The focus chain also holds hidden widgets
        // and widgets without Tab focus, and those are passed over.
        QWidget* before = inputs.first()->previousInFocusChain();
        while (before && !(before->focusPolicy() & Qt::TabFocus && before->isVisible()))
            before = before->previousInFocusChain();
        before->setFocus(Qt::OtherFocusReason);
        // The input must be reached by a real Tab key, since moving the focus that way is what
        // scrolls the area.
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), inputs.first());
        // Given in the viewport's coordinates, so that a part scrolled out of sight lies outside
        // its rectangle.
        const QRect seen(inputs.first()->mapTo(area->viewport(), QPoint(0, 0)), inputs.first()->size());
        QVERIFY2(area->viewport()->rect().contains(seen),
            qPrintable(QStringLiteral("%1 %2 %3 %4")
                           .arg(seen.x())
                           .arg(seen.y())
                           .arg(seen.width())
                           .arg(seen.height())));
    }

    // The payload carries the title as typed, the record id as a string, and
    // only the values the user changed.
    void payload_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QJsonObject>("expected");
        // Present in each save: the record id and the title. The keys are "s", the sequence, "_"
        // and the field type, so "s7_8" is the Event at sequence 7.
        const QJsonObject base {{"recId", "1"}, {"s0_1", "Title"}};
        // Starts from the base and adds the one changed field, so each row states only its
        // difference.
        auto with = [&](const QJsonObject& extra) {
            QJsonObject o = base;
            for (auto it = extra.begin(); it != extra.end(); ++it)
                o.insert(it.key(), it.value());
            return o;
        };
        QTest::newRow("nothing changed") << "" << base;
        // The title is the exception among the single lines tested: its outer blanks are kept.
        QTest::newRow("title with blanks")
            << "title:  New title  " << QJsonObject {{"recId", "1"}, {"s0_1", "  New title  "}};
        QTest::newRow("string") << "s1:Bergen" << with({{"s1_1", "Bergen"}});
        QTest::newRow("text") << "t2:one\ntwo" << with({{"s2_2", "one\ntwo"}});
        QTest::newRow("number trimmed") << "n3:7.5" << with({{"s3_3", "7.5"}});
        QTest::newRow("link trimmed") << "l5:  First  " << with({{"s5_5", "First"}});
        // Trimmed, the text equals the stored "Second", so the field does not count as changed.
        QTest::newRow("link blanks only: unchanged") << "l5:Second  " << base;
        QTest::newRow("tags") << "g6:red, blue" << with({{"s6_6", "red, blue"}});
        // The time stays when the date is cleared, and the value becomes the time alone.
        QTest::newRow("date cleared") << "dclear" << with({{"s4_4", "0930"}});
        // An Event is sent whole even if only its state changed.
        QTest::newRow("event off")
            << "eoff"
            << with({{"s7_8",
                   "{\"date\":\"05.03.2024\",\"state\":\"0\",\"time\":\"0930\",\"value\":\"ring back\"}"}});
    }
    void payload()
    {
        QFETCH(QString, edit);
        QFETCH(QJsonObject, expected);
        EditorFixture f;
        FakeRecordPage& page = f.page;
        editRecordDlg& dlg = f.dlg;
        FieldMap& fields = f.fields;
        dlg.Init(1, fields);
        // Splits at the first colon only, so the text may contain colons itself. An empty edit
        // matches no branch and leaves the editor as filled.
        const QString what = edit.section(':', 0, 0);
        const QString text = edit.section(':', 1);
        if (what == "title")
            named<QLineEdit>(&dlg, "QLineEdit__1__0")->setText(text);
        else if (what == "s1")
            named<QLineEdit>(&dlg, "QLineEdit__1__1")->setText(text);
        else if (what == "t2")
            named<QPlainTextEdit>(&dlg, "QPlainTextEdit__2__2")->setPlainText(text);
        else if (what == "n3")
            dlg.findChild<ctrlNumber*>()->findChild<QLineEdit*>("editNumber")->setText(" " + text + " ");
        else if (what == "l5")
            named<QLineEdit>(&dlg, "QLineEdit__5__5")->setText(text);
        else if (what == "g6")
            named<QLineEdit>(&dlg, "QLineEdit__6__6")->setText(text);
        else if (what == "dclear")
            QTest::mouseClick(
                dlg.findChild<ctrlDateTime*>()->findChild<QPushButton*>("btn_ClearDate"), Qt::LeftButton);
        else if (what == "eoff")
            QTest::mouseClick(
                dlg.findChild<ctrlEvent*>()->findChild<QToolButton*>("radio_ActualNo"), Qt::LeftButton);
        QTest::mouseClick(dlg.findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
        // A save with no changes still sends one request.
        QCOMPARE(page.requests.size(), 1);
        QCOMPARE(page.requests[0].first, int(Enums::RC_EditRecord));
        QCOMPARE(lastPayload(page), expected);
    }

    // What the engine would refuse or what cannot be read is marked, focused
    // and not sent; the dialog stays open.
    void refusedInput_data()
    {
        // The column holds an object name. The rows for time and date need a click first, as the
        // test body shows.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::newRow("blank title") << "QLineEdit__1__0"
                                     << "   ";
        QTest::newRow("empty title") << "QLineEdit__1__0"
                                     << "";
        QTest::newRow("title with row delimiter") << "QLineEdit__1__0"
                                                  << "a||:b";
        QTest::newRow("string with cell delimiter") << "QLineEdit__1__1"
                                                    << "a||,b";
        QTest::newRow("text with argument delimiter") << "QPlainTextEdit__2__2"
                                                      << "x||;y";
        QTest::newRow("tags with delimiter") << "QLineEdit__6__6"
                                             << "a||,b";
        QTest::newRow("event comment with delimiter") << "editComment"
                                                      << "call||:now";
        QTest::newRow("unreadable event time") << "editTime"
                                               << "25:00";
        QTest::newRow("unreadable date") << "editDate"
                                         << "31.02.2024";
    }
    void refusedInput()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        EditorFixture f;
        FakeRecordPage& page = f.page;
        editRecordDlg& dlg = f.dlg;
        FieldMap& fields = f.fields;
        dlg.Init(1, fields);
        QWidget* target = nullptr;
        // The fixture's Event has a time, so the line for typing one is used only after the time
        // has been cleared. The date of the DateTime below works the same way.
        if (control == "editTime") {
            auto* ev = dlg.findChild<ctrlEvent*>();
            QTest::mouseClick(ev->findChild<QPushButton*>("btn_ClearTime"), Qt::LeftButton);
            target = ev->findChild<QLineEdit*>("editTime");
        } else if (control == "editDate") {
            auto* dt = dlg.findChild<ctrlDateTime*>();
            QTest::mouseClick(dt->findChild<QPushButton*>("btn_ClearDate"), Qt::LeftButton);
            target = dt->findChild<QLineEdit*>("editDate");
        } else {
            target = dlg.findChild<QWidget*>(control);
        }
        QVERIFY(target);
        if (auto* line = qobject_cast<QLineEdit*>(target)) {
            line->clear();
            QTest::keyClicks(line, text);
            // Makes sure the input took every character; otherwise a filtered text could be saved
            // and the test would fail for the wrong reason.
            QCOMPARE(line->text(), text);
        } else {
            qobject_cast<QPlainTextEdit*>(target)->setPlainText(text);
        }
        dlg.show();
        QTest::mouseClick(dlg.findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
        QVERIFY(page.requests.isEmpty());
        QVERIFY(FieldTestEnv::isPink(target) || target->styleSheet().contains("ffaaaa"));
        QVERIFY(dlg.isVisible());
        // Asks the dialog for its focus child, which is known even if the window is not the active
        // one.
        QCOMPARE(dlg.focusWidget(), target);
    }

    // Input that cannot be read reads as empty, which may equal what the
    // editor showed: it still blocks Save, stays marked and takes the focus,
    // and the book (read with the stock tool) keeps what it had. Readable
    // input in the same places is stored.
    void unreadableInputBlocksSave_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("stored");
        // The rows as the query below prints them: sequence and value, and for the Event also its
        // date and time. Nothing follows the last bar because the Event has no time.
        const QStringList before {"1|", "2|20240131", "3|ring|05.03.2024|"};
        QTest::newRow("empty date and time, bad date") << "empty"
                                                       << "editDate"
                                                       << "99.99.99" << before;
        QTest::newRow("date only, bad time") << "dateOnly"
                                             << "editTime"
                                             << "29:30" << before;
        QTest::newRow("event without time, bad time") << "event"
                                                      << "editTime"
                                                      << "x9" << before;
        QTest::newRow("empty date and time, good date")
            << "empty"
            << "editDate"
            << "31.12.2024" << QStringList {"1|20241231", "2|20240131", "3|ring|05.03.2024|"};
        // "9:30" is padded to "0930" and joins the date that was already there.
        QTest::newRow("date only, good time")
            << "dateOnly"
            << "editTime"
            << "9:30" << QStringList {"1|", "2|20240131 0930", "3|ring|05.03.2024|"};
        QTest::newRow("event without time, good time")
            << "event"
            << "editTime"
            << "9:30" << QStringList {"1|", "2|20240131", "3|ring|05.03.2024|0930"};
    }
    void unreadableInputBlocksSave()
    {
        QFETCH(QString, field);
        QFETCH(QString, entry);
        QFETCH(QString, text);
        QFETCH(QStringList, stored);
        // Each row gets a book of its own, so a save in one row cannot change what the next one
        // starts with.
        EngineTestBook book(QStringLiteral("engine/fields.sql"));
        QVERIFY(book.isOpen());
        QString error;
        QVERIFY2(SqliteCli::run(book.dbPath(),
                     "INSERT INTO tDateTime (recId, sequence, name, value) VALUES (1, 1, 'Empty', '');"
                     "INSERT INTO tDateTime (recId, sequence, name, value) VALUES (1, 2, 'Day', '20240131');"
                     "INSERT INTO tEvent (recId, sequence, name, value, eventDate, eventTime, repeat, state) "
                     "VALUES (1, 3, 'Call', 'ring', '05.03.2024', '', 0, 1);",
                     &error),
            qPrintable(error));
        // Puts both tables into one list. The Event's columns are joined into one text because a
        // UNION needs the same number of columns on both sides.
        const QString rowsSql
            = "SELECT sequence, value FROM tDateTime UNION ALL SELECT sequence, value || '|' "
              "|| eventDate || '|' || eventTime FROM tEvent ORDER BY 1;";
        const QString titleSql = "SELECT value FROM tMain WHERE id = 1;";
        const QStringList before = SqliteCli::query(book.dbPath(), rowsSql);
        const QString titleBefore = SqliteCli::value(book.dbPath(), titleSql);

        FakeRecordPage page;
        RecordEditing editing(&page, book.books.globalIniPath());
        // The engine is called and its answers are handed back before the request returns, so once
        // the click on Save is over the data is stored and the editor has its answer.
        page.onRequest = [&](Enums::RCode code, const QByteArray& data) {
            for (const EngineAnswer& a : book.request(code, data))
                editing.HandleAnswer(Enums::RCode(a.code), a.text.toUtf8());
        };
        page.fields = fieldsFromDetail(book.answerOf(Enums::RC_LoadDetail, "1"), titleBefore, "Title");
        page.loadedRecord = 1;

        // Filled inside the timer while the editor is open and checked after OpenEditor has
        // returned.
        bool typed = false;
        bool stayedOpen = false;
        bool pink = false;
        QString focused;
        QTimer::singleShot(0, [&] {
            editRecordDlg* dlg = editing.Editor();
            QLineEdit* target = nullptr;
            // QVERIFY and QCOMPARE leave the function they stand in. This inner lambda confines
            // that, so the lines after it run even when a check fails, and the editor is closed;
            // otherwise OpenEditor would never return.
            [&] {
                QWidget* control = nullptr;
                if (field == "event") {
                    control = dlg->findChild<ctrlEvent*>();
                } else {
                    // The two DateTime rows are told apart by their value, which is empty in one
                    // and a date in the other.
                    const QString shown = field == "empty" ? "" : "20240131";
                    for (ctrlDateTime* dt : dlg->findChildren<ctrlDateTime*>())
                        if (dt->GetValueForDb() == shown)
                            control = dt;
                }
                QVERIFY(control);
                target = control->findChild<QLineEdit*>(entry);
                // Visible within the dialog: only the line that is offered for typing will do.
                QVERIFY(target && target->isVisibleTo(dlg));
                // The title has the focus first, as the editor opens.
                auto* key = dlg->findChild<QLineEdit*>("QLineEdit__1__0");
                // The focus must be elsewhere at first, or the later check that it moved to the
                // bad input would prove nothing.
                QTRY_COMPARE(dlg->focusWidget(), key);
                QTest::keyClicks(target, text);
                QCOMPARE(target->text(), text);
                typed = true;
                QTest::mouseClick(dlg->findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
            }();
            stayedOpen = dlg->isVisible();
            pink = FieldTestEnv::isPink(target);
            focused = dlg->focusWidget() ? dlg->focusWidget()->objectName() : QString();
            // A refused save leaves the editor open and would keep OpenEditor waiting.
            if (dlg->isVisible())
                dlg->reject();
        });
        QVERIFY(editing.OpenEditor(1));
        QVERIFY(typed);
        // Rows whose expected data equals the starting data are those that must be refused.
        const bool refused = stored == before;
        QCOMPARE(stayedOpen, refused);
        QCOMPARE(pink, refused);
        if (refused) {
            QCOMPARE(focused, entry);
            QVERIFY(page.requests.isEmpty());
            QVERIFY(page.saved.isEmpty());
        } else {
            QCOMPARE(editing.Editor()->result(), int(QDialog::Accepted));
            QCOMPARE(page.saved.size(), 1);
        }
        // Read from the file itself, so a change that the editor did not report would be found as
        // well.
        QCOMPARE(SqliteCli::query(book.dbPath(), rowsSql), stored);
        QCOMPARE(SqliteCli::value(book.dbPath(), titleSql), titleBefore);
    }

    // The mark follows the typing without a save: a title of blanks alone turns pink, and the
    // first real character takes the mark away.
    void keyTypingMarksBlank()
    {
        EditorFixture f;
        editRecordDlg& dlg = f.dlg;
        FieldMap& fields = f.fields;
        dlg.Init(1, fields);
        auto* key = named<QLineEdit>(&dlg, "QLineEdit__1__0");
        key->clear();
        QTest::keyClicks(key, " ");
        QVERIFY(FieldTestEnv::isPink(key));
        QTest::keyClicks(key, "x");
        QVERIFY(!FieldTestEnv::isPink(key));
    }

    // Answers of code 9: success closes and reports, a refusal is logged and
    // shown while the input stays, anything else changes nothing.
    void answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("shown");
        QTest::newRow("success") << "{\"type\":9,\"status\":0}" << true << "";
        QTest::newRow("refused")
            << "{\"type\":9,\"status\":1,\"error\":\"Db operation failed: disk I/O error\"}" << false
            << "Db operation failed: disk I/O error";
        // The status must be a number; the text "0" is not taken for success, and no message
        // appears.
        QTest::newRow("status as text") << "{\"status\":\"0\"}" << false << "";
        QTest::newRow("not json") << "-1" << false << "";
        QTest::newRow("array") << "[0]" << false << "";
    }
    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, success);
        QFETCH(QString, shown);
        EditorFixture f;
        FakeRecordPage& page = f.page;
        editRecordDlg& dlg = f.dlg;
        FieldMap& fields = f.fields;
        QSignalSpy saved(&dlg, &editRecordDlg::SaveSuccess);
        dlg.Init(41, fields);
        named<QLineEdit>(&dlg, "QLineEdit__1__0")->setText(" Renamed ");
        dlg.show();
        // An answer counts only while a save is waiting for one, so the save has to come first.
        dlg.saveClicked();
        dlg.HandleEditAnswer(answer);
        QCOMPARE(saved.size(), success ? 1 : 0);
        if (success) {
            // The signal carries the record id, the title with its blanks, and whether the record
            // has an Event field.
            QCOMPARE(saved[0][0].toInt(), 41);
            QCOMPARE(saved[0][1].toString(), QStringLiteral(" Renamed "));
            QCOMPARE(saved[0][2].toBool(), true); // the record has an Event field
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
        }
        // Only a success closes the editor; after the other answers the typed text is still there.
        QCOMPARE(dlg.isVisible(), !success);
        QCOMPARE(page.host.messages, shown.isEmpty() ? QStringList() : QStringList {shown});

        // A later save of a record without Event fields reports false.
        if (success) {
            // The same dialog is used again to show that the flag is worked out for each save and
            // not left over from the last one.
            dlg.Clear();
            FieldMap plain {{0, new omStringField("", "Plain")}};
            dlg.Init(42, plain);
            dlg.saveClicked();
            dlg.HandleEditAnswer("{\"status\":0}");
            QCOMPARE(saved.size(), 2);
            QCOMPARE(saved[1][2].toBool(), false);
            qDeleteAll(plain);
        }
    }

    // A save answered after the editor moved to another record reports the
    // record and title it saved, and leaves the editor of the other open; an
    // answer with no save waiting is no one's.
    void lateAnswerIsTheSavedRecords()
    {
        EditorFixture f;
        editRecordDlg& dlg = f.dlg;
        QSignalSpy saved(&dlg, &editRecordDlg::SaveSuccess);
        // No save has been made yet, so even an answer reporting success emits nothing.
        dlg.HandleEditAnswer("{\"type\":9,\"status\":0}");
        QCOMPARE(saved.size(), 0);

        dlg.Init(41, f.fields);
        named<QLineEdit>(&dlg, "QLineEdit__1__0")->setText("First");
        dlg.saveClicked();
        // The editor moves on while the answer for record 41 is still due.
        dlg.Clear();
        FieldMap plain {{0, new omStringField("", "Plain")}};
        dlg.Init(42, plain);
        dlg.show();
        dlg.HandleEditAnswer("{\"type\":9,\"status\":0}");
        QCOMPARE(saved.size(), 1);
        // The id and title were kept at the time of the save; reading them from the rows now would
        // give 42 and "Plain".
        QCOMPARE(saved[0][0].toInt(), 41);
        QCOMPARE(saved[0][1].toString(), QStringLiteral("First"));
        // The success belongs to the other record, so it must neither close this editor nor change
        // its rows.
        QVERIFY(dlg.isVisible());
        QCOMPARE(named<QLineEdit>(&dlg, "QLineEdit__1__0")->text(), QStringLiteral("Plain"));
        dlg.hide();
        qDeleteAll(plain);
    }

    // The editor opens only on the record whose detail has loaded; it is made
    // once and reused.
    void opensOnLoadedRecordOnly()
    {
        FakeRecordPage page;
        TempBooks books;
        RecordEditing editing(&page, books.globalIniPath());
        page.fields = everyType();
        // -1 means that no detail is loaded; below, another record is loaded than the one asked
        // for.
        page.loadedRecord = -1;
        QVERIFY(!editing.OpenEditor(1));
        page.loadedRecord = 2;
        QVERIFY(!editing.OpenEditor(1));
        // A refused call does not even create the editor.
        QVERIFY(!editing.Editor());
        page.loadedRecord = 1;
        int opened = 0;
        editRecordDlg* first = nullptr;
        for (int i = 0; i < 2; ++i) {
            QTimer::singleShot(0, [&] {
                ++opened;
                // Remembers the editor of the first round; the second round must get the same one.
                first = first ? first : editing.Editor();
                QCOMPARE(editing.Editor(), first);
                QVERIFY(editing.Editor()->findChild<QLineEdit*>("QLineEdit__1__0"));
                QCOMPARE(editing.Editor()->findChildren<ctrlEvent*>().size(), 1); // old rows gone
                editing.Editor()->reject();
            });
            QVERIFY(editing.OpenEditor(1));
        }
        QCOMPARE(opened, 2);
        // Each opening turns auto close off and on again, and the refused calls leave no trace.
        QCOMPARE(page.autoClose, QList<bool>({false, true, false, true}));
        QVERIFY(page.requests.isEmpty());
    }
    // The editor and the property dialog against the real engine, read back
    // with the stock sqlite3 tool: the title and the changed values are
    // stored, what the editor could not show stays as it was.
    void roundTripThroughEngine()
    {
        // Covers storing in four steps on one book: an edit, a change of the repeat mode, an edit
        // after that change, and a refusal by the database. Each step builds on the data the one
        // before it left.
        EngineTestBook book(QStringLiteral("engine/fields.sql"));
        QVERIFY(book.isOpen());
        QString error;
        QVERIFY2(
            SqliteCli::run(book.dbPath(),
                "INSERT INTO tString (recId, sequence, name, value) VALUES (1, 1, 'City', 'Oslo');"
                "INSERT INTO tText (recId, sequence, name, value) VALUES (1, 2, 'Notes', 'a' || char(10) || "
                "'b');"
                "INSERT INTO tNumber (recId, sequence, name, value) VALUES (1, 3, 'Price', '12,50');"
                "INSERT INTO tDateTime (recId, sequence, name, value) VALUES (1, 4, 'Old', '2024-01-31');"
                "INSERT INTO tDateTime (recId, sequence, name, value) VALUES (1, 5, 'Met', '20240131 0930');"
                "INSERT INTO tLink (recId, sequence, name, value) VALUES (1, 6, 'See', 'Second');"
                "INSERT INTO tTags (recId, sequence, name, value) VALUES (1, 7, 'Tags', '');"
                "INSERT INTO tEvent (recId, sequence, name, value, eventDate, eventTime, repeat, state) "
                "VALUES (1, 8, 'Call', 'ring', '5', '0930', 2, 1);"
                "INSERT INTO tEvent (recId, sequence, name, value, eventDate, eventTime, repeat, state) "
                "VALUES (1, 9, 'Odd', 'keep', 'someday', '', 0, 1);",
                &error),
            qPrintable(error));

        FakeRecordPage page;
        RecordEditing editing(&page, book.books.globalIniPath());
        page.onRequest = [&](Enums::RCode code, const QByteArray& data) {
            for (const EngineAnswer& a : book.request(code, data))
                editing.HandleAnswer(Enums::RCode(a.code), a.text.toUtf8());
        };
        // Loads the fields again as the page would after a change. The title passed in stays
        // "First" whatever the book holds by then, which matters for the last check.
        auto reload = [&] {
            page.clearFields();
            page.fields = fieldsFromDetail(book.answerOf(Enums::RC_LoadDetail, "1"), "First", "Title");
            page.loadedRecord = 1;
        };
        reload();
        // Nine inserted rows and the key field. A smaller number would mean that the engine's
        // answer was not fully read.
        QCOMPARE(page.fields.size(), 10);

        QTimer::singleShot(0, [&] {
            editRecordDlg* dlg = editing.Editor();
            dlg->findChild<QLineEdit*>("QLineEdit__1__0")->setText("First edited");
            dlg->findChild<QLineEdit*>("QLineEdit__1__1")->setText("Bergen");
            const QList<ctrlDateTime*> dates = dlg->findChildren<ctrlDateTime*>();
            QCOMPARE(dates.size(), 2);
            // Only the readable DateTime matches; the one stored as "2024-01-31" is left alone.
            for (ctrlDateTime* dt : dates)
                if (dt->GetValueForDb() == "20240131 0930")
                    QTest::mouseClick(dt->findChild<QPushButton*>("btn_ClearTime"), Qt::LeftButton);
            // There are two Events, and the comment tells them apart.
            for (ctrlEvent* ev : dlg->findChildren<ctrlEvent*>())
                if (ev->GetValueForDb().contains("ring"))
                    ev->findChild<QPlainTextEdit*>("editComment")->setPlainText("ring back");
            QTest::mouseClick(dlg->findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
        });
        QVERIFY(editing.OpenEditor(1));
        QCOMPARE(editing.Editor()->result(), int(QDialog::Accepted));
        QCOMPARE(page.saved.size(), 1);
        QCOMPARE(page.saved[0].recId, 1);
        QCOMPARE(page.saved[0].title, QStringLiteral("First edited"));
        QVERIFY(page.saved[0].eventsChanged);
        QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT value FROM tMain WHERE id = 1;"),
            QStringLiteral("First edited"));
        // Sequence 4 keeps a value the editor cannot read, because an untouched field is not sent.
        // Sequence 5 has lost its time and keeps the date.
        QCOMPARE(SqliteCli::query(book.dbPath(),
                     "SELECT sequence, value FROM tString UNION ALL SELECT sequence, value FROM tNumber "
                     "UNION ALL SELECT sequence, value FROM tDateTime UNION ALL SELECT sequence, value "
                     "FROM tLink ORDER BY 1;"),
            QStringList({"1|Bergen", "3|12,50", "4|2024-01-31", "5|20240131", "6|Second"}));
        // The monthly Event changed only its comment, and the Event dated "someday" is as it was
        // inserted.
        QCOMPARE(SqliteCli::query(book.dbPath(),
                     "SELECT sequence, value, eventDate, eventTime, repeat, state "
                     "FROM tEvent ORDER BY sequence;"),
            QStringList({"8|ring back|5|0930|2|1", "9|keep|someday||0|1"}));

        // A monthly event made yearly: the mode and its date change together
        // (today is 10 February 2024, so the 5th comes next on 5 March).
        reload();
        // The property dialog is made inside OpenFieldProperties, so the timer finds it as the
        // active modal window.
        QTimer::singleShot(0, [] {
            auto* dlg = qobject_cast<modalFieldProp*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            auto* box = dlg->findChild<QComboBox*>("boxRepeat");
            // 3 is the yearly mode. From "5" the dialog works out the next 5th after 10 February,
            // which is 5 March, and stores it as "5.3".
            box->setCurrentIndex(box->findData(3));
            QTest::mouseClick(dlg->findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
        });
        QVERIFY(editing.OpenFieldProperties(1, 8));
        QCOMPARE(page.propsSaved.size(), 1);
        QCOMPARE(SqliteCli::value(
                     book.dbPath(), "SELECT repeat || '|' || eventDate FROM tEvent WHERE sequence = 8;"),
            QStringLiteral("3|5.3"));
        // The editor then shows and keeps the converted date.
        reload();
        // Reads the date through the editor's own value, then saves with only the title changed to
        // show that the converted date survives.
        QTimer::singleShot(0, [&] {
            editRecordDlg* dlg = editing.Editor();
            for (ctrlEvent* ev : dlg->findChildren<ctrlEvent*>())
                if (ev->GetValueForDb().contains("ring"))
                    QCOMPARE(QJsonDocument::fromJson(ev->GetValueForDb().toUtf8())
                                 .object()
                                 .value("date")
                                 .toString(),
                        QStringLiteral("5.3"));
            dlg->findChild<QLineEdit*>("QLineEdit__1__0")->setText("First again");
            QTest::mouseClick(dlg->findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
        });
        QVERIFY(editing.OpenEditor(1));
        QCOMPARE(SqliteCli::value(
                     book.dbPath(), "SELECT repeat || '|' || eventDate FROM tEvent WHERE sequence = 8;"),
            QStringLiteral("3|5.3"));
        QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT value FROM tMain WHERE id = 1;"),
            QStringLiteral("First again"));

        // A refusal of the engine is shown and keeps the dialog open.
        QVERIFY(SqliteCli::run(book.dbPath(),
            "CREATE TRIGGER refuse BEFORE UPDATE ON tString "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        reload();
        QTimer::singleShot(0, [&] {
            editRecordDlg* dlg = editing.Editor();
            dlg->findChild<QLineEdit*>("QLineEdit__1__1")->setText("Trondheim");
            QTest::mouseClick(dlg->findChild<QPushButton*>("ctrl_Save"), Qt::LeftButton);
            // The engine has already answered when the click returns, so the editor would be
            // closed by now if the save had been accepted.
            QVERIFY(dlg->isVisible());
            dlg->reject();
        });
        QVERIFY(editing.OpenEditor(1));
        // Exactly one message also means that the saves before this one raised none.
        QCOMPARE(page.host.messages.size(), 1);
        QVERIFY(page.host.messages[0].startsWith("Db operation failed: "));
        // The refused request carried the title "First" from reload(). The book still has "First
        // again", so no part of that edit was kept.
        QCOMPARE(SqliteCli::value(book.dbPath(), "SELECT value FROM tMain WHERE id = 1;"),
            QStringLiteral("First again"));
    }
};

QTEST_MAIN(RecordEditorTest)
#include "tst_recordeditor.moc"
