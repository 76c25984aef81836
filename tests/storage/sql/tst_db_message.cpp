/*
 * Checks where a database message goes: to the error box, to a replacement hook or, with no hook
 * set, to the log. The hook outlives a single test, so initTestCase installs the error box and a
 * test that changes the hook puts it back for the next one.
 */
#include "tests/storage/BookFixture.h"
#include "tests/support/ModalAnswerer.h"
#include "widgets/dialogs/ErrorBox.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

// The error box of the schema creation (the application's hook), seen and
// dismissed through its texts.
class TestDbMessage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        BookFixture::registerDriver();
        DB::SetMessageHook(&ErrorBox::Show);
    }

    void createTablesShowsDriverText()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("broken.kdb");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // These bytes lack the SQLite header. SQLite reads a file only when it needs to, so the
        // failure shows when the tables are created.
        f.write(QByteArray(2048, '#'));
        f.close();
        ModalAnswerer answer(QDialogButtonBox::Ok);
        {
            QSqlDatabase db = BookFixture::open("broken", file);
            QVERIFY(!DB::CreateSystemTables(&db));
        }
        BookFixture::close("broken");
        QCOMPARE(answer.count(), 1);
        QVERIFY(answer.texts().first().startsWith("Create table error: "));
        QVERIFY(answer.texts().first().endsWith("."));
    }

    void hookReplacesTheBox()
    {
        QStringList seen;
        DB::SetMessageHook([&](const QString& text) { seen << text; });
        ModalAnswerer answer(QDialogButtonBox::Ok);
        DB::MessageError("quiet");
        QTest::qWait(100);
        // Restored before the comparisons, because a failing one returns at once and would leave a
        // hook that refers to the destroyed list.
        DB::SetMessageHook(&ErrorBox::Show);
        QCOMPARE(seen, QStringList {"quiet"});
        QCOMPARE(answer.count(), 0);
    }

    void withoutHookTheTextIsLogged()
    {
        DB::SetMessageHook({});
        ModalAnswerer answer(QDialogButtonBox::Ok);
        QTest::ignoreMessage(QtWarningMsg, "logged");
        DB::MessageError("logged");
        QTest::qWait(100);
        DB::SetMessageHook(&ErrorBox::Show);
        QCOMPARE(answer.count(), 0);
    }
};

QTEST_MAIN(TestDbMessage)
#include "tst_db_message.moc"
