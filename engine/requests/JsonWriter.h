#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <climits>

// Writes JSON text straight into a UTF-8 answer: string contents get quote,
// backslash and control characters escaped; text from the book, UTF-8
// already, is copied as it is. Large answers (the tree of a big book) are thus
// built in one buffer, and handed on without a conversion.
//
// Every size is counted in 64 bits. The text never grows past its limit (at
// most what a QByteArray holds): a write that would is left out, and
// overflowed() tells that the text is no longer whole.
class JsonWriter
{
public:
    explicit JsonWriter(qint64 reserve, qint64 limit = MaxBytes);

    // The most a QByteArray holds.
    static constexpr qint64 MaxBytes = qint64(INT_MAX) - 64;

    void raw(const char* ascii, qint64 size);
    // Decimal digits of an integer, as the database library's own text reads.
    void integer(qint64 value);
    void escapedUtf8(const char* text, qint64 size);
    void escaped(const QString& text);

    qint64 size() const { return m_size; }
    void truncate(qint64 size) { m_size = size; }
    bool overflowed() const { return m_overflowed; }
    QByteArray take();

    // The bytes of the escaped form of UTF-8 text, and of the UTF-8 of text.
    static qint64 escapedSize(const char* text, qint64 size);
    static qint64 escapedSize(const QString& text);
    // The buffer size to hold `used` + `more` bytes, grown from `capacity`
    // (doubling where the limit allows); -1 when no buffer within `limit`
    // holds them. Every argument may be as large as a qint64 holds.
    static qint64 grownCapacity(qint64 capacity, qint64 used, qint64 more, qint64 limit);

private:
    // Room for `more` bytes behind the text; false (and overflowed) when
    // the limit does not leave it.
    bool ensure(qint64 more);

    QByteArray m_text;
    qint64 m_size = 0;
    qint64 m_limit = MaxBytes;
    bool m_overflowed = false;
};
