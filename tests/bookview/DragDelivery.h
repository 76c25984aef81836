#pragma once

// Drags of the book page in the tests: the page's drag runs through the
// seam, which records what the drag carried and, when a target is set,
// delivers it there as the toolkit would (enter, move, drop).
#include "bookview/page/DragSeam.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

struct DragDelivery
{
    DragDelivery()
    {
        DragSeam::SetRunner([this](QDrag* drag) {
            ++drags;
            formats = drag->mimeData()->formats();
            data.clear();
            for (const QString& f : formats)
                data.insert(f, drag->mimeData()->data(f));
            source = drag->source();
            if (!target)
                return Qt::IgnoreAction;
            return deliver(drag->mimeData(), drag->source(), target, at);
        });
    }
    ~DragDelivery()
    {
        DragSeam::SetRunner({});
        DragSeam::SetSource(nullptr);
    }
    DragDelivery(const DragDelivery&) = delete;
    DragDelivery& operator=(const DragDelivery&) = delete;

    // Enter, move and drop at `pos` (target coordinates) with the data of a
    // drag started by `from`; the drop's result.
    static Qt::DropAction deliver(const QMimeData* mime, QObject* from, QWidget* to, QPoint pos,
        Qt::DropActions actions = Qt::CopyAction)
    {
        DragSeam::SetSource(from);
        QDragEnterEvent enter(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to, &enter);
        Qt::DropAction result = Qt::IgnoreAction;
        if (enter.isAccepted()) {
            QDragMoveEvent move(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(to, &move);
            QDropEvent drop(pos, actions, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(to, &drop);
            if (drop.isAccepted())
                result = drop.dropAction();
        }
        DragSeam::SetSource(nullptr);
        accepted = enter.isAccepted();
        return result;
    }

    // A left-button press on `w` at `pos`, then a move to `to` with the
    // given buttons held.
    static void pressAndMove(QWidget* w, QPoint pos, QPoint to, Qt::MouseButtons held = Qt::LeftButton)
    {
        QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        QMouseEvent release(
            QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }

    int drags = 0;
    QStringList formats;
    QHash<QString, QByteArray> data;
    QPointer<QObject> source;
    QPointer<QWidget> target;
    QPoint at;
    static inline bool accepted = false;
};
