/*
 * Runs the record functions of DB against real book files: listing the children of a record,
 * purging records with all below them, reading and disabling reminders, and compacting. Most tests
 * take a book from freshBook, act on it through the connection "book" and then read the result
 * from the file by its path. The member m_file links the two sides and must name the book under
 * test before ids is called. The expected lists rest on one tree: 1 holds 2 and 3, 2 holds 4, 3
 * holds 5, and 6 holds 8 and 7 in that sequence.
 */
#include "tests/storage/BookFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// Purge, children, reminders and compaction on the fixture tree of tree.sql.
class TestDbMaintenance : public QObject
{
    Q_OBJECT

private:
    // Deletes its folder, and with it the books made there, when the test object is destroyed.
    QTemporaryDir m_dir;
    // Path of the book under test. Tests that build a file without freshBook set it themselves,
    // because ids reads whatever file it names.
    QString m_file;
    // Counted up before use, so the books are book1.kdb, book2.kdb and so on, and no test starts
    // from a file that another one changed.
    int m_serial = 0;

    // A fresh copy of the tree book (with the stored-file tables) per test.
    QSqlDatabase freshBook(const QString& extra = QString(), bool withFiles = true)
    {
        m_file = m_dir.filePath(QStringLiteral("book%1.kdb").arg(++m_serial));
        QStringList scripts {"tree.sql"};
        if (withFiles)
            scripts << "protected_tables.sql";
        QString files;
        // Records 4 and 6 are the ones with a stored file and a thumbnail, one on each top-level
        // branch, so a purge of one branch can be told from a purge of the other.
        if (withFiles)
            files = "INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) VALUES "
                    "(4, 1, 3, 'a.txt', 'txt', x'616263'), (6, 1, 3, 'b.txt', 'txt', x'646566');"
                    "INSERT INTO thumbnails (recId, fileTime, fileName, thumb) VALUES (4, 1, 'a.png', "
                    "x'00'), (6, 1, 'b.png', x'00');";
        // The extra SQL comes last, so it can change or drop whatever the scripts made. If the
        // book cannot be built, the caller gets an invalid connection, on which no statement runs.
        if (!BookFixture::make(m_file, scripts, files + extra))
            return QSqlDatabase();
        return BookFixture::open("book", m_file);
    }

    // The values of one column, sorted and joined with commas, one for each row, so a record with
    // two rows would show twice. The file is read by path and not through the connection under
    // test, so changes that connection has not committed do not show.
    QString ids(const QString& table, const QString& column = "recId")
    {
        return SqliteCli::query(m_file, QStringLiteral("SELECT %1 FROM %2 ORDER BY %1;").arg(column, table))
            .join(',');
    }

private slots:
    void initTestCase()
    {
        BookFixture::registerDriver();
        // QFAIL returns from the lambda alone: the test function goes on after an unexpected
        // message, but it is already marked as failed.
        DB::SetMessageHook([](const QString& text) { QFAIL(qPrintable("unexpected message: " + text)); });
    }
    // Qt Test calls this after a failed test too, so the name "book" is released before the next
    // test opens it.
    void cleanup() { BookFixture::close("book"); }

    void descendantsAndChildren_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("all");
        QTest::addColumn<QStringList>("direct");
        QTest::newRow("root") << "1" << QStringList {"2", "3", "4", "5"} << QStringList {"2", "3"};
        QTest::newRow("hidden child") << "3" << QStringList {"5"} << QStringList {"5"};
        // The two lists differ in order: the direct children follow their sequence, 8 before 7,
        // while the full walk gives 7 before 8.
        QTest::newRow("by sequence") << "6" << QStringList {"7", "8"} << QStringList {"8", "7"};
        QTest::newRow("leaf") << "4" << QStringList {} << QStringList {};
        QTest::newRow("missing") << "99" << QStringList {} << QStringList {};
        // Id 0 stands for the parent of the top-level records. The walk lists the children of a
        // record together and then takes the subtree of each in turn: 1 and 6, then 2, 3, 4, 5
        // below 1, then 7, 8 below 6.
        QTest::newRow("top level") << "0" << QStringList {"1", "6", "2", "3", "4", "5", "7", "8"}
                                   << QStringList {"1", "6"};
    }
    void descendantsAndChildren()
    {
        QFETCH(QString, record);
        QFETCH(QStringList, all);
        QFETCH(QStringList, direct);
        QSqlDatabase db = freshBook();
        // Both functions append to the list they are given, so the entry already there must stay
        // in front of the result.
        QStringList got {"keep"};
        DB::getAllRecordChildren(&db, record, got);
        QCOMPARE(got, QStringList {"keep"} + all);
        got = QStringList {"keep"};
        DB::getRecordChildren(&db, record, got);
        QCOMPARE(got, QStringList {"keep"} + direct);
    }

    void cyclesEndTheWalk()
    {
        // Records 20 and 21 are each other's parent and 22 is its own. A walk without a record of
        // where it has been would not end on them.
        QSqlDatabase db = freshBook(
            "INSERT INTO tMain (id, parId, sequence) VALUES (20, 21, 1), (21, 20, 1), (22, 22, 1);");
        QStringList got;
        DB::getAllRecordChildren(&db, "20", got);
        // The starting record is not among its own descendants, even though the cycle leads back
        // to it.
        QCOMPARE(got, QStringList {"21"});
        got.clear();
        DB::getAllRecordChildren(&db, "22", got);
        QCOMPARE(got, QStringList {});
        QString error;
        // The given record comes first and the other half of the cycle follows as its descendant.
        // Record 22 is on no path from 21, so it stays.
        QCOMPARE(DB::DeleteDeleted(&db, {"21"}, error), QStringList({"21", "20"}));
        QVERIFY(error.isEmpty());
        QCOMPARE(ids("tMain", "id"), QString("1,2,3,4,5,6,7,8,22"));
    }

    void purgeRemovesSubtreeAndItsRows_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("purged");
        QTest::addColumn<QString>("remaining");
        QTest::newRow("subtree") << QStringList {"2"} << QStringList {"2", "4"} << "1,3,5,6,7,8";
        QTest::newRow("whole tree") << QStringList {"1"} << QStringList {"1", "2", "3", "4", "5"} << "6,7,8";
        // Record 4 is also a descendant of 1. It keeps its place as a given record and is not
        // listed a second time under 1.
        QTest::newRow("descendant before ancestor")
            << QStringList {"4", "1"} << QStringList {"4", "1", "2", "3", "5"} << "6,7,8";
        QTest::newRow("given twice") << QStringList {"2", "2"} << QStringList {"2", "4"} << "1,3,5,6,7,8";
        // All given records come first, in the caller's order, then the descendants of each: 7 and
        // 8 from 6, then 5 from 3.
        QTest::newRow("two branches")
            << QStringList {"6", "3"} << QStringList {"6", "3", "7", "8", "5"} << "1,2,4";
        // An id with no record is not an error: it is returned as purged and the book keeps all
        // its rows.
        QTest::newRow("missing record") << QStringList {"99"} << QStringList {"99"} << "1,2,3,4,5,6,7,8";
    }
    void purgeRemovesSubtreeAndItsRows()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, purged);
        QFETCH(QString, remaining);
        QSqlDatabase db = freshBook();
        const QStringList callerList = given;
        // The error text is written on failure alone, so after a successful purge the caller still
        // finds its old content.
        QString error = "untouched";
        QCOMPARE(DB::DeleteDeleted(&db, given, error), purged);
        QCOMPARE(error, QString("untouched"));
        QCOMPARE(given, callerList);

        QCOMPARE(ids("tMain", "id"), remaining);
        // The fixture has one row per record in each of these tables, so what is left in them must
        // match tMain id for id.
        for (const char* table : {"tString", "tText", "tNumber", "tDateTime", "tLink", "tTags", "tEvent"})
            QCOMPARE(ids(table), remaining);
        // Deleted data does not live on: bookmarks and stored files go too.
        QStringList keptMarks;
        // Of the two marked records, purging 2 takes 4 along and leaves 6, purging 6 and 3 leaves
        // 4, and purging 99 leaves both.
        for (const QString& id : {QString("4"), QString("6")})
            if (!purged.contains(id))
                keptMarks << id;
        QCOMPARE(ids("tBookmarks"), keptMarks.join(','));
        QCOMPARE(ids("files"), keptMarks.join(','));
        QCOMPARE(ids("thumbnails"), keptMarks.join(','));
    }

    void purgeWithoutStoredFileTables()
    {
        // Without the files and thumbnails tables a purge still succeeds, whereas a missing field
        // table such as tLink makes it fail, as the next data set shows.
        QSqlDatabase db = freshBook(QString(), false);
        QString error;
        QCOMPARE(DB::DeleteDeleted(&db, {"6"}, error), QStringList({"6", "7", "8"}));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(ids("tBookmarks"), QString("4"));
    }

    void emptyPurgeLeavesErrorAlone()
    {
        QSqlDatabase db = freshBook();
        QString error = "untouched";
        // An empty list is a success with nothing to do, so neither a result nor an error comes
        // back.
        QCOMPARE(DB::DeleteDeleted(&db, {}, error), QStringList());
        QCOMPARE(error, QString("untouched"));
    }

    void failedPurgeLeavesBookUnchanged_data()
    {
        QTest::addColumn<QString>("sabotage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("field table")
            << "CREATE TRIGGER stop BEFORE DELETE ON tTags BEGIN SELECT RAISE(ABORT, 'tags are stuck'); END;"
            << "tags are stuck";
        // When thumbnails refuses the delete, rows may already be gone from other tables.
        // RAISE(ABORT) undoes just its own statement, so the purge has to roll back the rest.
        QTest::newRow("last table") << "CREATE TRIGGER stop BEFORE DELETE ON thumbnails BEGIN SELECT "
                                       "RAISE(ABORT, 'thumbs are stuck'); END;"
                                    << "thumbs are stuck";
        QTest::newRow("missing table") << "DROP TABLE tLink;"
                                       << "tLink";
    }
    void failedPurgeLeavesBookUnchanged()
    {
        QFETCH(QString, sabotage);
        QFETCH(QString, expected);
        QSqlDatabase db = freshBook(sabotage);
        const QStringList before = BookFixture::dump(m_file);
        QString error;
        // An empty result here means failure, and the error text tells it apart from an empty
        // purge.
        QCOMPARE(DB::DeleteDeleted(&db, {"1"}, error), QStringList());
        QVERIFY2(error.contains(expected), qPrintable(error));
        QCOMPARE(BookFixture::dump(m_file), before);
        QCOMPARE(ids("files"), QString("4,6"));
        // No transaction was left open on the connection.
        QVERIFY(db.transaction());
        QVERIFY(db.rollback());
    }

    void purgeInsideCallersTransaction()
    {
        QSqlDatabase db = freshBook();
        // SQLite does not nest BEGIN, so the purge must work inside the open transaction and leave
        // its end to the caller. Had it committed, the rollback below would find nothing to undo.
        QVERIFY(db.transaction());
        QString error;
        QCOMPARE(DB::DeleteDeleted(&db, {"2"}, error), QStringList({"2", "4"}));
        QVERIFY(db.rollback());
        QCOMPARE(ids("tMain", "id"), QString("1,2,3,4,5,6,7,8"));
    }

    void idThatIsNotANumberIsRefused_data()
    {
        QTest::addColumn<QString>("id");
        // Pasted between the parentheses of an IN list, this text would close them and add a
        // condition that is true for every row.
        QTest::newRow("injection") << "1) OR (1=1";
        QTest::newRow("text") << "abc";
        QTest::newRow("empty") << "";
        QTest::newRow("fraction") << "2.5";
    }
    void idThatIsNotANumberIsRefused()
    {
        QFETCH(QString, id);
        QSqlDatabase db = freshBook();
        const QStringList before = BookFixture::dump(m_file);
        QString error;
        // The valid id 6 comes first in the list, yet it is not purged either: one bad id refuses
        // the whole call.
        QCOMPARE(DB::DeleteDeleted(&db, {"6", id}, error), QStringList());
        QVERIFY(!error.isEmpty());
        QCOMPARE(BookFixture::dump(m_file), before);
    }

    void purgeOfHiddenRecords()
    {
        QSqlDatabase db = freshBook();
        QStringList purged;
        // The returned string is the error, empty on success, and the purged ids go to the
        // optional list. Record 5 goes because it lies below the hidden record 3.
        QCOMPARE(DB::DeleteAllDeleted(&db, &purged), QString());
        QCOMPARE(purged, QStringList({"3", "5"}));
        QCOMPARE(ids("tMain", "id"), QString("1,2,4,6,7,8"));
        QCOMPARE(ids("tEvent"), QString("1,2,4,6,7,8"));

        // Nothing hidden any more: success, nothing changes.
        const QStringList before = BookFixture::dump(m_file);
        QCOMPARE(DB::DeleteAllDeleted(&db), QString());
        QCOMPARE(BookFixture::dump(m_file), before);
    }

    void purgeOfHiddenRecordsReportsFailure()
    {
        QSqlDatabase db = freshBook("CREATE TRIGGER stop BEFORE DELETE ON tEvent BEGIN SELECT RAISE(ABORT, "
                                    "'events are stuck'); END;");
        const QStringList before = BookFixture::dump(m_file);
        QVERIFY(DB::DeleteAllDeleted(&db).contains("events are stuck"));
        QCOMPARE(BookFixture::dump(m_file), before);
    }

    void activeEvents()
    {
        // One active one-time event without a time, on the hidden record 3.
        QSqlDatabase db = freshBook("UPDATE tEvent SET state = 1, value = 'say \"hi\" 100%', "
                                    "remindIn = 15, remindInUnit = NULL WHERE recId = 3;");
        bool ok = false;
        const QString text = DB::GetActiveEvents(&db, false, &ok);
        QVERIFY(ok);
        QVERIFY(db.isOpen());
        // The value contains spaces, so its quotes must appear escaped in the raw text and its
        // percent sign unchanged.
        QVERIFY2(!text.contains(' ') || text.contains("say \\\"hi\\\" 100%"), qPrintable(text));
        QVERIFY(!text.contains('\n'));
        const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
        QCOMPARE(array.size(), 1);
        const QJsonObject o = array.first().toObject();
        // Ten keys, and each value is a string, numbers included. A reader that expects JSON
        // numbers would get none.
        QCOMPARE(o.keys().size(), 10);
        for (const QString& key : o.keys())
            QVERIFY2(o.value(key).isString(), qPrintable(key));
        QCOMPARE(o.value("recId").toString(), QString("3"));
        QCOMPARE(o.value("value").toString(), QString("say \"hi\" 100%"));
        QCOMPARE(o.value("repeat").toString(), QString("0"));
        QCOMPARE(o.value("eventDate").toString(), QString("2025-03-01"));
        QCOMPARE(o.value("eventTime").toString(), QString(""));
        QCOMPARE(o.value("remindIn").toString(), QString("15"));
        // The NULL set above comes out as an empty string, not as a JSON null or "0".
        QCOMPARE(o.value("remindInUnit").toString(), QString(""));
        QCOMPARE(o.value("actual").toString(), QString("1"));
        QCOMPARE(o.value("actualUnit").toString(), QString("1"));
        QCOMPARE(o.value("sequence").toString(), QString("7"));

        // The second argument asks for the connection to be closed after the read. The call above
        // passed false and left it open.
        DB::GetActiveEvents(&db, true);
        QVERIFY(!db.isOpen());
    }

    void noActiveEventClosesWhenAsked()
    {
        QSqlDatabase db = freshBook();
        bool ok = false;
        // No event gives the same empty text as a failed read, so the flag is what separates the
        // two.
        QCOMPARE(DB::GetActiveEvents(&db, true, &ok), QString());
        QVERIFY(ok);
        QVERIFY(!db.isOpen());
    }

    void failedEventReadIsToldApartAndLogged()
    {
        QSqlDatabase db = freshBook("DROP TABLE tEvent;");
        const QString log = QCoreApplication::applicationDirPath() + "/book.log";
        // An old log is removed first, so the entry found below must come from this call.
        QFile::remove(log);
        bool ok = true;
        QCOMPARE(DB::GetActiveEvents(&db, true, &ok), QString());
        QVERIFY(!ok);
        // After a failed read the connection stays open, although closing was asked for.
        QVERIFY(db.isOpen());
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(f.readAll()).contains("GetActiveEvents"));
        f.close();
        QFile::remove(log);
    }

    void disableEvent()
    {
        QSqlDatabase db = freshBook("UPDATE tEvent SET state = 1;");
        // The event is addressed by record id and sequence; 7 is the sequence of the fixture's
        // events.
        QVERIFY(DB::DisableEvent(&db, 4, 7));
        QCOMPARE(SqliteCli::value(m_file, "SELECT group_concat(recId) FROM tEvent WHERE state = 0;"),
            QString("4"));
        // No Event field there: the statement runs, nothing changes.
        QVERIFY(DB::DisableEvent(&db, 4, 1));
        QVERIFY(DB::DisableEvent(&db, 99, 7));
        // Of eight active events just the one of record 4 was disabled, and the two calls without
        // a match left the other seven.
        QCOMPARE(SqliteCli::value(m_file, "SELECT count(*) FROM tEvent WHERE state = 1;"), QString("7"));
        QVERIFY(db.isOpen());
        db.close();
        // False means that the statement could not run, here because the connection is closed, and
        // not that no event matched.
        QVERIFY(!DB::DisableEvent(&db, 6, 7));
    }

    void vacuumCompacts()
    {
        // Two hundred blobs of 4000 bytes are about 800 KB. Deleting the rows puts their pages on
        // the free list and does not shrink the file, which gives Vacuum something to remove.
        QSqlDatabase db = freshBook(
            "CREATE TABLE filler (b BLOB); INSERT INTO filler SELECT randomblob(4000) FROM "
            "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 200) SELECT x FROM c);"
            "DELETE FROM filler;");
        QVERIFY(SqliteCli::value(m_file, "PRAGMA freelist_count;").toInt() > 100);
        QCOMPARE(DB::Vacuum(&db), QString());
        QVERIFY(db.isOpen());
        QCOMPARE(SqliteCli::value(m_file, "PRAGMA freelist_count;"), QString("0"));
        QCOMPARE(ids("tMain", "id"), QString("1,2,3,4,5,6,7,8"));
    }

    void unreadableBookFailsEverywhere()
    {
        m_file = m_dir.filePath("garbage.kdb");
        QFile f(m_file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // These bytes are no SQLite header. SQLite reads the file when a statement first needs it,
        // so each function has to report the error by itself.
        f.write(QByteArray(8192, 'z'));
        f.close();
        QSqlDatabase db = BookFixture::open("book", m_file);
        QString error;
        QCOMPARE(DB::DeleteDeleted(&db, {"1"}, error), QStringList());
        QVERIFY(!error.isEmpty());
        QVERIFY(!DB::DeleteAllDeleted(&db).isEmpty());
        QVERIFY(!DB::Vacuum(&db).isEmpty());
        bool ok = true;
        QCOMPARE(DB::GetActiveEvents(&db, false, &ok), QString());
        QVERIFY(!ok);
        QVERIFY(!DB::DisableEvent(&db, 1, 1));
        // The failed event read writes to this log, so the test clears it away.
        QFile::remove(QCoreApplication::applicationDirPath() + "/book.log");
    }

    void encryptedBook()
    {
        m_file = m_dir.filePath("encrypted.kdb");
        QVERIFY(BookFixture::make(m_file, {"tree.sql"}));
        KB_ENCRYPT(m_file, "pass word");
        {
            // Opened without the password. The scope drops this handle before the same connection
            // name is used again with the password.
            QSqlDatabase locked = BookFixture::open("book", m_file);
            QVERIFY(!DB::DeleteAllDeleted(&locked).isEmpty());
            QVERIFY(!DB::Vacuum(&locked).isEmpty());
        }
        QSqlDatabase db = BookFixture::open("book", m_file, "pass word");
        QVERIFY(db.isOpen());
        QCOMPARE(DB::DeleteAllDeleted(&db), QString());
        QStringList left;
        DB::getAllRecordChildren(&db, "0", left);
        // The walk from the top after 3 and 5 were purged: 1 and 6, then 2 and 4 below 1, then 7
        // and 8 below 6.
        QCOMPARE(left, QStringList({"1", "6", "2", "4", "7", "8"}));
        QCOMPARE(DB::Vacuum(&db), QString());
        QVERIFY(DB::GetActiveEvents(&db, false).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDbMaintenance)
#include "tst_db_maintenance.moc"
