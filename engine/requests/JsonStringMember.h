#pragma once
#include <QByteArray>

// A string member of a JSON object payload read where it lies, so that a
// large value is not built as a whole JSON document and a UTF-16 text.
namespace JsonStringMember {

// Finds the member `key` of the JSON object `text` whose value is a string.
// `rest` becomes the text with that value emptied (for the JSON parser, which
// checks all the rest), `raw` the bytes between the value's quotes (a slice
// of text: it lives as long as text). False when the text is not an object
// of well-formed members, when the key is missing or named twice, or when its
// value is not a string.
bool take(const QByteArray& text, const QByteArray& key, QByteArray* rest, QByteArray* raw);

// The UTF-8 text of a string's raw bytes, its escapes resolved (raw itself,
// shared, when it has none). False when the bytes are not a valid JSON
// string: an unknown or unpaired escape, a control character, bad UTF-8.
bool unescape(const QByteArray& raw, QByteArray* utf8);

} // namespace JsonStringMember
