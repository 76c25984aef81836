#pragma once

#include "tests/support/CiGuard.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include <functional>

// The Internet relay stand-in (relay_standin.py beside this file, Python's
// standard library only) run as a child process: every relay of the
// configuration listens on its address, port 95, and on an "MP" and a "TP"
// port of its own. Every frame it sees is logged and readable here.
//
// The relays of a test take the run's own loopback addresses (`host`): a
// block 127.a.b.x picked at random once per process, so that two runs on one
// machine, or anything else on port 95, do not meet. When an address of the
// block is taken, `start` moves the whole run to another block and tries
// again; read the addresses through `host` after `start`.
class RelayStandIn
{
public:
    struct Frame
    {
        int relay = 0;
        QString port; // "95", "MP", "TP" or "bridge"
        bool in = true; // received by the stand-in
        int pn = 0;
        int code = 0;
        int code2 = 0;
        QString key; // null when the frame carries none
        QByteArray data;
        bool badMarker = false;
        QByteArray raw; // a received frame's bytes, length field included
        QByteArray block; // injected as the frame's block in place of the packed data when set
    };

    RelayStandIn() = default;
    ~RelayStandIn();
    RelayStandIn(const RelayStandIn&) = delete;
    RelayStandIn& operator=(const RelayStandIn&) = delete;

    // The run's own loopback address of relay i (0 to MaxRelays - 1), and the
    // first n of them; they change only when `start` finds one taken.
    static constexpr int MaxRelays = 8;
    static QString host(int i);
    static QStringList hosts(int n);

    // One relay entry: {"host": host} plus the options of the stand-in.
    static QJsonObject relay(const QString& host, const QJsonObject& options = QJsonObject());
    // A book's look-up values.
    static QJsonObject book(const QString& l4, const QString& l6, quint16 lanPort, quint16 bridgePort = 0,
        const QString& version = QStringLiteral("1.0"));

    // Starts the stand-in and waits until it has bound its ports; false with
    // *why when Python is missing or a port could not be bound. A relay on an
    // address of the run's block that is taken moves the run to another
    // block (the relays' hosts follow); what stays taken is "port busy".
    bool start(const QJsonArray& relays, const QJsonObject& books, QString* why);
    void stop();

    // Changes a relay's option, adds a book, closes the relayed connections
    // of a relay (or only the one of the key); each waits until the stand-in
    // has taken the command.
    bool set(int relay, const QString& key, const QJsonValue& value);
    bool addBook(const QString& name, const QJsonObject& values);
    bool drop(int relay, const QString& key = QString());
    // Sends frames to the book docked at a relay in one write (with `split`,
    // its first bytes, then the rest a little later); closes its connection.
    bool inject(int relay, const QString& book, const QList<Frame>& frames, int split = 0);
    bool kick(int relay, const QString& book);

    quint16 mpPort(int relay) const;
    quint16 tpPort(int relay) const;

    // Frames logged so far, in order.
    QList<Frame> frames();
    QList<Frame> frames(const std::function<bool(const Frame&)>& match);
    // Waits until a logged frame matches.
    bool waitFor(const std::function<bool(const Frame&)>& match, int timeoutMs);

    // The shell's relay list override: the ini group "Builtin", key "Relays".
    static QStringList relayListValue(const QStringList& hosts);

private:
    enum Outcome { Started, Busy, Failed };
    Outcome startOnce(const QJsonArray& relays, const QJsonObject& books, QString* why, QString* busyHost);
    bool command(const QJsonObject& cmd);
    void readOutput();

    QProcess m_process;
    QByteArray m_pending;
    QList<Frame> m_frames;
    QStringList m_done;
    QJsonArray m_ports;
};

// Starts the stand-in or ends the test: under CI (CI=true) a stand-in that
// cannot start fails the test, elsewhere the test is skipped with the reason.
#define KB_RELAY_START(standin, relays, books)                                                               \
    do {                                                                                                     \
        QString why_;                                                                                        \
        if (!(standin).start((relays), (books), &why_)) {                                                    \
            KB_SKIP_OUTSIDE_CI(qPrintable(QStringLiteral("relay stand-in not available: ") + why_));         \
        }                                                                                                    \
    } while (false)
