/*
 * Answers a text document's requests for pictures with a fixed sign and for anything else with
 * nothing, and reads picture files only after checking their type, length and stated dimensions.
 */
#include "widgets/ClosedTextDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

QImage ClosedTextDocument::missingPicture()
{
    static const QImage missing = [] {
        QImage sign(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png"));
        if (sign.isNull()) {
            sign = QImage(1, 1, QImage::Format_ARGB32);
            sign.fill(Qt::transparent);
        }
        return sign;
    }();
    return missing;
}

// Given nothing for a picture, the toolkit's image handler would read the
// file of that name itself.
QVariant ClosedTextDocument::loadResource(int type, const QUrl&)
{
    return type == ImageResource ? QVariant(missingPicture()) : QVariant();
}

QImage BoundedImage::read(const QString& path, qint64 maxBytes, qint64 maxPixels)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > maxBytes)
        return QImage();
    QFile file(path);
    // The size is asked again of the opened file, as the path may have changed since the first
    // look.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return QImage();
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // The product is taken in 64 bits: 65536 by 65536 would overflow an int.
    if (!size.isValid() || qint64(size.width()) * size.height() > maxPixels)
        return QImage();
    return reader.read();
}
