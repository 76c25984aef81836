/*
 * Runs one client thread for a test and collects what it signals. connectTo() sets the parameters
 * and then invokes lookForServer, request() posts a request, and the wait methods run the event
 * loop until the collected lists hold what was asked for. teardown() ends the thread, and the
 * destructor calls it before deleting the client.
 */
#include "tests/network/ClientProbe.h"

#include <QTest>

#include "network/client/netThread.h"

ClientProbe::ClientProbe(const QString& name, bool skipLan)
{
    client = new netThread(name, true, skipLan);
    connect(client, &netThread::AddToQueue, this, &ClientProbe::added);
    connect(client, &netThread::RequestTimeout, this, &ClientProbe::timedOut);
}

ClientProbe::~ClientProbe()
{
    if (client) {
        teardown(false, 10000);
        delete client;
    }
}

void ClientProbe::connectTo(const QString& login, const QString& password)
{
    // A direct call returns with the parameters set, before lookForServer is invoked.
    QMetaObject::invokeMethod(client, "setConnectionParams", Qt::DirectConnection,
        Q_ARG(QString, client->Name()), Q_ARG(QString, login), Q_ARG(QString, password));
    QMetaObject::invokeMethod(client, "lookForServer");
}

void ClientProbe::request(Enums::RCode code, const QByteArray& data, bool wait)
{
    QMetaObject::invokeMethod(client, "request", Qt::QueuedConnection, Q_ARG(Enums::RCode, code),
        Q_ARG(QByteArray, data), Q_ARG(bool, wait));
}

bool ClientProbe::teardown(bool goodbye, int limitMs)
{
    if (!client->isRunning())
        return true;
    client->Leave();
    if (goodbye)
        QMetaObject::invokeMethod(client, "disconnectFromServer", Qt::QueuedConnection);
    // Posted calls run in order, so quit comes after the slots queued before it.
    QMetaObject::invokeMethod(client, "preparingToDie", Qt::QueuedConnection);
    QMetaObject::invokeMethod(client, "quit", Qt::QueuedConnection);
    return client->wait(ulong(limitMs));
}

QList<int> ClientProbe::codes() const
{
    QList<int> list;
    // A frame with code 106 counts under its code2.
    for (const packet32& p : packets)
        list << (p.code == 106 ? p.code2 : p.code);
    return list;
}

bool ClientProbe::waitCode(int code, int timeoutMs, int count)
{
    // Counts the whole list, so frames from before the call count too.
    return QTest::qWaitFor([&]() { return codes().count(code) >= count; }, timeoutMs);
}

bool ClientProbe::waitTimeout(int timeoutMs)
{
    return QTest::qWaitFor([&]() { return !timeouts.isEmpty(); }, timeoutMs);
}

void ClientProbe::added(packet32 p)
{
    packets << p;
}

void ClientProbe::timedOut(QString msg)
{
    timeouts << msg;
}
