#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/book/bookOwn.h"
#include "management/books/BookFolders.h"
#include "management/served/bookRemote.h"

class BackupScheduler;
class ControlHost;
class ReminderCollector;
class ServedBooks;

// The program's list of books: the own books and connections of the Books
// folder with their properties, the selected one, the served books, and
// beside them the reminder collector and the backup scheduler that read the
// list. It shows nothing: the Control page shows it, the open book and the
// active reminders ask it.
class BookCatalogue : public QObject
{
    Q_OBJECT
public:
    BookCatalogue(ControlHost* host, QObject* parent);
    // The served books stop first, while the collector and the scheduler
    // still stand.
    ~BookCatalogue() override;

    // Reads the tables afresh from the Books folder; the entries in the
    // folder's order, for the page's list.
    QList<BookFolders::Entry> Load();

    bool isOwn(const QString& name) const { return own.contains(name); }
    bookOwn ownBook(const QString& name) const { return own.value(name); }
    bookRemote connection(const QString& name) const { return remote.value(name); }
    // Every own book by name, for the walks of the collector, the scheduler
    // and the archive commands.
    const QHash<QString, bookOwn>& ownBooks() const { return own; }
    // The network books that start with the program.
    QStringList autostartNames() const { return autostart.keys(); }
    // Takes the book's properties as saved by the user.
    void putOwn(const bookOwn& book);
    // The properties of one book read afresh from its ini file.
    bookOwn readProperties(const QString& name) const;

    // The selected entry of the list; empty when none. The address stays
    // the same for the catalogue's life.
    const QString& selected() const { return selectedName; }
    void setSelected(const QString& name) { selectedName = name; }

    // Whether the book's database belongs to its server now.
    bool isServed(const QString& name) const;
    // The books whose managers have loaded them.
    QStringList servedNames() const;

    ServedBooks* served() const { return servedBooks; }
    ReminderCollector* reminders() const { return collector; }
    BackupScheduler* backups() const { return scheduler; }

private:
    friend struct BookCatalogueProbe;

    ControlHost* host;
    QHash<QString, bookOwn> own;
    QHash<QString, bookRemote> remote;
    QMap<QString, bool> autostart;
    QString selectedName;
    ServedBooks* servedBooks = nullptr;
    ReminderCollector* collector = nullptr;
    BackupScheduler* scheduler = nullptr;
};
