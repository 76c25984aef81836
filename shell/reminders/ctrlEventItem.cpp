/*
 * Fills one row widget from an event and turns the clicks on its two buttons into signals. The row
 * keeps only the book name, record id and field number, and the signals carry these, so a receiver
 * needs nothing else from the row. Texts and sizes are set once, in the constructor; a changed
 * event needs a new row.
 */
#include "shell/reminders/ctrlEventItem.h"

#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "ui_ctrlEventItem.h"
#include "widgets/style/WidgetStyler.h"

ctrlEventItem::ctrlEventItem(QWidget* parent, bookEvent event, QSize iconSize)
    : QWidget(parent)
    , ui(new Ui::ctrlEventItem)
    , bookName(event.bookName)
    , recId(event.recId)
    , fieldNumber(event.fieldNumber)
{
    ui->setupUi(this);
    for (QToolButton* b : {ui->tool_Open, ui->tool_Disable}) {
        // Translated first, because the tooltip on the next line copies the result.
        b->setText(Translator::T(b->text()));
        b->setToolTip(b->text());
    }
    // Book names and comments are the user's texts, never markup.
    ui->labelBookName->setTextFormat(Qt::PlainText);
    ui->labelDateTime->setTextFormat(Qt::PlainText);
    ui->labelBookName->setText(event.bookName);

    usefulFunctions* uf = usefulFunctions::s_pInstance;
    const QString dateFormat
        = uf && !uf->dateFormat.isEmpty() ? uf->dateFormat : QStringLiteral("dd.MM.yyyy");
    QString when = event.eventTime.date().toString(dateFormat);
    // An event without a time shows its date alone; one at 14:30 gets "in 14:30" after the date,
    // with "in" translated.
    if (event.hasTime)
        when += QLatin1Char(' ') + Translator::T(QStringLiteral("in")) + QLatin1Char(' ')
            + event.eventTime.toString(QStringLiteral("HH:mm"));
    ui->labelDateTime->setText(when);
    ui->editComment->setPlainText(event.comment);

    // The box must have its final size before its height is read, since the other heights derive
    // from it: 20 pixels give 40 for the comment and the buttons and 60 for the row.
    ui->widget4height->adjustSize();
    const int h = ui->widget4height->height();
    ui->editComment->setFixedHeight(2 * h);
    ui->editComment->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    ui->editComment->setMinimumWidth(200);
    ui->tool_Open->setFixedHeight(2 * h);
    ui->tool_Disable->setFixedHeight(2 * h);
    if (uf)
        WidgetStyler::AdjustButtons(Qt::ToolButtonIconOnly, iconSize, {ui->tool_Open, ui->tool_Disable});
    setFixedHeight(3 * h);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    adjustSize();

    connect(ui->tool_Open, &QToolButton::clicked, this, &ctrlEventItem::toolOpenClicked);
    connect(ui->tool_Disable, &QToolButton::clicked, this, &ctrlEventItem::toolDisableClicked);
}

ctrlEventItem::~ctrlEventItem()
{
    delete ui;
}

void ctrlEventItem::toolOpenClicked()
{
    emit Open(bookName, recId);
}

void ctrlEventItem::toolDisableClicked()
{
    emit Disable(bookName, recId, fieldNumber);
}
