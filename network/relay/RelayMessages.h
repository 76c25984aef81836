#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include "network/server/serverInformation.h"
#include "network/wire/packet32.h"

// The messages the program exchanges with an Internet relay, as a served
// book and as a client, and the address encodings "L4" and "L6".
namespace RelayMessages {

// Every relay listens on this port (IPv4 only).
constexpr quint16 RelayPort = 95;
// The protocol version a client accepts in a look-up answer.
extern const char* const ProtocolVersion; // "1.0"
extern const char* const ProgramVersion; // "1.0.2"

// A compact JSON object of text values, members in key order, as UTF-8.
QByteArray Json(const QHash<QString, QString>& members);

// "L4": the four bytes of each IPv4 address in order; other addresses add
// nothing. "L6": each link-local (fe80::/10) IPv6 address as a QDataStream
// (version 12) QHostAddress record; other addresses add nothing.
QByteArray L4Bytes(const QList<QHostAddress>& addresses);
QByteArray L6Bytes(const QList<QHostAddress>& addresses);
// The Base64 texts of the message values ("" without an address).
QString L4Text(const QList<QHostAddress>& addresses);
QString L6Text(const QList<QHostAddress>& addresses);
// Reading them back: "L4" four bytes at a time (a short last group gives 0s
// for the missing numbers), "L6" records until the data ends, null
// addresses skipped.
QStringList ReadL4(const QString& base64);
QStringList ReadL6(const QString& base64);

// "%d.%d.%d.%d" of an IPv4 address, most significant byte first.
QString Ipv4Text(quint32 address);
// The peer address of a relay connection as the relay list holds it: the
// IPv4 value of an IPv4-mapped IPv6 address, else its text.
QString PeerText(const QHostAddress& peer);
// Index of the first deciphered relay entry equal to the peer text, or -1.
int RelayIndex(const QStringList& relays, const QString& peerText);
// The enciphered relay entries in force (those of the global ini file, else
// the compiled-in ones).
QStringList RelayEntries();
// The host of an enciphered relay entry ("" outside the list), and all of them.
QString RelayHost(const QStringList& entries, int index);
QStringList RelayHosts(const QStringList& entries);

// The code a frame answers: the inner code of a frame relayed to a client.
qint8 EffectiveCode(const packet32& p);

// Served book -> relay (packet number 0).
packet32 Probe(const QString& bookName); // 100, {"N"}
packet32 ProbeAtTp(const QString& bookName); // 100, plain name
packet32 Dock(const QString& bookName, quint16 lanPort, quint16 filePort, const QString& l4,
    const QString& l6,
    bool yandexStorage); // 101
packet32 Heartbeat(const QString& bookName); // 102, plain name
packet32 Goodbye(const QString& bookName); // 103, {"N", "DC":"M"}
packet32 Clients(const QString& bookName, int lanClients, const QStringList& relayedKeys); // 108
packet32 NewIps(const QString& bookName, quint16 lanPort, const QString& l4, const QString& l6); // 109

// Client -> relay: the look-up (104, plain name).
packet32 LookUp(const QString& bookName, quint8 packetNumber);

// The checks of a look-up answer (code 1), in the order they are made.
enum LookUpResult { Usable, NoVersion, OtherVersion, NoLanPort, NoFilePort, NoLanIps };
// Reads a look-up answer into *info (the "L4" list sorted as text). *version
// gets the received "V". "MP", when missing, leaves info->midPort unchanged.
LookUpResult ReadLookUpAnswer(const QByteArray& payload, serverInformation* info, QString* version);

} // namespace RelayMessages
