/*
 * Builds a temporary book on disk, opens it through a connection of its own and binds a request
 * engine to it, so that a test can send a request and look at the answers. The engine reports to
 * the fake window, whose answer list is emptied before each request and read as soon as
 * HandleRequest() returns, so just the answers given during that call are seen. sqlite() looks at
 * the same file from a separate process.
 */
#include "tests/engine/EngineTestBook.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include "tests/support/TestDb.h"
#include "tests/support/TestPaths.h"

const QString EngineTestBook::Name = QStringLiteral("Fixture");

EngineTestBook::EngineTestBook(const QString& fixture, FixtureBooks::FileTables files)
{
    m_dbPath = books.bookDbPath(Name);
    if (!FixtureBooks::make(m_dbPath, fixture, QString(), files))
        qWarning("fixture book %s not written", qPrintable(fixture));
    for (const char* id : {"4", "6", "8"}) {
        const QString folder = QDir(filesPath()).filePath(QString::fromLatin1(id));
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("note.txt")));
        if (file.open(QIODevice::WriteOnly))
            file.write("attached");
    }

    m_connection = QStringLiteral("engine_test_") + QUuid::createUuid().toString(QUuid::Id128);
    TestDb::registerDriver();
    db = QSqlDatabase::addDatabase(QStringLiteral("KSQLITE"), m_connection);
    db.setDatabaseName(m_dbPath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
    db.open();

    window.booksPath = books.booksPath();
    engine = std::make_unique<Revo>(&window);
    // The unique_ptr is the engine's one owner; a QObject parent would delete it a second time.
    engine->setParent(nullptr);
    engine->SetCurrentBook(Name, &db);
}

EngineTestBook::~EngineTestBook()
{
    engine.reset();
    db.close();
    // Qt warns that a connection is still in use when it is removed while a QSqlDatabase refers to
    // it, so the member is emptied first; the engine, which was given its address, goes before
    // both.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

QString EngineTestBook::filesPath() const
{
    return QDir(books.bookFolder(Name)).filePath(QStringLiteral("_files"));
}

QList<EngineAnswer> EngineTestBook::request(Enums::RCode code, const QByteArray& payload)
{
    window.answers.clear();
    engine->HandleRequest(code, payload, QString(), 0);
    return window.answers;
}

QString EngineTestBook::answerOf(Enums::RCode code, const QByteArray& payload)
{
    const QList<EngineAnswer> answers = request(code, payload);
    if (answers.size() != 1) {
        QTest::qFail(qPrintable(QStringLiteral("expected one answer, got %1").arg(answers.size())), __FILE__,
            __LINE__);
        return QString();
    }
    if (answers.first().code != int(code))
        QTest::qFail("answer carries another code", __FILE__, __LINE__);
    return answers.first().text;
}

QJsonObject EngineTestBook::jsonOf(Enums::RCode code, const QByteArray& payload)
{
    return QJsonDocument::fromJson(answerOf(code, payload).toUtf8()).object();
}

QString EngineTestBook::sqlite(const QString& sql) const
{
    QProcess process;
    process.start(
        QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-noheader"), m_dbPath, sql});
    // A failure comes back as text, so that a comparison in a test shows the tool's own error
    // output.
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList sortedRows(const QString& text)
{
    QStringList rows = text.split(QStringLiteral("||:"));
    rows.sort();
    return rows;
}
