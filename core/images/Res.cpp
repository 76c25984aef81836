/*
 * Builds resource paths from a count or a file suffix: 3 in red gives n3r.png, 12 gives n_r.png,
 * since counts above 9 share one picture.
 */
#include "core/images/Res.h"

QString Res::NumberIcon(int count, bool red)
{
    const QChar colour = red ? QLatin1Char('r') : QLatin1Char('g');
    if (count > 9)
        return QStringLiteral(":/number/img/number/n_%1.png").arg(colour);
    return QStringLiteral(":/number/img/number/n%1%2.png").arg(count).arg(colour);
}

QString Res::FileIcon(QString extension)
{
    const QString ext = extension.toLower();
    QString name = QStringLiteral("file");
    // Variants share one picture, so DOCX gives doc.png; a suffix not listed keeps file.png.
    if (ext == "doc" || ext == "docx" || ext == "dot" || ext == "dotx")
        name = QStringLiteral("doc");
    else if (ext == "xls" || ext == "xlsx" || ext == "xlt" || ext == "xltx")
        name = QStringLiteral("xls");
    else if (ext == "txt" || ext == "pdf" || ext == "rar" || ext == "zip" || ext == "7z")
        name = ext;
    return QStringLiteral(":file/img/file/%1.png").arg(name);
}
