#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "network/server/DBManager.h"
#include "network/server/monitorRecord.h"
#include "tests/support/TempBooks.h"

// Collects a manager's signals in the test's thread (queued).
class ManagerWatch : public QObject
{
    Q_OBJECT
public slots:
    void monitor(QString name, monitorRecord record);
    void loaded(QString name, bool ok);
    void entered(QString name);
    void exited(QString name);
    void finished();

public:
    QStringList lines;
    QList<bool> loads;
    int enters = 0;
    int exits = 0;
    int finishes = 0;
};

// A network book in a temporary Books folder (a copy of the engine's fixture
// book), served by a DBManager in its own thread. Login "alice" with
// password "secret" is in its store unless made without one.
class ServedBook
{
public:
    static const QString AliceValue;

    explicit ServedBook(
        bool withDb = true, bool withStore = true, const QString& name = QStringLiteral("Served"));
    ~ServedBook();

    // Starts the manager and waits for its load; with `work` also for its
    // listening port. False when that did not happen in time (the limits
    // are for a hang: a busy machine takes seconds).
    bool start(bool work = true, int loadWaitMs = 60000);
    // Stops the manager and waits for its thread.
    bool stop(int limitMs = 60000);

    QString folder() const { return books.bookFolder(name); }
    QString iniPath() const;
    QString dbPath() const { return books.bookDbPath(name); }
    QString logPath() const;
    // Records of the book, read with the program's driver (after stop).
    int recordCount() const;
    // Rows of the activity log as "action|address".
    QStringList activity() const;
    // Keys of the manager's logged-in clients (under its lock).
    QStringList lanKeys();

    QString name;
    // Relay hosts the manager docks at; none by default (local network only).
    QStringList relays;
    // Replaces the manager's look-up of the computer's own addresses when set.
    DBManager::AddressLookUp lookUp;
    TempBooks books;
    DBManager* manager = nullptr;
    ManagerWatch watch;
    quint16 port = 0;
};
