/*
 * Turns the subfolders of the Books folder into book entries and maps their ini keys to records
 * and back. Scan builds the whole list, and ReadProperties reads a few settings of one book.
 * FolderPath checks a name before ReadProperties or IsFolder touches the disk. The writers go
 * through IniFile::Change and use the key names the readers expect, so a renamed key must change
 * on both sides.
 */
#include "management/books/BookFolders.h"

#include "core/files/IniFile.h"
#include "core/secrets/StoredPassword.h"
#include "network/login/LoginStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace BookFolders {

namespace {
// "Inactivity" of the list tables: base-10 text, 1 to 720 minutes.
quint16 listInactivity(const QVariant& value)
{
    // Text that is no number converts to 0 and so becomes 1; "900" becomes 720.
    const int minutes = value.toString().toInt(nullptr, 10);
    return quint16(qBound(1, minutes, 720));
}
} // namespace

QList<Entry> Scan(const QString& booksPath)
{
    QList<Entry> entries;
    const QDir books(booksPath);
    const QStringList folders
        = books.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& folder : folders) {
        if (folder == QLatin1String("_import") || folder == QLatin1String("_export"))
            continue;
        const QString path = books.filePath(folder);
        const QString iniPath = path + QLatin1Char('/') + IniName;
        const bool hasIni = QFileInfo::exists(iniPath);
        // A folder with neither an ini file nor a database is not a book and gets no entry.
        if (!hasIni && !QFileInfo::exists(path + QLatin1Char('/') + DbName))
            continue;

        QSettings ini(iniPath, QSettings::IniFormat);
        // Done before the values are read, and only for an existing file, since a connection's ini
        // holds its login and stored password.
        if (hasIni)
            LoginStore::RestrictToOwnerLogged(ini);
        ini.beginGroup(QStringLiteral("Properties"));
        Entry entry;
        entry.name = folder;
        entry.type = Enums::BT_Local;
        // The entry is already a local book, so the listing does not depend on whether this write
        // succeeds.
        if (!hasIni || !ini.contains(QStringLiteral("Type"))) {
            // Written beside what the file holds; an ini that cannot be
            // read is left as it is.
            IniFile::Change(iniPath, [](QSettings& out) {
                // The full key is needed because the group opened above belongs to `ini`, not to
                // `out`.
                out.setValue(QStringLiteral("Properties/Type"), int(Enums::BT_Local));
            });
        } else {
            entry.type = ini.value(QStringLiteral("Type")).toInt();
        }

        // Only one of the two records is filled; the other keeps its defaults, so `type` must be
        // checked before either is used.
        if (entry.type == Enums::BT_Connection) {
            entry.connection.name = folder;
            entry.connection.login = ini.value(QStringLiteral("Login")).toString();
            entry.connection.password = StoredPassword::Read(ini.value(QStringLiteral("Dw")));
        } else {
            // The fallbacks here differ from a fresh bookOwn: a missing AutoStart reads as true,
            // not false, and a missing Inactivity as 30, not 60.
            bookOwn& own = entry.own;
            own.name = folder;
            own.type = entry.type;
            own.checkEvents = ini.value(QStringLiteral("CheckEvents"), false).toBool();
            own.autoArchive = ini.value(QStringLiteral("AutoArchive"), 0).toInt();
            own.autoStart = ini.value(QStringLiteral("AutoStart"), true).toBool();
            own.changeReaction = ini.value(QStringLiteral("OnChange"), 0).toInt();
            own.fileStorage = ini.value(QStringLiteral("Storage"), 1).toInt();
            own.inactivityMinutes = listInactivity(ini.value(QStringLiteral("Inactivity"), 30));
        }
        entries.append(entry);
    }
    return entries;
}

// Fills only the name, type, change reaction and inactivity. The other fields keep the defaults of
// a fresh record whatever the ini says, so the result cannot stand in for an entry from Scan. A
// refused name gives defaults with just the name set.
bookOwn ReadProperties(const QString& booksPath, const QString& name)
{
    bookOwn base;
    base.name = name;
    const QString path = FolderPath(booksPath, name);
    if (path.isEmpty())
        return base;
    QSettings ini(path + QLatin1Char('/') + IniName, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Properties"));
    base.type = ini.value(QStringLiteral("Type"), 0).toInt();
    base.changeReaction = ini.value(QStringLiteral("OnChange"), 0).toInt();
    // Without the key the record's default of 60 stays. The number is cut to 16 bits before the
    // limits apply: 900 ends as 720, -1 becomes 65535 and then 720, and 65536 becomes 0 and then
    // 1.
    if (ini.contains(QStringLiteral("Inactivity")))
        base.inactivityMinutes
            = quint16(ini.value(QStringLiteral("Inactivity")).toString().toInt(nullptr, 10) & 0xffff);
    if (base.inactivityMinutes == 0)
        base.inactivityMinutes = 1;
    else if (base.inactivityMinutes > 720)
        base.inactivityMinutes = 720;
    return base;
}

QString FolderPath(const QString& booksPath, const QString& name)
{
    // The name must be a single path component: ".." would lead to the parent of the Books folder,
    // and a separator could lead anywhere. An empty result means refused; a returned path need not
    // exist.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QString();
    // QDir takes an empty path as the current directory, so the book would be looked for there.
    if (booksPath.isEmpty())
        return QString();
    return QDir(booksPath).absoluteFilePath(name);
}

bool IsFolder(const QString& booksPath, const QString& name)
{
    const QString path = FolderPath(booksPath, name);
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QStringList ExistingNames(const QString& booksPath)
{
    // Files count too: a book folder could not be made beside one.
    return QDir(booksPath).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// The Storage key that Scan reads is not among those written here.
bool WriteBookKeys(const QString& iniPath, const bookOwn& base, QString* error)
{
    return IniFile::Change(
        iniPath,
        [&base](QSettings& ini) {
            ini.beginGroup(QStringLiteral("Properties"));
            ini.setValue(QStringLiteral("Type"), base.type);
            ini.setValue(QStringLiteral("CheckEvents"), base.checkEvents);
            ini.setValue(QStringLiteral("AutoStart"), base.autoStart);
            ini.setValue(QStringLiteral("AutoArchive"), base.autoArchive);
            ini.setValue(QStringLiteral("OnChange"), base.changeReaction);
            // As an int the value is stored as plain digits, which both readers parse as base-10
            // text.
            ini.setValue(QStringLiteral("Inactivity"), int(base.inactivityMinutes));
            ini.endGroup();
        },
        error);
}

bool WriteConnectionKeys(const QString& iniPath, const bookRemote& conn, bool withType, QString* error)
{
    return IniFile::Change(
        iniPath,
        [&conn, withType](QSettings& ini) {
            ini.beginGroup(QStringLiteral("Properties"));
            // Scan knows a connection only by this key and lists a folder without it as a local
            // book, so a new ini file needs `withType`.
            if (withType)
                ini.setValue(QStringLiteral("Type"), int(Enums::BT_Connection));
            // Scan takes the connection's name from the folder, not from this key.
            ini.setValue(QStringLiteral("Name"), conn.name);
            ini.setValue(QStringLiteral("Login"), conn.login);
            ini.setValue(QStringLiteral("Dw"), StoredPassword::Write(conn.password));
            ini.endGroup();
        },
        error);
}

bool TouchFile(const QString& path)
{
    QFile file(path);
    // ReadWrite creates a missing file but does not truncate an existing one, so its content
    // stays; false means it could not be opened for writing.
    if (!file.open(QIODevice::ReadWrite))
        return false;
    file.close();
    return true;
}

} // namespace BookFolders
