#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/book/Enums.h"
#include "network/wire/packet32.h"

class netThread;

// A client thread driven by slot name as the main window drives it, with
// its two signals collected in the test's thread.
class ClientProbe : public QObject
{
    Q_OBJECT
public:
    ClientProbe(const QString& name, bool skipLan);
    ~ClientProbe() override;

    void connectTo(const QString& login, const QString& password);
    void request(Enums::RCode code, const QByteArray& data, bool wait = true);
    // Goodbye, stop and quit, queued; waits for the thread at most limitMs.
    bool teardown(bool goodbye, int limitMs = 60000);

    // Effective codes of the frames received so far.
    QList<int> codes() const;
    // Waits until a frame of this effective code came (count of them).
    bool waitCode(int code, int timeoutMs, int count = 1);
    bool waitTimeout(int timeoutMs);

    netThread* client = nullptr;
    QList<packet32> packets;
    QStringList timeouts;

public slots:
    void added(packet32 p);
    void timedOut(QString msg);
};
