// Two real program processes meeting at the single-instance guard.
#include "shell/SingleApplication.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// The one limit of a wait for a state: only a hang reaches it (a start of
// the program under the sanitizers takes seconds on a busy machine).
constexpr int Hang = 60000;

// One run of the helper program on an application folder.
class Instance
{
public:
    explicit Instance(const QString& folder, const QStringList& extra = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(environment);
        process.setProgram(QStringLiteral(KB_INSTANCE_HELPER));
        process.setArguments(QStringList {folder} + extra);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
    }
    ~Instance()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    // Waits until the helper printed the line `word` (collected lines are kept).
    bool waitFor(const QByteArray& word, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            output += process.readAllStandardOutput();
            if (output.split('\n').contains(word))
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(50);
        }
        return false;
    }
    void say(const QByteArray& line)
    {
        process.write(line + '\n');
        process.waitForBytesWritten(1000);
    }
    void forget() { output.clear(); }

    QProcess process;
    QByteArray output;
};
} // namespace

class TestShellInstance : public QObject
{
    Q_OBJECT
private slots:
    void keyOfFolder_data();
    void keyOfFolder();
    void secondStartHandsOverAndExits();
    void secondStartRestoresMaximisedWindow();
    void startsFromDifferentFoldersRunApart();
    void crashedOwnerDoesNotLockOut();
    void deadHolderKnownAtOnce();
    void exitEndsWithCodeZeroAndSavesWindow();
    void onlyTheRunningStartRemovesCutWork();
    void childrenGetTheUsersEnvironment_data();
    void childrenGetTheUsersEnvironment();
};

void TestShellInstance::keyOfFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("key");
    // Base64 of the UTF-8 path, worked out with python3's base64 module.
    QTest::newRow("plain") << "/tmp/a"
                           << "L3RtcC9h";
    QTest::newRow("trailing slash") << "/tmp/a/"
                                    << "L3RtcC9h";
    QTest::newRow("dot segments") << "/tmp/x/../a"
                                  << "L3RtcC9h";
    QTest::newRow("cyrillic") << QStringLiteral("/home/user/Книги") << "L2hvbWUvdXNlci/QmtC90LjQs9C4";
}

void TestShellInstance::keyOfFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, key);
    QCOMPARE(SingleApplication::KeyFor(folder), key);
}

void TestShellInstance::secondStartHandsOverAndExits()
{
    QTemporaryDir dir;
    Instance first(dir.path());
    QVERIFY2(first.waitFor("ready", Hang), first.process.readAllStandardError().constData());
    first.say("hide");
    QVERIFY(first.waitFor("hidden", Hang));
    first.forget();

    // The settings as a later start could change them; the first instance's
    // news panel keeps its own day and page ("LU", "PC") meanwhile.
    const QString ini = dir.filePath(QStringLiteral("KestBook1_0.ini"));
    auto settingsOf = [&ini]() {
        QSettings file(ini, QSettings::IniFormat);
        QVariantMap values;
        for (const QString& key : file.allKeys())
            if (key != QLatin1String("LU") && key != QLatin1String("PC"))
                values.insert(key, file.value(key));
        return values;
    };
    const QVariantMap iniBefore = settingsOf();

    Instance second(dir.path());
    QVERIFY(second.process.waitForFinished(Hang));
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);
    QVERIFY2(!second.output.contains("ready") && !second.process.readAllStandardOutput().contains("ready"),
        "the second start built a window");

    // The first instance's window comes back within about a second.
    QVERIFY(first.waitFor("shown", 2500));
    QCOMPARE(first.process.state(), QProcess::Running);

    QCOMPARE(settingsOf(), iniBefore);
}

void TestShellInstance::secondStartRestoresMaximisedWindow()
{
    QTemporaryDir dir;
    Instance first(dir.path());
    QVERIFY(first.waitFor("ready", Hang));
    first.say("maximize");
    QVERIFY(first.waitFor("state 2", Hang));
    first.forget();

    Instance second(dir.path());
    QVERIFY(second.process.waitForFinished(Hang));
    QCOMPARE(second.process.exitCode(), 0);
    // Brought back in its normal state.
    QVERIFY(first.waitFor("state 0", 2500));
}

void TestShellInstance::startsFromDifferentFoldersRunApart()
{
    QTemporaryDir dirA;
    QTemporaryDir dirB;
    Instance a(dirA.path());
    QVERIFY(a.waitFor("ready", Hang));
    Instance b(dirB.path());
    QVERIFY(b.waitFor("ready", Hang));
    QCOMPARE(a.process.state(), QProcess::Running);
    QCOMPARE(b.process.state(), QProcess::Running);
}

void TestShellInstance::crashedOwnerDoesNotLockOut()
{
    QTemporaryDir dir;
    {
        Instance crashed(dir.path());
        QVERIFY(crashed.waitFor("ready", Hang));
        crashed.process.kill(); // no clean-up: the guard segment stays behind
        QVERIFY(crashed.process.waitForFinished(Hang));
    }
    Instance next(dir.path());
    QVERIFY2(next.waitFor("ready", Hang), "a stale guard locked the program out");

    // The new process holds the guard now: a further start hands over to it.
    Instance third(dir.path());
    QVERIFY(third.process.waitForFinished(Hang));
    QCOMPARE(third.process.exitCode(), 0);
    QCOMPARE(next.process.state(), QProcess::Running);
}

// The guard's holder leaves its process id behind: a later start tells a
// dead holder from a live one without asking it and waiting for an answer.
void TestShellInstance::deadHolderKnownAtOnce()
{
    QTemporaryDir dir;
    const QString key = SingleApplication::KeyFor(dir.path());
    QVERIFY(!SingleApplication::HolderDead(key)); // nobody ever held it
    Instance holder(dir.path());
    QVERIFY(holder.waitFor("ready", Hang));
    QVERIFY(QFileInfo::exists(SingleApplication::OwnerFilePath(key)));
    QVERIFY(!SingleApplication::HolderDead(key));
    QVERIFY(!SingleApplication::HolderDead(key)); // asking changes nothing
    holder.process.kill();
    QVERIFY(holder.process.waitForFinished(Hang));
    QVERIFY(SingleApplication::HolderDead(key));

    // A clean exit leaves nothing behind that looks like a holder.
    Instance clean(dir.path());
    QVERIFY(clean.waitFor("ready", Hang));
    clean.say("quit");
    QVERIFY(clean.process.waitForFinished(Hang));
    QVERIFY(!QFileInfo::exists(SingleApplication::OwnerFilePath(key)));
}

void TestShellInstance::exitEndsWithCodeZeroAndSavesWindow()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Books/Alpha"));
    QFile kdb(dir.filePath(QStringLiteral("Books/Alpha/KestBook1_0.kdb")));
    QVERIFY(kdb.open(QIODevice::WriteOnly));
    kdb.close();

    Instance run(dir.path(), {QStringLiteral("start-argument")});
    QVERIFY(run.waitFor("ready", Hang));
    run.say("quit");
    QVERIFY(run.process.waitForFinished(Hang));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);

    QSettings ini(dir.filePath(QStringLiteral("KestBook1_0.ini")), QSettings::IniFormat);
    QVERIFY(!ini.value(QStringLiteral("Si")).toByteArray().isEmpty());
    QVERIFY(!ini.value(QStringLiteral("St")).toByteArray().isEmpty());
    QVERIFY(ini.contains(QStringLiteral("LP")));
    QCOMPARE(ini.value(QStringLiteral("Theme")).toInt(), 1);
    // The book folder was left as it was.
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("Books/Alpha/KestBook1_0.kdb"))));
}

// The start of the instance that runs removes what an import, export or
// backup cut short left; a later start that hands over to it removes
// nothing, not even the work folders the running instance is using.
void TestShellInstance::onlyTheRunningStartRemovesCutWork()
{
    QTemporaryDir dir;
    const QDir app(dir.path());
    auto write = [&app](const QString& path, const QByteArray& bytes) {
        app.mkpath(QFileInfo(app.filePath(path)).path());
        QFile file(app.filePath(path));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // The cut export's unfinished archive, noted as the program notes it.
    const QString part = app.filePath(QStringLiteral("out/Diary.kbook.part"));
    const QByteArray record = "[\"" + part.toUtf8() + "\"]";
    auto leaveCutWork = [&]() {
        return write(QStringLiteral("Books/_import/KestBook1_0.kdb"), "unpacked")
            && write(QStringLiteral("Books/_export/bookinfo.json"), "{}")
            && write(QStringLiteral("Books/.archives-in-progress"), record)
            && write(QStringLiteral("out/Diary.kbook.part"), "cut");
    };
    QVERIFY(write(QStringLiteral("Books/Diary/KestBook1_0.kdb"), QByteArray()));
    QVERIFY(write(QStringLiteral("Books/Diary/bookinfo.json_old"), "own"));
    QVERIFY(write(QStringLiteral("Books/Diary/bookinfo.json"), "for the archive"));
    QVERIFY(write(QStringLiteral("out/Diary.kbook"), "finished"));
    QVERIFY(leaveCutWork());

    Instance first(dir.path());
    QVERIFY(first.waitFor("ready", Hang));
    for (const char* gone : {"Books/_import", "Books/_export", "Books/.archives-in-progress",
             "out/Diary.kbook.part", "Books/Diary/bookinfo.json_old"})
        QVERIFY2(!app.exists(QLatin1String(gone)), gone);
    QFile descriptor(app.filePath(QStringLiteral("Books/Diary/bookinfo.json")));
    QVERIFY(descriptor.open(QIODevice::ReadOnly));
    QCOMPARE(descriptor.readAll(), QByteArray("own"));
    QVERIFY(app.exists(QStringLiteral("out/Diary.kbook")));

    // As the running instance's work would have them.
    QVERIFY(leaveCutWork());
    Instance second(dir.path());
    QVERIFY(second.process.waitForFinished(Hang));
    QCOMPARE(second.process.exitCode(), 0);
    for (const char* kept : {"Books/_import/KestBook1_0.kdb", "Books/_export/bookinfo.json",
             "Books/.archives-in-progress", "out/Diary.kbook.part"})
        QVERIFY2(app.exists(QLatin1String(kept)), kept);
    QCOMPARE(first.process.state(), QProcess::Running);
}

// The program starts without the toolkit's OpenGL integration, but a program
// it starts for the user gets the user's environment: without the setting,
// or with the user's own.
void TestShellInstance::childrenGetTheUsersEnvironment_data()
{
    QTest::addColumn<QString>("users");
    QTest::newRow("not set") << QString();
    QTest::newRow("set by the user") << QStringLiteral("xcb_egl");
    QTest::newRow("set to none by the user") << QStringLiteral("none");
}

void TestShellInstance::childrenGetTheUsersEnvironment()
{
    QFETCH(QString, users);
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    if (!users.isEmpty())
        environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), users);
    Instance run(dir.path(), {}, environment);
    QVERIFY(run.waitFor("ready", Hang));
    const QString seen = dir.filePath(QStringLiteral("child.txt"));
    run.say("child " + seen.toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(seen), Hang);
    QFile file(seen);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), users.isEmpty() ? QStringLiteral("unset") : users);
    run.say("quit");
    QVERIFY(run.process.waitForFinished(Hang));
}

QTEST_GUILESS_MAIN(TestShellInstance)
#include "tst_shell_instance.moc"
