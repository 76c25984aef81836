/*
 * Edits a date and a time, either of which may be missing, and converts them from and to the
 * stored text. Each part has a typed entry and a date or time widget, and the hidden state of the
 * entry is the only record of which one counts. Leaving a readable entry, picking a date or
 * pressing the current-time button hides the entry; the clear buttons bring it back. GetValueForDb
 * reads whichever of the two counts, so code that shows or hides an entry also changes the value.
 */
#include "fieldeditors/fields/ctrlDateTime.h"

#include "core/text/Translator.h"

#include "core/app/usefulFunctions.h"
#include "core/time/Clock.h"
#include "fieldeditors/editor/FieldInput.h"
#include "ui_ctrlDateTime.h"
#include "widgets/layout/InputWidth.h"
#include "widgets/style/SharedIcons.h"
#include "widgets/style/WidgetStyler.h"

#include <QEvent>
#include <QRegExpValidator>
#include <QSignalBlocker>

namespace {
usefulFunctions* uf()
{
    return uSingleton<usefulFunctions>::s_pInstance;
}
} // namespace

ctrlDateTime::ctrlDateTime(QWidget* parent, const QString& value)
    : QWidget(parent)
    , ui(new Ui::ctrlDateTime)
{
    ui->setupUi(this);
    SharedIcons::Apply(this);
    ui->dateEdit->setDate(Clock::Today());
    ui->timeEdit->hide();
    ui->timeEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    if (uf() && !uf()->dateFormat.isEmpty())
        ui->dateEdit->setDisplayFormat(uf()->dateFormat);
    // A typed date takes the shown form or the common day.month.year one.
    InputWidth::Keep(ui->editDate, InputWidth::DateTimeTexts(ui->dateEdit) << QStringLiteral("00.00.0000"));
    // Until a date is set the date widget only opens the calendar.
    dateWidth = InputWidth::Keep(ui->dateEdit);
    dateWidth->setShowsText(false);
    InputWidth::Keep(ui->editTime, {QStringLiteral("00:00")});
    InputWidth::Keep(ui->timeEdit);

    // This checks the shape alone: "5.3.2024", "2024-03-05" and "5 Mar 2024" all pass. Whether the
    // text is a date is decided by FieldInput::ReadDate.
    ui->editDate->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral("\\d{1,4}[ /.,-]{1}([\\da-zA-Z]{1,3})[ /.,-]{1}\\d{1,4}$")), ui->editDate));
    // The pattern also admits hours such as 29, so ReadTime still has to judge the text.
    ui->editTime->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral("[0-2]{0,1}[0-9]{1}[: ]{1}[0-5]{0,1}[0-9]{1}")), ui->editTime));

    // Date and time parts are read independently, so that a damaged part
    // does not hide the other one.
    const QString datePart = value.section(QLatin1Char(' '), 0, 0);
    const QString timePart
        = value.contains(QLatin1Char(' ')) ? value.section(QLatin1Char(' '), 1) : QString();
    // "20240305 0930" sets both parts, while "20240305 99" sets the date and leaves the time entry
    // open.
    if (value.contains(QLatin1Char(' '))) {
        const QDate d = QDate::fromString(datePart, QStringLiteral("yyyyMMdd"));
        const QTime t = QTime::fromString(timePart, QStringLiteral("HHmm"));
        if (d.isValid())
            showDate(d);
        if (t.isValid())
            showTime(t);
    } else if (!value.isEmpty()) {
        // A lone part is tried as a date first and then as a time: "20240305" is a date, "0930"
        // fails as one and is read as half past nine.
        const QDate d = QDate::fromString(value, QStringLiteral("yyyyMMdd"));
        if (d.isValid()) {
            showDate(d);
        } else {
            const QTime t = QTime::fromString(value, QStringLiteral("HHmm"));
            if (t.isValid())
                showTime(t);
        }
    }

    // The entry takes its proper size first, since the buttons copy its height before any layout
    // has run.
    ui->editTime->adjustSize();
    const int h = ui->editTime->height();
    for (QPushButton* b : {ui->btn_ClearDate, ui->btn_ClearTime, ui->btn_SetCurrent}) {
        b->setFixedHeight(h);
        b->setFixedWidth(51);
    }
    // The icon-only buttons speak by what they do.
    ui->btn_ClearDate->setAccessibleName(Translator::T(QStringLiteral("Clear date")));
    ui->btn_ClearTime->setAccessibleName(Translator::T(QStringLiteral("Clear time")));
    ui->btn_SetCurrent->setAccessibleName(Translator::T(QStringLiteral("Current date and time")));

    ui->editDate->installEventFilter(this);
    ui->editTime->installEventFilter(this);
    connect(ui->editDate, &QLineEdit::textChanged, this, &ctrlDateTime::dateTextChanged);
    // A date the user picks in the calendar (or types in the date widget);
    // the calendar itself is made only when it first opens.
    connect(ui->dateEdit, &QDateEdit::userDateChanged, this, &ctrlDateTime::dateChanged);
    connect(ui->editTime, &QLineEdit::textChanged, this, &ctrlDateTime::timeTextChanged);
    connect(ui->btn_ClearDate, &QPushButton::clicked, this, &ctrlDateTime::clearDateClicked);
    connect(ui->btn_ClearTime, &QPushButton::clicked, this, &ctrlDateTime::clearTimeClicked);
    connect(ui->btn_SetCurrent, &QPushButton::clicked, this, &ctrlDateTime::setCurrentClicked);
}

ctrlDateTime::~ctrlDateTime()
{
    delete ui;
}

// Asks isHidden() and not isVisible(): before the window is shown nothing is visible, and a typed
// part would wrongly count as set.
bool ctrlDateTime::dateSet() const
{
    return ui->editDate->isHidden();
}

bool ctrlDateTime::timeSet() const
{
    return ui->editTime->isHidden();
}

// The date widget stays on view even without a date, so only its text is switched on here. The
// time widget, in contrast, has to be shown and hidden.
void ctrlDateTime::showDate(const QDate& date)
{
    ui->editDate->hide();
    dateWidth->setShowsText(true);
    const QSignalBlocker quiet(ui->dateEdit); // not the user's pick
    ui->dateEdit->setDate(date);
}

// Text left in the entry no longer matters, as GetValueForDb and timeUnreadable both ask timeSet()
// first.
void ctrlDateTime::showTime(const QTime& time)
{
    ui->editTime->hide();
    ui->timeEdit->show();
    ui->timeEdit->setTime(time);
}

// Typed text that does not read is left out of the result, so a caller that must not lose it calls
// CheckInput first.
QString ctrlDateTime::GetValueForDb() const
{
    QString d;
    if (dateSet()) {
        d = ui->dateEdit->date().toString(QStringLiteral("yyyyMMdd"));
    } else {
        // A typed date counts even if the entry still has the focus and eventFilter has not yet
        // turned it into a set one.
        const QDate date = FieldInput::ReadDate(ui->editDate->text());
        if (date.isValid())
            d = date.toString(QStringLiteral("yyyyMMdd"));
    }
    QString t;
    if (timeSet()) {
        t = ui->timeEdit->time().toString(QStringLiteral("HHmm"));
    } else {
        const QTime time = FieldInput::ReadTime(ui->editTime->text());
        if (time.isValid())
            t = time.toString(QStringLiteral("HHmm"));
    }
    // The space is written only between two parts. The constructor relies on it to tell a pair
    // from a lone date or time.
    if (!d.isEmpty() && !t.isEmpty())
        return d + QLatin1Char(' ') + t;
    return d + t;
}

// A blank entry means no date and is not an error; a set date cannot be unreadable.
bool ctrlDateTime::dateUnreadable() const
{
    return !dateSet() && !ui->editDate->text().trimmed().isEmpty()
        && !FieldInput::ReadDate(ui->editDate->text()).isValid();
}

bool ctrlDateTime::timeUnreadable() const
{
    return !timeSet() && !ui->editTime->text().trimmed().isEmpty()
        && !FieldInput::ReadTime(ui->editTime->text()).isValid();
}

// Marks both parts if both are wrong. It never removes the pink; that happens in the textChanged
// slots when the user edits the entry.
bool ctrlDateTime::CheckInput()
{
    if (dateUnreadable())
        WidgetStyler::ForWidget(this).PinkStylesheet(ui->editDate, true);
    if (timeUnreadable())
        WidgetStyler::ForWidget(this).PinkStylesheet(ui->editTime, true);
    return !dateUnreadable() && !timeUnreadable();
}

QWidget* ctrlDateTime::UnreadableEntry() const
{
    if (dateUnreadable())
        return ui->editDate;
    return timeUnreadable() ? ui->editTime : nullptr;
}

bool ctrlDateTime::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == ui->editDate && !dateSet()) {
            // Text that does not read stays in the entry, where the user can correct it.
            const QDate d = FieldInput::ReadDate(ui->editDate->text());
            if (d.isValid())
                showDate(d);
        } else if (watched == ui->editTime && !timeSet()) {
            const QTime t = FieldInput::ReadTime(ui->editTime->text());
            if (t.isValid())
                showTime(t);
        }
    }
    // The event is only observed: the entry must still handle its own loss of focus.
    return false;
}

// Also runs when the entry is cleared by code; the empty text then takes the pink away.
void ctrlDateTime::dateTextChanged(const QString& dateStr)
{
    const bool bad = !dateStr.isEmpty() && !FieldInput::ReadDate(dateStr).isValid();
    WidgetStyler::ForWidget(this).PinkStylesheet(ui->editDate, bad);
}

void ctrlDateTime::dateChanged(const QDate&)
{
    if (!ui->editDate->isHidden()) {
        ui->editDate->hide();
        dateWidth->setShowsText(true);
    }
}

void ctrlDateTime::timeTextChanged(const QString& timeStr)
{
    const bool bad = !timeStr.isEmpty() && !FieldInput::ReadTime(timeStr).isValid();
    WidgetStyler::ForWidget(this).PinkStylesheet(ui->editTime, bad);
}

void ctrlDateTime::clearDateClicked()
{
    dateWidth->setShowsText(false);
    {
        // Unblocked, setDate could signal like a pick, and dateChanged answers a pick by hiding
        // the entry.
        const QSignalBlocker quiet(ui->dateEdit);
        ui->dateEdit->setDate(Clock::Today());
    }
    ui->editDate->clear();
    ui->editDate->show();
}

void ctrlDateTime::clearTimeClicked()
{
    ui->editTime->clear();
    ui->editTime->show();
    ui->timeEdit->hide();
}

void ctrlDateTime::setCurrentClicked()
{
    // The clock is read once for both parts, so the date and time cannot fall on different sides
    // of midnight.
    const QDateTime now = Clock::Now();
    showDate(now.date());
    showTime(now.time());
}
