#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpSocket>

#include <atomic>
#include <functional>
#include <thread>

// A network client for tests that writes and reads frames with a few lines of
// QDataStream and qCompress of its own, never through the program's frame
// code, so that faults of that code show.
struct HandFrame
{
    QByteArray marker;
    int pn = -1;
    int code = 0;
    int code2 = 0;
    QString key;
    QByteArray payload;
};

class HandClient
{
public:
    // The bytes of one frame (length field included).
    static QByteArray frame(
        int pn, int code, const QByteArray& payload, int code2 = 0, const QString& key = QString());
    // The login payload: login:password:host\user:0:1.0.2:osKind.
    static QByteArray loginPayload(const QString& login, const QString& password, int osKind = 4,
        const QString& device = QStringLiteral("box\\ann"));

    // From `from` when set (another loopback address, for instance).
    bool connectTo(quint16 port, const QHostAddress& host = QHostAddress(QHostAddress::LocalHost),
        const QHostAddress& from = QHostAddress());
    void write(const QByteArray& bytes);
    // The same bytes `count` times over, as one write.
    static QByteArray repeated(const QByteArray& bytes, int count);
    // Writes the bytes and waits at most timeoutMs until the system took
    // them all.
    void writeWhole(const QByteArray& bytes, int timeoutMs);
    // Sends requests one after the other, each when the one before was
    // answered (`frameOf` makes the frame of a packet number, from `firstPn`
    // on); the median milliseconds to an answer, -1 when one did not come.
    qint64 medianAnswerMs(const std::function<QByteArray(int pn)>& frameOf, int firstPn, int count);
    void send(int pn, int code, const QByteArray& payload) { write(frame(pn, code, payload)); }
    // The waits are long: a login's key derivation is slow under the
    // sanitizers on a loaded machine.
    // Logs in and waits for the login answer; false when none came.
    bool login(const QString& login, const QString& password, int timeoutMs = 60000);

    // Waits until `count` frames have been read (or the time is up) and takes
    // them off the queue; with 0 ms, what has arrived so far.
    QList<HandFrame> read(int count, int timeoutMs = 60000);
    // Waits for `count` frames and returns the last one.
    HandFrame next(int timeoutMs = 60000);
    // What has reached this client so far, without waiting for more.
    QList<HandFrame> arrived();
    // True while the connection is open, by what has reached this client.
    bool stillOpen();
    // True when nothing arrives during the time (and the queue is empty).
    bool silentFor(int ms);
    // True when the server closed the connection within the time.
    bool closedWithin(int ms);

    // The server's key of this client: "address:port".
    QString key() const;
    QTcpSocket socket;

private:
    void parse();
    QByteArray m_buffer;
    QList<HandFrame> m_frames;
    QString m_key;
};

// A client in a thread of its own that logs in as alice, writes `count`
// copies of a frame at once and keeps its connection, reading nothing
// (its acknowledgements included), until the object goes.
class RepeatWriter
{
public:
    RepeatWriter(quint16 port, const QByteArray& frame, int count);
    ~RepeatWriter();
    RepeatWriter(const RepeatWriter&) = delete;
    RepeatWriter& operator=(const RepeatWriter&) = delete;

    // Waits until the write has begun; false when the login failed.
    bool started(int timeoutMs);

private:
    std::atomic<int> stage {0}; // 1: writing, -1: the login failed
    std::atomic<bool> done {false};
    std::thread thread;
};
