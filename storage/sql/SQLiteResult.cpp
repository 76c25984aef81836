/*
 * Runs one prepared SQL statement for Qt and hands out its rows. prepare() compiles the text,
 * exec() binds the values and already makes the first step, and gotoNext() gives out that kept row
 * before it steps on. exec() reads ahead because a statement without rows does its work in that
 * step, and because the type of a computed column is known only from a row. The statement belongs
 * to the result, but the driver finalizes it on close, so a null statement has to be expected
 * here.
 */
#include "storage/sql/SQLiteResult.h"

#include "storage/sql/SQLiteCipherDriver.h"
#include "storage/sql/SqlUtf8Text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QSqlError>
#include <QSqlField>

#include <sqlite3.h>

Q_DECLARE_OPAQUE_POINTER(sqlite3_stmt*)
Q_DECLARE_METATYPE(sqlite3_stmt*)

namespace {

// Has to run before another call on the connection replaces the engine's message. The code is
// stored as decimal text: SQLITE_CONSTRAINT, 19, becomes "19".
QSqlError makeError(sqlite3* db, const char* text, QSqlError::ErrorType type, int code)
{
    return QSqlError(
        QCoreApplication::translate("SQLiteResult", text), engineMessage(db), type, QString::number(code));
}

// Binds one value as parameter `param`. Strings and blobs are bound without
// a copy: the value must outlive the run.
int bindParameter(sqlite3_stmt* stmt, int param, const QVariant& value)
{
    // A null variant is bound as NULL whatever its type, so the cases below see only real values.
    if (value.isNull())
        return sqlite3_bind_null(stmt, param);
    if (value.userType() == qMetaTypeId<SqlUtf8Text>()) {
        const QByteArray& utf8 = static_cast<const SqlUtf8Text*>(value.constData())->utf8;
        return sqlite3_bind_text(stmt, param, utf8.constData(), utf8.size(), SQLITE_STATIC);
    }
    switch (value.userType()) {
    case QMetaType::QByteArray: {
        const QByteArray* ba = static_cast<const QByteArray*>(value.constData());
        return sqlite3_bind_blob(stmt, param, ba->constData(), ba->size(), SQLITE_STATIC);
    }
    case QMetaType::Int:
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, param, value.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, param, value.toDouble());
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(stmt, param, value.toLongLong());
    // The formatted text is a local, so SQLITE_TRANSIENT makes SQLite copy it before it goes.
    // SQLITE_STATIC, used where the variant itself holds the data, would leave a dangling pointer
    // here.
    case QMetaType::QDateTime: {
        const QString str = value.toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
        return sqlite3_bind_text16(
            stmt, param, str.utf16(), str.size() * int(sizeof(ushort)), SQLITE_TRANSIENT);
    }
    case QMetaType::QTime: {
        const QString str = value.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
        return sqlite3_bind_text16(
            stmt, param, str.utf16(), str.size() * int(sizeof(ushort)), SQLITE_TRANSIENT);
    }
    case QMetaType::QString: {
        const QString* str = static_cast<const QString*>(value.constData());
        return sqlite3_bind_text16(
            stmt, param, str->utf16(), str->size() * int(sizeof(QChar)), SQLITE_STATIC);
    }
    default: {
        const QString str = value.toString();
        return sqlite3_bind_text16(
            stmt, param, str.utf16(), str.size() * int(sizeof(QChar)), SQLITE_TRANSIENT);
    }
    }
}

// The value of a column of the current row; no value gives a null text.
QVariant columnValue(sqlite3_stmt* stmt, int i, QSql::NumericalPrecisionPolicy policy)
{
    // Blobs and texts are copied out, since SQLite's buffers last only until the next step or
    // reset. The precision policy touches only floats: under LowPrecisionInt32 a stored 2.7 comes
    // out as 2, while integers stay 64-bit. Text length arrives in bytes, so 10 bytes make 5
    // QChars.
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_BLOB:
        return QByteArray(
            static_cast<const char*>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i));
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
        switch (policy) {
        case QSql::LowPrecisionInt32:
            return sqlite3_column_int(stmt, i);
        case QSql::LowPrecisionInt64:
            return qint64(sqlite3_column_int64(stmt, i));
        default:
            return sqlite3_column_double(stmt, i);
        }
    case SQLITE_NULL:
        return QVariant(QVariant::String);
    default:
        return QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(stmt, i)),
            sqlite3_column_bytes16(stmt, i) / int(sizeof(QChar)));
    }
}

} // namespace

QString engineMessage(sqlite3* db)
{
    if (!db)
        return QString();
    return QString::fromUtf16(static_cast<const ushort*>(sqlite3_errmsg16(db)));
}

// Only numeric is matched by its start: numeric(10,2) gives Double, while int(11) and varchar(20)
// match nothing and give String. Both the driver's schema reads and initColumns rely on this
// mapping.
QVariant::Type qGetColumnType(const QString& typeName)
{
    const QString tn = typeName.toLower();
    if (tn == QLatin1String("integer") || tn == QLatin1String("int"))
        return QVariant::Int;
    if (tn == QLatin1String("double") || tn == QLatin1String("float") || tn == QLatin1String("real")
        || tn.startsWith(QLatin1String("numeric")))
        return QVariant::Double;
    if (tn == QLatin1String("blob"))
        return QVariant::ByteArray;
    if (tn == QLatin1String("boolean") || tn == QLatin1String("bool"))
        return QVariant::Bool;
    return QVariant::String;
}

class SQLiteResultPrivate
{
public:
    explicit SQLiteResultPrivate(SQLiteResult* q, const SQLiteCipherDriver* drv)
        : q(q)
        , driver(drv)
    {
    }

    // The driver's current connection: a result made before a close and a
    // new open works on the new connection.
    sqlite3* db() const { return driver ? driver->connection() : nullptr; }

    // May run more than once: the driver's close, a failed prepare or exec and the destructor all
    // come here, and nulling the pointer keeps the statement from being freed twice.
    void finalize()
    {
        if (!stmt)
            return;
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }

    void cleanup()
    {
        finalize();
        rInf.clear();
        firstRowWaiting = false;
        firstRowFound = false;
        q->cleanup();
        q->setSelect(false);
    }

    // Describes the columns once a step has shown whether there is a row. A statement without
    // columns, such as a plain INSERT, leaves rInf empty, which exec() takes as not a select. A
    // computed column has no declared type, so the first row's value decides: SELECT count(*)
    // gives Int. Without a row there is no value to ask, and such a column stays Invalid.
    void initColumns(bool emptyResult)
    {
        const int nCols = sqlite3_column_count(stmt);
        if (nCols <= 0)
            return;
        q->init(nCols);
        for (int i = 0; i < nCols; ++i) {
            QString colName = QString::fromUtf16(static_cast<const ushort*>(sqlite3_column_name16(stmt, i)))
                                  .remove(QLatin1Char('"'));
            const char* declType = sqlite3_column_decltype(stmt, i);
            QVariant::Type fieldType;
            if (declType) {
                fieldType = qGetColumnType(QString::fromLatin1(declType));
            } else {
                switch (emptyResult ? -1 : sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER:
                    fieldType = QVariant::Int;
                    break;
                case SQLITE_FLOAT:
                    fieldType = QVariant::Double;
                    break;
                case SQLITE_BLOB:
                    fieldType = QVariant::ByteArray;
                    break;
                case SQLITE_TEXT:
                    fieldType = QVariant::String;
                    break;
                default:
                    fieldType = QVariant::Invalid;
                    break;
                }
            }
            QSqlField fld(colName, fieldType);
            fld.setSqlType(emptyResult ? -1 : sqlite3_column_type(stmt, i));
            rInf.append(fld);
        }
    }

    // Reads the next row; firstRow marks the read made by exec.
    bool fetchNext(QVector<QVariant>& values, int idx, bool initialFetch)
    {
        // The row that exec() read ahead is handed out here once, without a step. If exec() found
        // none, this returns false instead of stepping, because the statement has been reset and
        // would run again from the start.
        if (firstRowWaiting) {
            firstRowWaiting = false;
            for (int i = 0; i < firstRow.count() && i < values.count(); ++i)
                values[i] = firstRow[i];
            return firstRowFound;
        }
        firstRowWaiting = initialFetch;
        if (initialFetch) {
            firstRow.clear();
            firstRow.resize(sqlite3_column_count(stmt));
        }
        if (!stmt) {
            q->setLastError(QSqlError(QCoreApplication::translate("SQLiteResult", "Unable to fetch row"),
                QCoreApplication::translate("SQLiteResult", "No query"), QSqlError::ConnectionError));
            q->setAt(QSql::AfterLastRow);
            return false;
        }
        const int res = sqlite3_step(stmt);
        switch (res) {
        case SQLITE_ROW:
            if (rInf.isEmpty())
                initColumns(false);
            // A negative index asks only to move on, so the row is stepped over and no value is
            // stored.
            if (idx < 0 && !initialFetch)
                return true;
            for (int i = 0; i < rInf.count(); ++i)
                values[idx + i] = columnValue(stmt, i, q->numericalPrecisionPolicy());
            return true;
        // An empty result still gets its columns described, so that a SELECT without rows counts
        // as a select. The reset ends the read, which outside a transaction lets SQLite drop its
        // read lock.
        case SQLITE_DONE:
            if (rInf.isEmpty())
                initColumns(true);
            q->setAt(QSql::AfterLastRow);
            sqlite3_reset(stmt);
            return false;
        // sqlite3_reset returns the failed step's code again and keeps its message on the
        // connection, so the error can be built after it.
        case SQLITE_ERROR:
        case SQLITE_CONSTRAINT: {
            const int code = sqlite3_reset(stmt);
            q->setLastError(makeError(db(), "Unable to fetch row", QSqlError::ConnectionError, code));
            q->setAt(QSql::AfterLastRow);
            return false;
        }
        default:
            q->setLastError(makeError(db(), "Unable to fetch row", QSqlError::ConnectionError, res));
            sqlite3_reset(stmt);
            q->setAt(QSql::AfterLastRow);
            return false;
        }
    }

    SQLiteResult* q;
    // Turns null when the driver is destroyed; db() then gives null and the destructor skips
    // removeResult.
    QPointer<const SQLiteCipherDriver> driver;
    sqlite3_stmt* stmt = nullptr;
    QVector<QVariant> bound;
    QSqlRecord rInf;
    QVector<QVariant> firstRow;
    bool firstRowWaiting = false;
    bool firstRowFound = false;
};

SQLiteResult::SQLiteResult(const SQLiteCipherDriver* driver)
    : SqlCachedResult(driver)
    , d(new SQLiteResultPrivate(this, driver))
{
    if (driver)
        driver->addResult(this);
}

SQLiteResult::~SQLiteResult()
{
    // The driver may be gone already (guarded pointer).
    if (d->driver)
        d->driver->removeResult(this);
    d->finalize();
    delete d;
}

void SQLiteResult::finalize()
{
    d->finalize();
}

void SQLiteResult::virtual_hook(int id, void* data)
{
    SqlCachedResult::virtual_hook(id, data);
}

bool SQLiteResult::reset(const QString& query)
{
    if (!prepare(query))
        return false;
    return exec();
}

bool SQLiteResult::prepare(const QString& query)
{
    const QSqlDriver* drv = driver();
    if (!drv || !drv->isOpen() || drv->isOpenError())
        return false;

    d->cleanup();
    setSelect(false);

    const void* tail = nullptr;
    const int res = sqlite3_prepare16_v2(
        d->db(), query.constData(), (query.size() + 1) * int(sizeof(QChar)), &d->stmt, &tail);
    if (res != SQLITE_OK) {
        setLastError(makeError(d->db(), "Unable to execute statement", QSqlError::StatementError, res));
        d->finalize();
        return false;
    }
    // SQLite compiles only the first statement and points tail behind it. For "BEGIN; COMMIT" the
    // rest trims to COMMIT and the text is refused; for "BEGIN; " it trims to nothing and is
    // accepted.
    if (tail) {
        const QChar* tailChars = static_cast<const QChar*>(tail);
        const QChar* end = query.constData() + query.size();
        if (tailChars < end && !QString(tailChars, int(end - tailChars)).trimmed().isEmpty()) {
            setLastError(makeError(d->db(), "Unable to execute multiple statements at a time",
                QSqlError::StatementError, SQLITE_MISUSE));
            d->finalize();
            return false;
        }
    }
    return true;
}

bool SQLiteResult::exec()
{
    // Kept alive while the statement runs: strings and blobs are bound
    // without a copy.
    d->bound = boundValues();
    const QVector<QVariant>& bound = d->bound;

    d->firstRowWaiting = false;
    d->firstRowFound = false;
    d->rInf.clear();
    clearValues();
    setLastError(QSqlError());

    // A null statement, left by an empty text or by the driver's close, passes this point: SQLite
    // answers SQLITE_OK and then 0 parameters, and with no bound values fetchNext reports "No
    // query".
    int res = sqlite3_reset(d->stmt);
    if (res != SQLITE_OK) {
        setLastError(makeError(d->db(), "Unable to reset statement", QSqlError::StatementError, res));
        d->finalize();
        return false;
    }

    // Values of the previous run are released: no binding may point at them.
    if (d->stmt)
        sqlite3_clear_bindings(d->stmt);

    const int paramCount = sqlite3_bind_parameter_count(d->stmt);
    // Values are matched by position, so the counts must agree: two placeholders with one value
    // stop here. The statement is kept and can be run again with the right number.
    if (paramCount != bound.count()) {
        setLastError(QSqlError(QCoreApplication::translate("SQLiteResult", "Parameter count mismatch"),
            QString(), QSqlError::StatementError));
        return false;
    }

    for (int i = 0; i < paramCount; ++i) {
        res = bindParameter(d->stmt, i + 1, bound.at(i));
        if (res != SQLITE_OK) {
            setLastError(makeError(d->db(), "Unable to bind parameters", QSqlError::StatementError, res));
            d->finalize();
            return false;
        }
    }

    // This step does the whole work of a plain INSERT or UPDATE. A false return can also mean an
    // empty result, so a failure is told by the last error, which was cleared above.
    d->firstRowFound = d->fetchNext(d->firstRow, 0, true);
    if (lastError().isValid()) {
        setSelect(false);
        setActive(false);
        return false;
    }
    setSelect(!d->rInf.isEmpty());
    setActive(true);
    return true;
}

bool SQLiteResult::gotoNext(QVector<QVariant>& values, int index)
{
    return d->fetchNext(values, index, false);
}

int SQLiteResult::size()
{
    return -1;
}

// Counts the rows of the connection's latest completed INSERT, UPDATE or DELETE, so after a SELECT
// it still gives the number of an earlier change.
int SQLiteResult::numRowsAffected()
{
    return sqlite3_changes(d->db());
}

QVariant SQLiteResult::lastInsertId() const
{
    if (isActive()) {
        // The row id belongs to the connection, so an insert made through another result counts
        // too. 0 means that none has been made yet and gives an invalid variant.
        const qint64 id = sqlite3_last_insert_rowid(d->db());
        if (id)
            return id;
    }
    return QVariant();
}

QSqlRecord SQLiteResult::record() const
{
    if (!isActive() || !isSelect())
        return QSqlRecord();
    return d->rInf;
}

// Ends the read but keeps the compiled statement, so exec() can run it again without a new
// prepare().
void SQLiteResult::detachFromResultSet()
{
    if (d->stmt)
        sqlite3_reset(d->stmt);
}

QVariant SQLiteResult::handle() const
{
    static const int typeId = qRegisterMetaType<sqlite3_stmt*>("sqlite3_stmt*");
    Q_UNUSED(typeId);
    return QVariant::fromValue(d->stmt);
}
