#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A picture read within bounds, so that a huge or crafted one costs no
// more than the bounds: from a regular file (no link, device or pipe) of at
// most maxBytes, or from bytes, whose stated size is at most maxPixels; a
// null image for anything else. A picture stated at up to reduciblePixels
// whose format decodes at a reduced size in little memory (a sequential
// JPEG) is decoded at half, a quarter... of its size, within maxPixels.
namespace BoundedImage {
constexpr qint64 MaxBytes = 32 * 1024 * 1024;
constexpr qint64 MaxPixels = 4096 * 4096;
QImage read(const QString& path, qint64 maxBytes = MaxBytes, qint64 maxPixels = MaxPixels,
    qint64 reduciblePixels = 0);
QImage fromData(const QByteArray& data, qint64 maxPixels = MaxPixels, qint64 reduciblePixels = 0);
} // namespace BoundedImage
