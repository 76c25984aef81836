/*
 * Opens one SQLite connection through the codec VFS, keys or rekeys it as the connect options ask,
 * and answers Qt's transaction and schema calls on it. open() keeps a fixed order, openConnection
 * first and then keyAndTest or rekeyTo by key mode, since the key must be set before a statement
 * reads the file. Transactions and schema reads run through results from createResult(). Results
 * enter themselves in the driver's list, and closing finalizes their statements first, because
 * SQLite refuses to close a connection that still has live ones.
 */
#include "storage/sql/SQLiteCipherDriver.h"

#include "core/text/Translator.h"
#include "storage/codec/CodecVfs.h"
#include "storage/sql/ConnectOptions.h"
#include "storage/sql/SQLiteResult.h"
#include "storage/sql/sqlite3_unicode.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

Q_DECLARE_OPAQUE_POINTER(sqlite3*)
Q_DECLARE_METATYPE(sqlite3*)

namespace {

QString trDriver(const char* text)
{
    return QCoreApplication::translate("SQLiteCipherDriver", text);
}

QString trInvalidPassword()
{
    return Translator::T(QStringLiteral("Invalid password"));
}

QString stripQuotes(const QString& name)
{
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        return name.mid(1, name.size() - 2);
    return name;
}

} // namespace

class SQLiteCipherDriverPrivate
{
public:
    sqlite3* access = nullptr;
    // Results made on this driver, entered by their constructor and taken out by their destructor;
    // the driver does not own them. Mutable because createResult() is const and still leads to an
    // entry here.
    mutable QList<SQLiteResult*> results;
    int openFailureCode = 0;
    bool openKeyRejected = false;
};

SQLiteCipherDriver::SQLiteCipherDriver(QObject* parent)
    : QSqlDriver(parent)
    , d(new SQLiteCipherDriverPrivate)
{
}

SQLiteCipherDriver::~SQLiteCipherDriver()
{
    // Results that outlive the driver see it gone through their guarded
    // pointer; the connection was closed by the framework already.
    if (d->access) {
        for (SQLiteResult* result : qAsConst(d->results))
            result->finalize();
        sqlite3_close(d->access);
    }
    delete d;
}

sqlite3* SQLiteCipherDriver::connection() const
{
    return d->access;
}

int SQLiteCipherDriver::openFailureCode() const
{
    return d->openFailureCode;
}

bool SQLiteCipherDriver::openKeyRejected() const
{
    return d->openKeyRejected;
}

void SQLiteCipherDriver::addResult(SQLiteResult* result) const
{
    d->results.append(result);
}

void SQLiteCipherDriver::removeResult(SQLiteResult* result) const
{
    d->results.removeOne(result);
}

// The cut matters only beyond ASCII: "añb" has 3 code units but 4 UTF-8 bytes, so the key is the
// first 3, 61 C3 B1. Using the full encoding would give such passwords another key, one that no
// longer fits books keyed this way.
QByteArray SQLiteCipherDriver::passwordBytes(const QString& password)
{
    return password.toUtf8().left(password.size());
}

bool SQLiteCipherDriver::hasFeature(DriverFeature feature) const
{
    const int f = int(feature);
    // Bit n of the mask answers for the feature whose enum value is n. For QuerySize, value 1,
    // 0x16dd >> 1 is 0xb6e with lowest bit 0, so the answer is false, in line with
    // SQLiteResult::size() returning -1.
    return f >= 0 && f <= 14 && ((0x16dd >> f) & 1) != 0;
}

QVariant SQLiteCipherDriver::handle() const
{
    static const int typeId = qRegisterMetaType<sqlite3*>("sqlite3*");
    Q_UNUSED(typeId);
    return QVariant::fromValue(d->access);
}

QSqlResult* SQLiteCipherDriver::createResult() const
{
    return new SQLiteResult(this);
}

bool SQLiteCipherDriver::open(
    const QString& db, const QString&, const QString& password, const QString&, int, const QString& connOpts)
{
    if (isOpen())
        close();

    const ConnectOptions opts = ConnectOptions::parse(connOpts);
    d->openFailureCode = SQLITE_OK;
    d->openKeyRejected = false;
    if (!openConnection(db, opts))
        return false;
    setOpen(true);
    setOpenError(false);

    // Without a password the key mode is not looked at: the book is opened as it is and nothing is
    // rekeyed.
    if (password.isEmpty())
        return true;

    const QByteArray key = passwordBytes(password);
    switch (opts.keyMode) {
    case ConnectOptions::KeyOpen:
        return keyAndTest(key);
    case ConnectOptions::KeyCreate:
        return rekeyTo(key, "Unable to encrypt database");
    // The old password is proved by a read before anything is rewritten. An empty new password
    // makes rekeyTo write a plain book, the same result as KeyRemove, hence the decrypt text on
    // failure.
    case ConnectOptions::KeyUpdate:
        if (!keyAndTest(key))
            return false;
        return rekeyTo(passwordBytes(opts.newPassword),
            opts.newPassword.isEmpty() ? "Unable to decrypt database" : "Unable to change password");
    case ConnectOptions::KeyRemove:
        if (!keyAndTest(key))
            return false;
        return rekeyTo(QByteArray(), "Unable to decrypt database");
    }
    return true;
}

bool SQLiteCipherDriver::openConnection(const QString& db, const ConnectOptions& opts)
{
    // Shared cache is a process-wide SQLite setting that applies to connections opened afterwards,
    // so it is set anew before each open and leaves the ones already open as they are.
    sqlite3_enable_shared_cache(opts.sharedCache ? 1 : 0);

    int openMode = opts.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (opts.openUri)
        openMode |= SQLITE_OPEN_URI;

    int res = sqlite3_open_v2(db.toUtf8().constData(), &d->access, openMode, CodecVfs::name());
    if (res == SQLITE_OK)
        res = sqlite3_unicode_init(d->access);
    if (res != SQLITE_OK) {
        // SQLite usually hands out a connection even when the open fails. It carries the message
        // and still has to be closed, so the text is read first; the generic text of the code
        // serves when there is no connection.
        const QString message = d->access ? engineMessage(d->access) : QString::fromUtf8(sqlite3_errstr(res));
        if (d->access) {
            sqlite3_close(d->access);
            d->access = nullptr;
        }
        d->openFailureCode = res;
        setLastError(QSqlError(
            trDriver("Error opening database"), message, QSqlError::ConnectionError, QStringLiteral("-1")));
        setOpenError(true);
        return false;
    }
    sqlite3_busy_timeout(d->access, opts.busyTimeout);
    return true;
}

// Setting a key does not yet read the book with it, so a count over sqlite_master makes SQLite do
// that. If the read ends in SQLITE_BUSY (5) and the codec does not reject the key, openFailureCode
// becomes 5 and openKeyRejected stays false; SQLITE_NOTADB (26) counts as a wrong password.
bool SQLiteCipherDriver::keyAndTest(const QByteArray& key)
{
    int rc = CodecVfs::setKey(d->access, key);
    // A key that fits neither the book nor what its hot journal would
    // restore runs nothing, so the engine touches neither file.
    const bool rejected = rc == SQLITE_OK && CodecVfs::keyRejected(d->access);
    if (rc == SQLITE_OK && !rejected)
        rc = sqlite3_exec(d->access, "SELECT count(*) FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && !rejected)
        return true;
    // After an early rejection no statement has run that could leave a fitting engine message, so
    // the text of SQLITE_NOTADB is used. Message and codec state are taken before the close below
    // ends the connection.
    const QString message
        = rejected ? QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB)) : engineMessage(d->access);
    // A locked or damaged book is not a wrong password.
    const bool wrongKey = rejected || rc == SQLITE_NOTADB || CodecVfs::keyRejected(d->access);
    d->openFailureCode = rejected ? SQLITE_NOTADB : rc;
    d->openKeyRejected = wrongKey;
    sqlite3_close(d->access);
    d->access = nullptr;
    setLastError(QSqlError(wrongKey ? trInvalidPassword() : trDriver("Error opening database"), message,
        QSqlError::ConnectionError, QStringLiteral("-1")));
    setOpenError(true);
    return false;
}

// A failure here sets only the last error: unlike keyAndTest, it closes nothing and leaves the
// open flags and the failure code as they were.
bool SQLiteCipherDriver::rekeyTo(const QByteArray& newKey, const char* failText)
{
    QString message;
    if (CodecVfs::rekey(d->access, newKey, &message) == SQLITE_OK)
        return true;
    setLastError(QSqlError(trDriver(failText), message, QSqlError::ConnectionError, QStringLiteral("-1")));
    return false;
}

void SQLiteCipherDriver::close()
{
    if (!isOpen())
        return;
    // Finalizing leaves each result with a null statement, so its destructor later finds nothing
    // left to release.
    for (SQLiteResult* result : qAsConst(d->results))
        result->finalize();
    if (sqlite3_close(d->access) != SQLITE_OK)
        setLastError(QSqlError(trDriver("Error closing database"), engineMessage(d->access),
            QSqlError::ConnectionError, QStringLiteral("-1")));
    d->access = nullptr;
    setOpen(false);
    setOpenError(false);
}

bool SQLiteCipherDriver::runTransactionStatement(const QString& statement, const char* failText)
{
    if (!isOpen() || isOpenError())
        return false;
    QSqlQuery q(createResult());
    if (q.exec(statement))
        return true;
    setLastError(QSqlError(trDriver(failText), q.lastError().databaseText(), QSqlError::TransactionError));
    return false;
}

bool SQLiteCipherDriver::beginTransaction()
{
    return runTransactionStatement(QStringLiteral("BEGIN"), "Unable to begin transaction");
}

bool SQLiteCipherDriver::commitTransaction()
{
    return runTransactionStatement(QStringLiteral("COMMIT"), "Unable to commit transaction");
}

bool SQLiteCipherDriver::rollbackTransaction()
{
    return runTransactionStatement(QStringLiteral("ROLLBACK"), "Unable to rollback transaction");
}

QStringList SQLiteCipherDriver::tables(QSql::TableType type) const
{
    QStringList res;
    if (!isOpen())
        return res;

    QSqlQuery q(createResult());
    q.setForwardOnly(true);

    QString sql = QStringLiteral(
        "SELECT name FROM sqlite_master WHERE %1 UNION ALL SELECT name FROM sqlite_temp_master WHERE %1");
    // One arg() call fills both %1 places, for the main and the temporary schema. A type with
    // neither tables nor views clears the text, so no query runs.
    if ((type & QSql::Tables) && (type & QSql::Views))
        sql = sql.arg(QStringLiteral("type='table' OR type='view'"));
    else if (type & QSql::Tables)
        sql = sql.arg(QStringLiteral("type='table'"));
    else if (type & QSql::Views)
        sql = sql.arg(QStringLiteral("type='view'"));
    else
        sql.clear();

    if (!sql.isEmpty() && q.exec(sql)) {
        while (q.next())
            res.append(q.value(0).toString());
    }
    if (type & QSql::SystemTables)
        res.append(QStringLiteral("sqlite_master"));
    return res;
}

namespace {

QSqlIndex tableInfo(QSqlQuery& q, const QString& tableName, bool onlyPIndex)
{
    QString schema;
    QString table = stripQuotes(tableName);
    const int indexOfSeparator = table.indexOf(QLatin1Char('.'));
    if (indexOfSeparator > -1) {
        schema = table.left(indexOfSeparator + 1);
        table = table.mid(indexOfSeparator + 1);
    }
    q.exec(QLatin1String("PRAGMA ") + schema + QLatin1String("table_info (")
        + q.driver()->escapeIdentifier(table, QSqlDriver::TableName) + QLatin1Char(')'));

    QSqlIndex ind;
    while (q.next()) {
        const bool isPk = q.value(5).toInt() != 0;
        if (onlyPIndex && !isPk)
            continue;
        const QString typeName = q.value(2).toString().toLower();
        QSqlField fld(q.value(1).toString(), qGetColumnType(typeName));
        if (isPk && typeName == QLatin1String("integer"))
            fld.setAutoValue(true);
        fld.setRequired(q.value(3).toInt() != 0);
        fld.setDefaultValue(q.value(4));
        ind.append(fld);
    }
    return ind;
}

} // namespace

QSqlIndex SQLiteCipherDriver::primaryIndex(const QString& tablename) const
{
    if (!isOpen())
        return QSqlIndex();
    QSqlQuery q(createResult());
    q.setForwardOnly(true);
    return tableInfo(q, tablename, true);
}

QSqlRecord SQLiteCipherDriver::record(const QString& tablename) const
{
    if (!isOpen())
        return QSqlRecord();
    QSqlQuery q(createResult());
    q.setForwardOnly(true);
    return tableInfo(q, tablename, false);
}

QString SQLiteCipherDriver::escapeIdentifier(const QString& identifier, IdentifierType) const
{
    QString res = identifier;
    if (!identifier.isEmpty() && !identifier.startsWith(QLatin1Char('"'))
        && !identifier.endsWith(QLatin1Char('"'))) {
        res.replace(QLatin1Char('"'), QLatin1String("\"\""));
        res.prepend(QLatin1Char('"')).append(QLatin1Char('"'));
        res.replace(QLatin1Char('.'), QLatin1String("\".\""));
    }
    return res;
}
