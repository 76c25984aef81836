/*
 * Checks both ways ErrorBox::Show can end: on the application's thread it opens one critical box
 * with a translated title, and on another thread it only logs the text. ModalAnswerer takes the
 * user's part, so it is created before Show is called; its handler reads the box's properties
 * while the box still exists, and the test compares them after Show returns.
 */
#include "core/text/Translator.h"
#include "tests/support/ModalAnswerer.h"
#include "widgets/dialogs/ErrorBox.h"

#include <QMessageBox>
#include <QThread>
#include <QtTest>

// The error box, seen and dismissed through its texts.
class TestErrorBox : public QObject
{
    Q_OBJECT

private slots:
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
        // Starts as a non-null pointer that is never dereferenced, so the comparison with nullptr
        // below passes only if the handler ran and found no parent.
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
        ErrorBox::Show("Something broke");
        QCOMPARE(answer.count(), 1);
        QCOMPARE(answer.titles().first(), title);
        QCOMPARE(answer.texts().first(), QString("Something broke"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(parent, nullptr);
        QCOMPARE(buttons, 1);
    }

    // Off the application's thread no box can be shown: the text is logged.
    void otherThreadLogsTheText()
    {
        ModalAnswerer answer(QDialogButtonBox::Ok);
        // Requires the warning as well as silencing it: the test fails if this text is never
        // logged.
        QTest::ignoreMessage(QtWarningMsg, "from a worker");
        QThread* worker = QThread::create([] { ErrorBox::Show("from a worker"); });
        worker->start();
        QVERIFY(worker->wait(10000));
        delete worker;
        // Delivers whatever the worker may have posted to this thread, so a box merely postponed
        // would still be counted.
        QCoreApplication::processEvents();
        QCOMPARE(answer.count(), 0);
    }
};

QTEST_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
