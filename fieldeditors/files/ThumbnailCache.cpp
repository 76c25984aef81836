/*
 * Caches small versions of pictures in an SQLite table, so that listing a record does not render
 * each picture again. A lookup goes by record id and file name, then compares the stored file time
 * with the file's present one. A missing row is rendered and inserted, an outdated one rendered
 * and updated. open has to come first: until it has succeeded, lookups return nothing and forget
 * does nothing.
 */
#include "fieldeditors/files/ThumbnailCache.h"

#include "core/app/usefulFunctions.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Whole seconds, the unit of the fileTime column: 1700000000999 ms becomes 1700000000.
qint64 secondsOf(const QDateTime& time)
{
    return time.toMSecsSinceEpoch() / 1000;
}

} // namespace

// Letter case does not matter, so "JPG" matches a listed "jpg". With an empty suffix or no
// usefulFunctions instance nothing counts as a picture.
bool ThumbnailCache::isPicture(const QString& suffix)
{
    const usefulFunctions* uf = usefulFunctions::s_pInstance;
    return uf && !suffix.isEmpty() && uf->imageFormats.contains(suffix, Qt::CaseInsensitive);
}

void ThumbnailCache::open(const QString& path, const QString& connectionName)
{
    // The file is made here while still empty, so its permissions are narrowed before any
    // thumbnail is written. An existing file keeps the permissions it has.
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return;
        file.close();
        // Thumbnails show what the pictures show: the owner's alone.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    m_connectionName = connectionName;
    // The file box calls open for each record folder it lists, so the connection often exists
    // already. It is then reused; `false` keeps this lookup from opening it.
    if (QSqlDatabase::contains(m_connectionName)) {
        m_db = QSqlDatabase::database(m_connectionName, false);
    } else {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), m_connectionName);
        m_db.setDatabaseName(path);
    }
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
    if (m_db.isOpen() || m_db.open()) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS thumbnails (recId INTEGER, fileTime INTEGER default 0, "
            "fileName TEXT default \"\", thumb BLOB)"));
    }
}

QByteArray ThumbnailCache::get(int id, QFileInfo* file)
{
    const usefulFunctions* uf = usefulFunctions::s_pInstance;
    if (!file || !isOpen() || !uf)
        return QByteArray();
    const qint64 fileTime = secondsOf(file->lastModified());
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("SELECT fileTime, thumb FROM thumbnails WHERE recId = :recId AND fileName = :name"));
    q.bindValue(QStringLiteral(":recId"), id);
    q.bindValue(QStringLiteral(":name"), file->fileName());
    if (!q.exec())
        return QByteArray();
    // No row yet. Whatever the rendering returns is stored, even empty bytes, so the next call
    // finds a row and does not render again while the time matches.
    if (!q.next()) {
        const QByteArray thumb = uf->MakeThumbnail(file->absoluteFilePath(), file->suffix());
        QSqlQuery insert(m_db);
        insert.prepare(QStringLiteral("INSERT INTO thumbnails (recId, fileTime, fileName, thumb) VALUES "
                                      "(:recId, :time, :name, :data)"));
        insert.bindValue(QStringLiteral(":recId"), id);
        insert.bindValue(QStringLiteral(":time"), fileTime);
        insert.bindValue(QStringLiteral(":name"), file->fileName());
        insert.bindValue(QStringLiteral(":data"), thumb);
        return insert.exec() ? thumb : QByteArray();
    }
    const qint64 stored = q.value(0).toLongLong();
    const QByteArray storedThumb = q.value(1).toByteArray();
    // Ends the read before the UPDATE below writes to the same table.
    q.finish();
    // The stored time has no milliseconds, so the division drops the file's surplus: stored 1000 s
    // against 1000.7 s gives 700 / 1000 = 0, and against 4600.7 s gives 3600.
    const qint64 difference
        = qAbs((QDateTime::fromMSecsSinceEpoch(stored * 1000).msecsTo(file->lastModified())) / 1000);
    // Equal, or one hour apart (a daylight-saving shift on some file systems).
    if (difference == 0 || difference == 3600)
        return storedThumb;
    const QByteArray thumb = uf->MakeThumbnail(file->absoluteFilePath(), file->suffix());
    QSqlQuery update(m_db);
    update.prepare(QStringLiteral(
        "UPDATE thumbnails SET fileTime = :time, thumb = :data WHERE recId = :recId AND fileName = :name"));
    update.bindValue(QStringLiteral(":time"), fileTime);
    update.bindValue(QStringLiteral(":data"), thumb);
    update.bindValue(QStringLiteral(":recId"), id);
    update.bindValue(QStringLiteral(":name"), file->fileName());
    return update.exec() ? thumb : QByteArray();
}

void ThumbnailCache::forget(int id, const QString& name)
{
    if (!isOpen())
        return;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM thumbnails WHERE recId = :recId AND fileName = :name"));
    q.bindValue(QStringLiteral(":recId"), id);
    q.bindValue(QStringLiteral(":name"), name);
    q.exec();
}

void ThumbnailCache::close()
{
    if (m_db.isValid()) {
        m_db.close();
        // This handle must be let go before removeDatabase, which Qt requires to run with no
        // QSqlDatabase object still using the connection.
        m_db = QSqlDatabase();
    }
    if (!m_connectionName.isEmpty() && QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}
