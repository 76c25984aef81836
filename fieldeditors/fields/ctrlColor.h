#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace Ui {
class ctrlColor;
}

// Colour chooser: a line for the colour text, painted in the colour, and a
// button that opens the colour grid. `color` is "#rrggbb" or empty.
class ctrlColor : public QWidget
{
    Q_OBJECT
public:
    explicit ctrlColor(QWidget* parent);
    ~ctrlColor() override;

    QString color;

public slots:
    void SetColorOrClear(QColor c);
    void colorChanged(const QString& text);
    void applyColor();
    void openColorPicker();

private:
    Ui::ctrlColor* ui;
};
