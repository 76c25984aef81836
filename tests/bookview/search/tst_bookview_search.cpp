// The search panel: the apply-filter payload of each state of its controls,
// the rows it shows, the results list and its signals, and searches through
// the real request engine on a small book, from the page.
#include "bookview/page/formBook.h"
#include "bookview/search/ctrlFilter.h"
#include "bookview/search/filterTagsList.h"
#include "bookview/tree/smartTree.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "tests/bookview/BookPageFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/WholeText.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
// A file that can't be opened gives a null string instead of a failure here, so a wrong path shows
// up later, at the caller. The engine tests pass the text straight to the book fixture and then
// check that it is ready.
QString fileText(const QString& relative)
{
    QFile f(TestPaths::data(relative));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The requests a panel sends (code, payload).
struct Requests
{
    // The lambda holds the recorder's own address, and the connection ends only with the panel. So
    // a recorder must not be copied or moved, and the panel must send nothing after the recorder
    // has gone out of scope.
    explicit Requests(ctrlFilter* panel)
    {
        QObject::connect(panel, &ctrlFilter::RequestData, panel, [this](Enums::RCode code, QByteArray data) {
            list.append({int(code), data});
        });
    }
    // Checked before first() and last() in the tests, because both need a list that isn't empty.
    int count() const { return list.size(); }
    QPair<int, QByteArray> first() const { return list.first(); }
    QPair<int, QByteArray> last() const { return list.last(); }
    QList<QPair<int, QByteArray>> list;
};

// Collects the record ids kept under Qt::UserRole in column 0 and sorts them, so that a comparison
// doesn't depend on the order the engine returns rows in: 8, 4, 6 compares equal to {4, 6, 8}. A
// table without rows gives an empty list; a row without an item in column 0 would be a null
// dereference.
QList<int> sortedIds(QTableWidget* table)
{
    QList<int> ids;
    for (int row = 0; row < table->rowCount(); ++row)
        ids << table->item(row, 0)->data(Qt::UserRole).toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}
} // namespace

// Tests the panel by itself. A fake host takes the page's place, answers are handed in as JSON
// text through HandleFilterResponse or TagsListReady, and what the panel asks for is read from its
// RequestData signal. Each test gets a new clock, host and panel, so no state of the controls
// passes from one to the next.
class TestBookviewSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeClock> clock;
    // The panel is given this as a plain pointer, so the host has to outlive it. The members stand
    // in the order they are made, and destruction in reverse order keeps that rule even without
    // cleanup().
    std::unique_ptr<FakeBookPageHost> host;
    std::unique_ptr<ctrlFilter> panel;

    // Finds a widget of the panel by object name and type. The callers use the result without a
    // null check, so the warning is what tells which name was missing before the test crashes on
    // it.
    template <typename T> T* w(const char* name) const
    {
        T* found = panel->findChild<T*>(QLatin1String(name));
        if (!found)
            qWarning("no widget %s", name);
        return found;
    }
    QTableWidget* results() const { return w<QTableWidget>("tableFilterRes"); }

    // The answer of an engine with these rows (id, title).
    static QString answerOf(const QList<QPair<int, QString>>& rows)
    {
        // Builds the same shape the panel reads from the book: {{9, "kept"}} becomes a "data"
        // array holding one object with id 9 and value "kept". An empty list gives an empty array,
        // which is still a usable answer.
        QJsonArray data;
        for (const auto& r : rows)
            data.append(QJsonObject {{"id", r.first}, {"value", r.second}});
        return QString::fromUtf8(QJsonDocument(QJsonObject {{"type", 10}, {"data", data}}).toJson());
    }

private slots:
    void init()
    {
        // The clock is set before the panel is made, because the date inputs take their first
        // value from it: builtWithTextRowAlone expects 5 March 2024 in both.
        clock = std::make_unique<FakeClock>(QDateTime(QDate(2024, 3, 5), QTime(9, 30)));
        host = std::make_unique<FakeBookPageHost>();
        // The starting point for the payloads, which carry this flag; the tests that need hidden
        // records set it again after the panel is made.
        host->settings.showDeleted = false;
        panel = std::make_unique<ctrlFilter>(nullptr, host.get());
        // Shown so that the layout gives the widgets real sizes; several tests click at the place
        // where a row is drawn.
        panel->show();
    }

    void cleanup()
    {
        // The reverse of init(): the panel goes while its host and the clock are still there.
        panel.reset();
        host.reset();
        clock.reset();
    }

    // ----------------------------------------------------------- built

    // 100 ms after it is made the panel gives its text input the keyboard,
    // but only when the input is in sight: a panel on a tab not shown leaves
    // the keyboard where it is.
    void keyboardOnlyToTheInputInSight()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* shownPanel = new ctrlFilter(&window, host.get());
        layout->addWidget(shownPanel);
        // The second panel sits in a widget that is hidden before the panel is made, which stands
        // for a tab that is not in front.
        auto* page = new QWidget(&window);
        layout->addWidget(page);
        page->hide();
        auto* hiddenPanel = new ctrlFilter(page, host.get());
        bool hiddenTimerDue = false;
        // Started after both panels with the same 100 ms, so when it fires the hidden panel's own
        // moment is taken to have passed too. Without it the last checks could run before that
        // panel had any chance to take the keyboard.
        QTimer::singleShot(100, &window, [&hiddenTimerDue] { hiddenTimerDue = true; });
        window.show();
        // focusWidget() is null while no window of the application is active, so the focus checks
        // mean something only from here on.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* shownInput = shownPanel->findChild<QLineEdit*>(QStringLiteral("editString"));
        // Polled, since the focus comes from a timer and not from show(). The cast gives both
        // sides of the comparison the same type.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(shownInput));
        QTRY_VERIFY(hiddenTimerDue);
        // The same comparison again, now that the hidden panel's time is over: the focus must not
        // have moved.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(shownInput));
        QVERIFY(!hiddenPanel->findChild<QLineEdit*>(QStringLiteral("editString"))->hasFocus());
    }

    void builtWithTextRowAlone()
    {
        // Hidden is each widget's own state here, not a result of its parent being out of sight,
        // so this tells what the panel itself chose to hide. CreateFilter later brings these rows
        // out.
        for (const char* name : {"labelTags", "boxTagsType", "editTags", "obj_Tags", "labelDate",
                 "boxDateType", "date1", "date2", "boxDay", "boxMonth"})
            QVERIFY2(w<QWidget>(name)->isHidden(), name);
        QVERIFY(!w<QWidget>("editString")->isHidden());
        QCOMPARE(w<QDateEdit>("date1")->date(), QDate(2024, 3, 5));
        QCOMPARE(w<QDateEdit>("date2")->date(), QDate(2024, 3, 5));
        QCOMPARE(results()->rowCount(), 0);
        QCOMPARE(results()->columnCount(), 0);
        // A result row is as high as the text input, whatever the font or style makes of that.
        QCOMPARE(results()->verticalHeader()->defaultSectionSize(), w<QLineEdit>("editString")->height());

        auto* kinds = w<QComboBox>("boxStringType");
        // The item data equals the index, and the tests choose a kind by index: 0 searches
        // everywhere and 3 leaves the text fields out.
        QCOMPARE(kinds->count(), 4);
        QCOMPARE(kinds->itemText(1), QStringLiteral("Name"));
        QCOMPARE(kinds->itemData(3).toInt(), 3);
        auto* months = w<QComboBox>("boxMonth");
        // An empty item and then the twelve months, so the index is the month's number and 0 means
        // none chosen. The day box works the same way: index 31 reads "31".
        QCOMPARE(months->count(), 13);
        // The names come from the system locale, not from the panel's language, so the expected
        // text is asked from the same source.
        QCOMPARE(months->itemText(12), QLocale::system().monthName(12, QLocale::LongFormat));
        QCOMPARE(w<QComboBox>("boxDay")->itemText(31), QStringLiteral("31"));
        QCOMPARE(w<QComboBox>("boxDateType")->itemText(0), QString());
    }

    void russianTexts()
    {
        // The texts are translated while the panel is being made, so the language needs to be
        // Russian only around the constructor. It is put back before the first check, because a
        // failed check returns at once and would leave Russian to the tests that follow.
        Translator::s_pInstance->currentLanguage = QStringLiteral("ru");
        ctrlFilter ru(nullptr, host.get());
        Translator::s_pInstance->currentLanguage = QStringLiteral("en");
        QCOMPARE(ru.findChild<QToolButton*>("btn_Apply")->text(), QString::fromUtf8("Применить"));
        QCOMPARE(ru.findChild<QComboBox*>("boxStringType")->itemText(0), QString::fromUtf8("Везде"));
        QCOMPARE(ru.findChild<QComboBox*>("boxDateType")->itemText(5), QString::fromUtf8("День и месяц"));
    }

    // The options' button style reaches both buttons.
    void updateButtons()
    {
        // With icons alone the button's text is not visible, so it has to move into the tooltip.
        panel->UpdateButtons(Qt::ToolButtonIconOnly, QSize(20, 20));
        for (const char* name : {"btn_Apply", "btn_Clear"}) {
            auto* button = w<QToolButton>(name);
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
            QCOMPARE(button->iconSize(), QSize(20, 20));
            QCOMPARE(button->toolTip(), button->text());
        }
        // The second call must also take away the tooltip set by the first, since the text is
        // visible again.
        panel->UpdateButtons(Qt::ToolButtonTextUnderIcon, QSize(24, 24));
        QCOMPARE(w<QToolButton>("btn_Apply")->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QVERIFY(w<QToolButton>("btn_Apply")->toolTip().isEmpty());
    }

    // Rows are shown for the field types in use and never hidden again.
    void rowsFollowFieldTypes()
    {
        // Types 1 and 2 bring out no further row, and text that is no number or is empty is passed
        // over without harm.
        panel->CreateFilter({"1", "2", "x", ""});
        QVERIFY(w<QWidget>("editTags")->isHidden());
        QVERIFY(w<QWidget>("boxDateType")->isHidden());
        // Type 6 brings out the whole tags row and leaves the date row alone.
        panel->CreateFilter({"6"});
        for (const char* name : {"labelTags", "boxTagsType", "editTags", "obj_Tags"})
            QVERIFY2(!w<QWidget>(name)->isHidden(), name);
        QVERIFY(w<QWidget>("boxDateType")->isHidden());
        // Type 4 brings out the date label and the kind box. The date input itself stays hidden
        // until a kind is chosen.
        panel->CreateFilter({"1", "4"});
        QVERIFY(!w<QWidget>("labelDate")->isHidden());
        QVERIFY(!w<QWidget>("boxDateType")->isHidden());
        QVERIFY(w<QWidget>("date1")->isHidden());
        // An empty list leaves both rows in sight: the calls add up, and the last one does not
        // replace those before it.
        panel->CreateFilter({});
        QVERIFY(!w<QWidget>("editTags")->isHidden());
        QVERIFY(!w<QWidget>("boxDateType")->isHidden());
    }

    void dateInputsFollowKind_data()
    {
        QTest::addColumn<int>("kind");
        // The place in the string belongs to the input at the same place in the test's array of
        // names; a digit or letter there demands that this input is in sight, so "12--" needs both
        // date1 and date2.
        QTest::addColumn<QString>("shown"); // of date1, date2, boxDay, boxMonth
        QTest::newRow("no date") << 0 << "----";
        QTest::newRow("date") << 1 << "1---";
        QTest::newRow("since") << 2 << "1---";
        QTest::newRow("before") << 3 << "1---";
        QTest::newRow("period") << 4 << "12--";
        QTest::newRow("day month") << 5 << "--dm";
        QTest::newRow("month") << 6 << "---m";
    }
    void dateInputsFollowKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        // The date row has to be in use first, as the kind box is hidden in a new panel.
        panel->CreateFilter({"4"});
        auto* box = w<QComboBox>("boxDateType");
        // Setting a combo box to the index it already has emits no change signal. A new panel
        // stands at 0, so kind 0 is reached from 6 and the other kinds from 0.
        box->setCurrentIndex(kind == 0 ? 6 : 0); // a change to reach the kind from
        box->setCurrentIndex(kind);
        QString seen;
        const char* names[] = {"date1", "date2", "boxDay", "boxMonth"};
        for (int i = 0; i < 4; ++i)
            seen += w<QWidget>(names[i])->isHidden() ? QLatin1Char('-') : shown.at(i);
        QCOMPARE(seen, shown);
    }

    // ------------------------------------------------------- payloads

    void payload_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("textKind");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<int>("tagsKind");
        QTest::addColumn<int>("dateKind");
        QTest::addColumn<int>("day"); // index in boxDay, 0 the empty item
        QTest::addColumn<int>("month"); // index in boxMonth
        QTest::addColumn<QDate>("date1");
        QTest::addColumn<QDate>("date2");
        QTest::addColumn<bool>("showDeleted");
        // Compared byte by byte with what is sent. A QJsonObject writes its keys in sorted order,
        // which is why date, showDeleted, string and tags follow each other in this order whatever
        // order they were put in.
        QTest::addColumn<QByteArray>("expected"); // empty: nothing sent

        // The first date is the later one on purpose, for the period whose ends stand the wrong
        // way round.
        const QDate d1(2024, 3, 10), d2(2024, 3, 1);
        const QStringList none;
        QTest::newRow("nothing") << "" << 0 << none << 0 << 0 << 0 << 0 << d1 << d2 << false << QByteArray();
        // The text is trimmed before it is judged, so blanks and a tab count as no text and stop
        // the search like an empty input.
        QTest::newRow("blanks only") << "  \t " << 0 << none << 0 << 0 << 0 << 0 << d1 << d2 << false
                                     << QByteArray();
        // The flag comes from the host's settings, not from a control of the panel. It goes along
        // with a search but is no reason for one: alone it sends nothing.
        QTest::newRow("text everywhere, hidden shown")
            << "abc" << 0 << none << 0 << 0 << 0 << 0 << d1 << d2 << true
            << QByteArray(R"({"showDeleted":true,"string":{"logic":0,"value":"abc"}})");
        // Trimming touches the ends only; the inner blank and the capitals go out as typed, and
        // ignoring case is left to the engine.
        QTest::newRow("titles, trimmed, case kept")
            << "  Mixed Case " << 1 << none << 0 << 0 << 0 << 0 << d1 << d2 << false
            << QByteArray(R"({"showDeleted":false,"string":{"logic":1,"value":"Mixed Case"}})");
        QTest::newRow("text fields") << "x" << 2 << none << 0 << 0 << 0 << 0 << d1 << d2 << false
                                     << QByteArray(
                                            R"({"showDeleted":false,"string":{"logic":2,"value":"x"}})");
        QTest::newRow("except text") << "x" << 3 << none << 0 << 0 << 0 << 0 << d1 << d2 << false
                                     << QByteArray(
                                            R"({"showDeleted":false,"string":{"logic":3,"value":"x"}})");
        // The tags go out as one string joined by a comma and a blank. Their logic is a boolean,
        // true when all must be present, while the text's logic is the number of its kind.
        QTest::newRow("tags or") << "" << 0 << QStringList {"a", "b"} << 0 << 0 << 0 << 0 << d1 << d2 << false
                                 << QByteArray(
                                        R"({"showDeleted":false,"tags":{"logic":false,"value":"a, b"}})");
        QTest::newRow("tags and") << "" << 0 << QStringList {"a", "b"} << 1 << 0 << 0 << 0 << d1 << d2
                                  << false
                                  << QByteArray(
                                         R"({"showDeleted":false,"tags":{"logic":true,"value":"a, b"}})");
        // Kinds 1 to 3 send date1 alone. The second input holds a date in these rows too, and it
        // must not leak into the payload.
        QTest::newRow("on date")
            << "" << 0 << none << 0 << 1 << 0 << 0 << d1 << d2 << false
            << QByteArray(R"({"date":{"date1":"10.03.2024","dateType":1},"showDeleted":false})");
        QTest::newRow("since date")
            << "" << 0 << none << 0 << 2 << 0 << 0 << d1 << d2 << false
            << QByteArray(R"({"date":{"date1":"10.03.2024","dateType":2},"showDeleted":false})");
        QTest::newRow("before date")
            << "" << 0 << none << 0 << 3 << 0 << 0 << d1 << d2 << false
            << QByteArray(R"({"date":{"date1":"10.03.2024","dateType":3},"showDeleted":false})");
        // The two dates are sent as they stand and are not swapped. The engine then finds nothing
        // for such a period, as the reversed row of dates_data shows.
        QTest::newRow("period, first after second")
            << "" << 0 << none << 0 << 4 << 0 << 0 << d1 << d2 << false
            << QByteArray(
                   R"({"date":{"date1":"10.03.2024","date2":"01.03.2024","dateType":4},"showDeleted":false})");
        // One of the two is enough for kind 5. The values are sent as text, and the one not chosen
        // goes along as an empty string instead of being left out.
        QTest::newRow("day without month")
            << "" << 0 << none << 0 << 5 << 7 << 0 << d1 << d2 << false
            << QByteArray(R"({"date":{"dateType":5,"day":"7","month":""},"showDeleted":false})");
        QTest::newRow("month without day")
            << "" << 0 << none << 0 << 5 << 0 << 2 << d1 << d2 << false
            << QByteArray(R"({"date":{"dateType":5,"day":"","month":"2"},"showDeleted":false})");
        // The panel doesn't compare the day with the length of the month: 31 and February go out
        // as chosen.
        QTest::newRow("day the month lacks")
            << "" << 0 << none << 0 << 5 << 31 << 2 << d1 << d2 << false
            << QByteArray(R"({"date":{"dateType":5,"day":"31","month":"2"},"showDeleted":false})");
        // A date kind chosen without its values makes the whole search incomplete. Nothing is
        // sent, even though the text and the tag would each be enough alone.
        QTest::newRow("day month empty stops the text too")
            << "abc" << 0 << QStringList {"a"} << 0 << 5 << 0 << 0 << d1 << d2 << false << QByteArray();
        // The day box still stands at 9 here, but kind 6 sends only the month.
        QTest::newRow("month") << "" << 0 << none << 0 << 6 << 9 << 12 << d1 << d2 << false
                               << QByteArray(R"({"date":{"dateType":6,"month":"12"},"showDeleted":false})");
        QTest::newRow("month empty stops the text too")
            << "abc" << 0 << none << 0 << 6 << 3 << 0 << d1 << d2 << false << QByteArray();
        // All three parts travel in one request. A tag with a colon is sent whole, "x:y", although
        // the tag picker is given just the part after the colon.
        QTest::newRow("all three")
            << "n" << 3 << QStringList {"x:y", "z"} << 1 << 1 << 0 << 0 << d2 << d1 << true
            << QByteArray(R"({"date":{"date1":"01.03.2024","dateType":1},"showDeleted":true,)"
                          R"("string":{"logic":3,"value":"n"},"tags":{"logic":true,"value":"x:y, z"}})");
    }
    void payload()
    {
        QFETCH(QString, text);
        QFETCH(int, textKind);
        QFETCH(QStringList, tags);
        QFETCH(int, tagsKind);
        QFETCH(int, dateKind);
        QFETCH(int, day);
        QFETCH(int, month);
        QFETCH(QDate, date1);
        QFETCH(QDate, date2);
        QFETCH(bool, showDeleted);
        QFETCH(QByteArray, expected);

        // Types 4 and 6 put the date and tags rows in use, so that their controls can take part in
        // the search.
        panel->CreateFilter({"4", "6"});
        // Changed after the panel was made, so the row passes only if the setting is read when the
        // search is applied.
        host->settings.showDeleted = showDeleted;
        w<QLineEdit>("editString")->setText(text);
        w<QComboBox>("boxStringType")->setCurrentIndex(textKind);
        panel->setCheckedTags(tags);
        w<QComboBox>("boxTagsType")->setCurrentIndex(tagsKind);
        w<QComboBox>("boxDateType")->setCurrentIndex(dateKind);
        w<QComboBox>("boxDay")->setCurrentIndex(day);
        w<QComboBox>("boxMonth")->setCurrentIndex(month);
        w<QDateEdit>("date1")->setDate(date1);
        w<QDateEdit>("date2")->setDate(date2);

        Requests sent(panel.get());
        // One row is placed in the list beforehand, so that a stopped search, which keeps it, can
        // be told from one that emptied the list.
        panel->HandleFilterResponse(answerOf({{9, "kept"}}));
        QTest::mouseClick(w<QToolButton>("btn_Apply"), Qt::LeftButton);
        if (expected.isEmpty()) {
            QCOMPARE(sent.count(), 0);
            QCOMPARE(results()->rowCount(), 1); // a stop leaves the list as it was
            return;
        }
        // One click, one request: the text, tags and date are not sent separately.
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.first().first, Enums::RC_ApplyFilter);
        QCOMPARE(sent.first().second, expected);
    }

    // Return and Enter in the two text boxes apply and go no further; other
    // keys type.
    void keysApply()
    {
        panel->CreateFilter({"6"});
        Requests sent(panel.get());
        auto* edit = w<QLineEdit>("editString");
        // Watches the line edit's own signal. It must stay silent, which shows that the panel
        // takes the key before the line edit acts on it.
        QSignalSpy returned(edit, &QLineEdit::returnPressed);
        QTest::keyClicks(edit, "ab");
        QCOMPARE(edit->text(), QStringLiteral("ab"));
        QCOMPARE(sent.count(), 0);
        QTest::keyClick(edit, Qt::Key_Return);
        // Enter on the number pad is another key code with its own modifier and has to work like
        // Return.
        QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(sent.count(), 2);
        QCOMPARE(returned.count(), 0);
        QCOMPARE(
            sent.last().second, QByteArray(R"({"showDeleted":false,"string":{"logic":0,"value":"ab"}})"));
        // The tags box is empty, but the text "ab" is still in the other input, so Return here
        // sends a search as well.
        QTest::keyClick(w<QLineEdit>("editTags"), Qt::Key_Return);
        QCOMPARE(sent.count(), 3);
        // Nothing to search: Return sends nothing either.
        edit->clear();
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(sent.count(), 3);
    }

    // ------------------------------------------------------- results

    void resultsList()
    {
        QSignalSpy selected(panel.get(), &ctrlFilter::SelectedFilterResultChanged);
        QSignalSpy doubled(panel.get(), &ctrlFilter::FilterResultDoubleClicked);
        // -1 stands for no record, both from this method and in the selection signal.
        QCOMPARE(panel->GetCurrentRecId(), -1);
        // Covers entries that are not complete: one without an id, and one whose id is a string
        // and which has no value. Both still get a row, with -1 as the id, and a missing value
        // becomes an empty text.
        panel->HandleFilterResponse(
            R"({"type":10,"data":[{"id":7,"value":"Seven"},{"value":"No id"},{"id":3,"value":"Three"},{"id":"5"}]})");
        QTableWidget* table = results();
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(table->columnCount(), 1);
        QStringList texts;
        QList<int> ids;
        for (int row = 0; row < 4; ++row) {
            texts << table->item(row, 0)->text();
            ids << table->item(row, 0)->data(Qt::UserRole).toInt();
        }
        // The rows keep the order of the answer; 7 stays before 3.
        QCOMPARE(texts, (QStringList {"Seven", "No id", "Three", ""}));
        QCOMPARE(ids, (QList<int> {7, -1, 3, -1}));
        // Filling the list selects nothing and signals nothing, so the page doesn't jump to a
        // record nobody chose.
        QVERIFY(table->selectedItems().isEmpty());
        QCOMPARE(selected.count(), 0);

        // The rectangle of an item is in the coordinates of the table's viewport, so the click has
        // to go to the viewport and not to the table.
        QTest::mouseClick(
            table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(2, 0)).center());
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.last().at(0).toInt(), 3);
        QCOMPARE(panel->GetCurrentRecId(), 3);
        const QPoint first = table->visualItemRect(table->item(0, 0)).center();
        // A plain click comes before the double click, as it does with a real mouse.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, first);
        QCOMPARE(doubled.count(), 1);
        QCOMPARE(doubled.last().at(0).toInt(), 7);
        table->selectRow(1);
        QCOMPARE(selected.last().at(0).toInt(), -1); // the row without an id

        // A new answer with a row selected reports -1 once, then shows its rows.
        table->selectRow(0);
        // Emptied after the row is selected, so that the count below covers the new answer alone.
        selected.clear();
        panel->HandleFilterResponse(R"({"type":10,"data":[{"id":4,"value":"Four"}]})");
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.last().at(0).toInt(), -1);
        QCOMPARE(table->rowCount(), 1);
        QVERIFY(table->selectedItems().isEmpty());
    }

    void unusableAnswersEmptyTheList_data()
    {
        QTest::addColumn<QString>("answer");
        // A success without a "data" part is taken as a search that found nothing.
        QTest::newRow("no data") << R"({"type":10,"status":0})";
        QTest::newRow("data not an array") << R"({"type":10,"data":"1,2"})";
        QTest::newRow("no JSON") << "garbage";
        QTest::newRow("empty") << "";
    }
    void unusableAnswersEmptyTheList()
    {
        QFETCH(QString, answer);
        // Two rows first, because an empty list after the bad answer proves something only if it
        // was not empty before.
        panel->HandleFilterResponse(answerOf({{1, "a"}, {2, "b"}}));
        panel->HandleFilterResponse(answer);
        QCOMPARE(results()->rowCount(), 0);
        QCOMPARE(panel->GetCurrentRecId(), -1);
    }

    // A search the book could not run is told as an error, in the language
    // chosen, never shown as a search that found nothing.
    void refusedSearchIsAnError()
    {
        // The row of the earlier search must go as well, or it would look like the result of the
        // refused one.
        panel->HandleFilterResponse(answerOf({{1, "a"}}));
        panel->HandleFilterResponse(R"({"type":10,"status":1,"error":"The search text is too long"})");
        QCOMPARE(results()->rowCount(), 0);
        // Comparing the whole list of messages shows that the user is told once, with the engine's
        // reason put in place of %1.
        QCOMPARE(host->messages,
            QStringList {QStringLiteral("The search could not be run: The search text is too long")});
        // The translation is asked for directly in Russian, without changing the current language.
        // Its %1 has to survive, as the reason is filled in there.
        QCOMPARE(Translator::s_pInstance->Tr(
                     QStringLiteral("The search could not be run: %1"), QStringLiteral("ru")),
            QStringLiteral("Поиск не выполнен: %1"));
    }

    // Clear empties the inputs and the list and keeps the kinds; it sends nothing.
    void clear()
    {
        panel->CreateFilter({"4", "6"});
        w<QLineEdit>("editString")->setText("abc");
        w<QComboBox>("boxStringType")->setCurrentIndex(2);
        panel->setCheckedTags({"t"});
        w<QComboBox>("boxTagsType")->setCurrentIndex(1);
        // Kind 5 brings the day box into sight, which lets the test see it disappear again.
        w<QComboBox>("boxDateType")->setCurrentIndex(5);
        w<QComboBox>("boxDay")->setCurrentIndex(4);
        panel->HandleFilterResponse(answerOf({{1, "a"}, {2, "b"}}));
        // Selected before the spy is made, so that the one signal counted is the -1 of the
        // selection being lost.
        results()->selectRow(1);
        QSignalSpy selected(panel.get(), &ctrlFilter::SelectedFilterResultChanged);
        Requests sent(panel.get());
        QTest::mouseClick(w<QToolButton>("btn_Clear"), Qt::LeftButton);
        QCOMPARE(sent.count(), 0);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.last().at(0).toInt(), -1);
        QCOMPARE(results()->rowCount(), 0);
        QVERIFY(w<QLineEdit>("editString")->text().isEmpty());
        QVERIFY(w<QLineEdit>("editTags")->text().isEmpty());
        // The date kind is reset although the other two kinds stay, because it alone decides
        // whether a date is part of the search. Going back to 0 also hides the day box.
        QCOMPARE(w<QComboBox>("boxDateType")->currentIndex(), 0);
        QVERIFY(w<QWidget>("boxDay")->isHidden());
        QCOMPARE(w<QComboBox>("boxStringType")->currentIndex(), 2);
        QCOMPARE(w<QComboBox>("boxTagsType")->currentIndex(), 1);
        // The day keeps its index while it is hidden; with date kind 0 it has no effect on a
        // search.
        QCOMPARE(w<QComboBox>("boxDay")->currentIndex(), 4);
    }

    // A saved title relabels the results of that record, whichever row is current.
    void savedTitleRelabelsItsRows()
    {
        // The list is still empty and has no column yet; a title saved then must be passed over
        // quietly.
        panel->UpdateKeyValue(1, "nothing to relabel");
        // Record 1 stands in the rows 0 and 2. Both have to change, while row 1, the selected one,
        // belongs to record 2 and keeps its text.
        panel->HandleFilterResponse(answerOf({{1, "a"}, {2, "b"}, {1, "a again"}}));
        results()->selectRow(1);
        panel->UpdateKeyValue(1, "renamed");
        QCOMPARE(results()->item(0, 0)->text(), QStringLiteral("renamed"));
        QCOMPARE(results()->item(1, 0)->text(), QStringLiteral("b"));
        QCOMPARE(results()->item(2, 0)->text(), QStringLiteral("renamed"));
    }

    // ------------------------------------------------------ tag picker

    // The picker gets the tags the box shows (after a colon), and Select puts
    // the ticked ones back, joined, with the cursor at the start.
    void tagsBoxAndPicker()
    {
        panel->CreateFilter({"6"});
        Requests sent(panel.get());
        panel->setCheckedTags({"x", "y"});
        auto* edit = w<QLineEdit>("editTags");
        QCOMPARE(edit->text(), QStringLiteral("x, y"));
        // A line edit normally leaves the cursor behind the text it was given; at the start, the
        // first tags of a long list are the ones in sight.
        QCOMPARE(edit->cursorPosition(), 0);

        // The book answers at once, as a book opened directly does.
        connect(panel.get(), &ctrlFilter::RequestData, this, [this](Enums::RCode code, QByteArray) {
            // The answer is given inside the signal, so the panel receives it while its own
            // request is still being sent. Other codes get no answer.
            if (code == Enums::RC_GetTagsList)
                panel->TagsListReady(R"({"type":16,"status":0,"data":"c,b,zeta"})");
        });
        {
            // In a scope of its own, so that this answerer is gone before the next one, which
            // behaves differently, is made.
            ModalAnswerer cancel; // rejects the picker
            cancel.setReady(doneLoading);
            QTest::mouseClick(w<QPushButton>("obj_Tags"), Qt::LeftButton);
            QCOMPARE(cancel.count(), 1);
            // The picker is handed the tags shown in the box each time it is opened. It keeps them
            // in checkedTags, where they can be read after it has closed.
            QCOMPARE(panel->tagsList()->checkedTags, (QStringList {"x", "y"}));
            QCOMPARE(sent.count(), 1); // the tags-list request, relayed
            QCOMPARE(sent.first().first, Enums::RC_GetTagsList);
            QCOMPARE(sent.first().second, QByteArray("16"));
            // A rejected picker leaves the box as it was.
            QCOMPARE(edit->text(), QStringLiteral("x, y"));

            // "a:b" loses the part up to the colon and gives "b". The blank tag is trimmed to an
            // empty entry but keeps its place, so three tags go in and three come out.
            panel->setCheckedTags({"a:b", " ", "c"});
            QTest::mouseClick(w<QPushButton>("obj_Tags"), Qt::LeftButton);
            QCOMPARE(panel->tagsList()->checkedTags, (QStringList {"b", "", "c"}));
        }

        // The answer reaches the picker; Select hands back the ticked tags.
        ModalAnswerer pick;
        pick.setReady(doneLoading);
        pick.setHandler([](QWidget* dlg) {
            auto* list = dlg->findChild<QListWidget*>("listWidget");
            // The answer held three tags. "b" and "c" come ticked from the box, so ticking the
            // last item adds "zeta". A wrong count ticks nothing, and the text compared at the end
            // then lacks it.
            if (list && list->count() == 3)
                list->item(2)->setCheckState(Qt::Checked);
            if (auto* select = dlg->findChild<QPushButton*>("ctrl_Select"))
                select->click();
        });
        QTest::mouseClick(w<QPushButton>("obj_Tags"), Qt::LeftButton);
        QCOMPARE(pick.count(), 1);
        // The text comes back in sorted order, though the answer named "c" first, and "a:b" has
        // been replaced by the plain "b".
        QCOMPARE(edit->text(), QStringLiteral("b, c, zeta"));
    }

    // A panel made in its holder builds no tag picker until the picker is
    // used, and polishes none of its widgets: the holder's sheets, given
    // after, polish each of them once.
    void madeLightInItsHolder()
    {
        // Never shown, because showing a widget polishes it and its children, and the check below
        // is about the time before that.
        QWidget holder;
        auto* made = new ctrlFilter(&holder, host.get());
        for (const char* name : {"boxStringType", "tableFilterRes", "btn_Apply", "labelKey"})
            QVERIFY2(
                !made->findChild<QWidget*>(QLatin1String(name))->testAttribute(Qt::WA_WState_Polished), name);
        QVERIFY(!holder.findChild<filterTagsList*>());
        // A tags answer that comes while there is no picker must not build one just to hold it.
        made->TagsListReady(R"({"type":16,"status":0,"data":"a"})");
        QVERIFY(!holder.findChild<filterTagsList*>());

        // The first call builds the picker and later calls return the same one. Its parent is the
        // panel's holder and not the panel, so it is looked for in the holder.
        filterTagsList* picker = made->tagsList();
        QVERIFY(picker);
        QCOMPARE(picker->parentWidget(), &holder);
        QCOMPARE(made->tagsList(), picker);
        QCOMPARE(holder.findChildren<filterTagsList*>().size(), 1);
    }
};

// ------------------------------------------------- through the engine

class TestBookviewSearchEngine : public QObject
{
    Q_OBJECT

    std::unique_ptr<BookPageFixture> book;
    // Belongs to the fixture, as does the host below: both are borrowed pointers, good only while
    // the book lives. The page is therefore set to null wherever the book is let go.
    formBook* page = nullptr;
    FakeBookPageHost* host = nullptr;

    template <typename T> T* w(const char* name) const
    {
        // Looks inside the page's own search panel only, so a widget of the same name elsewhere in
        // the page can't be taken by mistake.
        return page->filter()->findChild<T*>(QLatin1String(name));
    }
    QTableWidget* results() const { return w<QTableWidget>("tableFilterRes"); }
    // The book is opened directly and answers within the click, so the tests read the results on
    // the next line without waiting.
    void apply() { QTest::mouseClick(w<QToolButton>("btn_Apply"), Qt::LeftButton); }

private slots:
    void init()
    {
        book = std::make_unique<BookPageFixture>(QStringLiteral("Book"), fileText("bookview/search.sql"));
        // When init() fails, QtTest doesn't run the test function, so no test goes on with a book
        // that isn't ready.
        QVERIFY(book->ready());
        host = book->host.get();
        page = book->makePage();
        // The tree and the search panel share these tabs. Index 1 puts the panel in front, where
        // its widgets are laid out and can be clicked.
        page->findChild<QTabWidget*>("tabs_TreeFilter")->setCurrentIndex(1);
    }

    void cleanup()
    {
        // The book takes the page with it; the pointer is cleared afterwards so that nothing old
        // is left in it.
        book.reset();
        page = nullptr;
    }

    void rowsOfTheBook()
    {
        // No test here calls CreateFilter. Both rows are in sight because the page has told the
        // panel which field types the book uses.
        QVERIFY(!w<QWidget>("editTags")->isHidden());
        QVERIFY(!w<QWidget>("boxDateType")->isHidden());
    }

    void text_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("ids");
        // Typed in capitals to show that case doesn't matter. The other rows split the three
        // finds: 8 has the word in its title, 4 in a text field, and 6 is found by kind 3 without
        // being a title match.
        QTest::newRow("everywhere") << 0 << "NEEDLE" << QList<int> {4, 6, 8};
        QTest::newRow("titles") << 1 << "needle" << QList<int> {8};
        QTest::newRow("text fields") << 2 << "needle" << QList<int> {4};
        QTest::newRow("titles and strings") << 3 << "needle" << QList<int> {6, 8};
        // As a wildcard the sign would match every text; taken as a plain character it is found
        // nowhere in this book.
        QTest::newRow("percent is literal") << 0 << "%" << QList<int> {};
    }
    void text()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QList<int>, ids);
        w<QComboBox>("boxStringType")->setCurrentIndex(kind);
        w<QLineEdit>("editString")->setText(text);
        apply();
        QCOMPARE(sortedIds(results()), ids);
        // Checks once that the row shows the record's title and not the text that matched.
        if (ids.contains(8))
            QVERIFY(!results()->findItems("Needle title", Qt::MatchExactly).isEmpty());
    }

    // Tags ticked in the picker from the book's own list, then searched.
    void tagsPickedFromThePicker_data()
    {
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("showDeleted");
        QTest::addColumn<QList<int>>("ids");
        // Record 3 carries the tag too but is hidden: it is missing here and joins in the next
        // row, where hidden records are shown.
        QTest::newRow("one tag") << QStringList {"work"} << 0 << false << QList<int> {1, 5};
        QTest::newRow("one tag, hidden shown") << QStringList {"work"} << 0 << true << QList<int> {1, 3, 5};
        // Ticking a second tag widens the search with "or", adding record 4, and narrows it with
        // "and", where record 1 alone has both. The ticked tags are written in the picker's order,
        // because the test compares them joined with the text of the box.
        QTest::newRow("or") << QStringList {"garden", "work"} << 0 << false << QList<int> {1, 4, 5};
        QTest::newRow("and") << QStringList {"home", "work"} << 1 << false << QList<int> {1};
    }
    void tagsPickedFromThePicker()
    {
        QFETCH(QStringList, ticked);
        QFETCH(int, kind);
        QFETCH(bool, showDeleted);
        QFETCH(QList<int>, ids);
        // The host is the one the page already uses, so the change counts from the next search on.
        host->settings.showDeleted = showDeleted;
        QStringList listed;
        ModalAnswerer answerer;
        answerer.setReady(doneLoading);
        // The picker is modal and runs inside the click further down, so the handler has to be in
        // place before it. It may hold the locals by reference because they outlive that click.
        answerer.setHandler([&](QWidget* dlg) {
            auto* list = dlg->findChild<QListWidget*>("listWidget");
            for (int i = 0; list && i < list->count(); ++i) {
                listed << list->item(i)->text();
                // Compared with case, so "work" does not tick "Work", which is listed as a tag of
                // its own.
                if (ticked.contains(list->item(i)->text()))
                    list->item(i)->setCheckState(Qt::Checked);
            }
            dlg->findChild<QPushButton*>("ctrl_Select")->click();
        });
        QTest::mouseClick(w<QPushButton>("obj_Tags"), Qt::LeftButton);
        QCOMPARE(answerer.count(), 1);
        // Every tag of the book (hidden records' too), sorted without regard to case.
        QCOMPARE(listed, (QStringList {"garden", "Home", "home", "work", "Work"}));
        QCOMPARE(w<QLineEdit>("editTags")->text(), ticked.join(", "));
        w<QComboBox>("boxTagsType")->setCurrentIndex(kind);
        apply();
        QCOMPARE(sortedIds(results()), ids);
    }

    void dates_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QDate>("date1");
        QTest::addColumn<QDate>("date2");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("month");
        QTest::addColumn<QList<int>>("ids");
        // A default QDate is not valid, which tells the test to leave that input alone.
        const QDate none;
        // The rows together fix the days: record 1 is on 1 March and record 5 on 10 March, the two
        // ends of this period, and both are found. Record 4, on 29 February, and record 6, on 11
        // March, fall just outside.
        QTest::newRow("period, both edges in")
            << 4 << QDate(2024, 3, 1) << QDate(2024, 3, 10) << 0 << 0 << QList<int> {1, 5};
        QTest::newRow("period of one day")
            << 4 << QDate(2024, 2, 29) << QDate(2024, 2, 29) << 0 << 0 << QList<int> {4};
        // The ends are not swapped on the way, so no day lies in the period, and that is an empty
        // result and not an error.
        QTest::newRow("period reversed")
            << 4 << QDate(2024, 3, 10) << QDate(2024, 3, 1) << 0 << 0 << QList<int> {};
        QTest::newRow("on a date with a time") << 1 << QDate(2024, 3, 11) << none << 0 << 0 << QList<int> {6};
        // The day itself belongs to the result: record 5 is on 10 March. The same holds for
        // "before", which finds record 1 on the very day given.
        QTest::newRow("since") << 2 << QDate(2024, 3, 10) << none << 0 << 0 << QList<int> {5, 6};
        QTest::newRow("before") << 3 << QDate(2024, 3, 1) << none << 0 << 0 << QList<int> {1, 4};
        QTest::newRow("day and month") << 5 << none << none << 29 << 2 << QList<int> {4};
        // With no month chosen the day counts in any month.
        QTest::newRow("day alone") << 5 << none << none << 10 << 0 << QList<int> {5};
        QTest::newRow("month") << 6 << none << none << 0 << 3 << QList<int> {1, 5, 6};
    }
    void dates()
    {
        QFETCH(int, kind);
        QFETCH(QDate, date1);
        QFETCH(QDate, date2);
        QFETCH(int, day);
        QFETCH(int, month);
        QFETCH(QList<int>, ids);
        w<QComboBox>("boxDateType")->setCurrentIndex(kind);
        if (date1.isValid())
            w<QDateEdit>("date1")->setDate(date1);
        if (date2.isValid())
            w<QDateEdit>("date2")->setDate(date2);
        w<QComboBox>("boxDay")->setCurrentIndex(day);
        w<QComboBox>("boxMonth")->setCurrentIndex(month);
        // Drops the requests made while the page was opened, so that the list of codes below holds
        // those of the search alone.
        book->road->sent.clear();
        apply();
        // One search costs one request; the page asks for nothing more when the results arrive.
        QCOMPARE(book->road->codes(), QList<int> {Enums::RC_ApplyFilter});
        QCOMPARE(sortedIds(results()), ids);
    }

    // In the page's room at the first window size (640x500), every kind of
    // date shows its inputs whole and inside the panel, in either language
    // and its locale; a month shows its longest name.
    void datesShowWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("kind");
        // Two languages by six kinds give twelve rows. Kind 0 is left out because it shows no date
        // input to measure.
        for (const char* lang : {"en", "ru"})
            for (int kind = 1; kind <= 6; ++kind)
                QTest::newRow(qPrintable(QStringLiteral("%1, kind %2").arg(lang).arg(kind)))
                    << QString(lang) << kind;
    }
    void datesShowWhole()
    {
        QFETCH(QString, language);
        QFETCH(int, kind);
        // The page is made again in this language and look; gone before
        // the look changes, so that no style is applied to widgets nobody
        // checks (each change polishes every widget of the application).
        book.reset();
        page = nullptr;
        // Made before the page, so that the page is built in this language and look from the
        // start.
        WholeText::WindowLook look(language);
        book = std::make_unique<BookPageFixture>(QStringLiteral("Book"), fileText("bookview/search.sql"));
        page = book->makePage();
        // The page's room in a 640x500 window, beside the book column.
        page->window()->resize(640, 500);
        page->window()->show();
        page->resize(540, 400);
        page->findChild<QTabWidget*>("tabs_TreeFilter")->setCurrentIndex(1);
        w<QComboBox>("boxDateType")->setCurrentIndex(kind);
        auto* month = w<QComboBox>("boxMonth");
        // Starts at the empty item, which has no width, so the first month replaces it. The names
        // are measured in the box's own font, as the longest name differs between the locales.
        int widest = 0;
        for (int i = 1; i < month->count(); ++i)
            if (month->fontMetrics().horizontalAdvance(month->itemText(i))
                > month->fontMetrics().horizontalAdvance(month->itemText(widest)))
                widest = i;
        month->setCurrentIndex(widest);
        // A day of two digits, the widest kind of text this box holds.
        w<QComboBox>("boxDay")->setCurrentIndex(28);
        // The page's layouts settle.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        int checked = 0;
        for (const char* name : {"boxDateType", "date1", "date2", "boxDay", "boxMonth"}) {
            QWidget* input = w<QWidget>(name);
            // Here isVisible() is right: it leaves out the inputs this kind doesn't use, and what
            // is not on the screen has no size worth measuring.
            if (!input->isVisible())
                continue;
            ++checked;
            // Empty when the input is shown whole; otherwise it serves as the message of the
            // failed check.
            const QString cut = WholeText::cut(input);
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
        }
        // Guards against a loop that skipped everything and so proved nothing: each kind shows the
        // kind box and at least one input, so kind 1 gives two and kind 4 gives three.
        QVERIFY(checked >= 2);
        // Let go here and not in cleanup(), so that the page is gone before the look ends with
        // this function.
        book.reset();
        page = nullptr;
    }

    // A result selected shows its record in the tree; a double click opens
    // it in the record editor, whose save relabels the result.
    void resultsDriveThePage()
    {
        w<QLineEdit>("editString")->setText("needle");
        apply();
        QTableWidget* table = results();
        QList<QTableWidgetItem*> deep = table->findItems("Deep", Qt::MatchExactly);
        // The search gives the records 4, 6 and 8; exactly one of them has this title, so the item
        // used from here on is the one of record 6.
        QCOMPARE(deep.size(), 1);
        QTest::mouseClick(
            table->viewport(), Qt::LeftButton, {}, table->visualItemRect(deep.first()).center());
        // The click selects the result, the panel signals its id, and the page follows in the
        // tree.
        QCOMPARE(page->currentRecordId(), 6);
        QCOMPARE(page->tree()->currentItem()->text(0), QStringLiteral("Deep"));
        QVERIFY(page->findChild<QToolButton*>("btn_Edit")->isEnabled());

        ModalAnswerer answerer;
        // Set before the double click, since the editor it opens is modal and the click returns
        // only after the editor has closed.
        answerer.setHandler(renameInEditor());
        QTest::mouseClick(
            table->viewport(), Qt::LeftButton, {}, table->visualItemRect(deep.first()).center());
        QTest::mouseDClick(
            table->viewport(), Qt::LeftButton, {}, table->visualItemRect(deep.first()).center());
        QCOMPARE(answerer.count(), 1);
        // Read from the database itself, so the new title is known to be stored and not just
        // shown.
        QCOMPARE(book->sqlite("SELECT value FROM tMain WHERE id=6"), QStringLiteral("Deep renamed"));
        // The item found before the save is still used here: the result is relabelled in place,
        // and the list is not filled again.
        QCOMPARE(deep.first()->text(), QStringLiteral("Deep renamed"));
        QCOMPARE(page->tree()->currentItem()->text(0), QStringLiteral("Deep renamed"));

        // Selecting nothing goes back to the tree's own selection and
        // clears the detail pane.
        table->clearSelection();
        QVERIFY(!page->findChild<QToolButton*>("btn_Edit")->isEnabled());
    }
};

// Both classes run in one process, so global state such as the Translator's language passes from
// test to test, and a test that changes it has to put it back.
int main(int argc, char** argv)
{
    return runTestClasses<TestBookviewSearch, TestBookviewSearchEngine>(argc, argv);
}

#include "tst_bookview_search.moc"
