/*
 * Sets up a dialog from its form, which it owns and deletes with itself.
 */
#include "bookview/page/recordViewer.h"

#include "ui_recordViewer.h"

recordViewer::recordViewer(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::recordViewer)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
}

recordViewer::~recordViewer()
{
    delete ui;
}
