#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <QWidget>

class InputWidth;
namespace Ui {
class ctrlDateTime;
}

// Editor of a DateTime field. Each part (date, time) is either typed (an
// entry, pink while it cannot be read) or set (a date or time widget).
// Stored forms: "yyyyMMdd HHmm", "yyyyMMdd", "HHmm" or empty.
class ctrlDateTime : public QWidget
{
    Q_OBJECT
public:
    ctrlDateTime(QWidget* parent, const QString& value);
    ~ctrlDateTime() override;

    QString GetValueForDb() const;
    // False while a typed part holds text that does not read as a date or
    // time; such a part is marked pink by this call.
    bool CheckInput();
    // The first typed part whose text does not read; null when every part reads.
    QWidget* UnreadableEntry() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void dateTextChanged(const QString& dateStr);
    void dateChanged(const QDate& date);
    void timeTextChanged(const QString& timeStr);
    void clearDateClicked();
    void clearTimeClicked();
    void setCurrentClicked();

private:
    void showDate(const QDate& date);
    void showTime(const QTime& time);
    bool dateSet() const;
    bool timeSet() const;
    bool dateUnreadable() const;
    bool timeUnreadable() const;

    Ui::ctrlDateTime* ui;
    // The date widget's width: its date, or only its calendar button.
    InputWidth* dateWidth = nullptr;
};
