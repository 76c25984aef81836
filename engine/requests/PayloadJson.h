#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The one way the request engine reads JSON from a request: the text is
// scanned for an object that names a key twice before the parser sees it (the
// parser would keep only one of the values, and leaks the other when it is an
// object or an array). The scan is linear, keeps a stack of its own instead of
// recursing, and compares keys as the parser does, after unescaping.
namespace PayloadJson {

// The first key that an object of the JSON text names twice (unescaped);
// `found` is false when none is repeated. Text that is no JSON stops the scan
// where it stops being JSON: the parser refuses it.
QString repeatedKey(const QByteArray& json, bool* found);

// The object of the JSON text; an empty object for text that is no JSON
// object or whose objects repeat a key. `error` (when given) names the
// repeated key, and stays empty otherwise.
QJsonObject objectOf(const QByteArray& json, QString* error = nullptr);

// The message of a refused repeated key.
QString repeatedKeyError(const QString& key);

} // namespace PayloadJson
