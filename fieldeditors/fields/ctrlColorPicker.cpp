/*
 * Fills a table with computed colours and hands the colour of a clicked cell out through SetColor,
 * then closes.
 */
#include "fieldeditors/fields/ctrlColorPicker.h"

#include "ui_ctrlColorPicker.h"

ctrlColorPicker::ctrlColorPicker(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::ctrlColorPicker)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Popup);
    ui->tableColor->setRowCount(6);
    ui->tableColor->setColumnCount(12);
    // Twelve columns and six rows of 24 pixels take 288 by 144, so 2 pixels are left over each
    // way.
    setFixedSize(290, 146);
    for (int r = 0; r < 6; ++r) {
        ui->tableColor->setRowHeight(r, 24);
        for (int c = 0; c < 12; ++c) {
            ui->tableColor->setColumnWidth(c, 24);
            auto* item = new QTableWidgetItem;
            // The column sets the hue and the row the lightness: row 2, column 3 gives hue 84 and
            // lightness 197.
            item->setData(Qt::BackgroundRole, QColor::fromHsl(28 * c, 255, 175 + 11 * r, 255));
            ui->tableColor->setItem(r, c, item);
        }
    }
    connect(ui->tableColor, &QTableWidget::itemClicked, this, &ctrlColorPicker::itemClicked);
}

ctrlColorPicker::~ctrlColorPicker()
{
    delete ui;
}

void ctrlColorPicker::itemClicked(QTableWidgetItem* item)
{
    // Without an item or a usable background the colour stays invalid, which ctrlColor takes as a
    // request to clear.
    const QVariant background = item ? item->data(Qt::BackgroundRole) : QVariant();
    QColor color;
    if (background.canConvert<QColor>())
        color = background.value<QColor>();
    else if (background.canConvert<QBrush>())
        color = background.value<QBrush>().color();
    emit SetColor(color);
    accept();
}
