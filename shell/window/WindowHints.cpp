/*
 * Drives one PopUp from two sides: callers show or hide a hint directly, and an event filter on
 * the window starts the pending first-book hint and shifts a visible hint along with the window. A
 * direct show or hide cancels the pending hint.
 */
#include "shell/window/WindowHints.h"

#include <QEvent>
#include <QMoveEvent>
#include <QTimer>
#include <QWidget>

#include "core/text/Translator.h"
#include "shell/window/PopUp.h"

WindowHints::WindowHints(
    QWidget* window, std::function<QPoint()> firstBookPlace, std::function<bool()> noBook)
    : QObject(window)
    , window(window)
    , hint(new PopUp(window))
    , firstBookPlace(std::move(firstBookPlace))
    , noBook(std::move(noBook))
{
    window->installEventFilter(this);
}

void WindowHints::show(const QString& text, int x, int y, int duration, bool alignRight)
{
    firstBookPending = false;
    hint->Show(text, x, y + 27, duration, alignRight);
}

void WindowHints::hide()
{
    firstBookPending = false;
    hint->Hide();
}

bool WindowHints::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window)
        return false;
    // The filter sees the event before the window does; the zero timer asks for the place only
    // after the show has been handled.
    if (event->type() == QEvent::Show && firstBookPending)
        QTimer::singleShot(0, this, &WindowHints::showFirstBook);
    else if (event->type() == QEvent::Move && hint->isVisible()) {
        auto* move = static_cast<QMoveEvent*>(event);
        // Shifts by the window's own step: from (100, 100) to (130, 90) moves the hint by (30,
        // -10).
        hint->move(hint->pos() + move->pos() - move->oldPos());
    }
    return false;
}

void WindowHints::showFirstBook()
{
    // A hint shown or hidden since the timer was set, or an earlier queued call, has cleared the
    // flag.
    if (!firstBookPending)
        return;
    firstBookPending = false;
    if (!noBook())
        return;
    const QPoint p = firstBookPlace();
    hint->Show(
        Translator::T(QStringLiteral("Go to Control to create first book")), p.x() + 10, p.y(), 10000, false);
}
