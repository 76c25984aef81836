// The password loop of opening a book, on scripted attempts and answers.
#include "shell/book/BookUnlocker.h"

#include <QtTest>

// QFETCH and the test columns carry values in a QVariant, which needs this declaration for an enum
// that Qt does not know.
Q_DECLARE_METATYPE(BookOpener::Outcome)

using Outcomes = QList<BookOpener::Outcome>;
Q_DECLARE_METATYPE(Outcomes)

class TestShellUnlocker : public QObject
{
    Q_OBJECT

private slots:
    // Attempts meet the outcomes in turn; each prompt gives the next answer,
    // or cancels when none is left.
    void loop_data()
    {
        // Each row streams its values in the order of these columns. The first two are the script,
        // what the attempts return and what the prompts give; the other five are the results
        // expected.
        QTest::addColumn<Outcomes>("outcomes");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("tried");
        QTest::addColumn<BookOpener::Outcome>("last");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("password");

        using B = BookOpener;
        QTest::newRow("opens at once") << Outcomes {B::Opened} << QStringList {} << QStringList {""}
                                       << B::Opened << false << false << "";
        // The attempt with "" meets PasswordNeeded, the prompt gives "pw" and the second attempt
        // meets Opened, so "pw" is reported.
        QTest::newRow("password given") << Outcomes {B::PasswordNeeded, B::Opened} << QStringList {"pw"}
                                        << QStringList {"", "pw"} << B::Opened << true << false << "pw";
        QTest::newRow("wrong, then right")
            << Outcomes {B::PasswordNeeded, B::WrongPassword, B::Opened} << QStringList {"a", "b"}
            << QStringList {"", "a", "b"} << B::Opened << true << false << "b";
        // The second prompt finds no answer left, so the last outcome stays WrongPassword and no
        // password is reported.
        QTest::newRow("cancelled") << Outcomes {B::PasswordNeeded, B::WrongPassword} << QStringList {"a"}
                                   << QStringList {"", "a"} << B::WrongPassword << true << true << "";
        // An answer stands ready here, so a prompt made by mistake would show up as a second entry
        // in the tried passwords.
        QTest::newRow("damaged: no prompt") << Outcomes {B::Damaged} << QStringList {"a"} << QStringList {""}
                                            << B::Damaged << false << false << "";
        // The unused "b" shows that Locked ends the loop even after a prompt.
        QTest::newRow("locked after a password")
            << Outcomes {B::PasswordNeeded, B::Locked} << QStringList {"a", "b"} << QStringList {"", "a"}
            << B::Locked << true << false << "";
        QTest::newRow("other error") << Outcomes {B::OtherError} << QStringList {} << QStringList {""}
                                     << B::OtherError << false << false << "";
    }

    void loop()
    {
        QFETCH(Outcomes, outcomes);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, tried);
        QFETCH(BookOpener::Outcome, last);

        QStringList passwords;
        const BookUnlocker::Outcome result = BookUnlocker::unlock(
            [&](const QString& password) {
                passwords << password;
                BookOpener::Result r;
                // This attempt is already in the list, so the first one reads outcome 0. Attempts
                // beyond the script get OtherError, which keeps an overlong loop from running on.
                r.outcome = outcomes.value(passwords.size() - 1, BookOpener::OtherError);
                return r;
            },
            [&](QString* password) {
                // False stands for a cancelled prompt and leaves the password as it was.
                if (answers.isEmpty())
                    return false;
                *password = answers.takeFirst();
                return true;
            });
        QCOMPARE(passwords, tried);
        QCOMPARE(result.result.outcome, last);
        QTEST(result.asked, "asked");
        QTEST(result.cancelled, "cancelled");
        QTEST(result.password, "password");
    }
};

QTEST_GUILESS_MAIN(TestShellUnlocker)
#include "tst_shell_unlocker.moc"
