#pragma once

#include "core/book/Enums.h"

#include <QDialog>
#include <QHash>
#include <QString>

namespace Ui {
class modalFieldProp;
}
class ctrlColor;
class omField;

// Properties of one field (sequence 0: the record's key field): header and
// colour, and for an Event field the repeat mode and reminder settings.
class modalFieldProp : public QDialog
{
    Q_OBJECT
public:
    modalFieldProp(QWidget* parent, int recId, int seq, omField* field);
    ~modalFieldProp() override;

signals:
    void SaveProp(int recId, Enums::FieldType type, int seq, QHash<QString, QString> hashProp);

public slots:
    void saveClicked();

private:
    void translateUi();
    void setupFieldControls(omField* field);

    Ui::modalFieldProp* ui;
    ctrlColor* colorChooser;
    int type;
    int recId;
    int seq;
    // The Event's repeat mode and date when the dialog opened: a new mode
    // carries the date converted to its form.
    int eventRepeat = 0;
    QString eventDate;
};
