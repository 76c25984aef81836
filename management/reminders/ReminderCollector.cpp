/*
 * Collects reminders from the books' databases and tells the host which are active now. GatherAll
 * and GatherBook read the databases and fill eventCache; CheckMinute, driven by the timer, judges
 * the cached events again without touching a database. The cache holds the events as FromJson gave
 * them, and the widened copies go to the host. Nothing runs on its own until Arm starts the timer.
 */
#include "management/reminders/ReminderCollector.h"

#include "core/time/Clock.h"
#include "management/books/ControlHost.h"
#include "management/reminders/EventOccurrences.h"
#include "storage/sql/DB.h"

#include <QSqlDatabase>
#include <QTimer>

namespace {
constexpr int MinuteMs = 60000;
} // namespace

ReminderCollector::ReminderCollector(ControlHost* host, const QHash<QString, bookOwn>& books, QObject* parent)
    : QObject(parent)
    , mainWindow(host)
    , ownBooks(books)
{
    timerCheckEvent = new QTimer(this);
    timerCheckEvent->setObjectName(QStringLiteral("timerCheckEvent"));
    timerCheckEvent->setInterval(MinuteMs);
    connect(timerCheckEvent, &QTimer::timeout, this, &ReminderCollector::CheckMinute);
}

void ReminderCollector::Arm()
{
    // The first check comes a full minute later; calling this again restarts that minute.
    timerCheckEvent->start();
}

void ReminderCollector::GatherAll()
{
    // Emptied first, so books that are no longer checked or fail to open leave no old reminders
    // behind.
    eventCache.clear();
    QMultiHash<QString, bookEvent> active;
    const QDateTime now = Clock::Now();
    for (auto it = ownBooks.cbegin(); it != ownBooks.cend(); ++it) {
        if (!it.value().checkEvents)
            continue;
        const QString name = it.key();
        const bool isOpen = name == mainWindow->CurrentBook();
        QString rows;
        {
            // The inner block ends the handle's life before removeDatabase below, as Qt requires
            // that no copy of a connection is in use when it is removed.
            QSqlDatabase db;
            // The current book's connection is borrowed if there is one, and it is not removed
            // afterwards.
            if (isOpen && QSqlDatabase::contains(name))
                db = QSqlDatabase::database(name, false);
            if (!db.isOpen()) {
                bool ok = false;
                db = mainWindow->TryOpenDb(name, &ok, QString(), false, false, false);
                if (!ok) {
                    if (!isOpen) {
                        // The handle is still in scope here, so it is cleared by hand before the
                        // removal.
                        db = QSqlDatabase();
                        QSqlDatabase::removeDatabase(name);
                    }
                    continue;
                }
            }
            rows = DB::GetActiveEvents(&db, !isOpen);
        }
        if (!isOpen)
            QSqlDatabase::removeDatabase(name);
        if (rows.isEmpty())
            continue;
        for (const bookEvent& event : EventOccurrences::FromJson(name, rows, Clock::Today())) {
            eventCache.insert(name, event);
            const bookEvent shown = EventOccurrences::Widened(event);
            if (EventOccurrences::IsActive(shown, now))
                active.insert(name, shown);
        }
    }
    // Called even when nothing is active, so the host learns of that too.
    mainWindow->SetActiveEvents(active);
}

void ReminderCollector::GatherBook(const QString& bookName)
{
    if (bookName.isEmpty())
        return;
    QString rows;
    {
        QSqlDatabase db;
        if (QSqlDatabase::contains(bookName)) {
            db = QSqlDatabase::database(bookName, false);
            if (!db.isOpen())
                db.open();
        }
        if (!db.isOpen()) {
            bool ok = false;
            db = mainWindow->TryOpenDb(bookName, &ok, QString(), false, false, false);
            // Leaves the cache and the host's reminders for this book as they were.
            if (!ok)
                return;
        }
        // A failed read counts as no reminders, as the minute's check would.
        rows = DB::GetActiveEvents(&db, false);
    }
    // The old events go only after the read, and just for this book.
    eventCache.remove(bookName);
    QList<bookEvent> active;
    const QDateTime now = Clock::Now();
    if (!rows.isEmpty()) {
        for (const bookEvent& event : EventOccurrences::FromJson(bookName, rows, Clock::Today())) {
            eventCache.insert(bookName, event);
            const bookEvent shown = EventOccurrences::Widened(event);
            if (EventOccurrences::IsActive(shown, now))
                active.append(shown);
        }
    }
    mainWindow->SetActiveBookEvents(bookName, active);
}

void ReminderCollector::DropBook(const QString& bookName)
{
    eventCache.remove(bookName);
}

void ReminderCollector::DropEvent(const QString& bookName, int recId, int sequence)
{
    // Entries with the same key lie next to each other in the hash, so the loop can stop at the
    // first other key. The erase call returns the next position, so the iterator is not advanced
    // in that case. The host is not told here.
    for (auto it = eventCache.find(bookName); it != eventCache.end() && it.key() == bookName;) {
        if (it.value().recId == recId && it.value().fieldNumber == sequence)
            it = eventCache.erase(it);
        else
            ++it;
    }
}

void ReminderCollector::SetDayCheck(std::function<bool()> check)
{
    dayCheck = std::move(check);
}

void ReminderCollector::CheckMinute()
{
    // A true result means this minute needs no check from the cache. Cached occurrences carry the
    // dates of the day they were gathered: a daily event read on 3 May stays on 3 May until a new
    // gathering.
    if (dayCheck && dayCheck()) {
        emit MinuteChecked();
        return;
    }
    // Taken once, so the events are compared with the same moment.
    const QDateTime now = Clock::Now();
    QMultiHash<QString, bookEvent> active;
    for (auto it = eventCache.cbegin(); it != eventCache.cend(); ++it) {
        const bookEvent shown = EventOccurrences::Widened(it.value());
        if (EventOccurrences::IsActive(shown, now))
            active.insert(it.value().bookName, shown);
    }
    mainWindow->SetActiveEvents(active);
    emit MinuteChecked();
}
