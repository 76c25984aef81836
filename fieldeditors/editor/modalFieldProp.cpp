/*
 * Edits the header, the color and, for an Event, the repeat and reminder settings of one field,
 * and hands them on as a set of named texts. The constructor copies the field into the inputs;
 * saveClicked collects them again, emits SaveProp and closes without waiting for an answer. The
 * repeat mode and date the dialog opened with are kept, so that a change of mode can convert the
 * date.
 */
#include "fieldeditors/editor/modalFieldProp.h"

#include "core/text/Translator.h"
#include "core/time/Clock.h"
#include "fieldeditors/editor/FieldInput.h"
#include "fieldeditors/fields/ctrlColor.h"
#include "fieldeditors/fields/omField.h"
#include "ui_modalFieldProp.h"
#include "widgets/style/WidgetStyler.h"
#include "widgets/text/AccessibleCaption.h"

#include <QColor>

// A null field is accepted: the type becomes -1, header and color start empty and the Event rows
// are hidden.
modalFieldProp::modalFieldProp(QWidget* parent, int recId_, int seq_, omField* field)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint)
    , ui(new Ui::modalFieldProp)
    , type(field ? field->type : -1)
    , recId(recId_)
    , seq(seq_)
{
    // The dialog deletes itself once closed, so the caller makes it with new and must not use its
    // pointer after exec.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    // Runs before the accessible names are set, since those are taken from the translated labels.
    translateUi();

    colorChooser = new ctrlColor(this);
    colorChooser->setObjectName(QStringLiteral("ctrlColor"));
    ui->gridProp->addWidget(colorChooser, 1, 1);

    ui->editHeader->setText(field ? field->header : QString());
    ui->editHeader->setFocus();

    QColor c;
    if (field && !field->color.isEmpty())
        c.setNamedColor(field->color);
    colorChooser->SetColorOrClear(c);

    setupFieldControls(field);
    // Each input speaks by the caption of its row.
    AccessibleCaption::Name(ui->editHeader, ui->labelHeader->text());
    AccessibleCaption::Name(colorChooser, ui->labelColor->text());
    AccessibleCaption::Name(ui->boxRepeat, ui->labelRepeat->text());
    for (QWidget* w : {static_cast<QWidget*>(ui->spinRemind), static_cast<QWidget*>(ui->boxRemindUnit)})
        AccessibleCaption::Name(w, ui->labelRemind->text());
    for (QWidget* w : {static_cast<QWidget*>(ui->spinActual), static_cast<QWidget*>(ui->boxActualUnit)})
        AccessibleCaption::Name(w, ui->labelActual->text());
    AccessibleCaption::Name(ui->boxNumberResult, ui->labelNumberResult->text());

    ui->ctrl_Save->setShortcut(QKeySequence::Save);
    connect(ui->ctrl_Save, &QPushButton::clicked, this, &modalFieldProp::saveClicked);
    connect(ui->ctrl_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes after setupFieldControls, because hidden rows no longer count in the size.
    adjustSize();
    WidgetStyler::ForWidget(this).ApplyStylesheet(ui->vl_Main);
}

modalFieldProp::~modalFieldProp()
{
    delete ui;
}

void modalFieldProp::translateUi()
{
    setWindowTitle(Translator::T(windowTitle()));
    ui->tabWidget->setTabText(0, Translator::T(ui->tabWidget->tabText(0)));
    for (QLabel* l : {ui->labelHeader, ui->labelColor, ui->labelRepeat, ui->labelRemind, ui->labelActual,
             ui->labelNumberResult})
        l->setText(Translator::T(l->text()));
    ui->ctrl_Save->setText(Translator::T(ui->ctrl_Save->text()));
    ui->ctrl_Cancel->setText(Translator::T(ui->ctrl_Cancel->text()));
}

void modalFieldProp::setupFieldControls(omField* field)
{
    // A null here, from another type or another class of field, leads to the branch that hides the
    // Event rows.
    auto* event = type == Enums::FT_Event ? dynamic_cast<omEventField*>(field) : nullptr;
    if (event) {
        ui->boxRepeat->clear();
        const char* repeats[] = {"no", "daily", "monthly", "yearly"};
        // The item data is the index, so the order of the texts fixes the numbers sent: "monthly"
        // is 2, and so is "days" among the units below. saveClicked reads this data and not the
        // translated text.
        for (int i = 0; i < 4; ++i)
            ui->boxRepeat->addItem(Translator::T(QLatin1String(repeats[i])), i);
        const char* units[] = {"minutes", "hours", "days"};
        for (QComboBox* box : {ui->boxRemindUnit, ui->boxActualUnit}) {
            box->clear();
            for (int i = 0; i < 3; ++i)
                box->addItem(Translator::T(QLatin1String(units[i])), i);
        }
        // findData gives -1 for a value not in the list, and qMax turns that into the first entry,
        // so a repeat of 7 shows as "no".
        auto select = [](QComboBox* box, int value) { box->setCurrentIndex(qMax(0, box->findData(value))); };
        select(ui->boxRepeat, event->repeat);
        ui->spinActual->setValue(event->actual);
        select(ui->boxActualUnit, event->actualUnit);
        ui->spinRemind->setValue(event->remindIn);
        select(ui->boxRemindUnit, event->remindInUnit);
        // Kept as opened: saveClicked compares the chosen mode with this one and converts from the
        // date below.
        eventRepeat = event->repeat;
        eventDate = event->date;
    } else {
        for (QWidget* w : {static_cast<QWidget*>(ui->labelRepeat), static_cast<QWidget*>(ui->boxRepeat),
                 static_cast<QWidget*>(ui->labelRemind), static_cast<QWidget*>(ui->spinRemind),
                 static_cast<QWidget*>(ui->boxRemindUnit), static_cast<QWidget*>(ui->labelActual),
                 static_cast<QWidget*>(ui->spinActual), static_cast<QWidget*>(ui->boxActualUnit)})
            w->hide();
    }
    ui->labelNumberResult->hide();
    ui->boxNumberResult->hide();
}

void modalFieldProp::saveClicked()
{
    QHash<QString, QString> hash;
    const QString name = ui->editHeader->text().trimmed();
    // The engine refuses its delimiters: the header is marked and kept here.
    const bool refused = FieldInput::HasDelimiter(name);
    // Called for an accepted header too, so that the mark of an earlier attempt goes away.
    WidgetStyler::ForWidget(this).PinkStylesheet(ui->editHeader, refused);
    if (refused)
        return;
    hash.insert(QStringLiteral("name"), name);
    hash.insert(QStringLiteral("color"), colorChooser->color);
    if (type == Enums::FT_Number)
        hash.insert(QStringLiteral("result"), QString::number(ui->boxNumberResult->currentData().toInt()));
    if (type == Enums::FT_Event) {
        const int repeat = ui->boxRepeat->currentData().toInt();
        hash.insert(QStringLiteral("repeat"), QString::number(repeat));
        hash.insert(QStringLiteral("remindIn"), QString::number(ui->spinRemind->value()));
        hash.insert(QStringLiteral("remindInUnit"), ui->boxRemindUnit->currentData().toString());
        hash.insert(QStringLiteral("actual"), QString::number(ui->spinActual->value()));
        hash.insert(QStringLiteral("actualUnit"), ui->boxActualUnit->currentData().toString());
        // The form of the date depends on the mode, so a date is sent only along with a new mode.
        // Going from monthly (2) on day 15 to no repeat (0), with today at 20 March, gives 15
        // April.
        if (repeat != eventRepeat)
            hash.insert(QStringLiteral("eventDate"),
                FieldInput::ConvertEventDate(eventRepeat, eventDate, repeat, Clock::Today()));
    }
    emit SaveProp(recId, Enums::FieldType(type), seq, hash);
    accept();
}
