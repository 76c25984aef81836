#pragma once

#include <QObject>

class QScrollArea;

// Keeps a scroll area that scrolls only up and down as wide as its widget
// needs beside the vertical scroll bar, and as tall as the widget needs up
// to a share of the screen's free height: a short widget shows whole, a
// long one scrolls inside a window that fits the screen. Measured again
// whenever the widget's layout changes.
class ScrollAreaFit : public QObject
{
public:
    static ScrollAreaFit* Keep(QScrollArea* area, int screenPercent = 75);
    void refit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScrollAreaFit(QScrollArea* area, int screenPercent);
    QScrollArea* area;
    int screenPercent;
};
