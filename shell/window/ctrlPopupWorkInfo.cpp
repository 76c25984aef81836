/*
 * Fills a form with one row per pair and sizes itself to it.
 */
#include "shell/window/ctrlPopupWorkInfo.h"

#include <QLabel>

#include "ui_ctrlPopupWorkInfo.h"

ctrlPopupWorkInfo::ctrlPopupWorkInfo(QWidget* parent, QList<QPair<QString, QString>> pairs)
    : QDialog(parent)
    , ui(new Ui::ctrlPopupWorkInfo)
{
    ui->setupUi(this);
    // A window of this type closes on a click outside it.
    setWindowFlags(Qt::Popup);
    for (const auto& pair : pairs) {
        auto* value = new QLabel(this);
        value->setTextFormat(Qt::PlainText); // a login is shown as typed
        value->setText(pair.second);
        ui->formLayout->addRow(pair.first, value);
    }
    // Only after the last row, so that the size counts them all.
    adjustSize();
}

ctrlPopupWorkInfo::~ctrlPopupWorkInfo()
{
    delete ui;
}
