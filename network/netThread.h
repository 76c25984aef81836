#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

#include "core/Enums.h"
#include "network/packet32.h"

// Client thread of one remote book. It moves itself into the thread it
// starts; the main window drives it by slot name.
class netThread : public QThread
{
    Q_OBJECT
public:
    netThread(QString name, bool log, bool relayOnly);
    ~netThread() override;

    QString bookName;
    QString login;
    QString hostUser;
    QString serverAddress;

signals:
    void AddToQueue(packet32 p);
    void RequestTimeout(QString msg);

public slots:
    bool setConnectionParams(QString name, QString login, QString pass);
    void lookForServer();
    void request(Enums::RCode code, QByteArray data, bool wait);
    void setStopped(bool stop);
    void disconnectFromServer();
    void preparingToDie();

private:
    bool log;
    bool relayOnly;
    bool stopped = false;
    QString password;
};
