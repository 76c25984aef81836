/*
 * Writes timestamped lines to text files beside the application and records client activity as
 * rows of an SQLite table. The text side has two writers, one opening the file for each line and
 * one keeping it open; a shared mutex and line format let both append to the same file. The
 * activity side must be loaded before rows are accepted, and its connection is opened on demand
 * and released on reload or destruction.
 */
#include "storage/book/Logger.h"

#include "core/text/Translator.h"
#include "core/time/Clock.h"
#include "storage/sql/SqlHelpers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

QMutex& programLogMutex()
{
    static QMutex m;
    return m;
}

QString programLogPath(const QString& logName)
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator()
        + QStringLiteral("%1.log").arg(logName);
}

QByteArray programLogLine(const QString& text)
{
    return (Clock::Now().toString(QStringLiteral("dd.MM HH:mm:ss:zzz")) + QStringLiteral("  ") + text
        + QStringLiteral("\r\n"))
        .toUtf8();
}

} // namespace

// A fresh UUID as connection name keeps several loggers apart in Qt's global list of connections.
Logger::Logger(QObject* parent)
    : QObject(parent)
    , m_connectionName(QUuid::createUuid().toString())
{
}

Logger::~Logger()
{
    if (m_database.isValid())
        ReleaseKestLog();
}

void Logger::ProgramLog(const QString& logName, const QString& text)
{
    if (!QCoreApplication::instance())
        return; // no application folder to write into
    const QString path = programLogPath(logName);
    const QByteArray line = programLogLine(text);

    QMutexLocker lock(&programLogMutex());
    QFile file(path);
    // Read under the lock, so no other writer here changes the file between check and write. A
    // missing file has size 0 and is created by the append; 1048576 bytes still append, 1048577
    // truncate.
    const qint64 size = QFileInfo(path).size();
    const QIODevice::OpenMode mode = size < ProgramLogLimit ? QIODevice::WriteOnly | QIODevice::Append
                                                            : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file.open(mode))
        return;
    file.write(line);
    file.close();
}

void Logger::LoadKestLog(const QString& logName, const QString& filePath)
{
    {
        // ReadWrite creates a missing file and proves that it can be written. On failure the
        // method returns before touching a log loaded earlier, which stays in use.
        QFile file(filePath);
        if (!file.open(QIODevice::ReadWrite)) {
            ProgramLog(logName, Translator::T(QStringLiteral("Cannot open file %1")).arg(filePath));
            return;
        }
    }
    if (QSqlDatabase::contains(m_connectionName))
        ReleaseKestLog();
    m_database = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), m_connectionName);
    m_database.setDatabaseName(filePath);
    createLogTable();
}

// Opens the connection if needed, makes the table with its key column alone, then tries to add
// every other column, so new and older logs take the same path.
bool Logger::createLogTable()
{
    if (!m_database.isOpen() && !m_database.open())
        return false;
    QSqlQuery q(m_database);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'log'"))
        || !q.next())
        return false;
    if (q.value(0).toLongLong() == 0
        && !q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS log (f0 INTEGER NOT NULL PRIMARY KEY)")))
        return false;

    static const char* const columns[] = {
        "ALTER TABLE log ADD date1 INTEGER default 0",
        "ALTER TABLE log ADD time1 TEXT",
        "ALTER TABLE log ADD action INTEGER",
        "ALTER TABLE log ADD obj TEXT",
        "ALTER TABLE log ADD recKey TEXT",
        "ALTER TABLE log ADD device TEXT",
        "ALTER TABLE log ADD user TEXT",
        "ALTER TABLE log ADD address TEXT",
        "ALTER TABLE log ADD doc TEXT",
    };
    m_database.transaction();
    for (const char* sql : columns) {
        // An existing column fails, as expected; a failure that ended the
        // transaction ends the sequence.
        if (!q.exec(QLatin1String(sql)) && !SqlHelpers::transactionOpen(m_database))
            return false;
    }
    // A failed commit can leave the transaction open, so it is rolled back to free the connection.
    if (!m_database.commit())
        m_database.rollback();
    return true;
}

void Logger::ToKest(
    const QString& device, const QString& user, const QString& address, ActivityLog::Action action)
{
    if (!m_database.isValid())
        return;
    if (!m_database.isOpen() && !m_database.open())
        return;
    QSqlQuery q(m_database);
    q.prepare(QStringLiteral("INSERT INTO log (date1, time1, action, device, user, address) "
                             "VALUES (?, ?, ?, ?, ?, ?)"));
    // Taken once, so date and time cannot fall on different sides of midnight. The date is stored
    // as a Julian day number, 2451545 for 1 January 2000, and the time without seconds.
    const QDateTime now = Clock::Now();
    q.addBindValue(QVariant(qlonglong(now.date().toJulianDay())));
    q.addBindValue(now.time().toString(QStringLiteral("HH:mm")));
    q.addBindValue(int(action));
    q.addBindValue(device);
    q.addBindValue(user);
    q.addBindValue(address);
    q.exec();
}

void Logger::ReleaseKestLog()
{
    // The order matters: the member must let go of its handle before removeDatabase, or Qt warns
    // that the connection is still in use.
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

ProgramLogFile::ProgramLogFile() = default;

// Defined here because unique_ptr needs the complete QFile type, which the header only declares.
ProgramLogFile::~ProgramLogFile() = default;

void ProgramLogFile::Write(const QString& logName, const QString& text)
{
    if (!QCoreApplication::instance())
        return;
    const QByteArray line = programLogLine(text);
    QMutexLocker lock(&programLogMutex());
    // A file removed meanwhile is made again.
    if (!m_file || logName != m_name || !m_file->exists()) {
        // Replacing the QFile closes the previous one. If the open below fails, the object stays
        // and the next call tries again.
        m_name = logName;
        m_file.reset(new QFile(programLogPath(logName)));
    }
    // Appended unbuffered: each line is whole in the file at once, beside
    // the lines of ProgramLog.
    if (!m_file->isOpen() && !m_file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    // The file stays open between calls, so its size is checked before each line and it is emptied
    // in place instead of being reopened with Truncate.
    if (m_file->size() >= Logger::ProgramLogLimit)
        m_file->resize(0);
    m_file->write(line);
}
