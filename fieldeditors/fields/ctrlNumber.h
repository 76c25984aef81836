#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class ctrlNumber;
}

// Editor of a Number field: digits, points and commas only.
class ctrlNumber : public QWidget
{
    Q_OBJECT
public:
    ctrlNumber(QWidget* parent, const QString& value);
    ~ctrlNumber() override;

    // The typed text without surrounding white space.
    QString GetValueForDb() const;

public slots:
    void btnCalcClicked();

private:
    Ui::ctrlNumber* ui;
};
