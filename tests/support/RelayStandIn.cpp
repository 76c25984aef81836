/*
 * Drives a Python child process that plays the relays, talking to it in lines over its standard
 * streams. start() passes the configuration as an argument and waits for a READY or BINDFAIL line,
 * moving to other loopback addresses when one of the run's own is taken. After that, commands go
 * out as one JSON line each and are confirmed by DONE lines, while FRAME lines fill the log that
 * frames() and waitFor() search. readOutput() is the one place that parses this output, and the
 * calls that need news run it first.
 */
#include "tests/support/RelayStandIn.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include "core/secrets/SimpleCrypt.h"
#include "core/text/BuiltinTexts.h"

RelayStandIn::~RelayStandIn()
{
    stop();
}

QJsonObject RelayStandIn::relay(const QString& host, const QJsonObject& options)
{
    QJsonObject r = options;
    // Inserted after the options are copied, so `host` wins over a "host" among them.
    r.insert(QStringLiteral("host"), host);
    return r;
}

QJsonObject RelayStandIn::book(
    const QString& l4, const QString& l6, quint16 lanPort, quint16 bridgePort, const QString& version)
{
    QJsonObject b;
    b.insert(QStringLiteral("V"), version);
    b.insert(QStringLiteral("LP"), QString::number(lanPort));
    b.insert(QStringLiteral("FP"), QStringLiteral("0"));
    b.insert(QStringLiteral("L4"), l4);
    b.insert(QStringLiteral("L6"), l6);
    // Left out at 0; otherwise written as a JSON number, unlike the LAN port, which goes as text.
    if (bridgePort)
        b.insert(QStringLiteral("bridge"), int(bridgePort));
    return b;
}

namespace {

// Blocks tried before a run gives up on finding free addresses.
constexpr int BlockTries = 10;

// The run's block, 127.a.b.0 with a from 1 to 254: clear of 127.0.0.x, where
// the program's own relay list and the machine's services listen.
quint32 runBlock = 0;

quint32 otherBlock()
{
    for (;;) {
        const quint32 a = quint32(QRandomGenerator::global()->bounded(1, 255));
        const quint32 b = quint32(QRandomGenerator::global()->bounded(256));
        const quint32 block = (127u << 24) | (a << 16) | (b << 8);
        if (block != runBlock)
            return block;
    }
}

// The relays with every host of `from` replaced by the same relay's host of `to`.
QJsonArray rehosted(const QJsonArray& relays, const QStringList& from, const QStringList& to)
{
    QJsonArray moved;
    for (const QJsonValue& v : relays) {
        QJsonObject r = v.toObject();
        // The two lists pair up by position, so they must have the same length and order. A relay
        // whose host is not in `from` keeps it.
        const int i = from.indexOf(r.value(QStringLiteral("host")).toString());
        if (i >= 0)
            r.insert(QStringLiteral("host"), to.at(i));
        moved.append(r);
    }
    return moved;
}

} // namespace

QString RelayStandIn::host(int i)
{
    Q_ASSERT(i >= 0 && i < MaxRelays);
    if (!runBlock)
        runBlock = otherBlock();
    return QHostAddress(runBlock + 1 + quint32(i)).toString();
}

QStringList RelayStandIn::hosts(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << host(i);
    return list;
}

bool RelayStandIn::start(const QJsonArray& relays, const QJsonObject& books, QString* why)
{
    // Moves change this copy only; the caller's array keeps the old hosts.
    QJsonArray config = relays;
    QStringList taken;
    for (;;) {
        QString busyHost;
        const Outcome outcome = startOnce(config, books, why, &busyHost);
        if (outcome != Busy)
            return outcome == Started;
        taken << busyHost + QStringLiteral(":95");
        // Read before the block changes, as rehosted() needs the old addresses to find the relays
        // to move.
        const QStringList own = hosts(MaxRelays);
        // An address outside the run's block was chosen by the caller and cannot be moved, so it
        // ends the attempt at once. Within the block, the tenth busy address does.
        if (!own.contains(busyHost) || taken.size() >= BlockTries) {
            *why = QStringLiteral("port busy: %1 taken by another process")
                       .arg(taken.join(QStringLiteral(", ")));
            return false;
        }
        runBlock = otherBlock();
        config = rehosted(config, own, hosts(MaxRelays));
    }
}

RelayStandIn::Outcome RelayStandIn::startOnce(
    const QJsonArray& relays, const QJsonObject& books, QString* why, QString* busyHost)
{
    why->clear();
    // Ports or a partial line left from an earlier run would otherwise be taken for an answer of
    // the new process.
    m_pending.clear();
    m_ports = QJsonArray();
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        *why = QStringLiteral("python3 is not installed");
        return Failed;
    }
    QJsonObject config;
    config.insert(QStringLiteral("relays"), relays);
    config.insert(QStringLiteral("books"), books);
    const QString script
        = QDir(QStringLiteral(KB_TEST_SUPPORT_DIR)).filePath(QStringLiteral("relay_standin.py"));
    // Error output stays apart, so that a Python message is not parsed as a protocol line and can
    // serve as the reason for a failure.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // "-u" turns off Python's output buffering; without it the READY line could sit in the child's
    // buffer while this side waits.
    m_process.start(python,
        {QStringLiteral("-u"), script,
            QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))});
    if (!m_process.waitForStarted(10000)) {
        *why = QStringLiteral("python3 did not start");
        return Failed;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) { // python3 starting on a busy machine
        readOutput();
        // Filled by readOutput() from the READY line, and the only sign that the ports are bound.
        if (!m_ports.isEmpty())
            return Started;
        // readOutput() leaves a BINDFAIL line in the buffer for this code. Until its line end has
        // arrived, `end` is -1 and the loop goes on reading.
        const int cut = m_pending.indexOf("BINDFAIL ");
        const int end = cut >= 0 ? m_pending.indexOf('\n', cut) : -1;
        if (end > 0) {
            // BINDFAIL host:port [busy] message
            const QString line = QString::fromUtf8(m_pending.mid(cut, end - cut));
            const QStringList parts = line.split(QLatin1Char(' '));
            *why = line;
            // Errno 13 is "permission denied", the usual result of binding a port below 1024
            // without the privilege.
            if (why->contains(QLatin1String("Errno 13")))
                *why += QStringLiteral(" (port 95 needs root or CAP_NET_BIND_SERVICE)");
            stop();
            if (parts.value(2) == QLatin1String("busy")) {
                *busyHost = parts.value(1).section(QLatin1Char(':'), 0, 0);
                return Busy;
            }
            return Failed;
        }
        // The child ended before it was ready, for example on a Python error; its error output
        // becomes the reason.
        if (m_process.state() == QProcess::NotRunning) {
            readOutput();
            const QString err = QString::fromUtf8(m_process.readAllStandardError()).trimmed();
            *why = err.isEmpty() ? QStringLiteral("the stand-in ended") : err;
            return Failed;
        }
        // Sleeps until output comes, 100 ms at most, so that the checks above repeat without a
        // busy loop.
        m_process.waitForReadyRead(100);
    }
    *why = QStringLiteral("the stand-in did not bind its ports in time");
    stop();
    return Failed;
}

void RelayStandIn::stop()
{
    // Makes the call harmless before a start and when repeated, as from the destructor.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks first, then closes the child's input, and kills it only if it is still there after 3
    // seconds.
    m_process.write("{\"cmd\":\"quit\"}\n");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

void RelayStandIn::readOutput()
{
    m_pending += m_process.readAllStandardOutput();
    int nl;
    // Only whole lines are taken; an unfinished one stays in m_pending until the rest has arrived.
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(nl);
        if (line.startsWith("BINDFAIL"))
            return; // start() reports it
        m_pending.remove(0, nl + 1);
        if (line.startsWith("READY ")) {
            m_ports = QJsonDocument::fromJson(line.mid(6)).object().value(QStringLiteral("relays")).toArray();
        } else if (line.startsWith("DONE ")) {
            m_done << QString::fromUtf8(line.mid(5));
        } else if (line.startsWith("FRAME ")) {
            const QJsonObject o = QJsonDocument::fromJson(line.mid(6)).object();
            Frame f;
            f.relay = o.value(QStringLiteral("relay")).toInt();
            f.port = o.value(QStringLiteral("port")).toString();
            f.in = o.value(QStringLiteral("dir")).toString() == QLatin1String("in");
            f.pn = o.value(QStringLiteral("pn")).toInt();
            f.code = o.value(QStringLiteral("code")).toInt();
            f.code2 = o.value(QStringLiteral("code2")).toInt();
            const QJsonValue key = o.value(QStringLiteral("key"));
            // A null key stays a null string, so a frame without a key can be told from one whose
            // key is empty.
            f.key = key.isNull() ? QString() : key.toString();
            // Binary data travels as base64, as JSON strings cannot hold arbitrary bytes.
            f.data = QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1());
            f.badMarker = o.value(QStringLiteral("bad")).toBool();
            f.raw = QByteArray::fromBase64(o.value(QStringLiteral("raw")).toString().toLatin1());
            m_frames << f;
        }
    }
}

bool RelayStandIn::command(const QJsonObject& cmd)
{
    const QByteArray line = QJsonDocument(cmd).toJson(QJsonDocument::Compact);
    // Counted before the command is written, so that its own DONE line raises the number. The text
    // of that line is not compared, so commands must go out one at a time.
    const int before = m_done.size();
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(3000);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        readOutput();
        if (m_done.size() > before)
            return true;
        // Runs the event loop while waiting, so sockets and timers of the test in this thread keep
        // working. After 5 seconds without a confirmation the command counts as failed.
        QTest::qWait(10);
    }
    return false;
}

bool RelayStandIn::set(int relay, const QString& key, const QJsonValue& value)
{
    return command({{QStringLiteral("cmd"), QStringLiteral("set")}, {QStringLiteral("relay"), relay},
        {QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
}

bool RelayStandIn::addBook(const QString& name, const QJsonObject& values)
{
    return command({{QStringLiteral("cmd"), QStringLiteral("book")}, {QStringLiteral("name"), name},
        {QStringLiteral("values"), values}});
}

bool RelayStandIn::drop(int relay, const QString& key)
{
    QJsonObject cmd {{QStringLiteral("cmd"), QStringLiteral("drop")}, {QStringLiteral("relay"), relay}};
    // Only a null key means the whole relay; an empty one is still sent as a key.
    if (!key.isNull())
        cmd.insert(QStringLiteral("key"), key);
    return command(cmd);
}

bool RelayStandIn::inject(int relay, const QString& book, const QList<Frame>& frames, int split)
{
    QJsonArray list;
    for (const Frame& f : frames) {
        QJsonObject o {{QStringLiteral("pn"), f.pn}, {QStringLiteral("code"), f.code},
            {QStringLiteral("code2"), f.code2},
            {QStringLiteral("data"), QString::fromLatin1(f.data.toBase64())}};
        // A null key is sent as JSON null, the counterpart of how readOutput() reads it.
        o.insert(QStringLiteral("key"), f.key.isNull() ? QJsonValue() : QJsonValue(f.key));
        if (!f.block.isNull())
            o.insert(QStringLiteral("block"), QString::fromLatin1(f.block.toBase64()));
        list.append(o);
    }
    return command({{QStringLiteral("cmd"), QStringLiteral("inject")}, {QStringLiteral("relay"), relay},
        {QStringLiteral("name"), book}, {QStringLiteral("frames"), list}, {QStringLiteral("split"), split}});
}

bool RelayStandIn::kick(int relay, const QString& book)
{
    return command({{QStringLiteral("cmd"), QStringLiteral("kick")}, {QStringLiteral("relay"), relay},
        {QStringLiteral("name"), book}});
}

quint16 RelayStandIn::mpPort(int relay) const
{
    // QJsonArray::at gives an undefined value when out of range, so the port is 0 before a start
    // or for an unknown relay.
    return quint16(m_ports.at(relay).toObject().value(QStringLiteral("mp")).toInt());
}

quint16 RelayStandIn::tpPort(int relay) const
{
    return quint16(m_ports.at(relay).toObject().value(QStringLiteral("tp")).toInt());
}

QList<RelayStandIn::Frame> RelayStandIn::frames()
{
    // Takes in what has arrived since the last call. The result is a copy, so later frames do not
    // show up in it.
    readOutput();
    return m_frames;
}

QList<RelayStandIn::Frame> RelayStandIn::frames(const std::function<bool(const Frame&)>& match)
{
    QList<Frame> found;
    for (const Frame& f : frames()) {
        if (match(f))
            found << f;
    }
    return found;
}

bool RelayStandIn::waitFor(const std::function<bool(const Frame&)>& match, int timeoutMs)
{
    // Searches the whole log each time, so a matching frame from before the call satisfies it at
    // once. Between checks the event loop runs, which lets new output arrive.
    return QTest::qWaitFor([&]() { return !frames(match).isEmpty(); }, timeoutMs);
}

QStringList RelayStandIn::relayListValue(const QStringList& hosts)
{
    // Each host is encrypted on its own, with the same key as the built-in texts, so the list
    // keeps one entry per relay in the order given.
    const SimpleCrypt cipher(BuiltinTexts::cipherKey());
    QStringList entries;
    for (const QString& host : hosts)
        entries << cipher.encryptToString(host);
    return entries;
}
