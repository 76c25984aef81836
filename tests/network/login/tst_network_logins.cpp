// The login store of a served book and the command-line tool that edits it.
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "network/login/LoginStore.h"
#include "network/login/LoginThrottle.h"
#include "tests/support/FailingCalls.h"
#include "tests/support/SyscallTrace.h"

namespace {

// PBKDF2-HMAC-SHA256 of "secret", salt 00..0f, 100,000 iterations, made with
// Python's hashlib.
const QString kHandValue = QStringLiteral(
    "pbkdf2-sha256$100000$AAECAwQFBgcICQoLDA0ODw==$n7ndPI4pRDZreIx+eVpaY1DViEWyo9Ia1l8HtVGB+Dc=");

// What a finished run of the login tool leaves to check. Standard output is not kept, so a test
// that needs it has to start its own process.
struct ToolRun
{
    // Stays apart from real exit codes: a process that exits by itself on Unix gives 0 to 255, so
    // -1 marks a crash.
    int code = -1;
    QString err;
};

// Runs the tool to its end with the given arguments and hands it the input on standard input,
// which is where it takes the password from.
ToolRun tool(const QStringList& args, const QByteArray& input = QByteArray())
{
    QProcess p;
    p.start(QStringLiteral(KB_LOGIN_TOOL), args);
    p.waitForStarted();
    p.write(input);
    // Closing the channel gives the tool an end of file after the input, so a read past the last
    // line cannot block; commands run without input depend on this too.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// Tests the store both directly through LoginStore and through the tool as a separate process, and
// uses one to check the other: what the tool writes must pass LoginStore::Check. Slots with a
// _data partner run once per row. Books are built in a fresh temporary folder inside the slot, so
// no state passes between slots or rows.
class TestNetworkLogins : public QObject
{
    Q_OBJECT
private slots:
    void verifiesHandVector();
    void refusesMalformedValues_data();
    void refusesMalformedValues();
    void makesSaltedValues();
    void checkRefusesByDefault();
    void toolAddsChangesAndRemoves();
    void toolChangesAreDurable_data();
    void toolChangesAreDurable();
    void toolRefuses_data();
    void toolRefuses();
    void toolLeavesTheIniWhenACallFails_data();
    void toolLeavesTheIniWhenACallFails();
    void toolKeepsEveryKeyWhenAReadFailsOnce();
    void hashesAreOwnerOnly_data();
    void hashesAreOwnerOnly();
    void readableHashesAreMadeOwnerOnly_data();
    void readableHashesAreMadeOwnerOnly();
    void throttleGrowsAndResets_data();
    void throttleGrowsAndResets();
};

void TestNetworkLogins::verifiesHandVector()
{
    // Ties Verify to a value computed elsewhere. A test that only checked MakeValue against Verify
    // would still pass if both made the same mistake.
    QVERIFY(LoginStore::Verify(kHandValue, QStringLiteral("secret")));
    QVERIFY(!LoginStore::Verify(kHandValue, QStringLiteral("Secret")));
    QVERIFY(!LoginStore::Verify(kHandValue, QString()));
}

void TestNetworkLogins::refusesMalformedValues_data()
{
    QTest::addColumn<QString>("value");
    // Salt and hash are those of kHandValue, and readers of the rows try the matching password, so
    // the well-formed parts of a row give Verify no reason to refuse.
    const QString salt = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
    const QString hash = QStringLiteral("n7ndPI4pRDZreIx+eVpaY1DViEWyo9Ia1l8HtVGB+Dc=");
    QTest::newRow("other scheme") << QStringLiteral("pbkdf2-sha1$100000$%1$%2").arg(salt, hash);
    QTest::newRow("too few iterations") << QStringLiteral("pbkdf2-sha256$1000$%1$%2").arg(salt, hash);
    QTest::newRow("iterations not a number") << QStringLiteral("pbkdf2-sha256$many$%1$%2").arg(salt, hash);
    QTest::newRow("three parts") << QStringLiteral("pbkdf2-sha256$100000$%1").arg(salt);
    QTest::newRow("empty salt") << QStringLiteral("pbkdf2-sha256$100000$$%1").arg(hash);
    QTest::newRow("short hash") << QStringLiteral("pbkdf2-sha256$100000$%1$AAAA").arg(salt);
    // The stored text equals the password that is tried, so a comparison of plain texts would
    // accept it.
    QTest::newRow("plain password") << QStringLiteral("secret");
    QTest::newRow("empty") << QString();
}

void TestNetworkLogins::refusesMalformedValues()
{
    QFETCH(QString, value);
    QVERIFY(!LoginStore::Verify(value, QStringLiteral("secret")));
}

void TestNetworkLogins::makesSaltedValues()
{
    // The same password is hashed twice on purpose: the two values must differ through their
    // salts, yet both must verify. The umlauts take the text beyond ASCII, so its encoding has to
    // be the same when making and when verifying.
    const QString a = LoginStore::MakeValue(QStringLiteral("pässwörd"));
    const QString b = LoginStore::MakeValue(QStringLiteral("pässwörd"));
    // The dollar signs are escaped for the expression, where a bare one would mean the end of the
    // text. The two groups catch the Base64 of salt and hash, which must decode to 16 and 32
    // bytes, the latter being the size of a SHA-256 result.
    const QRegularExpression form(
        QStringLiteral("^pbkdf2-sha256\\$100000\\$([A-Za-z0-9+/=]+)\\$([A-Za-z0-9+/=]+)$"));
    const QRegularExpressionMatch m = form.match(a);
    QVERIFY2(m.hasMatch(), qPrintable(a));
    QCOMPARE(QByteArray::fromBase64(m.captured(1).toLatin1()).size(), 16);
    QCOMPARE(QByteArray::fromBase64(m.captured(2).toLatin1()).size(), 32);
    QVERIFY(a != b);
    QVERIFY(LoginStore::Verify(a, QStringLiteral("pässwörd")));
    QVERIFY(LoginStore::Verify(b, QStringLiteral("pässwörd")));
    QVERIFY(!LoginStore::Verify(a, QStringLiteral("passwort")));
}

void TestNetworkLogins::checkRefusesByDefault()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KestBook1_0.ini"));
    // The ini file does not exist yet at this point, and a missing file must refuse like an
    // unknown login.
    QVERIFY(!LoginStore::Check(ini, QStringLiteral("alice"), QStringLiteral("secret")));
    {
        // The inner scope matters: QSettings writes its changes at the latest when it is
        // destroyed, so the file is complete before Check reads it.
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Properties/Type"), 2);
    }
    QVERIFY(!LoginStore::Check(ini, QStringLiteral("alice"), QStringLiteral("secret")));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Logins/alice"), kHandValue);
        // A plain text in place of a hash must not let its own text in as a password.
        s.setValue(QStringLiteral("Logins/plain"), QStringLiteral("secret"));
    }
    QVERIFY(LoginStore::Check(ini, QStringLiteral("alice"), QStringLiteral("secret")));
    // Login names are matched with their case, so Alice does not get in on the entry of alice.
    QVERIFY(!LoginStore::Check(ini, QStringLiteral("Alice"), QStringLiteral("secret")));
    QVERIFY(!LoginStore::Check(ini, QStringLiteral("plain"), QStringLiteral("secret")));
    QVERIFY(!LoginStore::Check(ini, QString(), QString()));
}

void TestNetworkLogins::toolAddsChangesAndRemoves()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KestBook1_0.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Properties/Type"), 2);
    }
    // The first call names the book's folder and the next one the ini file itself; the tool takes
    // either. The newline ends the password and is not part of it, as the Check without it shows.
    QCOMPARE(tool({dir.path(), QStringLiteral("add"), QStringLiteral("alice")}, "first one\n").code, 0);
    QCOMPARE(tool({ini, QStringLiteral("add"), QStringLiteral("bob")}, "x\n").code, 0);
    QVERIFY(LoginStore::Check(ini, QStringLiteral("alice"), QStringLiteral("first one")));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Looks through the raw bytes of the file, so the password would be found under whatever key
    // it was written.
    QVERIFY(!file.readAll().contains("first one"));
    file.close();

    QCOMPARE(tool({dir.path(), QStringLiteral("change"), QStringLiteral("alice")}, "second\n").code, 0);
    QVERIFY(!LoginStore::Check(ini, QStringLiteral("alice"), QStringLiteral("first one")));
    QVERIFY(LoginStore::Check(ini, QStringLiteral("alice"), QStringLiteral("second")));
    // A login change rewrites the ini file, and the book's other keys have to survive that.
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Properties/Type")).toInt(), 2);

    // Started by hand because tool() returns only the exit code and standard error, while the list
    // goes to standard output.
    QProcess list;
    list.start(QStringLiteral(KB_LOGIN_TOOL), {dir.path(), QStringLiteral("list")});
    QVERIFY(list.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(list.readAllStandardOutput()), QStringLiteral("alice\nbob\n"));

    QCOMPARE(tool({dir.path(), QStringLiteral("remove"), QStringLiteral("alice")}).code, 0);
    QVERIFY(!LoginStore::Check(ini, QStringLiteral("alice"), QStringLiteral("second")));
    QVERIFY(LoginStore::Check(ini, QStringLiteral("bob"), QStringLiteral("x")));
}

void TestNetworkLogins::toolChangesAreDurable_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("add") << "add";
    QTest::newRow("change") << "change";
    QTest::newRow("remove") << "remove";
}

// A changed or removed hash must not come back after a power loss: the ini
// file's new version is synced before its rename and its folder after,
// before the tool reports success.
void TestNetworkLogins::toolChangesAreDurable()
{
    QFETCH(QString, command);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KestBook1_0.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Properties/Type"), 2);
    }
    // Change and remove need a login to work on. It is added before the trace starts, so only the
    // system calls of the tested command are judged.
    if (command != QLatin1String("add"))
        QCOMPARE(tool({dir.path(), QStringLiteral("add"), QStringLiteral("alice")}, "first\n").code, 0);
    const SyscallTrace::Trace trace = SyscallTrace::RunCommand(
        QStringLiteral(KB_LOGIN_TOOL), {dir.path(), command, QStringLiteral("alice")}, "second\n");
    KB_REQUIRE_TRACE(trace);
    const auto matters = SyscallTrace::Under(dir.path());
    // The range runs from the first call to the last, so a rename or a write still unsynced when
    // the tool exits is reported by name.
    const QStringList names = trace.unsyncedNames(matters, 0, trace.calls.size());
    QVERIFY2(names.isEmpty(), qPrintable(names.join('\n')));
    const QStringList data = trace.unsyncedData(matters, 0, trace.calls.size());
    QVERIFY2(data.isEmpty(), qPrintable(data.join('\n')));
    QCOMPARE(LoginStore::Check(ini, QStringLiteral("alice"), QStringLiteral("second")), command != "remove");
}

void TestNetworkLogins::toolRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    // A login payload is split at colons, so a colon in a login or password would shift the fields
    // after it.
    QTest::newRow("colon in login") << QStringList {QStringLiteral("add"), QStringLiteral("al:ice")}
                                    << QByteArray("pw\n");
    QTest::newRow("colon in password")
        << QStringList {QStringLiteral("add"), QStringLiteral("carol")} << QByteArray("p:w\n");
    QTest::newRow("empty login") << QStringList {QStringLiteral("add"), QString()} << QByteArray("pw\n");
    // QSettings reads a slash in a key as a group separator, so a/b would become key b in a
    // subgroup of Logins.
    QTest::newRow("slash in login") << QStringList {QStringLiteral("add"), QStringLiteral("a/b")}
                                    << QByteArray("pw\n");
    QTest::newRow("existing login") << QStringList {QStringLiteral("add"), QStringLiteral("alice")}
                                    << QByteArray("pw\n");
    QTest::newRow("change unknown") << QStringList {QStringLiteral("change"), QStringLiteral("dave")}
                                    << QByteArray("pw\n");
    QTest::newRow("remove unknown") << QStringList {QStringLiteral("remove"), QStringLiteral("dave")}
                                    << QByteArray();
    QTest::newRow("unknown command") << QStringList {QStringLiteral("grant"), QStringLiteral("alice")}
                                     << QByteArray();
}

void TestNetworkLogins::toolRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KestBook1_0.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Logins/alice"), kHandValue);
    }
    QFile before(ini);
    QVERIFY(before.open(QIODevice::ReadOnly));
    // The bytes are kept rather than the parsed keys, so a refused command that merely rewrote the
    // same settings in another layout would be noticed as well.
    const QByteArray content = before.readAll();
    before.close();
    const ToolRun run = tool(QStringList {dir.path()} + args, input);
    QVERIFY(run.code != 0);
    QVERIFY(!run.err.isEmpty());
    QFile after(ini);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), content);

    // A folder that is no book is refused.
    QTemporaryDir empty;
    QVERIFY(tool({empty.path(), QStringLiteral("add"), QStringLiteral("x")}, "pw\n").code != 0);
}

// The ini file that holds the hashes is the owner's alone, whoever writes
// them, and stays so when the program rewrites the book's properties.
void TestNetworkLogins::hashesAreOwnerOnly_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("how");
    // Here the store has to create the file itself, so there is no earlier mode it could take
    // over.
    QTest::newRow("store, new ini") << false << "store";
    QTest::newRow("store, ini of mode 0644") << true << "store";
    QTest::newRow("tool add") << true << "add";
    QTest::newRow("tool change") << true << "change";
    // The removed login is the only one in the file, so the mode has to stay narrow even when no
    // hash is left.
    QTest::newRow("tool remove") << true << "remove";
}

void TestNetworkLogins::hashesAreOwnerOnly()
{
    QFETCH(bool, existing);
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KestBook1_0.ini"));
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const auto everyone = ownerOnly | QFile::ReadGroup | QFile::ReadOther;
    if (existing) {
        {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("Properties/Type"), 2);
            s.setValue(QStringLiteral("Logins/old"), kHandValue);
        }
        // Done after the scope above has closed: the file has to be written before its mode can be
        // widened.
        QVERIFY(QFile::setPermissions(ini, everyone));
    }
    if (how == QLatin1String("store")) {
        QCOMPARE(LoginStore::Add(ini, QStringLiteral("alice"), QStringLiteral("pw")), LoginStore::Done);
    } else {
        // Add needs a name that is not there yet, while change and remove need one that is.
        const QString login = how == QLatin1String("add") ? QStringLiteral("alice") : QStringLiteral("old");
        QCOMPARE(tool({dir.path(), how, login}, "pw\n").code, 0);
    }
    // QFile::permissions also reports what the current user may do in separate bits. The mask
    // keeps just the nine owner, group and other bits, so the result can be compared with
    // ownerOnly.
    const auto mask = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(int(QFile::permissions(ini) & mask), int(ownerOnly));
    {
        // Writes an unrelated key through plain QSettings, with no help from LoginStore, to see
        // that this rewrite does not widen the mode again.
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Properties/Inactivity"), 12);
    }
    QCOMPARE(int(QFile::permissions(ini) & mask), int(ownerOnly));
}

// An ini file with hashes that others may read, as an earlier tool left it,
// is made owner-only when a login is checked against it or the tool opens
// it, and that is logged; other files and modes stay as they are.
void TestNetworkLogins::readableHashesAreMadeOwnerOnly_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("withLogins");
    QTest::addColumn<QString>("how"); // "check", or the tool's command
    QTest::addColumn<int>("after");
    QTest::newRow("0644, login checked") << 0644 << true << "check" << 0600;
    QTest::newRow("0640, login checked") << 0640 << true << "check" << 0600;
    QTest::newRow("0606, login checked") << 0606 << true << "check" << 0600;
    QTest::newRow("0644, tool list") << 0644 << true << "list" << 0600;
    // The command itself fails for want of the login, yet the mode is still narrowed, because that
    // happens when the file is opened and not when it is changed.
    QTest::newRow("0604, tool remove of no such login") << 0604 << true << "remove" << 0600;
    QTest::newRow("0600, login checked") << 0600 << true << "check" << 0600;
    // Without a hash there is nothing to hide, so the expected mode equals the starting one, and
    // for the same reason no message is expected.
    QTest::newRow("0644 without logins, login checked") << 0644 << false << "check" << 0644;
    QTest::newRow("0644 without logins, tool list") << 0644 << false << "list" << 0644;
}

void TestNetworkLogins::readableHashesAreMadeOwnerOnly()
{
    QFETCH(int, mode);
    QFETCH(bool, withLogins);
    QFETCH(QString, how);
    QFETCH(int, after);
    QTemporaryDir dir;
    // The program log is named by the book's folder.
    const QString book = QStringLiteral("Logins-%1").arg(QCoreApplication::applicationPid());
    QVERIFY(QDir(dir.path()).mkdir(book));
    const QString ini = dir.filePath(book + QStringLiteral("/KestBook1_0.ini"));
    // The log lies beside the test program and not in the temporary folder, so it outlives the
    // run. The process id in the book's name keeps simultaneous runs apart, and a leftover of the
    // same name is removed first, since its old message would count as a new one.
    const QString log = QCoreApplication::applicationDirPath() + QLatin1Char('/') + book + ".log";
    QFile::remove(log);
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Properties/Type"), 2);
        if (withLogins)
            s.setValue(QStringLiteral("Logins/old"), kHandValue);
    }
    // Set last, after QSettings has written the file, and through chmod because the rows give
    // octal modes.
    QVERIFY(::chmod(QFile::encodeName(ini).constData(), mode_t(mode)) == 0);

    QString said;
    if (how == QLatin1String("check")) {
        // The password tried is the one behind kHandValue, so the login passes exactly in the rows
        // that store it. Narrowing the mode must not get in the way of the check.
        QCOMPARE(LoginStore::Check(ini, QStringLiteral("old"), QStringLiteral("secret")), withLogins);
        QFile file(log);
        // A log that does not exist leaves the text empty, which is what rows with an unchanged
        // mode expect.
        if (file.open(QIODevice::ReadOnly))
            said = QString::fromUtf8(file.readAll());
        file.close();
        QFile::remove(log);
    } else {
        // The exit code is not looked at, because removing a login named nobody has to fail.
        said = tool({QFileInfo(ini).path(), how, QStringLiteral("nobody")}).err;
    }
    // The struct keyword is needed: the function stat hides the type of the same name.
    struct stat st
    {
    };
    QVERIFY(::stat(QFile::encodeName(ini).constData(), &st) == 0);
    // st_mode also carries the file type, which the 0777 mask drops.
    QCOMPARE(int(st.st_mode & 0777), after);
    QCOMPARE(said.contains(QStringLiteral("made owner-only")), after != mode);
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Logins/old")).toString(),
        withLogins ? kHandValue : QString());
}

// Each refusal of an origin doubles its penalty up to the cap; an accepted
// login resets the refusals of that login only; origins are counted apart.
// Events: "r" alice refused at the time ("r@<tried>+<ms>": taken up then,
// refused after a check of that long), "s" carol refused, "a" alice
// accepted, "b" bob accepted; the expected penalty of each refusal.
void TestNetworkLogins::throttleGrowsAndResets_data()
{
    QTest::addColumn<QStringList>("events"); // "r@<ms>" or "a@<ms>"
    QTest::addColumn<QList<int>>("penalties");
    // Each refusal comes at the moment the last penalty ends: 500 + 1000 = 1500, 1500 + 2000 =
    // 3500 and so on. The seventh would cost 32000 and is held at 30000.
    QTest::newRow("doubling to the cap") << QStringList {"r@0", "r@500", "r@1500", "r@3500", "r@7500",
        "r@15500", "r@31500", "r@61500"} << QList<int> {500, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
    QTest::newRow("reset by a success")
        << QStringList {"r@0", "r@500", "a@1500", "r@1600", "r@2100"} << QList<int> {500, 1000, 500, 1000};
    QTest::newRow("another login's success keeps the penalty") << QStringList {"r@0", "b@500", "r@500",
        "b@1500", "r@1500", "b@3500", "r@3500"} << QList<int> {500, 1000, 2000, 4000};
    QTest::newRow("refusals of two logins add up")
        << QStringList {"r@0", "s@500", "r@1500"} << QList<int> {500, 1000, 2000};
    // After two refusals alice's success takes hers away and leaves carol's one. Carol's next
    // refusal is then the second and costs 1000, and alice's after that is the third and costs
    // 2000.
    QTest::newRow("a success leaves the other login's refusals") << QStringList {
        "r@0", "s@500", "a@1500", "s@1500", "a@3500", "r@3500"} << QList<int> {500, 1000, 1000, 2000};
    // The penalty of 2000 set at 1500 ends at 3500, and 33501 is 30001 ms later, just over the
    // cap, so counting starts again at 500.
    QTest::newRow("forgotten after a quiet cap")
        << QStringList {"r@0", "r@500", "r@1500", "r@33501"} << QList<int> {500, 1000, 2000, 500};
    // The origin came back within the cap; its check outlasting the cap does
    // not make it a quiet one.
    QTest::newRow("a long check is not quiet")
        << QStringList {"r@0", "r@500", "r@1500+31000", "r@36000"} << QList<int> {500, 1000, 2000, 4000};
}

void TestNetworkLogins::throttleGrowsAndResets()
{
    QFETCH(QStringList, events);
    QFETCH(QList<int>, penalties);
    // The first penalty and the cap, both in milliseconds.
    LoginThrottle throttle(500, 30000);
    const QString origin = QStringLiteral("10.0.0.7");
    QList<int> got;
    for (const QString& event : events) {
        const QStringList times = event.mid(2).split(QLatin1Char('+'));
        const qint64 at = times[0].toLongLong();
        // An event without a plus has no second part; value(1) then gives an empty string, which
        // reads as 0, so now equals at. For r@1500+31000 the login is tried at 1500 and refused at
        // 32500.
        const qint64 now = at + times.value(1).toLongLong();
        const QChar kind = event.at(0);
        if (kind == QLatin1Char('a') || kind == QLatin1Char('b')) {
            throttle.accepted(
                origin, kind == QLatin1Char('a') ? QStringLiteral("alice") : QStringLiteral("bob"));
            continue;
        }
        QCOMPARE(throttle.wait(origin, at), qint64(0)); // each comes once its penalty passed
        // The penalty runs from the end of the check, not from the try: refused at 32500 with
        // 2000, the origin still has 1999 to wait at 32501.
        got << throttle.refused(
            origin, kind == QLatin1Char('r') ? QStringLiteral("alice") : QStringLiteral("carol"), now, at);
        // Until the penalty has passed, a login of the origin waits; others do not.
        QCOMPARE(throttle.wait(origin, now + 1), qint64(got.last() - 1));
        QCOMPARE(throttle.wait(QStringLiteral("10.0.0.8"), now + 1), qint64(0));
    }
    QCOMPARE(got, penalties);
    // Asking for the wait of the second origin in the loop must not create an entry, or the table
    // would grow with every origin that merely asks.
    QVERIFY(throttle.size() <= 1);
}

// The slots defined below this line still run: they are declared in the class, and the moc file
// included next finds them there. That include is needed because the Q_OBJECT class lives in a
// source file.
QTEST_GUILESS_MAIN(TestNetworkLogins)
#include "tst_network_logins.moc"

void TestNetworkLogins::toolLeavesTheIniWhenACallFails_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<int>("error");
    // Whether the call goes on failing after the first time. The read rows need this, since a
    // single failed read is made good and the command succeeds, as
    // toolKeepsEveryKeyWhenAReadFailsOnce shows.
    QTest::addColumn<bool>("keep");
    const QStringList add {QStringLiteral("add"), QStringLiteral("anna")};
    const QStringList change {QStringLiteral("change"), QStringLiteral("bob")};
    const QStringList remove {QStringLiteral("remove"), QStringLiteral("bob")};
    QTest::newRow("add, unreadable") << add << QByteArray("read") << EIO << true;
    QTest::newRow("change, unreadable") << change << QByteArray("read") << EIO << true;
    QTest::newRow("list, unreadable")
        << QStringList {QStringLiteral("list")} << QByteArray("read") << EIO << true;
    QTest::newRow("add, write EIO") << add << QByteArray("write") << EIO << false;
    QTest::newRow("add, write ENOSPC") << add << QByteArray("write") << ENOSPC << false;
    QTest::newRow("remove, disk keeps failing") << remove << QByteArray("write") << ENOSPC << true;
    QTest::newRow("change, sync") << change << QByteArray("fsync") << EIO << false;
    QTest::newRow("remove, rename") << remove << QByteArray("rename") << EIO << false;
    QTest::newRow("add, open for writing") << add << QByteArray("open") << EACCES << false;
}

void TestNetworkLogins::toolLeavesTheIniWhenACallFails()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, call);
    QFETCH(int, error);
    QFETCH(bool, keep);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KestBook1_0.ini"));
    // Written out by hand and not through QSettings, so the exact bytes are known and can be
    // compared afterwards.
    const QByteArray before = "[Properties]\nType=1\nInactivity=45\n\n[Logins]\nbob=" + kHandValue.toLatin1()
        + "\ncarol=" + kHandValue.toLatin1() + "\n";
    {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(before), qint64(before.size()));
    }
    QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The failure starts at the first call of that name.
    const FailingCalls::Failure failure {call, 1, error, keep};
    const FailingCalls::Run run = FailingCalls::RunProgram(
        QStringLiteral(KB_LOGIN_TOOL), QStringList {dir.path()} + command, dir.path(), failure, "pass\n");
    // If the tool never made the call, an untouched file would prove nothing, so such a run fails
    // here.
    QVERIFY2(!run.failed.isEmpty(), "the failure was not met");
    QVERIFY2(run.exitCode != 0 && run.exitCode != -1, qPrintable(run.output));
    // The message has to name the ini file, so the user can tell which file could not be read or
    // written.
    QVERIFY2(run.output.contains(ini), qPrintable(run.output));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    // Nothing half-made is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"KestBook1_0.ini"});
}

// A read that fails once (the first, of the exposure check) costs nothing:
// the change is made on the file read whole.
void TestNetworkLogins::toolKeepsEveryKeyWhenAReadFailsOnce()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KestBook1_0.ini"));
    const QByteArray before
        = "[Properties]\nType=2\nInactivity=45\n\n[Logins]\nbob=" + kHandValue.toLatin1() + "\n";
    {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(before), qint64(before.size()));
    }
    QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const FailingCalls::Failure failure {"read", 1, EIO, false};
    const FailingCalls::Run run = FailingCalls::RunProgram(
        QStringLiteral(KB_LOGIN_TOOL), {dir.path(), "add", "anna"}, dir.path(), failure, "pass\n");
    // Exactly one read failed, so the failure was really met and the success below came in spite
    // of it.
    QCOMPARE(run.failed.size(), 1);
    QVERIFY2(run.ok, qPrintable(run.output));
    // A file taken as empty after the failed read would be written back with the new login alone,
    // so the old properties and bob's hash are checked along with anna's.
    QSettings s(ini, QSettings::IniFormat);
    QCOMPARE(s.value("Properties/Type").toInt(), 2);
    QCOMPARE(s.value("Properties/Inactivity").toInt(), 45);
    QCOMPARE(s.value("Logins/bob").toString(), kHandValue);
    QVERIFY(LoginStore::Verify(s.value("Logins/anna").toString(), "pass"));
}
