#include "widgets/text/ClosedTextDocument.h"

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
