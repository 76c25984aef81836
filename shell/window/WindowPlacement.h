#pragma once

#include <QByteArray>
#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Where the main window comes back at start-up: the place and size stored
// by QWidget::saveGeometry, fitted into the screen the window has now.
namespace WindowPlacement {

// The window's client rectangle so that it, with its frame, lies wholly
// inside `available`: `stored` itself when it does, else moved and made
// smaller only where it must be (never below `minimum`). A window that
// still cannot fit keeps its top left corner (the title bar) in the area.
QRect Fit(const QRect& stored, const QMargins& frame, const QRect& available, const QSize& minimum = QSize());

// What QWidget::saveGeometry wrote.
struct Stored
{
    bool valid = false;
    QRect frame; // the frame's rectangle
    QRect normal; // the client rectangle of the unmaximised window
    bool maximized = false;
    bool fullScreen = false;

    // The frame around `normal`; none when unknown (the rectangles
    // disagree, or the window was maximised).
    QMargins frameMargins() const;
};
Stored Read(const QByteArray& geometry);

// Restores the window's place, size and maximised or full-screen state
// from `geometry`, fitted into the available area of its screen; false
// when the bytes are no geometry.
bool Restore(QWidget* window, const QByteArray& geometry);
// Restores the window from `geometry`; without one, half the primary
// screen's available area, centred in it.
void Place(QWidget* window, const QByteArray& geometry);

} // namespace WindowPlacement
