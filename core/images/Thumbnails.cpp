/*
 * Turns a picture file or bytes into an encoded thumbnail: BoundedImage decodes it within limits,
 * cut makes it fit and encode writes it in the requested format. Empty bytes stand for a failure
 * to decode or encode. The format list is filled once in the constructor and only read afterwards,
 * which lets threads share the Standard instance.
 */
#include "core/images/Thumbnails.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "core/images/BoundedImage.h"

Thumbnails::Thumbnails()
{
    for (const QByteArray& format : QImageWriter::supportedImageFormats())
        m_formats.append(QString::fromLocal8Bit(format).toLower());
}

const Thumbnails& Thumbnails::Standard()
{
    static const Thumbnails thumbnails;
    return thumbnails;
}

bool Thumbnails::makesFor(const QString& suffix) const
{
    return !suffix.isEmpty() && m_formats.contains(suffix, Qt::CaseInsensitive);
}

QImage Thumbnails::cut(const QImage& source)
{
    const int w = source.width();
    const int h = source.height();
    if (w <= Side && h <= Side)
        return source;
    // From 400 by 300 the copy starts at 200 - 150 = 50 and is 300 square. A picture of 200 by 60
    // is cut to 60 square and then enlarged to 96.
    QImage square = source;
    if (w > h)
        square = source.copy(w / 2 - h / 2, 0, h, h);
    else if (h > w)
        square = source.copy(0, h / 2 - w / 2, w, w);
    return square.scaled(Side, Side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QByteArray Thumbnails::encode(const QImage& image, const QString& format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save may leave part of the data in bytes, so it is dropped.
    if (!image.save(&buffer, format.toLatin1().constData()))
        return QByteArray();
    return bytes;
}

QByteArray Thumbnails::fromFile(const QString& path, const QString& format) const
{
    const QImage image
        = BoundedImage::read(path, BoundedImage::MaxBytes, BoundedImage::MaxPixels, ReduciblePixels);
    if (image.isNull())
        return QByteArray();
    return encode(cut(image), format);
}

QByteArray Thumbnails::fromBytes(const QByteArray& data, const QString& format) const
{
    const QImage image = BoundedImage::fromData(data, BoundedImage::MaxPixels, ReduciblePixels);
    if (image.isNull())
        return QByteArray();
    return encode(cut(image), format);
}

QByteArray Thumbnails::ofContent(const QByteArray& content, const QString& suffix) const
{
    return makesFor(suffix) ? fromBytes(content, suffix) : QByteArray();
}

QImage Thumbnails::shown(const QByteArray& thumb)
{
    return BoundedImage::fromData(thumb, ShownPixels);
}
