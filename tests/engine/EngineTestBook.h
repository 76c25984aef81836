#pragma once
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/app/usefulFunctions.h"
#include "engine/requests/Revo.h"
#include "engine/requests/RevoOwner.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/TempBooks.h"

class QJsonObject;

// One answer as the owner of an engine received it.
struct EngineAnswer
{
    int code = 0;
    QString text;
    QString clientKey;
    unsigned char clientPN = 0;
    // The answer came as UTF-8 bytes (the window's bytes road), these.
    bool asBytes = false;
    QByteArray utf8;
};

// Stands in for the main window: records every answer and message box.
class FakeWindowOwner : public QObject, public RevoWindowOwner
{
public:
    void Response(int code, QString text) override { answers.append({code, text, {}, 0, false, {}}); }
    void ResponseUtf8(int code, QByteArray utf8) override
    {
        answers.append({code, QString::fromUtf8(utf8), {}, 0, true, utf8});
    }
    bool EngineLogOn() const override { return logOn; }
    QString EngineBooksPath() const override { return booksPath; }
    QString EngineDateFormat() const override
    {
        return dateFormat.isEmpty() ? usefulFunctions::ShortDateFormat() : dateFormat;
    }
    void EngineMessage(const QString& text, Enums::MessageType type) override
    {
        messages.append(text);
        messageTypes.append(int(type));
    }

    QList<EngineAnswer> answers;
    QStringList messages;
    QList<int> messageTypes;
    bool logOn = false;
    QString booksPath;
    QString dateFormat; // empty: the program's
};

// Stands in for the server of a served book.
class FakeServerOwner : public QObject, public RevoServerOwner
{
public:
    void send(const QString& key, unsigned char pn, Enums::RCode code, QString text) override
    {
        answers.append({int(code), text, key, pn, false, {}});
    }
    void sendUtf8(const QString& key, unsigned char pn, Enums::RCode code, QByteArray utf8) override
    {
        answers.append({int(code), QString::fromUtf8(utf8), key, pn, true, utf8});
    }
    QString EngineBookName() const override { return bookName; }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return booksPath; }
    QString EngineDateFormat() const override
    {
        return dateFormat.isEmpty() ? usefulFunctions::ShortDateFormat() : dateFormat;
    }
    QSqlDatabase* GetDB() override { return database; }

    QList<EngineAnswer> answers;
    QString bookName;
    QString booksPath;
    QString dateFormat; // empty: the program's
    QSqlDatabase* database = nullptr;
};

// The fixture book (the program's tables and the rows of a data script) in a
// temporary Books folder, open, with the main window's engine bound to it. Its "_files" folder holds record
// folders 4, 6 and 8.
class EngineTestBook
{
public:
    static const QString Name;

    explicit EngineTestBook(const QString& fixture = QStringLiteral("engine/fixture.sql"),
        FixtureBooks::FileTables files = FixtureBooks::FileTables::With);
    ~EngineTestBook();

    bool isOpen() const { return db.isOpen(); }
    QString dbPath() const { return m_dbPath; }
    QString filesPath() const;

    // Runs one request through the window's engine and returns the answers it
    // produced (normally none or one).
    QList<EngineAnswer> request(Enums::RCode code, const QByteArray& payload);
    // The one answer of a request; fails the test (empty text) otherwise.
    QString answerOf(Enums::RCode code, const QByteArray& payload);
    QJsonObject jsonOf(Enums::RCode code, const QByteArray& payload);

    // Output of the stock sqlite3 tool on the book file, rows as "a|b|c".
    QString sqlite(const QString& sql) const;

    TempBooks books;
    QSqlDatabase db;
    FakeWindowOwner window;
    std::unique_ptr<Revo> engine;

private:
    QString m_dbPath;
    QString m_connection;
};

// Parts of a delimited answer: rows split at "||:", as a sorted list.
QStringList sortedRows(const QString& text);
