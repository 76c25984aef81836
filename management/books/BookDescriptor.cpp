/*
 * Writes and reads the small JSON descriptor of a book folder, and restores one that was set
 * aside. Read reports failure through flags in its result, so callers check `readable` before they
 * use the texts.
 */
#include "management/books/BookDescriptor.h"

#include "core/files/FolderRemoval.h"
#include "core/files/FolderSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace BookDescriptor {

QByteArray Encode(const projectInfo& info)
{
    // QJsonObject keeps its keys sorted: "comment", "name", "version".
    const QJsonObject object {{QStringLiteral("name"), info.name}, {QStringLiteral("comment"), info.comment},
        {QStringLiteral("version"), info.version}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Contents Read(const QString& path)
{
    Contents contents;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return contents;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Broken or empty JSON parses to a null document, which is no object and leaves `readable`
    // false.
    if (!document.isObject())
        return contents;
    contents.readable = true;
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue version = object.value(QStringLiteral("version"));
    // The flags tell an empty text from an absent one: {"name":"","version":1} gives hasName true
    // and hasVersion false, with both texts empty.
    contents.hasName = name.isString();
    contents.hasVersion = version.isString();
    contents.name = name.toString();
    contents.version = version.toString();
    contents.comment = object.value(QStringLiteral("comment")).toString();
    return contents;
}

bool PutBack(const QString& folder)
{
    const QDir dir(folder);
    const QString aside = dir.filePath(SetAsideName);
    const QFileInfo info(aside);
    // isFile follows links, so a link needs its own test; it counts as nothing set aside.
    if (!info.isFile() || info.isSymLink())
        return true;
    const QString descriptor = dir.filePath(FileName);
    // If the removal fails, the rename is not tried and the set-aside file stays where it is.
    return FolderRemoval::RemoveOwnFile(descriptor) && FolderSync::Rename(aside, descriptor);
}

} // namespace BookDescriptor
