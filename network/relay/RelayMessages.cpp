/*
 * Builds the frames that a served book or a client sends to a relay, and reads the relay's look-up
 * answer. Payloads are either compact JSON made by Json or the bare book name as UTF-8. Local
 * addresses travel inside the JSON as Base64 text, written by L4Text and L6Text and turned back by
 * ReadL4 and ReadL6, so a writer and its reader must change together. Relay entries stay
 * enciphered until RelayHost deciphers one. The functions here keep no state between calls.
 */
#include "network/relay/RelayMessages.h"

#include <QDataStream>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/app/Settings.h"
#include "core/book/Enums.h"
#include "core/secrets/SimpleCrypt.h"
#include "core/text/BuiltinTexts.h"
#include "core/text/Str2.h"

namespace RelayMessages {

const char* const ProtocolVersion = "1.0";
const char* const ProgramVersion = "1.0.2";

QByteArray Json(const QHash<QString, QString>& members)
{
    // QJsonObject keeps its keys sorted, so the random order of the hash does not reach the wire.
    QJsonObject object;
    for (auto it = members.constBegin(); it != members.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray L4Bytes(const QList<QHostAddress>& addresses)
{
    QByteArray bytes;
    for (const QHostAddress& a : addresses) {
        // An IPv4-mapped IPv6 address has the IPv6 protocol and is skipped here too.
        if (a.isNull() || a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QStringList parts = a.toString().split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (parts.size() != 4)
            continue;
        for (const QString& part : parts)
            bytes.append(char(part.toUInt() & 0xFF));
    }
    return bytes;
}

QByteArray L6Bytes(const QList<QHostAddress>& addresses)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The layout of a QHostAddress record depends on the stream version, so ReadL6 sets the same
    // one.
    out.setVersion(QDataStream::Qt_4_6);
    for (const QHostAddress& a : addresses) {
        if (a.isNull() || a.protocol() != QAbstractSocket::IPv6Protocol)
            continue;
        bool ok = false;
        // The first group decides: "fe80::1" gives 0xFE80 and "febf::1" masks to the same value,
        // while "fec0::1" does not. "::1" has an empty first group, so the conversion fails and
        // the address is left out.
        const uint head = a.toString().section(QLatin1Char(':'), 0, 0).toUInt(&ok, 16);
        if (ok && (head & 0xFFC0) == 0xFE80)
            out << a;
    }
    return bytes;
}

QString L4Text(const QList<QHostAddress>& addresses)
{
    return QString::fromLatin1(L4Bytes(addresses).toBase64());
}

QString L6Text(const QList<QHostAddress>& addresses)
{
    return QString::fromLatin1(L6Bytes(addresses).toBase64());
}

QStringList ReadL4(const QString& base64)
{
    const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    QStringList found;
    for (int i = 0; i < bytes.size(); i += 4) {
        uchar b[4] = {0, 0, 0, 0};
        for (int j = 0; j < 4 && i + j < bytes.size(); ++j)
            b[j] = uchar(bytes.at(i + j));
        found << Str2::MakeIP(b[0], b[1], b[2], b[3]);
    }
    return found;
}

QStringList ReadL6(const QString& base64)
{
    const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    QStringList found;
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        QHostAddress a;
        in >> a;
        // A record cut short ends the reading, and the addresses found before it are kept.
        if (in.status() != QDataStream::Ok)
            break;
        if (!a.isNull())
            found << a.toString();
    }
    return found;
}

QString Ipv4Text(quint32 a)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((a >> 24) & 0xFF)
        .arg((a >> 16) & 0xFF)
        .arg((a >> 8) & 0xFF)
        .arg(a & 0xFF)
        .trimmed();
}

QString PeerText(const QHostAddress& peer)
{
    if (peer.protocol() == QAbstractSocket::IPv6Protocol) {
        bool ok = false;
        const quint32 v4 = peer.toIPv4Address(&ok);
        if (ok)
            return Ipv4Text(v4);
    }
    return peer.toString();
}

int RelayIndex(const QStringList& relays, const QString& peerText)
{
    return relays.indexOf(peerText);
}

QStringList RelayEntries()
{
    return BuiltinTexts(Settings::IniPath(), SimpleCrypt(BuiltinTexts::cipherKey())).relayList();
}

QString RelayHost(const QStringList& entries, int index)
{
    // This also takes the -1 that RelayIndex returns for an unknown peer.
    if (index < 0 || index >= entries.size())
        return QString();
    return SimpleCrypt(BuiltinTexts::cipherKey()).decryptToString(entries.at(index));
}

QStringList RelayHosts(const QStringList& entries)
{
    QStringList hosts;
    // Each entry gives one host at the same position, so an index found in the hosts is valid for
    // the entries too.
    for (int i = 0; i < entries.size(); ++i)
        hosts << RelayHost(entries, i);
    return hosts;
}

qint8 EffectiveCode(const packet32& p)
{
    // A frame relayed to a client carries the outer code of the envelope; the code it really
    // answers is in code2.
    return p.code == qint8(Enums::RC_MidToClient) ? p.code2 : p.code;
}

namespace {

packet32 message(Enums::RCode code, const QByteArray& payload)
{
    return packet32(qint8(code), 0, payload);
}

} // namespace

packet32 Probe(const QString& bookName)
{
    return message(Enums::RC_MidProbe, Json({{QStringLiteral("N"), bookName}}));
}

packet32 ProbeAtTp(const QString& bookName)
{
    return message(Enums::RC_MidProbe, bookName.toUtf8());
}

packet32 Dock(const QString& bookName, quint16 lanPort, quint16 filePort, const QString& l4,
    const QString& l6, bool yandexStorage)
{
    // Json takes text values only, so the ports are sent as decimal strings.
    QHash<QString, QString> m {{QStringLiteral("N"), bookName},
        {QStringLiteral("LP"), QString::number(lanPort)}, {QStringLiteral("FP"), QString::number(filePort)},
        {QStringLiteral("V"), QLatin1String(ProtocolVersion)},
        {QStringLiteral("VF"), QLatin1String(ProgramVersion)}, {QStringLiteral("L4"), l4},
        {QStringLiteral("L6"), l6}};
    // Without the storage the key is absent, not empty.
    if (yandexStorage)
        m.insert(QStringLiteral("YA"), QStringLiteral(":"));
    return message(Enums::RC_MidDock, Json(m));
}

packet32 Heartbeat(const QString& bookName)
{
    return message(Enums::RC_MidHeartbeat, bookName.toUtf8());
}

packet32 Goodbye(const QString& bookName)
{
    return message(Enums::RC_MidGoodbye,
        Json({{QStringLiteral("N"), bookName}, {QStringLiteral("DC"), QStringLiteral("M")}}));
}

packet32 Clients(const QString& bookName, int lanClients, const QStringList& relayedKeys)
{
    // The keys are joined with commas into one text; with no relayed client "CI" is present but
    // empty.
    return message(Enums::RC_MidClients,
        Json({{QStringLiteral("N"), bookName}, {QStringLiteral("CL"), QString::number(lanClients)},
            {QStringLiteral("CI"), relayedKeys.join(QLatin1Char(','))}}));
}

packet32 NewIps(const QString& bookName, quint16 lanPort, const QString& l4, const QString& l6)
{
    return message(Enums::RC_ManagerNewIps,
        Json({{QStringLiteral("N"), bookName}, {QStringLiteral("LP"), QString::number(lanPort)},
            {QStringLiteral("L4"), l4}, {QStringLiteral("L6"), l6}}));
}

packet32 LookUp(const QString& bookName, quint8 packetNumber)
{
    // The caller's packet number is sent here, where message() would put 0.
    return packet32(qint8(Enums::RC_MidLookUp), packetNumber, bookName.toUtf8());
}

LookUpResult ReadLookUpAnswer(const QByteArray& payload, serverInformation* info, QString* version)
{
    // Bytes that are not a JSON object give an empty object, which ends as NoVersion.
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    // Going through QVariant reads 95 and "95" alike.
    auto text = [&o](const char* key) { return o.value(QLatin1String(key)).toVariant().toString(); };
    auto has = [&o](const char* key) { return o.contains(QLatin1String(key)); };
    if (!has("V"))
        return NoVersion;
    *version = text("V");
    // The texts must be identical, so "1.0.0" is refused. *version is already set by then and can
    // be shown.
    if (*version != QLatin1String(ProtocolVersion))
        return OtherVersion;
    if (!has("LP"))
        return NoLanPort;
    // *info is filled as the checks pass, so after a result other than Usable it may be partly
    // written.
    info->lanPort = quint16(text("LP").toUInt());
    if (!has("FP"))
        return NoFilePort;
    info->filePort = quint16(text("FP").toUInt());
    // One of the two lists is enough; the missing one reads as an empty list.
    if (!has("L4") && !has("L6"))
        return NoLanIps;
    info->lanIPv4 = ReadL4(text("L4"));
    info->lanIPv4.sort();
    info->lanIPv6 = ReadL6(text("L6"));
    if (has("MP"))
        info->midPort = quint16(text("MP").toUInt());
    return Usable;
}

} // namespace RelayMessages
