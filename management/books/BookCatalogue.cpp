/*
 * Keeps the in-memory tables of own books and connections and ties the served books, the reminder
 * collector and the backup scheduler together. Load fills the tables from a folder scan; the
 * scheduler holds a reference to the own-books table and sees each reload. Signals carry stops,
 * finished snapshots, minute checks and new days between the helpers.
 */
#include "management/books/BookCatalogue.h"

#include "management/backup/BackupScheduler.h"
#include "management/books/ControlHost.h"
#include "management/reminders/ReminderCollector.h"
#include "management/served/ServedBooks.h"

BookCatalogue::BookCatalogue(ControlHost* host, QObject* parent)
    : QObject(parent)
    , host(host)
    , servedBooks(new ServedBooks(
          host, [this](const QString& name) { return readProperties(name); }, this))
    , collector(new ReminderCollector(host, own, this))
    , scheduler(new BackupScheduler(host, own,
          {[this](const QString& name) {
               // The order matters: a loaded book can take a snapshot, while one that is served
               // but not loaded makes its backup wait for BookStopped.
               if (servedBooks->isLoaded(name))
                   return BackupScheduler::Served::Running;
               return isServed(name) ? BackupScheduler::Served::Stopping : BackupScheduler::Served::No;
           },
              [this](
                  const QString& name, const QString& target) { servedBooks->TakeSnapshot(name, target); }},
          this))
{
    connect(servedBooks, &ServedBooks::BookStopped, scheduler, &BackupScheduler::BookStopped);
    connect(servedBooks, &ServedBooks::SnapshotEnded, scheduler, &BackupScheduler::SnapshotEnded);
    // Each minute check may ask for a retry; RetryFailed itself holds the runs an hour apart.
    connect(collector, &ReminderCollector::MinuteChecked, scheduler, &BackupScheduler::RetryFailed);
    connect(scheduler, &BackupScheduler::DayBegun, collector, &ReminderCollector::GatherAll);
    // A new local date seen by the minute: the day's work the timer missed.
    collector->SetDayCheck([this]() { return scheduler->CatchUp(); });
}

BookCatalogue::~BookCatalogue()
{
    // Left to QObject, the children would go only after the member tables. A stop can make the
    // scheduler run and read `own`, so the servers end while it exists.
    delete servedBooks;
    // From here isServed answers false and servedNames an empty list.
    servedBooks = nullptr;
}

QList<BookFolders::Entry> BookCatalogue::Load()
{
    autostart.clear();
    own.clear();
    remote.clear();
    const QList<BookFolders::Entry> entries = BookFolders::Scan(host->BooksPath());
    for (const BookFolders::Entry& entry : entries) {
        if (entry.type == Enums::BT_Connection) {
            remote.insert(entry.name, entry.connection);
        } else {
            own.insert(entry.name, entry.own);
            // Scan takes a missing AutoStart key as true, so such a network book is listed here
            // too.
            if (entry.type == Enums::BT_Network && entry.own.autoStart)
                autostart.insert(entry.name, true);
        }
    }
    return entries;
}

void BookCatalogue::putOwn(const bookOwn& book)
{
    own.insert(book.name, book);
    if (book.type == Enums::BT_Network && book.autoStart)
        autostart.insert(book.name, true);
}

bookOwn BookCatalogue::readProperties(const QString& name) const
{
    return BookFolders::ReadProperties(host->BooksPath(), name);
}

bool BookCatalogue::isServed(const QString& name) const
{
    return servedBooks && servedBooks->WorkAsServer(name);
}

QStringList BookCatalogue::servedNames() const
{
    return servedBooks ? servedBooks->names() : QStringList();
}
