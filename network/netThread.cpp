/*
 * Starts its own thread and moves itself into it, so that queued slot calls run there. A look-up
 * or a request is answered at once with RequestTimeout; `stopped` then holds back further ones
 * until setStopped(false).
 */
#include "network/netThread.h"

#include <QHostInfo>
#include <QProcessEnvironment>

netThread::netThread(QString name, bool log_, bool relayOnly_)
    : bookName(name)
    , log(log_)
    , relayOnly(relayOnly_)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString user = env.value(QStringLiteral("USERNAME"));
    if (user.isEmpty())
        user = env.value(QStringLiteral("USER"));
    hostUser = QHostInfo::localHostName() + QLatin1Char('\\') + user;
    start();
    moveToThread(this);
}

netThread::~netThread()
{
    // quit() ends the event loop of the default run(), and wait() blocks until the thread has
    // finished, since a QThread must not be destroyed while running.
    if (isRunning()) {
        quit();
        wait();
    }
}

bool netThread::setConnectionParams(QString name, QString login_, QString pass)
{
    bookName = name;
    login = login_;
    password = pass;
    return true;
}

void netThread::lookForServer()
{
    if (stopped)
        return;
    stopped = true;
    emit RequestTimeout(QStringLiteral("Connection to remote books is not available yet."));
}

void netThread::request(Enums::RCode /*code*/, QByteArray /*data*/, bool /*wait*/)
{
    if (stopped)
        return;
    stopped = true;
    emit RequestTimeout(QString());
}

void netThread::setStopped(bool stop)
{
    stopped = stop;
}

void netThread::disconnectFromServer() { }

void netThread::preparingToDie()
{
    stopped = true;
}
