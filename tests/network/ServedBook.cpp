/*
 * Sets up a book folder, runs a DBManager on it and reads back the results. The constructor writes
 * the settings and, when asked, the database and alice's login. start() creates the manager,
 * connects its signals to the watch and waits for the load and then the port, while stop() ends it
 * and takes in the last signals. relays and lookUp are read only in start(), so a test sets them
 * before that.
 */
#include "tests/network/ServedBook.h"
#include "tests/network/DBManagerProbe.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSettings>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include "tests/support/FixtureBooks.h"
#include "tests/support/RelayStandIn.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestPaths.h"

// PBKDF2-HMAC-SHA256 of "secret", salt 00..0f, 100,000 iterations, made with
// Python's hashlib.
const QString ServedBook::AliceValue = QStringLiteral(
    "pbkdf2-sha256$100000$AAECAwQFBgcICQoLDA0ODw==$n7ndPI4pRDZreIx+eVpaY1DViEWyo9Ia1l8HtVGB+Dc=");

void ManagerWatch::monitor(QString, monitorRecord record)
{
    lines.append(record.message);
}
void ManagerWatch::loaded(QString, bool ok)
{
    loads.append(ok);
}
void ManagerWatch::entered(QString)
{
    ++enters;
}
void ManagerWatch::exited(QString)
{
    ++exits;
}
void ManagerWatch::finished()
{
    ++finishes;
}

ServedBook::ServedBook(bool withDb, bool withStore, const QString& name_)
    : name(name_)
{
    TestDb::registerDriver();
    if (withDb) {
        FixtureBooks::make(
            dbPath(), QStringLiteral("engine/fixture.sql"), QString(), FixtureBooks::FileTables::With);
    }
    // Type 2 and the 1 below are the same numbers that start() puts into the manager's properties;
    // keep them in step.
    QSettings ini(iniPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Properties/Type"), 2);
    ini.setValue(QStringLiteral("Properties/OnChange"), 1);
    if (withStore)
        ini.setValue(QStringLiteral("Logins/alice"), AliceValue);
    ini.sync();
}

ServedBook::~ServedBook()
{
    stop();
}

QString ServedBook::iniPath() const
{
    return QDir(folder()).filePath(QStringLiteral("KestBook1_0.ini"));
}

QString ServedBook::logPath() const
{
    return QDir(folder()).filePath(QStringLiteral("KestBook1_0.log"));
}

bool ServedBook::start(bool work, int loadWaitMs)
{
    bookOwn props;
    props.name = name;
    props.type = 2;
    props.changeReaction = 1;
    manager = new DBManager(props, Enums::FS_LocalDrive, 0, 5, true, books.booksPath());
    manager->SetRelays(RelayStandIn::relayListValue(relays));
    if (lookUp)
        manager->SetAddressLookUp(lookUp);
    // Connected before the manager starts, so that its load signal cannot be missed.
    QObject::connect(manager, &DBManager::AddMonitorRecord, &watch, &ManagerWatch::monitor);
    QObject::connect(manager, &DBManager::DbLoadFinished, &watch, &ManagerWatch::loaded);
    QObject::connect(manager, &DBManager::ClientEnter, &watch, &ManagerWatch::entered);
    QObject::connect(manager, &DBManager::ClientExit, &watch, &ManagerWatch::exited);
    QObject::connect(manager, &DBManager::Finished, &watch, &ManagerWatch::finished);
    DBManager::Start(manager);
    // qWaitFor runs the event loop, which delivers the signals queued from the manager's thread.
    if (!QTest::qWaitFor([this]() { return !watch.loads.isEmpty(); }, loadWaitMs))
        return false;
    // Without `work` a failed load returns true as well; the test finds the outcome in
    // watch.loads.
    if (!work)
        return true;
    if (!watch.loads.first())
        return false;
    QMetaObject::invokeMethod(manager, "work");
    // The port reads 0 until the manager listens, so it is polled.
    if (!QTest::qWaitFor([this]() { return manager->ListenPort() != 0; }, 10000))
        return false;
    port = manager->ListenPort();
    return true;
}

bool ServedBook::stop(int limitMs)
{
    if (!manager)
        return true;
    const bool ended = DBManager::Stop(manager, limitMs);
    // Cleared so that a later stop, such as the destructor's, returns true at once.
    manager = nullptr;
    // Delivers signals still queued for the watch, so its counts are up to date when stop()
    // returns.
    QCoreApplication::processEvents();
    return ended;
}

int ServedBook::recordCount() const
{
    const QString connection = QUuid::createUuid().toString();
    // Stays -1 when the query fails, which sets that apart from an empty book's 0.
    int count = -1;
    {
        QSqlDatabase db = TestDb::open(dbPath(), connection);
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT count(*) FROM tMain")) && q.next())
            count = q.value(0).toInt();
        db.close();
    }
    // The database and query objects must be gone before their connection is removed, hence the
    // inner block. The random name keeps clear of other connections.
    QSqlDatabase::removeDatabase(connection);
    return count;
}

QStringList ServedBook::activity() const
{
    return SqliteCli::query(logPath(), QStringLiteral("SELECT action, address FROM log ORDER BY f0;"));
}

QStringList ServedBook::lanKeys()
{
    // Uses the manager unchecked, so call it only between start() and stop().
    return DBManagerProbe::lanKeys(*manager);
}
