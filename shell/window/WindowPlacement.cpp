#include "shell/window/WindowPlacement.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WindowPlacement {

QRect Fit(const QRect& stored, const QMargins& frame, const QRect& available, const QSize& minimum)
{
    if (!stored.isValid() || !available.isValid())
        return stored;
    QRect outer = stored.marginsAdded(frame);
    if (available.contains(outer))
        return stored;
    QSize size = stored.size();
    const int roomWidth = qMax(1, available.width() - frame.left() - frame.right());
    const int roomHeight = qMax(1, available.height() - frame.top() - frame.bottom());
    if (size.width() > roomWidth)
        size.setWidth(qMax(roomWidth, minimum.width()));
    if (size.height() > roomHeight)
        size.setHeight(qMax(roomHeight, minimum.height()));
    outer.setSize(size.grownBy(frame));
    // The far edges first, so that a window still too large for the area
    // ends with its near edges (and the title bar) inside it.
    if (outer.right() > available.right())
        outer.moveRight(available.right());
    if (outer.bottom() > available.bottom())
        outer.moveBottom(available.bottom());
    if (outer.left() < available.left())
        outer.moveLeft(available.left());
    if (outer.top() < available.top())
        outer.moveTop(available.top());
    return outer.marginsRemoved(frame);
}

QMargins Stored::frameMargins() const
{
    // A maximised window's frame is that of the maximised window.
    if (maximized || fullScreen || !frame.contains(normal))
        return QMargins();
    return QMargins(normal.left() - frame.left(), normal.top() - frame.top(), frame.right() - normal.right(),
        frame.bottom() - normal.bottom());
}

// The layout of QWidget::saveGeometry: magic number, major and minor
// version, frame and normal rectangles, screen number, maximised and full
// screen flags, then what later versions added.
Stored Read(const QByteArray& geometry)
{
    Stored s;
    QDataStream in(geometry);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    qint32 screen = 0;
    quint8 maximized = 0;
    quint8 fullScreen = 0;
    in >> magic >> major >> minor >> s.frame >> s.normal >> screen >> maximized >> fullScreen;
    s.valid = in.status() == QDataStream::Ok && magic == 0x1D9D0CB && major >= 1 && major <= 3
        && s.normal.isValid();
    s.maximized = maximized != 0;
    s.fullScreen = fullScreen != 0;
    return s;
}

// Placed here rather than by QWidget::restoreGeometry, which gives up when
// the screen's width has changed since the bytes were written.
bool Restore(QWidget* window, const QByteArray& geometry)
{
    const Stored stored = Read(geometry);
    if (!stored.valid)
        return false;
    QScreen* screen = QGuiApplication::screenAt(stored.frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QMargins frame = stored.frameMargins();
    const QRect fitted = screen
        ? Fit(stored.normal, frame, screen->availableGeometry(), window->minimumSize())
        : stored.normal;
    Qt::WindowStates state = window->windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen);
    window->setWindowState(state);
    // A window's position is its frame's.
    window->move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
    window->resize(fitted.size());
    if (stored.maximized)
        state |= Qt::WindowMaximized;
    if (stored.fullScreen)
        state |= Qt::WindowFullScreen;
    window->setWindowState(state);
    return true;
}

void Place(QWidget* window, const QByteArray& geometry)
{
    // Stored bytes that are no geometry count as none.
    if (!geometry.isEmpty() && Restore(window, geometry))
        return;
    const QRect area = QGuiApplication::primaryScreen()
        ? QGuiApplication::primaryScreen()->availableGeometry()
        : QRect(0, 0, 1024, 768);
    window->resize(area.width() / 2, area.height() / 2);
    window->move(area.center() - window->rect().center());
}

} // namespace WindowPlacement
