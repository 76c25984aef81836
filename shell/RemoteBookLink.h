#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "core/Enums.h"
#include "network/packet32.h"

class Settings;
class netThread;

// The road to a remote book: its client thread, the requests still
// awaiting their answers, the queue of arrived answers, leaving the book,
// and the client threads that had not ended within the leave limit. The
// answers and the client's time-outs go out as signals; the window shows
// what the user is to see.
class RemoteBookLink : public QObject
{
    Q_OBJECT
public:
    // `logBook` names the book the program log is written for.
    RemoteBookLink(const QString& booksPath, const Settings& settings, std::function<QString()> logBook,
        QObject* parent);

    // Points the client thread (made when there is none) at the book with
    // the login of its ini file and starts looking for its server; false,
    // and nothing done, without the book's ini file.
    bool connectTo(const QString& name);
    // Connects the client thread's answers and time-outs to the link.
    void connectClientSignals(bool on);
    // The answer to this request is awaited.
    void awaitAnswer(Enums::RCode rcode);
    // Queues the request on the client thread (none: nothing).
    void send(Enums::RCode rcode, const QByteArray& data, bool wait);
    // Ends the connection without waiting on the client thread longer than
    // NetTimings::leaveLimit.
    void leave(bool sendGoodbye);
    // At exit: waits for the retired client threads within the leave limit
    // each and deletes those that ended.
    void endRetired();
    // Connected through the relay rather than on the local network.
    bool viaRelay() const;

    netThread* netClient = nullptr;
    QList<packet32> answerQueue;
    // Effective codes of the remote requests still awaiting their answer,
    // oldest first; an answer removes one.
    QList<int> outstandingCodes;
    // Client threads that had not ended within the limit; deleted once they
    // have.
    QList<netThread*> retiredClients;
    unsigned char awaitedCode = 0;
    bool waitingAnswer = false;
    // The type of the connected book's ini file; -1 until its connected
    // answer and after leaving it.
    int remoteBookType = -1;

public slots:
    // An answer of the client thread.
    void addToQueue(packet32 p);

signals:
    // The client is about to look for the book's server.
    void connecting(const QString& name);
    void answer(int code, const QByteArray& data);
    // The client thread gave up on a request (empty text: the connection
    // was lost).
    void requestTimeout(const QString& msg);

private:
    void processQueue();
    void retireClient(netThread* client);
    void log(const QString& text) const;

    QString booksPath;
    const Settings& settings;
    std::function<QString()> logBook;
};
