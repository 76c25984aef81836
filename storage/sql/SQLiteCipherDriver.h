#pragma once

#include <QList>
#include <QSqlDriver>

struct sqlite3;
struct ConnectOptions;
class SQLiteResult;
class SQLiteCipherDriverPrivate;

// SQL driver of every database of the program, registered under "KSQLITE":
// SQLite with password-based page encryption and the Unicode SQL functions
// installed on every connection it opens.
//
// Connect options (separated by ";"): QSQLITE_BUSY_TIMEOUT=<ms>,
// QSQLITE_OPEN_READONLY, QSQLITE_OPEN_URI, QSQLITE_ENABLE_SHARED_CACHE and
// the key modes QSQLITE_CREATE_KEY, QSQLITE_UPDATE_KEY=<new password> (the
// rest of the option text) and QSQLITE_REMOVE_KEY.
class SQLiteCipherDriver : public QSqlDriver
{
    Q_OBJECT
    friend class SQLiteResult;

public:
    explicit SQLiteCipherDriver(QObject* parent = nullptr);
    ~SQLiteCipherDriver() override;

    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QStringList tables(QSql::TableType type) const override;
    QSqlIndex primaryIndex(const QString& table) const override;
    QSqlRecord record(const QString& table) const override;
    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;
    QVariant handle() const override;
    bool hasFeature(DriverFeature feature) const override;
    void close() override;
    QSqlResult* createResult() const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host, int port,
        const QString& connOpts) override;

    // The open engine connection, null while closed.
    sqlite3* connection() const;

    // Why the last open failed: the engine's result code (SQLITE_OK after a
    // successful open), and whether the key did not fit the book.
    int openFailureCode() const;
    bool openKeyRejected() const;

    // The password bytes that key a book: the UTF-8 encoding cut to as many
    // bytes as the password has UTF-16 code units.
    static QByteArray passwordBytes(const QString& password);

private:
    void addResult(SQLiteResult* result) const;
    void removeResult(SQLiteResult* result) const;
    bool runTransactionStatement(const QString& statement, const char* failText);
    // Opens the engine connection with the options; on failure sets the
    // error and the open error.
    bool openConnection(const QString& db, const ConnectOptions& opts);
    // Gives the connection the key and reads the schema with it; on failure
    // closes the connection and sets the error ("Invalid password" when the
    // key does not fit).
    bool keyAndTest(const QByteArray& key);
    // Rewrites the book under the new key (empty: plain); on failure sets
    // the error with failText.
    bool rekeyTo(const QByteArray& newKey, const char* failText);

    SQLiteCipherDriverPrivate* d;
};
