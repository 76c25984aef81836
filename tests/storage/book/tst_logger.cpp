/*
 * Checks the two logs written by Logger: the plain text program log next to the executable, and
 * the SQLite activity log that a Logger object loads, writes and releases. Time stamps are made
 * predictable by a FakeClock, so whole lines and rows can be compared exactly. The activity tests
 * follow the order LoadKestLog, ToKest, ReleaseKestLog and also try ToKest after a release or a
 * failed load, where it must do nothing. Program log files lie outside the temporary folder, so
 * their names are collected and the files removed at the end.
 */
#include "storage/book/Logger.h"
#include "tests/storage/BookFixture.h"
#include "tests/support/FakeClock.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>

class TestLogger : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run, so each activity test uses a path of its own.
    QTemporaryDir m_dir;
    QStringList m_names;

    // A log name of this run, whose file is removed afterwards.
    QString logName(const QString& stem)
    {
        // The process id keeps parallel runs of this test from writing to the same file. Removing
        // any leftover first matters too, because data rows reuse a stem and the log is appended
        // to.
        const QString name = QStringLiteral("kbtest_%1_%2").arg(stem).arg(QCoreApplication::applicationPid());
        m_names << name;
        QFile::remove(logPath(name));
        return name;
    }
    static QString logPath(const QString& name)
    {
        return QCoreApplication::applicationDirPath() + "/" + name + ".log";
    }
    // Gives an empty array when the file cannot be opened, so a missing log shows up as a failed
    // comparison.
    static QByteArray content(const QString& name)
    {
        QFile f(logPath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase() { BookFixture::registerDriver(); }
    void cleanupTestCase()
    {
        for (const QString& name : m_names)
            QFile::remove(logPath(name));
    }

    void lineFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Book opened";
        // The %1 and the lone percent sign must come out unchanged, so the message may not pass
        // through a later arg() call as part of the pattern.
        QTest::newRow("unicode") << QString::fromUtf8("Книга \"открыта\" 100% %1");
        QTest::newRow("empty") << "";
        // The inner line feed is kept as it is; just the end of the entry gets a carriage return
        // and line feed.
        QTest::newRow("line breaks") << "first\nsecond";
    }
    void lineFormat()
    {
        QFETCH(QString, text);
        const QString name = logName("format");
        // The time stamp comes from the program's clock: day, month, time with
        // milliseconds, no year.
        FakeClock clock(QDateTime(QDate(2031, 3, 7), QTime(9, 5, 4, 321)));
        Logger::ProgramLog(name, text);
        clock.set(QDateTime(QDate(2031, 12, 24), QTime(23, 59, 59, 7)));
        Logger::ProgramLog(name, "next");
        const QByteArray bytes = content(name);
        // Both entries must be in the file, which shows that the second call appends. Every stamp
        // part is padded with zeros: 7 milliseconds is written as 007.
        QCOMPARE(bytes, ("07.03 09:05:04:321  " + text + "\r\n24.12 23:59:59:007  next\r\n").toUtf8());
    }

    void sizeCap_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("just below") << 1048575 << false;
        // The limit is exclusive: a file of exactly 1048576 bytes is kept and grows to 1048603,
        // while one more byte makes the logger empty it before writing.
        QTest::newRow("exactly 1 MiB") << 1048576 << false;
        QTest::newRow("one byte over") << 1048577 << true;
        QTest::newRow("far over") << 2000000 << true;
    }
    void sizeCap()
    {
        QFETCH(int, size);
        QFETCH(bool, emptied);
        // The inner block below closes the file, which flushes it, so the logger sees the full
        // size.
        const QString name = logName("cap");
        {
            QFile f(logPath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(size, 'x'));
        }
        Logger::ProgramLog(name, "after");
        const QByteArray bytes = content(name);
        QVERIFY(bytes.endsWith("  after\r\n"));
        if (emptied)
            QCOMPARE(bytes.size(), 18 + 2 + 5 + 2);
        else
            QCOMPARE(bytes.size(), size + 18 + 2 + 5 + 2);
    }

    void emptyNameAndMissingFile()
    {
        const QString dotLog = QCoreApplication::applicationDirPath() + "/.log";
        const bool existed = QFile::exists(dotLog);
        // QFileInfo reports size 0 for a missing file, so the growth check below works whether or
        // not the log was there. A file that existed before the test is left in place.
        const qint64 before = QFileInfo(dotLog).size();
        Logger::ProgramLog(QString(), "nameless");
        QVERIFY(QFile::exists(dotLog));
        QVERIFY(QFileInfo(dotLog).size() > before);
        if (!existed)
            QFile::remove(dotLog);

        // A name whose file cannot be made loses the line quietly.
        Logger::ProgramLog("no/such/folder/x", "lost");
        QVERIFY(!QFile::exists(logPath("no/such/folder/x")));
    }

    void threadsWriteWholeLines()
    {
        const QString name = logName("threads");
        // Four threads write 1200 lines of at most 240 bytes, about 288 kB, which stays below the
        // 1 MiB limit. Much beyond 1000 lines per thread the logger would empty the file midway
        // and the line count would no longer match.
        const int perThread = 300;
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            // The loop variable is captured by value because the thread may run after the loop has
            // moved on. QThread::create leaves the thread to the caller, hence the delete after
            // wait.
            threads << QThread::create([name, t, perThread] {
                for (int i = 0; i < perThread; ++i)
                    Logger::ProgramLog(name,
                        QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(200, QChar('a' + t)));
            });
            threads.last()->start();
        }
        for (QThread* th : threads) {
            QVERIFY(th->wait(60000));
            delete th;
        }
        const QStringList lines = QString::fromUtf8(content(name)).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4 * perThread);
        // The back reference demands the same letter 200 times in a row, so text from another
        // thread inside a line breaks the match. The letter must also belong to the thread number,
        // for example c for thread 2. The order of lines between threads is left open.
        const QRegularExpression re(QStringLiteral(
            "^\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d\\d\\d  thread (\\d) line \\d+ ([a-d])\\2{199}$"));
        for (const QString& line : lines) {
            const auto m = re.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            QCOMPARE(m.captured(2).at(0), QChar('a' + m.captured(1).toInt()));
        }
    }

    // ---- activity log ---------------------------------------------------------

    // Values stored in the activity logs of served books; they must never move.
    void activityActionValues()
    {
        QCOMPARE(int(ActivityLog::ClientLogin), 2);
        QCOMPARE(int(ActivityLog::ClientLeft), 1000);
        QCOMPARE(int(ActivityLog::ClientRemoved), 1003);
    }

    void newActivityLog()
    {
        const QString path = m_dir.filePath("new/KestBook1_0.log");
        // The folder is made here because loading does not create it, as failedLoad shows.
        QDir().mkpath(m_dir.filePath("new"));
        Logger log;
        QVERIFY(QUuid(log.connectionName()).isNull() == false);
        QVERIFY(log.connectionName().startsWith('{'));
        QVERIFY(!log.isLoaded());
        log.LoadKestLog("served", path);
        QVERIFY(log.isLoaded());
        // Pins the column order and definitions of a freshly created table.
        QCOMPARE(SqliteCli::columns(path, "log"),
            QStringList({"f0 INTEGER - 1 1", "date1 INTEGER 0 0 0", "time1 TEXT - 0 0",
                "action INTEGER - 0 0", "obj TEXT - 0 0", "recKey TEXT - 0 0", "device TEXT - 0 0",
                "user TEXT - 0 0", "address TEXT - 0 0", "doc TEXT - 0 0"}));

        // Date and time of every row come from the program's clock.
        FakeClock clock(QDateTime(QDate(2030, 5, 17), QTime(8, 4, 59)));
        // Quotes, commas and the percent sign check that the values reach the table unaltered.
        log.ToKest("Linux \"desk\", 50%", "anna, \"admin\"", "192.168.0.7:50211", ActivityLog::ClientLogin);
        clock.set(QDateTime(QDate(2030, 5, 17), QTime(23, 59, 30)));
        log.ToKest("Windows", "bob", "relay-key-1", ActivityLog::ClientLeft);
        // Moves 23:59:30 to 00:00:30 on the next day, so the third row must show both a new date
        // and 00:00. Seconds are not stored.
        clock.advanceSecs(60);
        log.ToKest("Android", "eve", "10.0.0.3:4000", ActivityLog::ClientRemoved);
        // quote() prints NULL for a null value and '' for empty text, which tells the unset
        // columns apart from blank ones.
        const QStringList rows = SqliteCli::query(path,
            "SELECT f0, date1, time1, action, quote(obj), quote(recKey), device, user, address, quote(doc) "
            "FROM log ORDER BY f0;");
        // Dates are stored as Julian day numbers, so the row after midnight is exactly one higher.
        const QString day = QString::number(QDate(2030, 5, 17).toJulianDay());
        const QString next = QString::number(QDate(2030, 5, 18).toJulianDay());
        QCOMPARE(rows,
            QStringList(
                {"1|" + day + "|08:04|2|NULL|NULL|Linux \"desk\", 50%|anna, \"admin\"|192.168.0.7:50211|NULL",
                    "2|" + day + "|23:59|1000|NULL|NULL|Windows|bob|relay-key-1|NULL",
                    "3|" + next + "|00:00|1003|NULL|NULL|Android|eve|10.0.0.3:4000|NULL"}));

        const QString name = log.connectionName();
        log.ReleaseKestLog();
        QVERIFY(!QSqlDatabase::contains(name));
        QVERIFY(!log.isLoaded());
        // Writing after the release must be ignored, and the count stays at 3.
        log.ToKest("after", "release", "x", ActivityLog::ClientLogin);
        QCOMPARE(SqliteCli::value(path, "SELECT count(*) FROM log;"), QString("3"));
    }

    void olderActivityLogGainsMissingColumns()
    {
        const QString path = m_dir.filePath("old.log");
        QVERIFY(BookFixture::make(path, {},
            "CREATE TABLE log (f0 INTEGER NOT NULL PRIMARY KEY, time1 TEXT, user TEXT);"
            "INSERT INTO log (f0, time1, user) VALUES (1, '10:00', 'old');"));
        Logger log;
        log.LoadKestLog("served", path);
        QStringList names;
        for (const QString& c : SqliteCli::columns(path, "log"))
            names << c.section(' ', 0, 0);
        // The missing columns are added behind the existing ones, so an upgraded table has a
        // different order from a new one. Code that reads or writes the log has to name its
        // columns rather than count on positions.
        QCOMPARE(names,
            QStringList(
                {"f0", "time1", "user", "date1", "action", "obj", "recKey", "device", "address", "doc"}));
        // The row that was already there gets 0 as its date and NULL in the other new columns
        // checked. quote() is needed because joining with a bare NULL would turn the whole result
        // into NULL.
        QCOMPARE(SqliteCli::value(path,
                     "SELECT date1 || '|' || quote(action) || '|' || quote(device) || '|' || user FROM log;"),
            QString("0|NULL|NULL|old"));
        log.ToKest("d", "u", "a", ActivityLog::ClientLogin);
        QCOMPARE(SqliteCli::value(path, "SELECT count(*) FROM log;"), QString("2"));
        log.ReleaseKestLog();
    }

    void loadingTwiceKeepsOneConnection()
    {
        const QString path = m_dir.filePath("twice.log");
        Logger log;
        log.LoadKestLog("served", path);
        // The second load must leave the logger usable: the entry that follows is written once.
        log.LoadKestLog("served", path);
        QCOMPARE(QSqlDatabase::connectionNames().count(log.connectionName()), 1);
        log.ToKest("d", "u", "a", ActivityLog::ClientLogin);
        QCOMPARE(SqliteCli::value(path, "SELECT count(*) FROM log;"), QString("1"));
        Logger other;
        // Each Logger has its own connection name, so two of them in one process do not replace
        // each other's connection.
        QVERIFY(other.connectionName() != log.connectionName());
        log.ReleaseKestLog();
    }

    void failedLoad()
    {
        const QString name = logName("failedload");
        const QString path = m_dir.filePath("missing/folder/KestBook1_0.log");
        Logger log;
        // The first argument names the program log that receives the error line, so this test uses
        // a name that is cleaned up afterwards. A failed load must also drop its connection and
        // must not create the missing folders.
        log.LoadKestLog(name, path);
        QVERIFY(!log.isLoaded());
        QVERIFY(!QSqlDatabase::contains(log.connectionName()));
        QVERIFY(QString::fromUtf8(content(name)).contains("  Cannot open file " + path + "\r\n"));
        log.ToKest("d", "u", "a", ActivityLog::ClientLogin);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(m_dir.filePath("missing")));
    }

    void notADatabaseIsDroppedQuietly()
    {
        const QString path = m_dir.filePath("garbage.log");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'g'));
        }
        Logger log;
        // SQLite does not read the header when it opens a file, so garbage is noticed at the first
        // statement. That is why the test looks at the result of createLogTable, and then checks
        // that neither it nor ToKest changed a byte.
        log.LoadKestLog("served", path);
        QVERIFY(!log.createLogTable());
        log.ToKest("d", "u", "a", ActivityLog::ClientLogin);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(4096, 'g'));
        log.ReleaseKestLog();
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
