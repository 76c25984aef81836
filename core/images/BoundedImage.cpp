#include "core/images/BoundedImage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {

// Whether the picture is a sequential JPEG, which the decoder reads at a
// reduced size in little memory (a progressive one keeps every coefficient
// of the whole size): its frame header, found among the segments before it.
bool decodesReduced(QIODevice* device)
{
    const QByteArray head = device->peek(256 * 1024);
    if (!head.startsWith("\xff\xd8"))
        return false;
    for (int at = 2; at + 4 <= head.size();) {
        if (quint8(head.at(at)) != 0xff)
            return false;
        const quint8 marker = quint8(head.at(at + 1));
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0xc0 || marker == 0xc1)
            return true;
        if (marker >= 0xc2 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            return false;
        at += 2 + (quint8(head.at(at + 2)) << 8 | quint8(head.at(at + 3)));
    }
    return false;
}

QImage decode(QIODevice* device, qint64 maxPixels, qint64 reduciblePixels)
{
    const bool reducible = reduciblePixels > maxPixels && decodesReduced(device);
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid())
        return QImage();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > maxPixels) {
        if (pixels > reduciblePixels || !reducible)
            return QImage();
        // Halved until within the bound: sizes the decoder makes itself.
        QSize reduced = size;
        while (qint64(reduced.width()) * reduced.height() > maxPixels)
            reduced = QSize(qMax(1, reduced.width() / 2), qMax(1, reduced.height() / 2));
        reader.setScaledSize(reduced);
    }
    return reader.read();
}

} // namespace

QImage BoundedImage::read(const QString& path, qint64 maxBytes, qint64 maxPixels, qint64 reduciblePixels)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > maxBytes)
        return QImage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return QImage();
    return decode(&file, maxPixels, reduciblePixels);
}

QImage BoundedImage::fromData(const QByteArray& data, qint64 maxPixels, qint64 reduciblePixels)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    return decode(&buffer, maxPixels, reduciblePixels);
}
