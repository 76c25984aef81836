#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QImage;

// The thumbnails of pictures: a picture with a side over 96 pixels is cut to
// its centred square and scaled to 96 by 96, a smaller one is kept as it is,
// and the result is encoded in the named format. Works on its arguments only,
// so any thread may use it.
class Thumbnails
{
public:
    // The image formats the platform's writer can write, in lower case.
    Thumbnails();
    // The one set of the process, for callers that are handed none.
    static const Thumbnails& Standard();

    const QStringList& formats() const { return m_formats; }
    // Whether a thumbnail is made of a file with this suffix (any case).
    bool makesFor(const QString& suffix) const;

    QByteArray fromFile(const QString& path, const QString& format) const;
    QByteArray fromBytes(const QByteArray& data, const QString& format) const;
    // A thumbnail of stored content when its suffix names a writable format;
    // empty bytes otherwise.
    QByteArray ofContent(const QByteArray& content, const QString& suffix) const;

    static const int Side = 96;

private:
    static QImage cut(const QImage& source);
    static QByteArray encode(const QImage& image, const QString& format);

    QStringList m_formats;
};
