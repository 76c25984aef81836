/*
 * Turns what the user typed and chose into one JSON request, and the JSON answer into rows of a
 * results table. Apply, or Enter in the text or tags field, runs filterPayload and sends the bytes
 * out through RequestData; the answers come in through HandleAnswer. A result row carries its
 * record id as item data, and the selection and double-click signals pass that id on. The tag
 * picker is a dialog made on demand: its request leaves by the same signal, and its choice lands
 * in the tags field as comma-separated text.
 */
#include "bookview/search/ctrlFilter.h"

#include "bookview/search/filterTagsList.h"
#include "core/app/AppHost.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "core/time/Clock.h"
#include "ui_ctrlFilter.h"
#include "widgets/layout/InputWidth.h"
#include "widgets/layout/WrapLayout.h"
#include "widgets/style/SharedIcons.h"
#include "widgets/style/WidgetStyler.h"
#include "widgets/text/AccessibleCaption.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLocale>
#include <QTimer>

namespace {
// The values are both the item data of the date box and the dateType number sent in the request,
// so they must keep matching the order in which initControls adds the kinds: item 4, Period, gets
// the data 4.
enum DateKind {
    DK_None = 0,
    DK_Date = 1,
    DK_Since = 2,
    DK_Before = 3,
    DK_Period = 4,
    DK_DayMonth = 5,
    DK_Month = 6
};

int itemId(const QTableWidgetItem* item)
{
    return item ? item->data(Qt::UserRole).toInt() : -1;
}
} // namespace

ctrlFilter::ctrlFilter(QWidget* parent, AppHost* window)
    : QWidget(parent)
    , ui(new Ui::ctrlFilter)
    , mainWindow(window)
{
    ui->setupUi(this);
    SharedIcons::Apply(this);
    translateUi();
    initControls();

    ui->editString->adjustSize();
    ui->tableFilterRes->verticalHeader()->setDefaultSectionSize(ui->editString->height());

    for (QWidget* w : std::initializer_list<QWidget*> {
             ui->labelTags, ui->boxTagsType, ui->editTags, ui->obj_Tags, ui->labelDate, ui->boxDateType})
        w->hide();
    // No size is taken here: that would polish every widget of the panel
    // before its holder gives them their sheets, and each sheet would then
    // polish it again. A layout sizes the panel; a panel of its own takes
    // its size hint when first shown.

    // Only an input in sight takes the keyboard: on a tab not shown, what the
    // user types would go into a field they cannot see.
    QTimer::singleShot(100, ui->editString, [this] {
        // The text field is the timer's context object, so the call is dropped if the field is
        // destroyed within the 100 ms; the lambda then cannot touch a deleted form.
        if (ui->editString->isVisible())
            ui->editString->setFocus();
    });

    connect(ui->obj_Tags, &QPushButton::clicked, this, &ctrlFilter::openTagsList);
    connect(ui->tableFilterRes, &QTableWidget::itemSelectionChanged, this,
        &ctrlFilter::listResultsSelectionChanged);
    connect(
        ui->tableFilterRes, &QTableWidget::itemDoubleClicked, this, &ctrlFilter::listResultsDoubleClicked);
    connect(ui->btn_Apply, &QToolButton::clicked, this, &ctrlFilter::btnApplyClicked);
    connect(ui->btn_Clear, &QToolButton::clicked, this, &ctrlFilter::btnClearClicked);
}

ctrlFilter::~ctrlFilter()
{
    // The picker goes with the page; a panel without a parent takes it along.
    if (tagPicker && !tagPicker->parent())
        delete tagPicker;
    delete ui;
}

// Uses the form's own texts as translation keys and overwrites them with the result, so it runs
// once, after setupUi: a second run would look up words already translated. The captions are
// translated before they serve as accessible names.
void ctrlFilter::translateUi()
{
    for (QToolButton* b : {ui->btn_Apply, ui->btn_Clear})
        b->setText(Translator::T(b->text()));
    for (QLabel* l : {ui->labelKey, ui->labelTags, ui->labelDate})
        l->setText(Translator::T(l->text()));
    // The inputs of a line speak by its caption, the icon-only tag button by
    // what it does, the results by what they are.
    ui->obj_Tags->setAccessibleName(Translator::T(QStringLiteral("Choose tags")));
    for (QWidget* w : std::initializer_list<QWidget*> {ui->boxStringType, ui->editString})
        AccessibleCaption::Name(w, ui->labelKey->text());
    for (QWidget* w : std::initializer_list<QWidget*> {ui->boxTagsType, ui->editTags})
        AccessibleCaption::Name(w, ui->labelTags->text());
    for (QWidget* w :
        std::initializer_list<QWidget*> {ui->boxDateType, ui->date1, ui->date2, ui->boxDay, ui->boxMonth})
        AccessibleCaption::Name(w, ui->labelDate->text());
    ui->tableFilterRes->setAccessibleName(Translator::T(QStringLiteral("Search results")));
}

void ctrlFilter::initControls()
{
    // The number stored with a choice is sent as the logic value of the text condition: the order
    // on screen may change, the numbers must stay.
    ui->boxStringType->addItem(Translator::T(QStringLiteral("Everywhere")), 0);
    ui->boxStringType->addItem(Translator::T(QStringLiteral("Name3")), 1);
    ui->boxStringType->addItem(Translator::T(QStringLiteral("Text")), 2);
    ui->boxStringType->addItem(Translator::T(QStringLiteral("Except text")), 3);

    // These two carry no data: filterPayload tells them apart by comparing the shown text with the
    // translation of AND.
    ui->boxTagsType->addItem(Translator::T(QStringLiteral("OR")));
    ui->boxTagsType->addItem(Translator::T(QStringLiteral("AND")));

    // The blank first choice has no data, which reads as 0, DK_None; the loop then gives the six
    // kinds 1 to 6 in the order of DateKind.
    ui->boxDateType->addItem(QString());
    const char* kinds[] = {"Date", "Since date", "Before date", "Period", "Day month", "Month"};
    for (int i = 0; i < 6; ++i)
        ui->boxDateType->addItem(Translator::T(QLatin1String(kinds[i])), i + 1);
    ui->boxDateType->view()->setTextElideMode(Qt::ElideNone);

    ui->boxDay->addItem(QString());
    for (int d = 1; d <= 31; ++d)
        ui->boxDay->addItem(QString::number(d));
    ui->boxDay->setMaxVisibleItems(15);

    const QLocale locale = QLocale::system();
    ui->boxMonth->addItem(QString());
    // The month name is for the user, the number for the request: March is shown in the system
    // language but carries 3, which filterPayload sends as the text "3".
    for (int m = 1; m <= 12; ++m)
        ui->boxMonth->addItem(locale.monthName(m, QLocale::LongFormat), m);
    ui->boxMonth->setMaxVisibleItems(13);

    const QDate today = Clock::Today();
    ui->date1->setDate(today);
    ui->date2->setDate(today);

    // The kind of date and its inputs go on as many lines as the panel's
    // width needs, each input as wide as its longest value.
    auto* dateRow = new WrapLayout(ui->dateRow);
    dateRow->setContentsMargins(0, 0, 0, 0);
    dateRow->setSpacing(3);
    for (QWidget* w :
        std::initializer_list<QWidget*> {ui->boxDateType, ui->date1, ui->date2, ui->boxDay, ui->boxMonth})
        dateRow->addWidget(w);
    for (QComboBox* box : {ui->boxDateType, ui->boxDay, ui->boxMonth}) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        InputWidth::Keep(box, texts);
    }
    InputWidth::Keep(ui->date1);
    InputWidth::Keep(ui->date2);
    for (QWidget* w : std::initializer_list<QWidget*> {ui->date1, ui->date2, ui->boxDay, ui->boxMonth})
        w->hide();

    ui->editString->installEventFilter(this);
    ui->editTags->installEventFilter(this);
    // Connected after the boxes are filled: the first item added to an empty combo box becomes
    // current and emits currentIndexChanged, which would run the slot in the middle of the setup.
    connect(ui->boxDateType, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &ctrlFilter::boxDateTypeChanged);
}

void ctrlFilter::CreateFilter(const QStringList& fieldTypes)
{
    for (const QString& entry : fieldTypes) {
        bool ok = false;
        const int type = entry.toInt(&ok, 10);
        if (!ok)
            continue;
        if (type == Enums::FT_Tags) {
            for (QWidget* w :
                std::initializer_list<QWidget*> {ui->labelTags, ui->boxTagsType, ui->editTags, ui->obj_Tags})
                w->show();
        } else if (type == Enums::FT_DateTime) {
            ui->labelDate->show();
            ui->boxDateType->show();
        }
    }
}

void ctrlFilter::UpdateButtons(Qt::ToolButtonStyle style, QSize iconSize)
{
    if (usefulFunctions::s_pInstance)
        WidgetStyler::AdjustButtons(style, iconSize, {ui->btn_Apply, ui->btn_Clear});
}

// Shows the inputs that filterPayload reads for the chosen kind and hides the rest. Period, 4,
// shows both dates; Day month, 5, shows day and month; the blank choice, 0, hides all four.
void ctrlFilter::boxDateTypeChanged()
{
    const int kind = ui->boxDateType->currentData(Qt::UserRole).toInt();
    const bool oneDate = kind == DK_Date || kind == DK_Since || kind == DK_Before;
    ui->date1->setVisible(oneDate || kind == DK_Period);
    ui->date2->setVisible(kind == DK_Period);
    ui->boxDay->setVisible(kind == DK_DayMonth);
    ui->boxMonth->setVisible(kind == DK_DayMonth || kind == DK_Month);
}

// Reads the controls without changing them. With "tea" typed, the first text choice, no tags and
// no date, the result is {"showDeleted":false,"string":{"logic":0,"value":"tea"}} when deleted
// records are not shown. A condition left blank has no key in the object. A month kind without its
// month gives an empty result for the whole request, even when a text or tags are filled in.
QByteArray ctrlFilter::filterPayload() const
{
    const QString text = ui->editString->text().trimmed();
    const QString tags = ui->editTags->text().trimmed();
    const int kind = ui->boxDateType->currentData(Qt::UserRole).toInt();
    if (text.isEmpty() && tags.isEmpty() && kind == DK_None)
        return QByteArray();

    QJsonObject payload;
    payload.insert(QStringLiteral("showDeleted"), mainWindow->GlobalSettings().showDeleted);
    if (!text.isEmpty())
        payload.insert(QStringLiteral("string"),
            QJsonObject {{QStringLiteral("logic"), ui->boxStringType->currentData(Qt::UserRole).toInt()},
                {QStringLiteral("value"), text}});
    // The tags go out as the field holds them, in one string. Their logic is a boolean, true for
    // AND, whereas the text's logic is a number.
    if (!tags.isEmpty())
        payload.insert(QStringLiteral("tags"),
            QJsonObject {{QStringLiteral("logic"),
                             ui->boxTagsType->currentText() == Translator::T(QStringLiteral("AND"))},
                {QStringLiteral("value"), tags}});
    if (kind != DK_None) {
        QJsonObject date {{QStringLiteral("dateType"), kind}};
        const QString format = usefulFunctions::ShortDateFormat();
        const QString month = ui->boxMonth->currentData(Qt::UserRole).toString();
        switch (kind) {
        // A period needs both dates: it adds date2 here and falls through to add date1 as the
        // single-date kinds do.
        case DK_Period:
            date.insert(QStringLiteral("date2"), ui->date2->date().toString(format));
            Q_FALLTHROUGH();
        case DK_Date:
        case DK_Since:
        case DK_Before:
            date.insert(QStringLiteral("date1"), ui->date1->date().toString(format));
            break;
        case DK_DayMonth: {
            const QString day = ui->boxDay->currentText();
            // One of the two is enough: day 7 without a month is sent with an empty month, and
            // only both blank make the condition void.
            if (day.isEmpty() && month.isEmpty())
                return QByteArray();
            date.insert(QStringLiteral("day"), day);
            date.insert(QStringLiteral("month"), month);
            break;
        }
        case DK_Month:
            if (month.isEmpty())
                return QByteArray();
            date.insert(QStringLiteral("month"), month);
            break;
        default:
            break;
        }
        payload.insert(QStringLiteral("date"), date);
    }
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

// With nothing to search no request leaves, and the results of the last search stay in the table.
void ctrlFilter::btnApplyClicked()
{
    const QByteArray payload = filterPayload();
    if (!payload.isEmpty())
        emit RequestData(Enums::RC_ApplyFilter, payload);
}

// Going back to the blank kind also hides the date inputs, through boxDateTypeChanged. The dates,
// day, month and the two logic boxes keep their values. Clearing a selected row makes
// listResultsSelectionChanged report -1 before the rows go.
void ctrlFilter::btnClearClicked()
{
    ui->editString->clear();
    ui->editTags->clear();
    ui->boxDateType->setCurrentIndex(0);
    ui->tableFilterRes->clearSelection();
    ui->tableFilterRes->setRowCount(0);
    ui->tableFilterRes->clearContents();
}

bool ctrlFilter::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == ui->editString || watched == ui->editTags) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return is the main key, Enter the one on the keypad. Returning true ends the key press
        // here, so the field does not handle it as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnApplyClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ctrlFilter::HandleAnswer(Enums::RCode code, const QString& answer)
{
    switch (code) {
    case Enums::RC_ApplyFilter:
        HandleFilterResponse(answer);
        break;
    case Enums::RC_GetTagsList:
        TagsListReady(answer);
        break;
    default:
        break;
    }
}

void ctrlFilter::HandleFilterResponse(const QString& answer)
{
    QTableWidget* table = ui->tableFilterRes;
    table->clearSelection();
    table->setRowCount(0);
    table->clearContents();

    // Text that is no JSON object parses to an empty one: its status reads as 0 and its data as an
    // empty list, and the table ends up with no rows.
    const QJsonObject object = QJsonDocument::fromJson(answer.toUtf8()).object();
    // A search that could not run says why; it found nothing only when it ran.
    if (object.value(QStringLiteral("status")).toInt() == 1) {
        if (mainWindow)
            mainWindow->msgBox(Translator::T("The search could not be run: %1")
                                   .arg(object.value(QStringLiteral("error")).toString()),
                Enums::MT_Error);
        return;
    }
    const QJsonArray rows = object.value(QStringLiteral("data")).toArray();
    table->setRowCount(rows.size());
    table->setColumnCount(1);
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.at(i).toObject();
        const QJsonValue id = row.value(QStringLiteral("id"));
        auto* item = new QTableWidgetItem(row.value(QStringLiteral("value")).toString());
        // Only a JSON number counts as an id; a missing id, or one sent as text, is stored as -1,
        // the value that stands for no record.
        item->setData(Qt::UserRole, id.isDouble() ? id.toInt() : -1);
        table->setItem(i, 0, item);
    }
}

void ctrlFilter::listResultsSelectionChanged()
{
    const QList<QTableWidgetItem*> selected = ui->tableFilterRes->selectedItems();
    emit SelectedFilterResultChanged(selected.isEmpty() ? -1 : itemId(selected.first()));
}

void ctrlFilter::listResultsDoubleClicked(QTableWidgetItem* item)
{
    if (item)
        emit FilterResultDoubleClicked(itemId(item));
}

int ctrlFilter::GetCurrentRecId() const
{
    const QTableWidgetItem* item = ui->tableFilterRes->currentItem();
    return item ? itemId(item) : -1;
}

void ctrlFilter::UpdateKeyValue(int recId, const QString& text)
{
    QTableWidget* table = ui->tableFilterRes;
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* item = table->item(row, 0);
        if (item && itemId(item) == recId)
            item->setText(text);
    }
}

// The tags the tags box shows; the text before a colon is no tag.
QStringList ctrlFilter::getCheckedTags() const
{
    // Undoes what setCheckedTags writes: "a, b" gives "a" and "b", and "x: a,b" gives the same, as
    // the part up to the first colon is cut.
    QString text = ui->editTags->text().trimmed();
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        text = text.mid(colon + 1);
    QStringList tags;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        tags << part.trimmed();
    return tags;
}

filterTagsList* ctrlFilter::tagsList()
{
    if (!tagPicker) {
        // A window of the panel's holder, as the panel itself.
        tagPicker = new filterTagsList(parentWidget(), mainWindow);
        // The picker's request leaves as the panel's own, signal to signal, so its answer can come
        // back through HandleAnswer to TagsListReady.
        connect(tagPicker, &filterTagsList::RequestData, this, &ctrlFilter::RequestData);
        connect(tagPicker, &filterTagsList::Select, this, &ctrlFilter::setCheckedTags);
    }
    return tagPicker;
}

void ctrlFilter::openTagsList()
{
    filterTagsList* picker = tagsList();
    // The ticks must be set before Open: it sends the request, and TagsListReady compares the
    // arriving tags with this list. exec then holds this call until the dialog closes; by then a
    // choice has reached the tags field through Select.
    picker->checkedTags = getCheckedTags();
    picker->Open();
    picker->exec();
}

// Replaces the whole content of the field, text before a colon included; an empty list empties it.
// The cursor goes to the start so that a long list shows from its first tag.
void ctrlFilter::setCheckedTags(QStringList list)
{
    ui->editTags->setText(list.join(QStringLiteral(", ")));
    ui->editTags->setCursorPosition(0);
}

void ctrlFilter::TagsListReady(const QString& answer)
{
    // Only the picker asks for the list: without one, nobody waits for it.
    if (tagPicker)
        tagPicker->TagsListReady(answer);
}
