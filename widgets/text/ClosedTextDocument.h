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
