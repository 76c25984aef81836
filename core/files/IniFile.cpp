#include "core/files/IniFile.h"

#include "core/files/FolderSync.h"
#include "core/files/UserFolders.h"
#include "core/text/ErrorText.h"
#include "core/text/Translator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace IniFile {

namespace {

QString unreadable(const QString& path)
{
    return Translator::T("The settings file %1 cannot be read; it was left as it was.")
        .arg(QDir::toNativeSeparators(path));
}

QString unwritten(const QString& path)
{
    return Translator::T("The settings file %1 could not be written; it was left as it was.")
        .arg(QDir::toNativeSeparators(path));
}

// What QSettings makes of old with the change applied, through a private
// file of its own; false when that file cannot be written or read back.
bool changedBytes(const QString& path, const QByteArray& old, const std::function<void(QSettings&)>& change,
    QByteArray* bytes)
{
    // This user's private folder (the ini may hold login hashes), else the
    // ini's own folder.
    QString base = UserFolders::PrivateTemporary();
    if (base.isEmpty())
        base = QFileInfo(path).absolutePath();
    const QTemporaryDir scratch(QDir(base).filePath(QStringLiteral("ini-XXXXXX")));
    if (!scratch.isValid())
        return false;
    const QString copyPath = QDir(scratch.path()).filePath(QStringLiteral("copy.ini"));
    QFile copy(copyPath);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(old) != old.size() || !copy.flush())
        return false;
    copy.close();
    {
        QSettings settings(copyPath, QSettings::IniFormat);
        if (settings.status() != QSettings::NoError)
            return false;
        change(settings);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    return ReadWhole(copyPath, bytes);
}

} // namespace

bool ReadWhole(const QString& path, QByteArray* bytes, QString* error)
{
    bytes->clear();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        ErrorText::set(error, unreadable(path));
        return false;
    }
    // Read to the end: a failed read is told apart from the end of the file.
    QByteArray read;
    char chunk[16384];
    for (;;) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0) {
            ErrorText::set(error, unreadable(path));
            return false;
        }
        if (got == 0)
            break;
        read.append(chunk, int(got));
    }
    *bytes = read;
    return true;
}

bool Change(const QString& path, const std::function<void(QSettings&)>& change, QString* error)
{
    QByteArray old;
    if (!ReadWhole(path, &old, error))
        return false;
    QByteArray bytes;
    if (!changedBytes(path, old, change, &bytes)) {
        ErrorText::set(error, unwritten(path));
        return false;
    }
    if (bytes == old && QFileInfo::exists(path))
        return true;
    if (!FolderSync::WriteWhole(path, bytes)) {
        ErrorText::set(error, unwritten(path));
        return false;
    }
    return true;
}

} // namespace IniFile
