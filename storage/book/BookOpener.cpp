/*
 * Opens or creates a book's database on a named Qt connection and turns a failure into an outcome
 * and a translated text. open() keeps a fitting open connection or sets one up, runs the probes,
 * then lets BookTables bring the schema up to date. A refused open and a failed probe take
 * separate paths; both sort the engine's code through outcomeOfCode() when the key is not to
 * blame.
 */
#include "storage/book/BookOpener.h"

#include "core/text/Translator.h"
#include "storage/book/BookTables.h"
#include "storage/codec/CodecVfs.h"
#include "storage/sql/DB.h"
#include "storage/sql/SQLiteCipherDriver.h"
#include "storage/sql/SqliteConnection.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace {

const char PlainMagic[] = "SQLite format 3";

// Qt wants no QSqlDatabase object left on a connection that is being removed, so db is closed and
// reset first. In open(), db is the result's own member, so the caller gets it back invalid.
void release(QSqlDatabase& db, const QString& name)
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

} // namespace

BookOpener::Outcome BookOpener::outcomeOfCode(int code)
{
    // Extended codes keep the primary code in the low byte: SQLITE_BUSY_RECOVERY is 261, and 261 &
    // 0xff is 5, SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Locked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Damaged;
    default:
        return OtherError;
    }
}

QString BookOpener::failureMessage(Outcome outcome, const QString& detail)
{
    switch (outcome) {
    case Locked:
        return Translator::T(QStringLiteral("Database is used by another application.")) + QLatin1Char(' ')
            + Translator::T(QStringLiteral("Connection impossible"));
    case Damaged:
        return Translator::T(QString::fromLatin1(DamagedText));
    default:
        return Translator::T(QStringLiteral("Error opening database")) + QStringLiteral(": ") + detail;
    }
}

bool BookOpener::createBook(const QString& path, QString* error)
{
    static const QString name = QStringLiteral(".newBook");
    bool created = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
        db.setDatabaseName(path);
        created = BookTables::createAndClose(&db, error);
    }
    // The block above has ended db's life, so no object still refers to the connection here.
    QSqlDatabase::removeDatabase(name);
    return created;
}

bool BookOpener::isPlainFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // sizeof counts the closing NUL, so the full 16 bytes of the header are compared. A shorter or
    // empty file gives fewer bytes and does not match.
    return file.read(sizeof PlainMagic) == QByteArray(PlainMagic, sizeof PlainMagic);
}

BookOpener::Result BookOpener::open(
    const QString& name, const QString& path, const QString& password, const QStringList& probes, bool force)
{
    Result result;
    QSqlDatabase& db = result.database;
    // The false keeps Qt from opening a closed connection here, before path, options and password
    // are set.
    if (QSqlDatabase::contains(name))
        db = QSqlDatabase::database(name, false);
    if (db.isValid() && db.isOpen()) {
        // A connection taken as it is returns at once: neither the probes nor
        // BookTables::prepare() run on it again.
        if (force || db.password() == password) {
            result.outcome = Opened;
            return result;
        }
        release(db, name);
    }
    db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                      : QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;").arg(BusyTimeoutMs));
    db.setPassword(password);

    if (!db.open()) {
        db.setConnectOptions(QString());
        const QSqlError error = db.lastError();
        const auto* driver = qobject_cast<const SQLiteCipherDriver*>(db.driver());
        // The driver tells a refused key apart from other failures; only then does the password
        // decide the outcome, an empty one meaning that none was given yet.
        if (driver && driver->openKeyRejected())
            result.outcome = password.isEmpty() ? PasswordNeeded : WrongPassword;
        else
            result.outcome = driver ? outcomeOfCode(driver->openFailureCode()) : OtherError;
        result.errorText = error.driverText();
        result.message = failureMessage(result.outcome, error.driverText());
        return result;
    }

    bool probed = true;
    int code = SQLITE_OK;
    {
        // The query must be gone before release() removes its connection, hence the block. With no
        // probes the book counts as opened.
        QSqlQuery query(db);
        for (const QString& statement : probes) {
            if (!query.exec(statement)) {
                probed = false;
                code = query.lastError().nativeErrorCode().toInt();
                result.errorText = query.lastError().databaseText();
                break;
            }
        }
    }
    if (probed) {
        // The schema is brought up to date here, once, on the connection
        // handed over.
        QString failure;
        // A failed schema update is shown to the user, but the outcome stays Opened.
        if (!BookTables::prepare(&db, &failure))
            DB::MessageError(QStringLiteral("Create table error: %1.").arg(failure));
        result.outcome = Opened;
        return result;
    }
    // Pages that do not read are a key missing or not fitting, unless the
    // file is a plain database: then it is damaged. A hot journal that only
    // the key can play back (a protected book's write cut by a crash) holds
    // a connection without the key back the same way.
    sqlite3* handle = sqliteConnectionOf(db);
    // This has to be settled before release() closes the handle. SQLITE_NOTADB alone is ambiguous:
    // with the plain header present it means Damaged, without it a key problem.
    const bool keyMissing
        = (handle && CodecVfs::keyRejected(handle)) || ((code & 0xff) == SQLITE_NOTADB && !isPlainFile(path));
    if (keyMissing)
        result.outcome = password.isEmpty() ? PasswordNeeded : WrongPassword;
    else
        result.outcome = outcomeOfCode(code);
    result.message = failureMessage(
        result.outcome, keyMissing ? Translator::T(QStringLiteral("Invalid password")) : result.errorText);
    release(db, name);
    return result;
}
