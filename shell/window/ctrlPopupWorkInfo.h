#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

namespace Ui {
class ctrlPopupWorkInfo;
}

// The small pop-up under the network button: one row per (label, value).
class ctrlPopupWorkInfo : public QDialog
{
    Q_OBJECT
public:
    ctrlPopupWorkInfo(QWidget* parent, QList<QPair<QString, QString>> pairs);
    ~ctrlPopupWorkInfo() override;

private:
    Ui::ctrlPopupWorkInfo* ui;
};
