#include "bookview/page/DiscardedWidgets.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {
// How often widgets thrown away inside a dialog's loop look for its end.
const int DiscardRetryMs = 100;
} // namespace

DiscardedWidgets::DiscardedWidgets(QObject* parent)
    : QObject(parent)
{
}

// A posted event of a priority below the paint request's hands the widgets
// to deleteLater.
void DiscardedWidgets::Discard(QWidget* widget)
{
    widget->hide();
    widget->setObjectName(QString());
    for (QObject* child : widget->findChildren<QObject*>())
        child->setObjectName(QString());
    const int level = QThread::currentThread()->loopLevel();
    if (discarded.isEmpty() || level < discardLevel)
        discardLevel = level;
    if (discarded.isEmpty())
        QCoreApplication::postEvent(this, new QEvent(eventType()), Qt::LowEventPriority - 1);
    discarded.append(widget);
}

QEvent::Type DiscardedWidgets::eventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void DiscardedWidgets::deleteDiscarded()
{
    if (discarded.isEmpty())
        return;
    if (QThread::currentThread()->loopLevel() > discardLevel) {
        // A dialog's loop runs inside the event that discarded them.
        QTimer::singleShot(DiscardRetryMs, this, &DiscardedWidgets::deleteDiscarded);
        return;
    }
    for (const QPointer<QWidget>& widget : qAsConst(discarded))
        if (widget)
            widget->deleteLater();
    discarded.clear();
}

bool DiscardedWidgets::event(QEvent* event)
{
    if (event->type() == eventType()) {
        deleteDiscarded();
        return true;
    }
    return QObject::event(event);
}
