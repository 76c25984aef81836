// The daily backup of a book while it is served and its clients write: the
// server copies its database as a job in its request queue, a page or a few
// at each turn, and the archive is written from that copy. The copy is
// whole, holds exactly what the requests run before its last step wrote,
// and no client waits more than one turn longer; a copy cut by a full disk
// makes no backup and leaves the book as it was.
#include "management/archive/kestZip.h"
#include "management/backup/BackupRules.h"
#include "management/backup/BackupScheduler.h"
#include "network/server/RequestPacer.h"
#include "network/wire/NetTimings.h"
#include "storage/book/BookSnapshot.h"
#include "tests/network/HandClient.h"
#include "tests/network/ServedBook.h"
#include "tests/support/FakeControlHost.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestDb.h"

#include "core/time/Clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// A wait that only a hang reaches.
constexpr int Hang = 60000;
const QByteArray kAdd = QByteArray("{\"parentId\":0,\"prevSeq\":0}");

// The turns of a served book in the order its thread ran them: a client's
// key for a request, "job" for a step of the snapshot.
class TurnLog
{
public:
    void add(const QString& turn)
    {
        QMutexLocker locker(&lock);
        turns << turn;
    }
    QStringList all() const
    {
        QMutexLocker locker(&lock);
        return turns;
    }

private:
    mutable QMutex lock;
    QStringList turns;
};

// The record ids the add answers among the frames name, in order.
QList<int> addedRecords(const QList<HandFrame>& frames)
{
    QList<int> ids;
    for (const HandFrame& f : frames) {
        if (f.code == 110)
            continue;
        ids << QJsonDocument::fromJson(f.payload).object().value(QStringLiteral("recId")).toInt(-1);
    }
    return ids;
}

// The ids of tMain in the database at `path`, in order; {-1} when it does
// not read.
QList<int> recordIds(const QString& path)
{
    const QStringList rows
        = TestDb::rows(path, QString(), QStringLiteral("SELECT id FROM tMain ORDER BY id"));
    QList<int> ids;
    for (const QString& row : rows) {
        bool ok = false;
        ids << row.toInt(&ok);
        if (!ok)
            return {-1};
    }
    return ids;
}

} // namespace

class TestManagementServedBackup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void backupTakenWhileClientsWrite();
    void snapshotCutByAFullDiskMakesNoBackup();

private:
    // Serves the book, logs `clients` owners in, and wires the scheduler to
    // the book's manager as the Control page does.
    bool serve(int clients);
    QDir backupDir() const { return QDir(QDir(book->books.appPath()).filePath("Backup")); }
    QString archivePath() const
    {
        return backupDir().filePath(BackupRules::FileName("Served", Clock::Today()));
    }

    ProcessServices services;
    std::unique_ptr<NetTimings::Scoped> timings;
    std::unique_ptr<SnapshotLimits::Scoped> limits;
    std::unique_ptr<ServedBook> book;
    std::unique_ptr<FakeControlHost> host;
    QHash<QString, bookOwn> ownBooks;
    std::unique_ptr<BackupScheduler> scheduler;
    QList<std::shared_ptr<HandClient>> clients;
    std::shared_ptr<TurnLog> turns;
    QStringList snapshotEnds;
    // The records of the book before it was served.
    QList<int> baseline;
};

void TestManagementServedBackup::initTestCase()
{
    TestDb::registerDriver();
    services.setUp(ProcessServices::Utilities);
    NetTimings t;
    t.requestDelay = 5;
    t.loginDeadline = Hang;
    timings = std::make_unique<NetTimings::Scoped>(t);
    // A page a turn: the copy of even a small book takes many turns.
    SnapshotLimits l;
    l.pagesPerStep = 1;
    limits = std::make_unique<SnapshotLimits::Scoped>(l);
}

void TestManagementServedBackup::init()
{
    book = std::make_unique<ServedBook>();
    host = std::make_unique<FakeControlHost>(book->books.booksPath(), book->books.globalIniPath());
    bookOwn own;
    own.name = "Served";
    own.autoArchive = 1;
    ownBooks = {{"Served", own}};
    turns = std::make_shared<TurnLog>();
    snapshotEnds.clear();
}

void TestManagementServedBackup::cleanup()
{
    clients.clear();
    scheduler.reset();
    QVERIFY(book->stop());
    host.reset();
    book.reset();
}

bool TestManagementServedBackup::serve(int count)
{
    baseline = recordIds(book->dbPath());
    // Pages that no request reads: a copy of many turns.
    {
        QSqlDatabase db = TestDb::open(book->dbPath(), "pad");
        QSqlQuery q(db);
        if (!q.exec("CREATE TABLE pad (v BLOB)")
            || !q.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
                       "INSERT INTO pad SELECT randomblob(3000) FROM n"))
            return false;
        db.close();
    }
    QSqlDatabase::removeDatabase("pad");
    if (!book->start())
        return false;
    DBManager* manager = book->manager;
    auto* pacer = manager->findChild<RequestPacer*>();
    if (!pacer)
        return false;
    std::shared_ptr<TurnLog> log = turns;
    // In the manager's thread, as each turn runs.
    QObject::connect(
        pacer, &RequestPacer::Due, pacer, [log](const QString& key, const packet32&) { log->add(key); },
        Qt::DirectConnection);
    QObject::connect(
        pacer, &RequestPacer::JobStepped, pacer, [log]() { log->add(QStringLiteral("job")); },
        Qt::DirectConnection);
    BackupScheduler::ServedBooks served;
    served.state = [](const QString&) { return BackupScheduler::Served::Running; };
    served.snapshot = [manager](const QString&, const QString& target) { manager->TakeSnapshot(target); };
    scheduler = std::make_unique<BackupScheduler>(host.get(), ownBooks, served, nullptr);
    QObject::connect(manager, &DBManager::SnapshotEnded, scheduler.get(), &BackupScheduler::SnapshotEnded);
    QObject::connect(manager, &DBManager::SnapshotEnded, this,
        [this](const QString& target, bool whole) { snapshotEnds << target + (whole ? " whole" : " cut"); });
    for (int i = 0; i < count; ++i) {
        auto client = std::make_shared<HandClient>();
        if (!client->connectTo(book->port) || !client->login(QString(), QString(), Hang))
            return false;
        clients << client;
    }
    return true;
}

void TestManagementServedBackup::backupTakenWhileClientsWrite()
{
    QVERIFY(serve(2));
    const int adds = 12;
    // One add answered before the backup: the copy must hold it.
    clients[0]->send(2, 5, kAdd);
    const QList<int> before = addedRecords(clients[0]->read(2, Hang));
    QCOMPARE(before.size(), 1);

    scheduler->Run();
    // Both clients write while the copy runs, each a batch of adds waiting.
    QByteArray batch;
    for (int pn = 10; pn < 10 + adds; ++pn)
        batch += HandClient::frame(pn, 5, kAdd);
    for (const auto& client : clients)
        client->write(batch);
    QList<QList<int>> added;
    for (const auto& client : clients) {
        added << addedRecords(client->read(2 * adds, Hang));
        QCOMPARE(added.last().size(), adds);
    }
    QTRY_COMPARE_WITH_TIMEOUT(snapshotEnds.size(), 1, Hang);
    QVERIFY2(snapshotEnds.first().endsWith(" whole"), qPrintable(snapshotEnds.first()));
    QVERIFY(QFile::exists(archivePath()));
    // The copy went once packed.
    QCOMPARE(
        backupDir().entryList(QDir::Files | QDir::Hidden), QStringList {QFileInfo(archivePath()).fileName()});
    QCOMPARE(host->messages, QStringList());

    // The turns: the job took many, among the requests' ones, and between two
    // turns of a client with requests waiting it ran once at most.
    const QStringList order = turns->all();
    const QString keyA = clients[0]->key();
    const QString keyB = clients[1]->key();
    const int firstJob = order.indexOf("job");
    const int lastJob = order.lastIndexOf("job");
    QVERIFY2(order.count("job") > 5, qPrintable(order.join(' ')));
    QVERIFY2(firstJob < order.lastIndexOf(keyA), qPrintable(order.join(' ')));
    // A's first add ran before the batch came.
    for (const QString& key : {keyA, keyB}) {
        QList<int> at;
        for (int i = 0; i < order.size(); ++i) {
            if (order[i] == key)
                at << i;
        }
        for (int j = key == keyA ? 2 : 1; j < at.size(); ++j) {
            const QStringList between = order.mid(at[j - 1] + 1, at[j] - at[j - 1] - 1);
            QVERIFY2(between.count("job") <= 1 && between.size() <= 2, qPrintable(order.join(' ')));
        }
    }

    // The copy holds the records of every add run before the job's last
    // step, and none of those run after it; it is whole.
    QList<int> expected = baseline;
    QList<QList<int>> ids {before + added[0], added[1]};
    for (int c = 0; c < 2; ++c) {
        const QString key = clients[c]->key();
        int n = 0;
        for (int i = 0; i < order.size(); ++i) {
            if (order[i] != key)
                continue;
            if (i < lastJob)
                expected << ids[c][n];
            ++n;
        }
        QCOMPARE(n, ids[c].size());
    }
    std::sort(expected.begin(), expected.end());
    QVERIFY2(expected.size() > baseline.size() + 1, "no add ran during the copy");
    const QString unpacked = QDir(book->books.appPath()).filePath("unpacked");
    QVERIFY(QDir().mkpath(unpacked));
    QVERIFY(kestZip::UnzipFolder(archivePath(), unpacked));
    const QString copy = QDir(unpacked).filePath("KestBook1_0.kdb");
    QCOMPARE(TestDb::rows(copy, QString(), "PRAGMA integrity_check"), QStringList {"ok"});
    QCOMPARE(recordIds(copy), expected);
    // Every record's parent is in the copy, and no two siblings share a
    // place: each add renumbered its siblings whole.
    QCOMPARE(TestDb::rows(copy, QString(),
                 "SELECT count(*) FROM tMain WHERE parId <> 0 AND parId NOT IN (SELECT id FROM tMain)"),
        QStringList {"0"});
    QCOMPARE(TestDb::rows(copy, QString(),
                 "SELECT count(*) FROM (SELECT 1 FROM tMain GROUP BY parId, sequence HAVING count(*) > 1)"),
        QStringList {"0"});

    // The book is still served, held as before, and has every add.
    clients[1]->send(40, 5, kAdd);
    QCOMPARE(addedRecords(clients[1]->read(2, Hang)).size(), 1);
    QVERIFY(book->stop());
    QCOMPARE(recordIds(book->dbPath()).size(), baseline.size() + 2 + 2 * adds);
}

// The folder "Backup" on a disk with room for half the book: the copy fails
// on the way, no backup is reported done or left behind, and the book serves
// on, as it was.
void TestManagementServedBackup::snapshotCutByAFullDiskMakesNoBackup()
{
    SmallDisk disk(4 * 1024 * 1024);
    REQUIRE_SMALL_DISK(disk);
    QVERIFY(QFile::link(disk.path(), backupDir().path()));
    const qint64 size = QFileInfo(book->dbPath()).size();
    QVERIFY(disk.fillLeaving(size / 2));
    QVERIFY(serve(1));
    scheduler->Run();
    QTRY_COMPARE_WITH_TIMEOUT(snapshotEnds.size(), 1, Hang);
    QVERIFY2(snapshotEnds.first().endsWith(" cut"), qPrintable(snapshotEnds.first()));
    QVERIFY2(turns->all().count("job") > 2, qPrintable(turns->all().join(' ')));
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"filler"});
    QTRY_COMPARE(host->messages.size(), 1);
    QVERIFY2(host->messages.first().contains("Served"), qPrintable(host->messages.first()));

    clients[0]->send(2, 5, kAdd);
    QCOMPARE(addedRecords(clients[0]->read(2, Hang)).size(), 1);
    QVERIFY(book->stop());
    QCOMPARE(TestDb::rows(book->dbPath(), QString(), "PRAGMA integrity_check"), QStringList {"ok"});
    QCOMPARE(recordIds(book->dbPath()).size(), baseline.size() + 1);
}

QTEST_MAIN(TestManagementServedBackup)
#include "tst_management_servedbackup.moc"
