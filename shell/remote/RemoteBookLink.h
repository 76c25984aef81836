#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "core/book/Enums.h"
#include "network/wire/packet32.h"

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
    // Queues the request on the client thread (none: nothing); with `wait`
    // its answer is awaited.
    void send(Enums::RCode rcode, const QByteArray& data, bool wait);
    // Ends the connection without waiting on the client thread longer than
    // NetTimings::leaveLimit.
    void leave(bool sendGoodbye);
    // At exit: waits for the retired client threads within the leave limit
    // each and deletes those that ended.
    void endRetired();
    // Connected through the relay rather than on the local network.
    bool viaRelay() const;

    // A client thread is there (connecting or connected).
    bool hasClient() const;
    // The book the client thread is pointed at, and the user it logged in
    // as, as shown; empty without a client thread.
    QString bookName() const;
    QString userShown() const;
    // The connected answer came: the book's ini file is of this type.
    void bookConnected(int type);
    // The type of the connected book's ini file; -1 until its connected
    // answer and after leaving it.
    int bookType() const;
    // Lets the stopped client thread send again (the user's "Cancel" of a
    // lost connection).
    void resume();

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
    friend struct RemoteBookLinkProbe; // the tests' view of the state below

    void processQueue();
    void retireClient(netThread* client);
    void log(const QString& text) const;

    QString booksPath;
    const Settings& settings;
    std::function<QString()> logBook;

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
    int remoteBookType = -1;
};
