#pragma once
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

// A string member of a JSON object payload read where it lies, so that a
// large value is not built as a whole JSON document and a UTF-16 text.
namespace JsonStringMember {

// The size from which the request engine reads a value in place.
constexpr int LargeBytes = 64 * 1024;

// Finds the member `key` of the JSON object `text` whose value is a string.
// `rest` becomes the text with that value emptied (for the JSON parser, which
// checks all the rest), `raw` the bytes between the value's quotes (a slice
// of text: it lives as long as text). False when the text is not an object
// of well-formed members, when the key is missing or named twice, or when its
// value is not a string.
bool take(const QByteArray& text, const QByteArray& key, QByteArray* rest, QByteArray* raw);

// As take(), for every string member of at least minBytes raw bytes: raws
// holds their raw bytes by name (none when there are none). False also when
// any name is given twice.
bool takeLarge(const QByteArray& text, int minBytes, QByteArray* rest, QHash<QString, QByteArray>* raws);

// The UTF-8 text of a string's raw bytes, its escapes resolved (raw itself,
// shared, when it has none). False for an unknown escape, an escaped
// surrogate without its pair, or bytes that are not UTF-8: the parser
// rejects some of these and keeps others as UTF-16 that has no UTF-8 form,
// so a caller leaves such a text to the parser.
bool unescape(const QByteArray& raw, QByteArray* utf8);

// The JSON object of a payload, its string members of at least minBytes
// taken where they lie: inPlace holds their UTF-8 by name, and the object
// holds "" for them. A payload that does not read so is parsed whole (and
// inPlace is empty).
// `error` tells a payload that is refused (a key named twice).
QJsonObject readObject(
    const QByteArray& payload, int minBytes, QHash<QString, QByteArray>* inPlace, QString* error = nullptr);

} // namespace JsonStringMember
