#pragma once

#include <QMutexLocker>

#include "network/server/Client.h"
#include "network/server/DBManager.h"

// The state a served book's manager guards with its lock, for the tests to
// read and set; each call holds the lock while it runs.
struct DBManagerProbe
{
    static void setStatus(DBManager& m, Enums::ThreadState status)
    {
        QMutexLocker locker(&m.dataLock);
        m.status = status;
    }
    static int inactivitySeconds(DBManager& m)
    {
        QMutexLocker locker(&m.dataLock);
        return m.inactivitySeconds;
    }
    static void setInactivitySeconds(DBManager& m, int seconds)
    {
        QMutexLocker locker(&m.dataLock);
        m.inactivitySeconds = seconds;
    }
    static QStringList lanKeys(DBManager& m)
    {
        QMutexLocker locker(&m.dataLock);
        return m.lanClients.keys();
    }
    // A copy of what the client of that key told at login; false when the
    // table holds no such client.
    static bool lanClient(DBManager& m, const QString& key, ClientInfo* info)
    {
        QMutexLocker locker(&m.dataLock);
        const Client* client = m.lanClients.value(key);
        if (client)
            *info = client->session;
        return client;
    }
    static bool midClient(DBManager& m, const QString& key, ClientInfo* info)
    {
        QMutexLocker locker(&m.dataLock);
        const ClientSession* client = m.relayedSessions.value(key);
        if (client)
            *info = *client;
        return client;
    }
};
