/*
 * Scans JSON text once for a key repeated within one object, and hands it to Qt's parser only when
 * the scan finds none. The scan keeps its own stack of open objects and arrays, and an object
 * there carries the keys it has shown so far. At a quote the scan jumps over the whole string, so
 * brackets, commas and colons inside strings do not disturb the stack. All state is local to a
 * call.
 */
#include "engine/requests/PayloadJson.h"

#include <QJsonDocument>
#include <QSet>

#include <vector>

namespace {

// One open object or array of the scan.
struct Open
{
    bool object = false;
    bool keyNext = false; // in an object: the next string is a key
    // Held per open object, so {"a":{"a":1}} repeats nothing; stays empty for an array.
    QSet<QString> keys;
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the string whose opening quote is at `at`; its text unescaped into
// `text` (UTF-16 code units, as the parser keeps it) when `text` is given.
// Returns the position behind the closing quote; -1 for a string that does
// not end or has a malformed escape.
qint64 readString(const QByteArray& json, qint64 at, QString* text)
{
    const char* const data = json.constData();
    const qint64 size = json.size();
    qint64 i = at + 1;
    qint64 runStart = i;
    // A run ends only at a quote or a backslash, both ASCII, so decoding it in one piece cannot
    // split a UTF-8 sequence.
    const auto flushRun = [&](qint64 end) {
        if (text && end > runStart)
            text->append(QString::fromUtf8(data + runStart, int(end - runStart)));
    };
    while (i < size) {
        const char c = data[i];
        if (c == '"') {
            flushRun(i);
            return i + 1;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        flushRun(i);
        if (i + 1 >= size)
            return -1;
        const char e = data[i + 1];
        i += 2;
        QChar unit;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            unit = QLatin1Char(e);
            break;
        case 'b':
            unit = QLatin1Char('\b');
            break;
        case 'f':
            unit = QLatin1Char('\f');
            break;
        case 'n':
            unit = QLatin1Char('\n');
            break;
        case 'r':
            unit = QLatin1Char('\r');
            break;
        case 't':
            unit = QLatin1Char('\t');
            break;
        case 'u': {
            // Here i stands behind the 'u', so all four digits must still lie within the text.
            if (i + 4 > size)
                return -1;
            ushort value = 0;
            for (int k = 0; k < 4; ++k) {
                const int h = hexValue(data[i + k]);
                if (h < 0)
                    return -1;
                // Shifts in four bits per digit: 0041 gives 0, 0, 4, then 0x41, the letter A. A
                // surrogate pair comes as two escapes and is appended as two units.
                value = ushort(value << 4 | h);
            }
            i += 4;
            unit = QChar(value);
            break;
        }
        default:
            return -1;
        }
        if (text)
            text->append(unit);
        runStart = i;
    }
    return -1;
}

} // namespace

namespace PayloadJson {

QString repeatedKey(const QByteArray& json, bool* found)
{
    *found = false;
    std::vector<Open> open;
    const char* const data = json.constData();
    const qint64 size = json.size();
    qint64 i = 0;
    while (i < size) {
        const char c = data[i];
        switch (c) {
        case '{':
        case '[': {
            Open next;
            next.object = c == '{';
            next.keyNext = next.object;
            open.push_back(std::move(next));
            ++i;
            break;
        }
        case '}':
        case ']':
            if (open.empty())
                return {};
            open.pop_back();
            ++i;
            break;
        case ',':
            // Arrays keep keyNext false, so the equal strings of ["a","a"] are not taken for keys.
            if (!open.empty() && open.back().object)
                open.back().keyNext = true;
            ++i;
            break;
        case ':':
            if (!open.empty())
                open.back().keyNext = false;
            ++i;
            break;
        case '"': {
            // A string that is no key is read with a null target: it is checked and skipped,
            // without a copy of its text.
            const bool isKey = !open.empty() && open.back().object && open.back().keyNext;
            QString key;
            i = readString(json, i, isKey ? &key : nullptr);
            if (i < 0)
                return {};
            if (isKey) {
                QSet<QString>& keys = open.back().keys;
                if (keys.contains(key)) {
                    *found = true;
                    return key;
                }
                keys.insert(key);
                open.back().keyNext = false;
            }
            break;
        }
        default:
            // Numbers, literals and white space: nothing of the structure.
            ++i;
        }
    }
    return {};
}

QJsonObject objectOf(const QByteArray& json, QString* error)
{
    if (error)
        error->clear();
    bool found = false;
    const QString key = repeatedKey(json, &found);
    // The flag decides, not the key's text: {"":1,"":2} repeats an empty key.
    if (found) {
        if (error)
            *error = repeatedKeyError(key);
        return {};
    }
    return QJsonDocument::fromJson(json).object();
}

QString repeatedKeyError(const QString& key)
{
    // Only the first 64 UTF-16 units of the key are quoted, which bounds the message whatever the
    // request holds.
    return QStringLiteral("The request names the key \"%1\" twice").arg(key.left(64));
}

} // namespace PayloadJson
