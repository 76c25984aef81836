#pragma once

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QString>

#include <functional>

#include "core/book/bookOwn.h"
#include "core/time/bookEvent.h"

class ControlHost;
class QTimer;

// The reminders of the books: collects the Event fields of the books that
// check events, keeps every occurrence of the last collection, and each
// minute hands the window the ones active at that moment.
class ReminderCollector : public QObject
{
    Q_OBJECT
public:
    // books: the page's table of own books, read at each collection.
    ReminderCollector(ControlHost* host, const QHash<QString, bookOwn>& books, QObject* parent);

    // Collects every book that checks events and replaces the active set.
    void GatherAll();
    // Collects one book again (checking events or not) and replaces its part.
    void GatherBook(const QString& bookName);
    // Forgets the cached reminders of a book, or one reminder of it, so that
    // the minute's re-evaluation does not bring them back.
    void DropBook(const QString& bookName);
    void DropEvent(const QString& bookName, int recId, int sequence);
    // Starts the minute's timer.
    void Arm();
    // The minute's re-evaluation of the cache (no database is read), unless
    // the day check ran the day's work, whose collection handed the set over.
    void CheckMinute();
    // Asked first by each minute's re-evaluation: runs the day's work when
    // the local date has changed since, and says whether it did.
    void SetDayCheck(std::function<bool()> check);

    // Every occurrence of the last collection, active or not, by book.
    QMultiHash<QString, bookEvent> eventCache;

signals:
    // After each minute's re-evaluation.
    void MinuteChecked();

private:
    ControlHost* mainWindow;
    const QHash<QString, bookOwn>& ownBooks;
    QTimer* timerCheckEvent = nullptr;
    std::function<bool()> dayCheck;
};
