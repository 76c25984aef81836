/*
 * Routes drags through one replaceable runner and remembers a source for drop events that carry
 * none.
 */
#include "bookview/page/DragSeam.h"

#include <QDrag>
#include <QDropEvent>
#include <QPointer>

namespace {
DragSeam::Runner& runner()
{
    static DragSeam::Runner installed;
    return installed;
}

QPointer<QObject>& deliveredSource()
{
    // The guarded pointer turns null when the source is destroyed, so Source never returns a
    // dangling object.
    static QPointer<QObject> source;
    return source;
}
} // namespace

Qt::DropAction DragSeam::Exec(QDrag* drag, Qt::DropActions actions)
{
    if (!runner())
        return drag->exec(actions);
    const Qt::DropAction result = runner()(drag);
    // QDrag::exec, which would otherwise dispose of the drag, was not run.
    drag->deleteLater();
    return result;
}

QObject* DragSeam::Source(const QDropEvent* event)
{
    if (QObject* source = event->source())
        return source;
    return deliveredSource().data();
}

void DragSeam::SetRunner(Runner r)
{
    runner() = std::move(r);
}

void DragSeam::SetSource(QObject* source)
{
    deliveredSource() = source;
}
