#pragma once

#include "core/text/TextFunc.h"

#include <QString>
#include <QTime>
#include <QWidget>

namespace Ui {
class ctrlEvent;
}
class omEventField;

// Editor of an Event field: the date controls of the field's repeat mode, an
// optional time, the state and the comment. Its value is the compact JSON
// object {"date", "state", "time", "value"} of texts.
class ctrlEvent : public QWidget
{
    Q_OBJECT
public:
    ctrlEvent(QWidget* parent, omEventField* field);
    ~ctrlEvent() override;

    QString GetValueForDb() const;
    // False while the typed time holds text that does not read as a time;
    // the entry is marked pink by this call.
    bool CheckInput();
    // The typed time when its text does not read; null otherwise.
    QWidget* UnreadableEntry() const;
    void setTime(const QTime& t);

public slots:
    void clearTimeClicked();
    void timeEditTextChanged(const QString& text);

private:
    void setupControls();
    void translateUi();

    Ui::ctrlEvent* ui;
    int repeat = 0;
    TextFunc textFunc;
};
