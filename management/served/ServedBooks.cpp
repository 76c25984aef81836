#include "management/served/ServedBooks.h"

#include "core/app/AppHost.h"
#include "core/app/Settings.h"
#include "core/text/Translator.h"
#include "network/server/DBManager.h"
#include "network/wire/NetTimings.h"
#include "storage/book/Logger.h"

#include <QTimer>

ServedBooks::ServedBooks(AppHost* host, std::function<bookOwn(const QString&)> properties, QObject* parent)
    : QObject(parent)
    , mainWindow(host)
    , readProperties(std::move(properties))
{
    timerStartWork = new QTimer(this);
    timerStartWork->setObjectName(QStringLiteral("timerStartWork"));
    connect(timerStartWork, &QTimer::timeout, this, &ServedBooks::timerStartWorkTimeout);
}

ServedBooks::~ServedBooks()
{
    StopAll();
}

void ServedBooks::StopAll()
{
    const int limit = NetTimings::Get().stopLimit;
    for (DBManager* manager : qAsConst(stoppingBooks))
        DBManager::Stop(manager, limit);
    stoppingBooks.clear();
    for (DBManager* manager : qAsConst(loadingBooks))
        DBManager::Stop(manager, limit);
    loadingBooks.clear();
    for (DBManager* manager : qAsConst(runningBooks))
        DBManager::Stop(manager, limit);
    runningBooks.clear();
    startQueue.clear();
}

bool ServedBooks::WorkAsServer(const QString& name) const
{
    return runningBooks.contains(name) || stoppingBooks.contains(name);
}

void ServedBooks::addLine(const QString& name, const QString& message)
{
    monitor[name].append(monitorRecord(message, QString()));
    emit MonitorChanged(name);
}

void ServedBooks::StartBook(const QString& name)
{
    // A book starts again once its stop has finished.
    if (stoppingBooks.contains(name))
        return;
    addLine(name, Translator::T("Book started"));
    const bookOwn props = readProperties(name);
    startedProps[name] = props;
    if (props.type != Enums::BT_Network)
        return;

    if (DBManager* manager = runningBooks.value(name)) {
        manager->PrepareRestart(props);
        QMetaObject::invokeMethod(manager, "launch");
        return;
    }
    // A book still loading gets no second manager.
    if (loadingBooks.contains(name))
        return;

    auto* manager = new DBManager(props, Enums::FileStorage(props.fileStorage), 0, 5,
        mainWindow->GlobalSettings().log, mainWindow->BooksPath());
    connectManager(manager);
    loadingBooks.insert(name, manager);
    DBManager::Start(manager);
}

void ServedBooks::connectManager(DBManager* manager)
{
    connect(manager, &DBManager::StatusChanged, this, &ServedBooks::threadStatusChanged);
    connect(manager, &DBManager::DbLoadFinished, this, &ServedBooks::threadDbLoaded);
    connect(manager, &DBManager::ClientEnter, this, &ServedBooks::ClientsChanged);
    connect(manager, &DBManager::ClientExit, this, &ServedBooks::ClientsChanged);
    connect(manager, &DBManager::AddMonitorRecord, this, &ServedBooks::addMonitorRecord);
    connect(manager, &DBManager::SnapshotEnded, this, &ServedBooks::SnapshotEnded);
}

void ServedBooks::TakeSnapshot(const QString& name, const QString& target)
{
    if (DBManager* manager = runningBooks.value(name)) {
        manager->TakeSnapshot(target);
        return;
    }
    // Told after the caller's turn, as a manager's end would be.
    QTimer::singleShot(0, this, [this, target]() { emit SnapshotEnded(target, false); });
}

void ServedBooks::threadDbLoaded(QString name, bool dbLoaded)
{
    if (mainWindow->GlobalSettings().log)
        Logger::ProgramLog(name, QStringLiteral("threadDbLoaded %1").arg(dbLoaded ? 1 : 0));
    // The sender is only compared, never used, unless it is one of ours: a
    // manager stopped while loading may be gone already.
    QObject* from = sender();
    DBManager* manager = loadingBooks.value(name);
    if (!manager || manager != from)
        return;
    loadingBooks.remove(name);
    if (!dbLoaded) {
        // Ends its thread and releases its activity log.
        DBManager::Stop(manager, NetTimings::Get().stopLimit);
        emit Loaded(name, false);
        return;
    }
    runningBooks.insert(name, manager);
    startQueue.append(name);
    if (!timerStartWork->isActive()) {
        timerStartWorkTimeout();
        timerStartWork->start(NetTimings::Get().startWork);
    }
    emit Loaded(name, true);
}

void ServedBooks::timerStartWorkTimeout()
{
    if (startQueue.isEmpty()) {
        timerStartWork->stop();
        return;
    }
    const QString name = startQueue.takeFirst();
    if (DBManager* manager = runningBooks.value(name))
        QMetaObject::invokeMethod(manager, "work");
}

void ServedBooks::StopBook(const QString& name)
{
    if (mainWindow->GlobalSettings().log)
        Logger::ProgramLog(name, QStringLiteral("   mw::stopDatabase %1").arg(name));
    // A book still loading is stopped as well, so it never starts serving
    // after Stop.
    DBManager* manager = runningBooks.take(name);
    if (!manager)
        manager = loadingBooks.take(name);
    if (manager) {
        startQueue.removeAll(name);
        // The window goes on while the manager drops its waiting requests,
        // ends its clients, closes its port and lets the book go; "Book
        // stopped" follows its Finished (queued here).
        connect(manager, &DBManager::Finished, this, [this, name, manager]() { bookStopped(name, manager); });
        if (DBManager::RequestStop(manager)) {
            stoppingBooks.insert(name, manager);
            emit Stopping(name);
            return;
        }
        disconnect(manager, &DBManager::Finished, this, nullptr);
    }
    bookStopped(name, nullptr);
}

void ServedBooks::bookStopped(const QString& name, DBManager* manager)
{
    if (manager) {
        // Compared by address only: the manager deletes itself.
        if (stoppingBooks.value(name) != manager)
            return;
        stoppingBooks.remove(name);
    }
    addLine(name, Translator::T("Book stopped"));
    emit Stopped(name);
    emit BookStopped(name);
}

void ServedBooks::threadStatusChanged()
{
    // Compared by address only: the sender may have been stopped and deleted.
    QObject* from = sender();
    DBManager* manager = nullptr;
    for (DBManager* running : qAsConst(runningBooks)) {
        if (running == from)
            manager = running;
    }
    if (!manager)
        return;
    const QString name = manager->Name();
    if (manager->Status() == Enums::TS_Stopped)
        StopBook(name);
    emit StatusChanged(name);
}

void ServedBooks::addMonitorRecord(QString dbName, monitorRecord record)
{
    monitor[dbName].append(record);
    emit MonitorChanged(dbName);
}
