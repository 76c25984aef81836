/*
 * Checks that a database error reaches the user as one critical box with a translated title, and
 * that a message hook takes its place. A ModalAnswerer is set up before the call under test, so
 * that the box gets its Ok while that call runs and its title and text can be compared afterwards.
 * The box is raised directly through DB::MessageError or by letting DB::CreateSystemTables fail on
 * a garbage file. The hook outlives the call that sets it, so the test that installs one also
 * clears it.
 */
#include "core/Translator.h"
#include "tests/storage/BookFixture.h"
#include "tests/support/ModalAnswerer.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

// The error box of the schema creation, seen and dismissed through its texts.
class TestDbMessage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { BookFixture::registerDriver(); }

    void boxTitleFollowsLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("en") << "en"
                            << "Error";
        QTest::newRow("ru") << "ru" << QString::fromUtf8("Ошибка");
    }
    void boxTitleFollowsLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        Translator tr(language);
        tr.LoadLanguages();
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // A non-null marker that is not dereferenced: the later comparison with nullptr passes
        // only if the handler ran and found a box without a parent.
        QWidget* parent = reinterpret_cast<QWidget*>(1);
        int buttons = 0;
        ModalAnswerer answer(QDialogButtonBox::Ok);
        answer.setHandler([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                icon = box->icon();
                parent = box->parentWidget();
                buttons = box->buttons().size();
            }
        });
        DB::MessageError("Something broke");
        QCOMPARE(answer.count(), 1);
        QCOMPARE(answer.titles().first(), title);
        QCOMPARE(answer.texts().first(), QString("Something broke"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(parent, nullptr);
        QCOMPARE(buttons, 1);
    }

    void createTablesShowsDriverText()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("broken.kdb");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, '#'));
        f.close();
        ModalAnswerer answer(QDialogButtonBox::Ok);
        {
            // The handle lives in its own block, so this copy is gone before the connection is
            // closed by name.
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
        // Keeps the event loop running for 100 ms, so that a box shown with a delay would still be
        // counted.
        QTest::qWait(100);
        // The hook holds a reference to the local list, so it is cleared before the checks, which
        // return early on failure.
        DB::SetMessageHook({});
        QCOMPARE(seen, QStringList {"quiet"});
        QCOMPARE(answer.count(), 0);
    }
};

QTEST_MAIN(TestDbMessage)
#include "tst_db_message.moc"
