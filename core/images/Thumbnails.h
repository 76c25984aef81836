#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QImage;

// The thumbnails of pictures: a picture with a side over 96 pixels is cut to
// its centred square and scaled to 96 by 96, a smaller one is kept as it is,
// and the result is encoded in the named format. Pictures are read within
// the bounds of BoundedImage (a larger JPEG decoded at a reduced size), so a
// huge or crafted one makes no thumbnail. Works on its arguments only, so
// any thread may use it.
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

    // A stored or received thumbnail decoded for showing; a null image when
    // it is no picture or states more pixels than a thumbnail has.
    static QImage shown(const QByteArray& thumb);

    static const int Side = 96;
    // The stated pixels of a picture decoded at a reduced size (a camera's
    // 48 million fit); above them, or without such decoding above
    // BoundedImage::MaxPixels, no thumbnail is made.
    static constexpr qint64 ReduciblePixels = 64 * 1024 * 1024;
    // Stored thumbnails are at most Side by Side; older ones a little more.
    static constexpr qint64 ShownPixels = 512 * 512;

private:
    static QImage cut(const QImage& source);
    static QByteArray encode(const QImage& image, const QString& format);

    QStringList m_formats;
};
