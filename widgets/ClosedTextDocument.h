#pragma once

#include <QImage>
#include <QTextDocument>

// A text document that loads nothing its text names. The toolkit's own
// loader reads any local path an image or style sheet names (a device too,
// to the end) and decodes "data:" addresses; here a resource shows only
// when it was registered with addResource, and any other picture shows as
// missing.
class ClosedTextDocument : public QTextDocument
{
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;

    // The toolkit's sign of a missing picture.
    static QImage missingPicture();

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// A picture file read within bounds: a regular file (no link, device or
// pipe) of at most maxBytes whose stated size is at most maxPixels; a null
// image for anything else, so that a huge or crafted file costs no more.
namespace BoundedImage {
constexpr qint64 MaxBytes = 32 * 1024 * 1024;
constexpr qint64 MaxPixels = 4096 * 4096;
QImage read(const QString& path, qint64 maxBytes = MaxBytes, qint64 maxPixels = MaxPixels);
} // namespace BoundedImage
