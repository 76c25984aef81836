#pragma once

#include <QColor>
#include <QDialog>

namespace Ui {
class ctrlColorPicker;
}
class QTableWidgetItem;

// Pop-up grid of light colours; a click on a cell emits its colour.
class ctrlColorPicker : public QDialog
{
    Q_OBJECT
public:
    explicit ctrlColorPicker(QWidget* parent);
    ~ctrlColorPicker() override;

signals:
    void SetColor(QColor color);

public slots:
    void itemClicked(QTableWidgetItem* item);

private:
    Ui::ctrlColorPicker* ui;
};
