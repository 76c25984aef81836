/*
 * Drives the date-time, event and number editors the way a user would and compares what they give
 * back for storage. Tests reach into an editor by the object names of its inner widgets, type or
 * click there, then read GetValueForDb, CheckInput and which widgets are hidden. FieldInput's time
 * reading and date conversion are also tested directly, without widgets. One FieldTestEnv lives
 * from the first test to the last, and expected values that depend on the current moment assume 10
 * February 2024, 10:15. The last event and date-time test shows real windows and measures whether
 * each value fits its input.
 */
#include <QComboBox>
#include <QDateEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

#include "fieldeditors/editor/FieldInput.h"
#include "fieldeditors/fields/ctrlDateTime.h"
#include "fieldeditors/fields/ctrlEvent.h"
#include "fieldeditors/fields/ctrlNumber.h"
#include "fieldeditors/fields/omField.h"
#include "tests/fieldeditors/FieldTestEnv.h"
#include "tests/support/WholeText.h"
#include "widgets/layout/InputWidth.h"
#include "widgets/style/WidgetStyler.h"

#include <QHBoxLayout>

namespace {
// Searches all levels below the parent by both class and object name. A miss ends the whole run
// through qFatal, so callers use the result without a null check, and renaming an inner widget of
// an editor stops these tests.
template <class W> W* child(QWidget* parent, const char* name)
{
    W* w = parent->findChild<W*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Text that is not a JSON object comes out as an empty object, so a lookup in it gives an empty
// string instead of an error.
QJsonObject eventValue(const ctrlEvent& c)
{
    return QJsonDocument::fromJson(c.GetValueForDb().toUtf8()).object();
}

// A date widget beside a typed date is only its calendar button: no room
// for a piece of its date.
bool calendarButtonOnly(QDateEdit* edit)
{
    // The first half pins the exact width; the second makes sure that this width is also less than
    // an input showing a single 0 would get.
    return edit->width() == InputWidth::Bare(edit) && edit->width() < InputWidth::Least(edit, {"0"});
}

// Delivers the focus loss directly, so the widget needs neither to be shown nor to have the focus.
// The handlers have finished when this returns, and sendEvent leaves the event to its owner, here
// the stack.
void leave(QWidget* w)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &out);
}
} // namespace

class ValueEditorsTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<FieldTestEnv> env;

private slots:
    // Created here and not in the constructor of the test, and released in cleanupTestCase, so it
    // lives inside the run and is shared by all tests of the class.
    void initTestCase() { env.reset(new FieldTestEnv); }
    void cleanupTestCase() { env.reset(); }

    // Typed times: the program's hints first, then the accepted formats, one
    // digit hours included.
    void readTime_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("time");
        QTest::newRow("colon") << "09:30"
                               << "0930";
        QTest::newRow("one-digit hour") << "9:30"
                                        << "0930";
        QTest::newRow("point") << "7.30"
                               << "0730";
        QTest::newRow("comma") << "07,30"
                               << "0730";
        QTest::newRow("blank") << "9 05"
                               << "0905";
        // Four digits without a separator are the form times are stored in. ReadTime takes them,
        // while the typed entry refuses digits that could not continue as an hour, see
        // dateTimeValidatorRefuses.
        QTest::newRow("compact") << "2359"
                                 << "2359";
        QTest::newRow("surrounding blanks") << " 9:30 "
                                            << "0930";
        QTest::newRow("midnight") << "0:00"
                                  << "0000";
        QTest::newRow("hour 24") << "24:00"
                                 << "";
        // The typed entry lets 29:30 through, as the rows of dateTimeTyped show, so turning it
        // down is left to ReadTime.
        QTest::newRow("hour 29") << "29:30"
                                 << "";
        QTest::newRow("minute 60") << "10:60"
                                   << "";
        QTest::newRow("letters") << "ab:cd"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void readTime()
    {
        QFETCH(QString, typed);
        QFETCH(QString, time);
        const QTime t = FieldInput::ReadTime(typed);
        // An invalid time becomes a null string, which QCOMPARE treats as equal to the empty text
        // in the rows that expect no time.
        QCOMPARE(t.isValid() ? t.toString("HHmm") : QString(), time);
    }

    // Changing the repeat mode converts the date to the new mode's form;
    // today is 10 February 2024.
    void convertEventDate_data()
    {
        // Modes are 0 once, 1 daily, 2 monthly and 3 yearly. Each has its own date text:
        // dd.MM.yyyy for once, nothing for daily, the day for monthly, and day.month without
        // leading zeros for yearly.
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("converted");
        QTest::newRow("once to monthly keeps the day") << 0 << "05.03.2023" << 2 << "5";
        QTest::newRow("once to yearly keeps day and month") << 0 << "29.02.2024" << 3 << "29.2";
        QTest::newRow("once to daily") << 0 << "05.03.2023" << 1 << "";
        QTest::newRow("monthly to once, later this month") << 2 << "15" << 0 << "15.02.2024";
        // Day 5 lies before the 10th, so the next one is 5 March; day 15 in the row above is still
        // ahead and stays in February. Today itself counts as ahead, as the next row shows.
        QTest::newRow("monthly to once, day passed") << 2 << "5" << 0 << "05.03.2024";
        QTest::newRow("monthly to once, today") << 2 << "10" << 0 << "10.02.2024";
        // February 2024 has 29 days, so the 31st is first found in March; the day is not pulled
        // back to the end of the month.
        QTest::newRow("monthly 31 to once skips short months") << 2 << "31" << 0 << "31.03.2024";
        QTest::newRow("monthly 30 to once skips February") << 2 << "30" << 0 << "30.03.2024";
        // The month comes from the next such day: the 5th has passed on 10 February, so it is 5
        // March and gives 5.3.
        QTest::newRow("monthly to yearly") << 2 << "5" << 3 << "5.3";
        QTest::newRow("yearly to once, ahead") << 3 << "1.12" << 0 << "01.12.2024";
        QTest::newRow("yearly to once, passed") << 3 << "5.1" << 0 << "05.01.2025";
        QTest::newRow("yearly 29.2 to once, leap year") << 3 << "29.2" << 0 << "29.02.2024";
        QTest::newRow("yearly to monthly keeps the day") << 3 << "31.12" << 2 << "31";
        QTest::newRow("daily to once is today") << 1 << "" << 0 << "10.02.2024";
        QTest::newRow("daily to yearly is today") << 1 << "" << 3 << "10.2";
        // 31 February does not exist, so today, the 10th, stands in for it and gives day 10.
        QTest::newRow("unreadable once date counts as today") << 0 << "31.02.2024" << 2 << "10";
        // With equal modes the text comes back untouched, leading zero included; a real conversion
        // to monthly would write 7.
        QTest::newRow("same mode unchanged") << 2 << "07" << 2 << "07";
    }
    void convertEventDate()
    {
        QFETCH(int, from);
        QFETCH(QString, date);
        QFETCH(int, to);
        QFETCH(QString, converted);
        QCOMPARE(FieldInput::ConvertEventDate(from, date, to, QDate(2024, 2, 10)), converted);
    }

    void yearlyLeapDayWaitsForLeapYear()
    {
        // On 1 March 2024 this year's leap day has passed, and 2025 to 2027 have none, so the
        // search must go on for four years and not stop at the next one.
        QCOMPARE(FieldInput::ConvertEventDate(3, "29.2", 0, QDate(2024, 3, 1)), QStringLiteral("29.02.2028"));
    }

    // Stored DateTime values are shown and given back; the two parts are
    // read independently, and what does not read shows as empty.
    void dateTimeStored_data()
    {
        // The stored form is yyyyMMdd, HHmm, or both with a blank between. The flags say which
        // part reads, and the result holds just the parts that do.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("dateSet");
        QTest::addColumn<bool>("timeSet");
        QTest::addColumn<QString>("result");
        QTest::newRow("date and time") << "20240131 0930" << true << true << "20240131 0930";
        QTest::newRow("date") << "20240131" << true << false << "20240131";
        QTest::newRow("time") << "0930" << false << true << "0930";
        QTest::newRow("empty") << "" << false << false << "";
        QTest::newRow("leap day") << "20240229" << true << false << "20240229";
        QTest::newRow("no leap day") << "20230229" << false << false << "";
        QTest::newRow("month 13") << "20241331" << false << false << "";
        QTest::newRow("separators") << "2024-01-31" << false << false << "";
        QTest::newRow("end of year") << "20241231 2359" << true << true << "20241231 2359";
        QTest::newRow("midnight") << "20240101 0000" << true << true << "20240101 0000";
        QTest::newRow("hour 25 keeps the date") << "20240131 2500" << true << false << "20240131";
        QTest::newRow("bad date keeps the time") << "20240231 0800" << false << true << "0800";
        QTest::newRow("text") << "soon" << false << false << "";
    }
    void dateTimeStored()
    {
        QFETCH(QString, stored);
        QFETCH(bool, dateSet);
        QFETCH(bool, timeSet);
        QFETCH(QString, result);
        // The stored text passes through the editor with no input in between, so this is the round
        // trip a record makes when it is opened and saved unchanged.
        ctrlDateTime c(nullptr, stored);
        // isHidden tells the editor's own choice; isVisible would be false for all widgets here,
        // as the editor is never shown. A set part hides its typed entry and shows the date or
        // time widget instead.
        QCOMPARE(child<QLineEdit>(&c, "editDate")->isHidden(), dateSet);
        QCOMPARE(child<QLineEdit>(&c, "editTime")->isHidden(), timeSet);
        QCOMPARE(!child<QTimeEdit>(&c, "timeEdit")->isHidden(), timeSet);
        // The date widget is not hidden when there is no date. It shrinks to its calendar button,
        // so a date can still be picked beside the typed entry.
        QCOMPARE(!calendarButtonOnly(child<QDateEdit>(&c, "dateEdit")), dateSet);
        // Without a date the widget holds today, although GetValueForDb does not report it.
        if (!dateSet)
            QCOMPARE(child<QDateEdit>(&c, "dateEdit")->date(), QDate(2024, 2, 10));
        QCOMPARE(c.GetValueForDb(), result);
        // Holds for unreadable stored text too, since that is shown as an empty part: "20240131
        // 2500" passes and gives back 20240131.
        QVERIFY(c.CheckInput());
    }

    // Typed parts are read when the value is taken, whether or not the entry
    // was left; an unreadable part is pink and refused by CheckInput.
    void dateTimeTyped_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("readable");
        QTest::newRow("two-digit year") << "31.01.24"
                                        << ""
                                        << "20240131" << true;
        QTest::newRow("one-digit month and hour") << "31.1.2024"
                                                  << "9:05"
                                                  << "20240131 0905" << true;
        QTest::newRow("slashes, blank in time") << "31/12/2024"
                                                << "23 59"
                                                << "20241231 2359" << true;
        QTest::newRow("leap day") << "29.02.2024"
                                  << ""
                                  << "20240229" << true;
        QTest::newRow("no leap day") << "29.02.2023"
                                     << ""
                                     << "" << false;
        // One bad part does not hold back the other: day 32 is dropped, 10:00 still gives 1000.
        // The value alone therefore does not reveal the bad entry, and a caller has to ask
        // CheckInput.
        QTest::newRow("day 32") << "32.01.2024"
                                << "10:00"
                                << "1000" << false;
        QTest::newRow("hour 29") << ""
                                 << "29:30"
                                 << "" << false;
        QTest::newRow("time alone") << ""
                                    << "7:30"
                                    << "0730" << true;
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "" << true;
    }
    void dateTimeTyped()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, result);
        QFETCH(bool, readable);
        ctrlDateTime c(nullptr, QString());
        auto* editDate = child<QLineEdit>(&c, "editDate");
        auto* editTime = child<QLineEdit>(&c, "editTime");
        // Key clicks go through the entry's validator, which setText would bypass. The entries are
        // not left afterwards, so the value must come from the typed text itself.
        QTest::keyClicks(editDate, date);
        QTest::keyClicks(editTime, time);
        QCOMPARE(editDate->text(), date); // the validator lets these through
        QCOMPARE(editTime->text(), time);
        QCOMPARE(c.GetValueForDb(), result);
        QCOMPARE(c.CheckInput(), readable);
        // Typed text that reads must leave both entries without the colour; for a row that does
        // not read, it is enough that one of them has it.
        QCOMPARE(FieldTestEnv::isPink(editDate) || FieldTestEnv::isPink(editTime), !readable);
    }

    void dateTimeValidatorRefuses()
    {
        ctrlDateTime c(nullptr, QString());
        auto* editTime = child<QLineEdit>(&c, "editTime");
        // The 9 stands as an hour, the 3 would make 93 and the 0 would make 90, so both are
        // refused and 9 remains.
        QTest::keyClicks(editTime, "930"); // no separator: cannot become a time
        QCOMPARE(editTime->text(), QStringLiteral("9"));
        auto* editDate = child<QLineEdit>(&c, "editDate");
        QTest::keyClicks(editDate, "1a");
        QCOMPARE(editDate->text(), QStringLiteral("1"));
    }

    // One editor goes through all steps, and each step starts from the state the one before left,
    // so their order matters.
    void dateTimeFocusOutAndButtons()
    {
        ctrlDateTime c(nullptr, QString());
        auto* editDate = child<QLineEdit>(&c, "editDate");
        auto* editTime = child<QLineEdit>(&c, "editTime");
        auto* dateEdit = child<QDateEdit>(&c, "dateEdit");
        auto* timeEdit = child<QTimeEdit>(&c, "timeEdit");
        QTest::keyClicks(editDate, "31.01.24");
        // Leaving a readable entry moves its date into the date widget, which takes over from the
        // entry and grows to show it.
        leave(editDate);
        QVERIFY(editDate->isHidden());
        QCOMPARE(dateEdit->date(), QDate(2024, 1, 31));
        QVERIFY(!calendarButtonOnly(dateEdit));

        QTest::keyClicks(editTime, "29:30");
        QVERIFY(FieldTestEnv::isPink(editTime));
        leave(editTime);
        QVERIFY(!editTime->isHidden()); // unreadable: nothing changes
        editTime->clear();
        // An empty entry is valid input, so clearing it has to take the colour away again.
        QVERIFY(!FieldTestEnv::isPink(editTime));
        QTest::keyClicks(editTime, "9:05");
        leave(editTime);
        QVERIFY(editTime->isHidden() && !timeEdit->isHidden());
        QCOMPARE(c.GetValueForDb(), QStringLiteral("20240131 0905"));

        // Clearing acts on one part only: the typed entry comes back empty, and the time 09:05 set
        // before remains in the value.
        QTest::mouseClick(child<QPushButton>(&c, "btn_ClearDate"), Qt::LeftButton);
        QVERIFY(!editDate->isHidden() && editDate->text().isEmpty());
        QVERIFY(calendarButtonOnly(dateEdit));
        QCOMPARE(c.GetValueForDb(), QStringLiteral("0905"));
        QTest::mouseClick(child<QPushButton>(&c, "btn_ClearTime"), Qt::LeftButton);
        QCOMPARE(c.GetValueForDb(), QString());

        // Fills both parts at once from the current moment, here 10:15 on 10 February 2024.
        QTest::mouseClick(child<QPushButton>(&c, "btn_SetCurrent"), Qt::LeftButton);
        QCOMPARE(c.GetValueForDb(), QStringLiteral("20240210 1015"));

        // A date picked in the date widget while the date is typed sets it.
        QTest::mouseClick(child<QPushButton>(&c, "btn_ClearDate"), Qt::LeftButton);
        QVERIFY(!editDate->isHidden());
        QTest::keyClicks(editDate, "1.1");
        // Signals the pick by hand in place of a click in the calendar popup. The unfinished text
        // 1.1 must give way to the picked date, while the time 10:15 from the button before stays.
        emit dateEdit->userDateChanged(QDate(2024, 3, 1));
        dateEdit->setDate(QDate(2024, 3, 1));
        QVERIFY(editDate->isHidden());
        QCOMPARE(c.GetValueForDb(), QStringLiteral("20240301 1015"));
    }

    // Event editor: controls by repeat mode and the value given back.
    void eventEditor_data()
    {
        // Date and time go into the field, dateOut and timeOut come back from the editor. The time
        // returns as HHmm whatever form it came in, and the date in the form of the repeat mode.
        QTest::addColumn<int>("repeat");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("dateOut");
        QTest::addColumn<QString>("timeOut");
        QTest::addColumn<QString>("shown"); // D day box, M month box, E date edit, C clear button
        QTest::newRow("new field") << 0 << ""
                                   << ""
                                   << "10.02.2024"
                                   << ""
                                   << "EC";
        QTest::newRow("once") << 0 << "05.03.2023"
                              << "09:30"
                              << "05.03.2023"
                              << "0930"
                              << "EC";
        // A date in another form does not read, so today takes its place, just as for a new field
        // without a date.
        QTest::newRow("once unreadable") << 0 << "2023-03-05"
                                         << ""
                                         << "10.02.2024"
                                         << ""
                                         << "EC";
        QTest::newRow("daily") << 1 << ""
                               << "07:00"
                               << ""
                               << "0700"
                               << "";
        QTest::newRow("monthly 31") << 2 << "31"
                                    << ""
                                    << "31"
                                    << ""
                                    << "DC";
        // The day box has entries without leading zeros, so 05 finds none and the first entry, 1,
        // is given back.
        QTest::newRow("monthly 05 matches nothing") << 2 << "05"
                                                    << ""
                                                    << "1"
                                                    << ""
                                                    << "DC";
        QTest::newRow("monthly two parts") << 2 << "5.3"
                                           << ""
                                           << "1"
                                           << ""
                                           << "DC";
        QTest::newRow("yearly 29.2") << 3 << "29.2"
                                     << ""
                                     << "29.2"
                                     << ""
                                     << "DMC";
        QTest::newRow("yearly 31.12") << 3 << "31.12"
                                      << "23:59"
                                      << "31.12"
                                      << "2359"
                                      << "DMC";
        // Yearly needs day and month. With the 5 alone neither is taken, and both boxes stay on
        // their first entry, giving 1.1.
        QTest::newRow("yearly one part") << 3 << "5"
                                         << ""
                                         << "1.1"
                                         << ""
                                         << "DMC";
        // A repeat number outside 0 to 3 falls back to the controls and date form of mode 0.
        QTest::newRow("repeat 7 as once") << 7 << "01.01.2025"
                                          << ""
                                          << "01.01.2025"
                                          << ""
                                          << "EC";
        QTest::newRow("stored time form") << 0 << "01.01.2025"
                                          << "0845"
                                          << "01.01.2025"
                                          << "0845"
                                          << "EC";
    }
    void eventEditor()
    {
        QFETCH(int, repeat);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, dateOut);
        QFETCH(QString, timeOut);
        QFETCH(QString, shown);
        // The line break in the comment has to survive the way into the JSON text and back.
        omEventField f("When", "Comment\nline 2");
        f.repeat = repeat;
        f.date = date;
        f.time = time;
        ctrlEvent c(nullptr, &f);
        QCOMPARE(!child<QComboBox>(&c, "boxDay")->isHidden(), shown.contains('D'));
        QCOMPARE(!child<QComboBox>(&c, "boxMonth")->isHidden(), shown.contains('M'));
        QCOMPARE(!child<QDateEdit>(&c, "dateEdit")->isHidden(), shown.contains('E'));
        QCOMPARE(!child<QPushButton>(&c, "btn_ClearTime")->isHidden(), shown.contains('C'));
        QCOMPARE(!child<QLabel>(&c, "labelDayComment")->isHidden(), repeat == 2);
        // The label and the typed entry are opposites here: a field with a time hides the entry
        // and shows the label, one without does the reverse.
        QCOMPARE(!child<QLabel>(&c, "labelIn")->isHidden(), !time.isEmpty());
        QCOMPARE(child<QLineEdit>(&c, "editTime")->isHidden(), !time.isEmpty());
        // Both boxes are filled in every mode, also where they are hidden.
        QCOMPARE(child<QComboBox>(&c, "boxDay")->count(), 31);
        QCOMPARE(child<QComboBox>(&c, "boxMonth")->count(), 12);
        const QJsonObject v = eventValue(c);
        QCOMPARE(v.value("date").toString(), dateOut);
        QCOMPARE(v.value("time").toString(), timeOut);
        // State is written as a JSON string, not a number; toString would give an empty text for a
        // number.
        QCOMPARE(v.value("state").toString(), QStringLiteral("1"));
        QCOMPARE(v.value("value").toString(), QStringLiteral("Comment\nline 2"));
        QCOMPARE(v.keys(), QStringList({"date", "state", "time", "value"}));
        // QJsonObject sorts its keys, so the check above cannot see their order in the text. This
        // one looks at the raw text and wants date first.
        QVERIFY(c.GetValueForDb().startsWith("{\"date\":"));
    }

    // The label appears during typing for the full form 09:30 only. 9:30 and 7.30 leave it hidden,
    // yet both are read once the value is taken.
    void eventTypedTimeAndState_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("timeOut");
        QTest::addColumn<bool>("labelIn");
        QTest::addColumn<bool>("readable");
        QTest::newRow("point") << "7.30"
                               << "0730" << false << true;
        QTest::newRow("one-digit hour") << "9:30"
                                        << "0930" << false << true;
        QTest::newRow("colon") << "09:30"
                               << "0930" << true << true;
        QTest::newRow("hour 25") << "25:00"
                                 << "" << false << false;
        // Blanks alone count as no time and pass CheckInput, whereas 25:00 gives the same empty
        // result but is refused.
        QTest::newRow("blank") << "   "
                               << "" << false << true;
    }
    void eventTypedTimeAndState()
    {
        QFETCH(QString, typed);
        QFETCH(QString, timeOut);
        QFETCH(bool, labelIn);
        QFETCH(bool, readable);
        omEventField f;
        // Starting with a time makes the clear button matter: it has to remove 08:00 from the
        // value and bring back the entry typed into next.
        f.time = "08:00";
        ctrlEvent c(nullptr, &f);
        QTest::mouseClick(child<QPushButton>(&c, "btn_ClearTime"), Qt::LeftButton);
        QCOMPARE(eventValue(c).value("time").toString(), QString());
        auto* editTime = child<QLineEdit>(&c, "editTime");
        QVERIFY(!editTime->isHidden());
        QTest::keyClicks(editTime, typed);
        QCOMPARE(!child<QLabel>(&c, "labelIn")->isHidden(), labelIn);
        QCOMPARE(eventValue(c).value("time").toString(), timeOut);
        QCOMPARE(c.CheckInput(), readable);
        QCOMPARE(FieldTestEnv::isPink(editTime), !readable);

        // The state is independent of the time, so this must hold in the row with the unreadable
        // 25:00 as well.
        QTest::mouseClick(child<QToolButton>(&c, "radio_ActualNo"), Qt::LeftButton);
        QCOMPARE(eventValue(c).value("state").toString(), QStringLiteral("0"));
        // The reverse direction: a field that already has state 0 opens with that button checked
        // and gives 0 back without a click.
        f.state = 0;
        ctrlEvent off(nullptr, &f);
        QVERIFY(child<QToolButton>(&off, "radio_ActualNo")->isChecked());
        QCOMPARE(eventValue(off).value("state").toString(), QStringLiteral("0"));
    }

    // Every date, time and state input shows its whole value at the width
    // the record editor gives a value (its caption beside it), with the
    // window's font and sheets, in either language; a typed time shows whole
    // while it is typed.
    void valuesShowWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QStringList>("inputs");
        for (const char* lang : {"en", "ru"}) {
            // Starts a row with its language and returns it, so that each call below adds the
            // other two columns in the order declared above.
            auto row = [lang](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(lang, name))) << QString(lang);
            };
            row("event once") << "once"
                              << QStringList {"dateEdit", "timeEdit", "radio_ActualYes", "radio_ActualNo"};
            row("event typed time") << "typed time" << QStringList {"dateEdit"};
            row("event yearly") << "yearly" << QStringList {"boxDay", "boxMonth"};
            row("event monthly") << "monthly" << QStringList {"boxDay", "labelDayComment", "timeEdit"};
            row("date and time") << "datetime" << QStringList {"dateEdit", "timeEdit"};
            // The date entry is missing from this list because it is measured in the typing loop,
            // before the time entry takes the focus.
            row("typed date and time") << "typed datetime" << QStringList {"editTime"};
        }
    }
    void valuesShowWhole()
    {
        QFETCH(QString, language);
        QFETCH(QString, editor);
        QFETCH(QStringList, inputs);
        // Set up before any widget is made, and destroyed after them as the first local object, so
        // the look covers their whole life.
        WholeText::WindowLook look(language);

        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        // The record editor's caption column, then the value.
        auto* caption = new QLabel(Translator::T("Event"), &row);
        // With 100 pixels taken here and 400 for the row, at most 300 are left to the value.
        caption->setFixedWidth(100);
        layout->addWidget(caption);
        omEventField f("When", "bring the cake");
        QWidget* value = nullptr;
        // Matches both date-time rows; the typed one starts from an empty value so that its
        // entries are there to type into.
        if (editor.contains("datetime")) {
            value = new ctrlDateTime(&row, editor == "datetime" ? "20270305 0915" : "");
        } else {
            // The typed time row falls through to mode 0 with a full date and no time, so its date
            // widget is measured while the time is still an entry.
            f.repeat = editor == "yearly" ? 3 : editor == "monthly" ? 2 : 0;
            f.date = editor == "yearly" ? "28.9" : editor == "monthly" ? "28" : "16.12.2026";
            f.time = editor == "typed time" || editor == "yearly" ? "" : "19:36";
            value = new ctrlEvent(&row, &f);
        }
        layout->addWidget(value, 1);
        // Applied before the row takes its height from sizeHint, because sheets can change fonts
        // and margins and so the hint.
        WidgetStyler(0).ApplyStylesheet(layout);
        row.resize(400, row.sizeHint().height());
        row.show();
        // Widths are settled by the layout once the window is up, and the focus set below needs a
        // shown window too.
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // A typed value is read while it is typed, the cursor at its end.
        QStringList typed;
        // Each entry is an object name and a text joined by an equals sign. The typed date-time
        // row gets two, date first; the typed time row gets the time only.
        if (editor == "typed datetime")
            typed << "editDate=16.12.2026";
        if (editor.startsWith("typed"))
            typed << "editTime=19:36";
        for (const QString& entry : typed) {
            auto* edit = child<QLineEdit>(value, qPrintable(entry.section('=', 0, 0)));
            edit->setFocus();
            QTest::keyClicks(edit, entry.section('=', 1));
            QCOMPARE(edit->text(), entry.section('=', 1));
            // WholeText::cut returns a description of what is cut off, so an empty text means the
            // value is whole, and otherwise it becomes the failure message.
            const QString cut = WholeText::cut(edit);
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
            // Beside a typed date the calendar button shows no piece of one.
            auto* opener = value->findChild<QDateEdit*>("dateEdit");
            // A QDateEdit shows its text in a line edit that is its direct child. Width 0 there
            // means that not even part of a date is drawn beside the button.
            if (opener && edit->objectName() == "editDate")
                QCOMPARE(opener->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)->width(), 0);
        }
        for (const QString& name : inputs) {
            QWidget* input = child<QWidget>(value, qPrintable(name));
            const QString cut = WholeText::cut(input);
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
        }
    }

    void numberEditor()
    {
        // Blanks around the stored number are removed, and the decimal comma is kept, not turned
        // into a point.
        ctrlNumber n(nullptr, "  12,5 ");
        QCOMPARE(n.GetValueForDb(), QStringLiteral("12,5"));
        auto* edit = child<QLineEdit>(&n, "editNumber");
        QVERIFY(child<QPushButton>(&n, "btn_Calc")->isHidden());
        edit->clear();
        // Digits, points and commas get through; letters and signs are dropped one by one, so 1,
        // 2, point, comma and 3 remain.
        QTest::keyClicks(edit, "1a-2.,+3e");
        QCOMPARE(edit->text(), QStringLiteral("12.,3"));
        edit->clear();
        // The entry filters characters and does not check the number as a whole: text without any
        // digit is accepted and given back as typed.
        QTest::keyClicks(edit, ".,.");
        QCOMPARE(n.GetValueForDb(), QStringLiteral(".,."));
    }
};

// Widgets need a QApplication, which this main creates before the first test runs.
QTEST_MAIN(ValueEditorsTest)
#include "tst_valueeditors.moc"
