#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

namespace Ui {
class modalRecordProp;
}

// Record properties: a "Sort" row without choices; Save sends an empty hash.
class modalRecordProp : public QDialog
{
    Q_OBJECT
public:
    explicit modalRecordProp(QWidget* parent);
    ~modalRecordProp() override;

signals:
    void SaveProp(QHash<QString, QString> hashProp);

public slots:
    void saveClicked();

private:
    Ui::modalRecordProp* ui;
};
