// The Control page as the scheduler of reminders and backups: collection
// of the books' Event fields, the minute's re-evaluation and the midnight run.
#include "core/Clock.h"
#include "management/ControlHost.h"
#include "management/EventOccurrences.h"
#include "management/sdiBooks.h"
#include "storage/DB.h"

#include <QSqlDatabase>
#include <QTimer>

// The occurrences are worked out against today's date, so a cached collection belongs to the day
// it was made on.
QList<bookEvent> sdiBooks::getEventsFromJson(QString bookName, const QString& rows)
{
    return EventOccurrences::FromJson(bookName, rows, Clock::Today());
}

// Rebuilds the cache from the database of each book that checks events, then hands the window the
// occurrences active now. A book that cannot be opened is skipped and has no reminders until a
// later collection.
void sdiBooks::GatherAllEvents()
{
    eventCache.clear();
    QMultiHash<QString, bookEvent> active;
    const QDateTime now = Clock::Now();
    for (auto it = ownBooks.cbegin(); it != ownBooks.cend(); ++it) {
        if (!it.value().checkEvents)
            continue;
        const QString name = it.key();
        // The current book's connection is in use by the window, so it is borrowed here and never
        // removed.
        const bool isOpen = name == mainWindow->CurrentBook();
        QString rows;
        {
            // The inner block ends the life of this handle: removeDatabase must not run while a
            // QSqlDatabase copy of the connection still exists.
            QSqlDatabase db;
            if (isOpen && QSqlDatabase::contains(name))
                db = QSqlDatabase::database(name, false);
            if (!db.isOpen()) {
                bool ok = false;
                db = mainWindow->TryOpenDb(name, &ok, QString(), false, false, false);
                if (!ok) {
                    if (!isOpen) {
                        // Still inside the block, so the handle is emptied by hand before the
                        // connection is removed; continue skips the removal further down.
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
        for (const bookEvent& event : getEventsFromJson(name, rows)) {
            // The cache keeps the occurrence unwidened, because the minute's check widens each
            // entry itself and would otherwise do it twice.
            eventCache.insert(name, event);
            const bookEvent shown = EventOccurrences::Widened(event);
            if (EventOccurrences::IsActive(shown, now))
                active.insert(name, shown);
        }
    }
    mainWindow->SetActiveEvents(active);
}

// Collects one book whether or not it checks events, and leaves its connection registered. If the
// book cannot be opened, its cached and active reminders stay as they were.
void sdiBooks::GatherBookEvents(const QString& bookName)
{
    if (bookName.isEmpty())
        return;
    QString rows;
    {
        QSqlDatabase db;
        // A connection registered under the book's name is reused and reopened if closed;
        // TryOpenDb is called only when that gives no open database.
        if (QSqlDatabase::contains(bookName)) {
            db = QSqlDatabase::database(bookName, false);
            if (!db.isOpen())
                db.open();
        }
        if (!db.isOpen()) {
            bool ok = false;
            db = mainWindow->TryOpenDb(bookName, &ok, QString(), false, false, false);
            if (!ok)
                return;
        }
        // A failed read counts as no reminders, as the minute's check would.
        rows = DB::GetActiveEvents(&db, false);
    }
    // Insert adds to a multi-hash, so without this removal each collection would duplicate the
    // book's entries.
    eventCache.remove(bookName);
    QList<bookEvent> active;
    const QDateTime now = Clock::Now();
    if (!rows.isEmpty()) {
        for (const bookEvent& event : getEventsFromJson(bookName, rows)) {
            eventCache.insert(bookName, event);
            const bookEvent shown = EventOccurrences::Widened(event);
            if (EventOccurrences::IsActive(shown, now))
                active.append(shown);
        }
    }
    mainWindow->SetActiveBookEvents(bookName, active);
}

void sdiBooks::DropBookEvents(const QString& bookName)
{
    eventCache.remove(bookName);
}

void sdiBooks::DropEvent(const QString& bookName, int recId, int sequence)
{
    // Entries with the same key lie next to each other, so the walk ends at the first other key.
    // One field may have several occurrences, and all that match are removed. erase returns the
    // next position, hence no increment in that branch.
    for (auto it = eventCache.find(bookName); it != eventCache.end() && it.key() == bookName;) {
        if (it.value().recId == recId && it.value().fieldNumber == sequence)
            it = eventCache.erase(it);
        else
            ++it;
    }
}

// Works from the cache alone, so reminders begin and end on time without opening a book. The same
// tick drives the backup retries.
void sdiBooks::timerCheckEventTimeout()
{
    const QDateTime now = Clock::Now();
    QMultiHash<QString, bookEvent> active;
    for (auto it = eventCache.cbegin(); it != eventCache.cend(); ++it) {
        const bookEvent shown = EventOccurrences::Widened(it.value());
        if (EventOccurrences::IsActive(shown, now))
            active.insert(it.value().bookName, shown);
    }
    mainWindow->SetActiveEvents(active);
    retryFailedBackups();
}

void sdiBooks::armTimers()
{
    timerCheckEvent = new QTimer(this);
    timerCheckEvent->setObjectName(QStringLiteral("timerCheckEvent"));
    timerCheckEvent->setInterval(60000);
    connect(timerCheckEvent, &QTimer::timeout, this, &sdiBooks::timerCheckEventTimeout);
    timerCheckEvent->start();

    // To 23:59:00 and one minute more: the first shot just after midnight.
    const int toLastMinute = Clock::Now().time().secsTo(QTime(23, 59, 0));
    timerMidnight = new QTimer(this);
    timerMidnight->setObjectName(QStringLiteral("timerMidnight"));
    connect(timerMidnight, &QTimer::timeout, this, &sdiBooks::timerMidnightTimeout);
    timerMidnight->start(toLastMinute * 1000 + 60000);
}

void sdiBooks::timerMidnightTimeout()
{
    // The first interval only bridged the time to midnight; from here on the timer repeats every
    // 24 hours.
    timerMidnight->setInterval(86400000);
    autoBackupBooks();
    // The date has changed, so the occurrences must be worked out anew from the databases.
    GatherAllEvents();
}
