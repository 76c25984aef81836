/*
 * Speaks the wire format over a blocking socket, with no event loop needed. frame() builds the
 * bytes that write() sends; on the way back parse() moves whatever the socket holds into a buffer
 * and cuts whole frames from it into a queue. The reading and waiting methods all go through
 * parse(), so a frame that arrives during one call stays queued until read(), next() or arrived()
 * takes it. RepeatWriter runs such a client in its own thread to load a server with unread
 * answers.
 */
#include "tests/network/HandClient.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QThread>
#include <QtEndian>

#include <algorithm>

QByteArray HandClient::frame(int pn, int code, const QByteArray& payload, int code2, const QString& key)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(12);
    out.writeRawData("KES", 3);
    out << quint8(pn) << qint8(code) << qint8(code2);
    // A null key is written as the length 0xFFFFFFFF with no bytes after it; the key "ab" would be
    // the length 2 and then two bytes.
    if (key.isNull())
        out << quint32(0xFFFFFFFF);
    else
        out << key.toUtf8();
    out << qCompress(payload, 9);
    QByteArray length(4, '\0');
    // The big-endian length counts the body only, not its own four bytes.
    qToBigEndian<qint32>(body.size(), length.data());
    return length + body;
}

QByteArray HandClient::loginPayload(
    const QString& login, const QString& password, int osKind, const QString& device)
{
    // The three-argument arg() fills %1 to %3 in one pass, so the next one fills %4. The defaults
    // give alice:secret:box\ann:0:1.0.2:4.
    return QStringLiteral("%1:%2:%3:0:1.0.2:%4").arg(login, password, device).arg(osKind).toUtf8();
}

bool HandClient::connectTo(quint16 port, const QHostAddress& host, const QHostAddress& from)
{
    if (!from.isNull() && !socket.bind(from))
        return false;
    socket.connectToHost(host, port);
    const bool connected = socket.waitForConnected(5000);
    // Made after the wait because, without a bind, the local port is known only once connected.
    // With no `from`, the host's address stands for this end too, which holds on loopback.
    m_key = QStringLiteral("%1:%2").arg((from.isNull() ? host : from).toString()).arg(socket.localPort());
    return connected;
}

void HandClient::write(const QByteArray& bytes)
{
    socket.write(bytes);
    socket.flush();
    socket.waitForBytesWritten(1000);
}

QByteArray HandClient::repeated(const QByteArray& bytes, int count)
{
    QByteArray all;
    all.reserve(bytes.size() * count);
    for (int i = 0; i < count; ++i)
        all += bytes;
    return all;
}

void HandClient::writeWhole(const QByteArray& bytes, int timeoutMs)
{
    socket.write(bytes);
    QElapsedTimer clock;
    clock.start();
    // Each wait may last a second, so the limit can be overrun by about that much.
    while (socket.bytesToWrite() > 0 && clock.elapsed() < timeoutMs)
        socket.waitForBytesWritten(1000);
}

qint64 HandClient::medianAnswerMs(const std::function<QByteArray(int pn)>& frameOf, int firstPn, int count)
{
    QList<qint64> times;
    for (int pn = firstPn; pn < firstPn + count; ++pn) {
        QElapsedTimer clock;
        clock.start();
        write(frameOf(pn));
        const QList<HandFrame> got = read(2, 10000);
        // Each request must bring exactly two frames, the second with the request's own packet
        // number. A frame left in the queue from earlier would shift the pairs and give -1.
        if (got.size() != 2 || got[1].pn != pn)
            return -1;
        times << clock.elapsed();
    }
    std::sort(times.begin(), times.end());
    // With four times this takes index 2, the upper of the middle two; with none it gives -1.
    return times.value(times.size() / 2, -1);
}

bool HandClient::login(const QString& name, const QString& password, int timeoutMs)
{
    send(1, 2, loginPayload(name, password));
    const QList<HandFrame> answer = read(1, timeoutMs);
    return answer.size() == 1 && answer[0].code == 2;
}

void HandClient::parse()
{
    m_buffer += socket.readAll();
    while (m_buffer.size() >= 4) {
        const qint32 n = qFromBigEndian<qint32>(m_buffer.constData());
        // A frame stays in the buffer until it is whole: with n = 20, nothing is cut off before 24
        // bytes are there.
        if (m_buffer.size() < 4 + n)
            return;
        QDataStream in(m_buffer.mid(4, n));
        in.setVersion(12);
        HandFrame f;
        f.marker.resize(3);
        in.readRawData(f.marker.data(), 3);
        quint8 pn = 0;
        qint8 code = 0, code2 = 0;
        quint32 keyLength = 0;
        in >> pn >> code >> code2 >> keyLength;
        f.pn = pn;
        f.code = code;
        f.code2 = code2;
        // The key length is read by hand; 0xFFFFFFFF leaves the key null, while 0 makes it empty.
        if (keyLength != 0xFFFFFFFF) {
            QByteArray keyBytes(int(keyLength), '\0');
            in.readRawData(keyBytes.data(), int(keyLength));
            f.key = QString::fromUtf8(keyBytes);
        }
        quint32 blockLength = 0;
        in >> blockLength;
        QByteArray block(int(blockLength), '\0');
        in.readRawData(block.data(), int(blockLength));
        f.payload = qUncompress(block);
        m_frames.append(f);
        m_buffer.remove(0, 4 + n);
    }
}

QList<HandFrame> HandClient::read(int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    parse();
    while (m_frames.size() < count && clock.elapsed() < timeoutMs) {
        // The wait is kept at 1 ms or more, because Qt takes -1 as no limit and the time may run
        // out after the loop's check.
        socket.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(200, timeoutMs - clock.elapsed()))));
        parse();
        // A closed connection ends the wait early, once its last bytes are parsed; the result may
        // then be shorter than `count`.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
    }
    QList<HandFrame> out;
    while (!m_frames.isEmpty() && out.size() < count)
        out.append(m_frames.takeFirst());
    return out;
}

HandFrame HandClient::next(int timeoutMs)
{
    const QList<HandFrame> frames = read(1, timeoutMs);
    // A default frame, with pn -1, means that none came.
    return frames.isEmpty() ? HandFrame() : frames.first();
}

QList<HandFrame> HandClient::arrived()
{
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(0))
        parse();
    // Picks up bytes still held by the socket when the connection is already closed and the loop
    // did not run.
    parse();
    QList<HandFrame> out;
    out.swap(m_frames);
    return out;
}

bool HandClient::stillOpen()
{
    // Reading all that has arrived lets the socket notice a close by the server; the frames stay
    // queued.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(0))
        parse();
    return socket.state() == QAbstractSocket::ConnectedState;
}

bool HandClient::silentFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        socket.waitForReadyRead(int(qMax<qint64>(1, ms - clock.elapsed())));
        parse();
        // Only a whole frame breaks the silence; part of one stays in the buffer unnoticed.
        if (!m_frames.isEmpty())
            return false;
    }
    return m_frames.isEmpty();
}

bool HandClient::closedWithin(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < ms) {
        socket.waitForReadyRead(50);
        parse();
    }
    return socket.state() != QAbstractSocket::ConnectedState;
}

QString HandClient::key() const
{
    return m_key;
}

// The thread starts in this initializer and uses stage and done, so both must stay declared before
// it in the class. The socket is made in the thread that uses it.
RepeatWriter::RepeatWriter(quint16 port, const QByteArray& frame, int count)
    : thread([this, port, frame, count]() {
        HandClient c;
        if (!c.connectTo(port) || !c.login(QStringLiteral("alice"), QStringLiteral("secret"))) {
            stage = -1;
            return;
        }
        // Set before the write, so started() can return while the copies are still going out.
        stage = 1;
        c.writeWhole(HandClient::repeated(frame, count), 60000);
        // Holds the connection for at most 6000 x 10 ms, one minute, or until the destructor sets
        // done.
        for (int i = 0; i < 6000 && !done; ++i)
            QThread::msleep(10);
        c.socket.abort();
    })
{
}

RepeatWriter::~RepeatWriter()
{
    // Ends the holding loop but not a write under way, so the join may wait for that. A
    // std::thread destroyed unjoined would end the program.
    done = true;
    thread.join();
}

bool RepeatWriter::started(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (stage == 0 && clock.elapsed() < timeoutMs)
        QThread::msleep(1);
    return stage > 0;
}
