#pragma once

#include <QSize>
#include <QWidget>

#include "core/time/bookEvent.h"

namespace Ui {
class ctrlEventItem;
}

// One row of the reminders list: date and time, book, comment, and the
// buttons that open the record and switch the reminder off.
class ctrlEventItem : public QWidget
{
    Q_OBJECT
public:
    ctrlEventItem(QWidget* parent, bookEvent event, QSize iconSize);
    ~ctrlEventItem() override;

signals:
    void Open(QString bookName, int recId);
    void Disable(QString bookName, int recId, int fieldNumber);

private slots:
    void toolOpenClicked();
    void toolDisableClicked();

private:
    Ui::ctrlEventItem* ui;
    QString bookName;
    int recId = -1;
    int fieldNumber = -1;
};
