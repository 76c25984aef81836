#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>

class QLayout;
class QToolButton;
class QWidget;
class usefulFunctions;

// Fits a row of tool buttons into the width the row has, so that every button
// stays whole and in sight. The buttons first take the look of the settings
// with its extra width (`WidgetStyler::AdjustButtons`); when the row does
// not fit, they lose that extra width, then their texts, which become their
// tool tips. A hidden button takes no room, except in a toolbar (which
// hides the buttons it has no room for).
class ToolbarFitter : public QObject
{
public:
    // How the row was fitted, from the most room to the least.
    enum Fit { Widened, Plain, IconsOnly };

    ToolbarFitter(usefulFunctions* useful, QObject* parent);

    // The row's layout and its buttons. `frame` counts the pixels the row
    // takes beside its layout's margins and spacing (a toolbar's frame).
    void setRow(QLayout* row, const QList<QToolButton*>& buttons, int frame = 0);
    // The tool-button style and icon size the buttons show when they fit.
    void setLook(Qt::ToolButtonStyle style, QSize iconSize);
    // Fits the row again whenever the holder's width changes, into the width
    // the holder's layout gives it (the holder's own, less its margins).
    void follow(QWidget* holder);

    // Fits the row into `width` pixels. The rest of the row always keeps
    // `reserve` pixels, and `wish` pixels while the buttons keep their extra
    // width (a title that would rather show whole).
    Fit fit(int width, int wish = 0, int reserve = 0);
    // Fits the row into the followed holder, keeping the last wish and
    // reserve.
    void refit();

    Fit fitted() const { return lastFit; }
    // The width the row needs with its buttons as they are now.
    int neededWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(Qt::ToolButtonStyle style, bool widen);

    usefulFunctions* useful;
    QPointer<QLayout> row;
    QList<QPointer<QToolButton>> buttons;
    int frame = 0;
    Qt::ToolButtonStyle style = Qt::ToolButtonTextUnderIcon;
    QSize iconSize;
    QPointer<QWidget> holder;
    int lastWish = 0;
    int lastReserve = 0;
    Fit lastFit = Widened;
};
