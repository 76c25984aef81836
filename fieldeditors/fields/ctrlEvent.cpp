/*
 * Edits an event whose date controls depend on its repeat mode, and returns the result as JSON
 * text. The constructor copies the mode, shows the matching controls and fills them from the
 * field; GetValueForDb chooses by the same mode when it reads them back. The two switches and
 * setupControls must therefore agree on what each mode means. The time is either typed or held in
 * a time widget, and the hidden states of these two tell which one counts.
 */
#include "fieldeditors/fields/ctrlEvent.h"

#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "core/time/Clock.h"
#include "fieldeditors/editor/FieldInput.h"
#include "fieldeditors/fields/omField.h"
#include "ui_ctrlEvent.h"
#include "widgets/layout/InputWidth.h"
#include "widgets/style/SharedIcons.h"
#include "widgets/style/WidgetStyler.h"

#include <QHash>

ctrlEvent::ctrlEvent(QWidget* parent, omEventField* field)
    : QWidget(parent)
    , ui(new Ui::ctrlEvent)
{
    ui->setupUi(this);
    SharedIcons::Apply(this);
    translateUi();
    // Has to come before setupControls and the switch below, which both read it. The field is used
    // only in this constructor; no pointer to it is kept.
    repeat = field->repeat;
    setupControls();

    ui->dateEdit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    ui->dateEdit->setDate(Clock::Today());
    ui->timeEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    ui->boxDay->clear();
    QStringList days;
    for (int d = 1; d <= 31; ++d)
        days << QString::number(d);
    ui->boxDay->addItems(days);
    ui->boxMonth->clear();
    Translator* tr = uSingleton<Translator>::s_pInstance;
    const QString lang = tr ? tr->currentLanguage : QString();
    QStringList months;
    for (int m = 1; m <= 12; ++m) {
        months << textFunc.MonthNameG(lang, m).toLower();
        // The month number is stored with the name, so loading and saving do not depend on the
        // language.
        ui->boxMonth->addItem(months.last(), m);
    }
    InputWidth::Keep(ui->dateEdit);
    InputWidth::Keep(ui->timeEdit);
    InputWidth::Keep(ui->editTime, {QStringLiteral("00:00")});
    InputWidth::Keep(ui->boxDay, days);
    InputWidth::Keep(ui->boxMonth, months);
    ui->btn_ClearTime->setFixedSize(ui->editTime->sizeHint().height(), ui->editTime->sizeHint().height());

    ui->editComment->setPlainText(field->value);
    // Any state other than 0 checks Yes, and GetValueForDb writes it back as "1".
    if (field->state != 0)
        ui->radio_ActualYes->setChecked(true);
    else
        ui->radio_ActualNo->setChecked(true);

    // The number of parts guards against a date in the form of another mode: "05.03.2024" has
    // three parts and leaves the day and month boxes as they are.
    const QStringList parts = field->date.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // Starts from an empty typed time, which remains if the field's time does not read.
    clearTimeClicked();
    switch (repeat) {
    case 1:
        break;
    case 2:
        if (parts.size() == 1) {
            // The match is exact and the list has no leading zeros, so a day is expected as "5",
            // the form GetValueForDb writes.
            const int i = ui->boxDay->findText(field->date, Qt::MatchExactly);
            if (i >= 0)
                ui->boxDay->setCurrentIndex(i);
        }
        break;
    case 3:
        if (parts.size() == 2) {
            const int d = ui->boxDay->findText(parts.at(0), Qt::MatchExactly);
            if (d >= 0)
                ui->boxDay->setCurrentIndex(d);
            bool ok = false;
            // "17.5" selects day 17 and looks up month 5, found at index 4. The month is compared
            // as a number, so "17.05" selects the same one.
            const int month = parts.at(1).toInt(&ok, 10);
            const int m = ok ? ui->boxMonth->findData(month) : -1;
            if (m >= 0)
                ui->boxMonth->setCurrentIndex(m);
        }
        break;
    default: {
        const QDate d = QDate::fromString(field->date, QStringLiteral("dd.MM.yyyy"));
        if (d.isValid())
            ui->dateEdit->setDate(d);
        break;
    }
    }
    // Accepts the time with a colon and also as "0930", the form GetValueForDb writes.
    QTime t = QTime::fromString(field->time, QStringLiteral("HH:mm"));
    if (!t.isValid())
        t = QTime::fromString(field->time, QStringLiteral("HHmm"));
    if (t.isValid())
        setTime(t);

    connect(ui->editTime, &QLineEdit::textChanged, this, &ctrlEvent::timeEditTextChanged);
    connect(ui->btn_ClearTime, &QPushButton::clicked, this, &ctrlEvent::clearTimeClicked);
    ui->btn_ClearTime->setAccessibleName(Translator::T(QStringLiteral("Clear time")));
}

ctrlEvent::~ctrlEvent()
{
    delete ui;
}

void ctrlEvent::translateUi()
{
    for (QLabel* l : {ui->labelState, ui->labelDayComment, ui->labelIn})
        l->setText(Translator::T(l->text()));
    ui->radio_ActualNo->setText(Translator::T(ui->radio_ActualNo->text()));
    ui->radio_ActualYes->setText(Translator::T(ui->radio_ActualYes->text()));
}

// Modes 1, 2 and 3 are daily, monthly and yearly. Every other number is a single date, as in the
// default branches of the switches.
void ctrlEvent::setupControls()
{
    const bool monthly = repeat == 2;
    const bool yearly = repeat == 3;
    const bool daily = repeat == 1;
    const bool once = !daily && !monthly && !yearly;
    ui->boxDay->setVisible(monthly || yearly);
    ui->labelDayComment->setVisible(monthly);
    ui->boxMonth->setVisible(yearly);
    ui->dateEdit->setVisible(once);
    ui->btn_ClearTime->setVisible(!daily);
}

void ctrlEvent::setTime(const QTime& t)
{
    ui->timeEdit->show();
    ui->timeEdit->setTime(t);
    ui->editTime->clear();
    ui->editTime->hide();
    // Set last, because clearing a filled entry runs timeEditTextChanged, which hides this label
    // for empty text.
    ui->labelIn->setVisible(t.isValid());
}

// With the time widget hidden, GetValueForDb reads the entry, which is now empty, and so stores no
// time.
void ctrlEvent::clearTimeClicked()
{
    ui->timeEdit->hide();
    ui->labelIn->hide();
    ui->editTime->clear();
    ui->editTime->show();
}

// The label appears only for a complete time such as "09:30". Each edit removes the pink, which
// CheckInput puts back if the text still does not read.
void ctrlEvent::timeEditTextChanged(const QString& text)
{
    ui->labelIn->setVisible(QTime::fromString(text, QStringLiteral("HH:mm")).isValid());
    WidgetStyler::ForWidget(this).PinkStylesheet(ui->editTime, false);
}

bool ctrlEvent::CheckInput()
{
    QWidget* entry = UnreadableEntry();
    if (!entry)
        return true;
    WidgetStyler::ForWidget(this).PinkStylesheet(entry, true);
    return false;
}

// Only a typed time can be unreadable, and a blank one simply means that no time is given.
QWidget* ctrlEvent::UnreadableEntry() const
{
    const bool unreadable = !ui->editTime->isHidden() && !ui->editTime->text().trimmed().isEmpty()
        && !FieldInput::ReadTime(ui->editTime->text()).isValid();
    return unreadable ? ui->editTime : nullptr;
}

// Yearly on 17 May at 09:30 gives date "17.5" and time "0930". An unreadable typed time is stored
// as empty, so CheckInput has to be asked first if that matters.
QString ctrlEvent::GetValueForDb() const
{
    QHash<QString, QString> map;
    switch (repeat) {
    case 3:
        map.insert(QStringLiteral("date"),
            ui->boxDay->currentText() + QLatin1Char('.')
                + QString::number(ui->boxMonth->currentData().toInt()));
        break;
    case 2:
        map.insert(QStringLiteral("date"), ui->boxDay->currentText());
        break;
    case 1:
        // Daily events have no date, but the key is still written, so the object has the same four
        // keys in every mode.
        map.insert(QStringLiteral("date"), QString());
        break;
    default:
        map.insert(QStringLiteral("date"), ui->dateEdit->date().toString(QStringLiteral("dd.MM.yyyy")));
        break;
    }
    QString time;
    if (!ui->timeEdit->isHidden()) {
        time = ui->timeEdit->time().toString(QStringLiteral("HHmm"));
    } else {
        const QTime t = FieldInput::ReadTime(ui->editTime->text());
        if (t.isValid())
            time = t.toString(QStringLiteral("HHmm"));
    }
    map.insert(QStringLiteral("time"), time);
    map.insert(QStringLiteral("state"),
        ui->radio_ActualYes->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    map.insert(QStringLiteral("value"), ui->editComment->toPlainText());
    // Without a usefulFunctions instance the result is an empty string, not an empty object.
    if (usefulFunctions* uf = uSingleton<usefulFunctions>::s_pInstance)
        return uf->MakeJson(map);
    return QString();
}
