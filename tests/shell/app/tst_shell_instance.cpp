// Two real program processes meeting at the single-instance guard.
#include "shell/app/SingleApplication.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/support/CiGuard.h"

namespace {
// The one limit of a wait for a state: only a hang reaches it (a start of
// the program under the sanitizers takes seconds on a busy machine).
constexpr int Hang = 60000;

// One run of the helper program on an application folder.
class Instance
{
public:
    explicit Instance(const QString& folder, const QStringList& extra = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        const QString& workingFolder = QString())
    {
        process.setProcessEnvironment(environment);
        if (!workingFolder.isEmpty())
            process.setWorkingDirectory(workingFolder);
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
    // Whether the helper has printed the line `word` by its end.
    bool said(const QByteArray& word)
    {
        output += process.readAllStandardOutput();
        return output.split('\n').contains(word);
    }

    QProcess process;
    QByteArray output;
};

bool chooseEnglish(const QString& folder)
{
    QSettings ini(QDir(folder).filePath(QStringLiteral("KestBook1_0.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Lg"), QStringLiteral("en"));
    ini.sync();
    return ini.status() == QSettings::NoError;
}
} // namespace

class TestShellInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondStartHandsOverAndExits();
    void oneFolderMeetsAtOneGuard_data();
    void oneFolderMeetsAtOneGuard();
    void aGuardThatCannotBeMadeIsReported();
    void aHolderThatDoesNotAnswerIsNotTakenOver();
    void secondStartRestoresMaximisedWindow();
    void startsFromDifferentFoldersRunApart();
    void crashedOwnerDoesNotLockOut();
    void deadHolderKnownAtOnce();
    void exitEndsWithCodeZeroAndSavesWindow();
    void onlyTheRunningStartRemovesCutWork();
    void childrenGetTheUsersEnvironment_data();
    void childrenGetTheUsersEnvironment();
};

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

// The folder's guard holds whatever the path's length and characters, the
// temporary folder of each start (none at all included) and the spelling of
// the path; nothing of it goes to the working folder.
void TestShellInstance::oneFolderMeetsAtOneGuard_data()
{
    QTest::addColumn<QString>("first"); // the folder as each start names it
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("firstTemp"); // TMPDIR of each start; empty: as the test's
    QTest::addColumn<QString>("secondTemp");
    QString deep = QStringLiteral("app");
    for (int level = 0; level < 8; ++level)
        deep = QStringLiteral("Папка с пробелами/") + deep;
    QTest::newRow("a long path of Cyrillic names with spaces") << deep << deep << QString() << QString();
    QTest::newRow("two temporary folders") << "app"
                                           << "app"
                                           << "tempA"
                                           << "tempB";
    QTest::newRow("a temporary folder that does not exist") << "app"
                                                            << "app"
                                                            << "missing"
                                                            << "missing";
    QTest::newRow("the folder through a link") << "app"
                                               << "alias/" << QString() << QString();
}

void TestShellInstance::oneFolderMeetsAtOneGuard()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, firstTemp);
    QFETCH(QString, secondTemp);
    QTemporaryDir dir;
    const QDir base(dir.path());
    QVERIFY(base.mkpath(first) && base.mkpath(QStringLiteral("tempA")) && base.mkpath(QStringLiteral("tempB"))
        && base.mkpath(QStringLiteral("work")));
    QVERIFY(QFile::link(base.filePath(QStringLiteral("app")), base.filePath(QStringLiteral("alias"))));
    if (first.startsWith(QStringLiteral("Папка")))
        QVERIFY(QFile::encodeName(base.filePath(first)).size() > 280);
    auto environment = [&base](const QString& temp) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        if (!temp.isEmpty())
            e.insert(QStringLiteral("TMPDIR"), base.filePath(temp));
        return e;
    };
    auto start = [&](const QString& folder, const QString& temp) {
        auto run = std::make_unique<Instance>(
            base.filePath(folder), QStringList {}, environment(temp), base.filePath(QStringLiteral("work")));
        return run;
    };

    const auto holder = start(first, firstTemp);
    QVERIFY2(holder->waitFor("ready", Hang), holder->process.readAllStandardError().constData());
    holder->say("hide");
    QVERIFY(holder->waitFor("hidden", Hang));
    holder->forget();

    const auto later = start(second, secondTemp);
    QVERIFY(later->process.waitForFinished(Hang));
    QVERIFY2(!later->said("ready"), "the later start runs too");
    QCOMPARE(later->process.exitCode(), 0);
    QVERIFY(holder->waitFor("shown", 2500));
    QCOMPARE(holder->process.state(), QProcess::Running);
    QCOMPARE(QDir(base.filePath(QStringLiteral("work")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
}

// A program folder that cannot hold the guard's lock file: the start says so
// and ends, rather than run unguarded.
void TestShellInstance::aGuardThatCannotBeMadeIsReported()
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("readonly"));
    QVERIFY(QDir().mkpath(folder));
    const QByteArray native = QFile::encodeName(folder);
    // Lets the folder go again, however the test ends.
    struct Release
    {
        QString path;
        bool mounted = false;
        ~Release()
        {
            if (mounted)
                ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
            else
                QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    } release {folder};
    if (::geteuid() == 0) {
        // The owner's rights do not stop root: a file system mounted read-only does.
        if (::mount("tmpfs", native.constData(), "tmpfs", 0, "size=64k") != 0) {
            const QByteArray why = "cannot mount a tmpfs: " + QByteArray(std::strerror(errno));
            KB_SKIP_OUTSIDE_CI(why.constData());
        }
        release.mounted = true;
    }
    // The settings of the folder choose the language of the message.
    QVERIFY(chooseEnglish(folder));
    if (release.mounted)
        QCOMPARE(::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    else
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KB_HELPER_ANSWER_BOXES"), QStringLiteral("1"));
    Instance start(folder, {}, environment);
    QVERIFY(start.process.waitForFinished(Hang));
    QVERIFY2(!start.said("ready"), "the start runs unguarded");
    QCOMPARE(start.process.exitCode(), 1);
    const QByteArray expected = "box KestBook cannot start from the folder " + QFile::encodeName(folder)
        + ": the file " + QFile::encodeName(SingleApplication::OwnerFilePath(folder));
    QVERIFY2(start.output.contains(expected), start.output.constData());
    QVERIFY(start.process.readAllStandardError().contains("cannot be locked ("));
}

// A holder that lives but does not answer (stopped) keeps the folder: the
// later start says so and ends, and once the holder goes on, a start hands
// over to it again.
void TestShellInstance::aHolderThatDoesNotAnswerIsNotTakenOver()
{
    QTemporaryDir dir;
    QVERIFY(chooseEnglish(dir.path()));
    Instance holder(dir.path());
    QVERIFY(holder.waitFor("ready", Hang));
    holder.say("hide");
    QVERIFY(holder.waitFor("hidden", Hang));
    const qint64 pid = holder.process.processId();
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KB_HELPER_ANSWER_BOXES"), QStringLiteral("1"));
    Instance later(dir.path(), {}, environment);
    QVERIFY(later.process.waitForFinished(Hang));
    QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
    QVERIFY2(!later.said("ready"), "the later start took the folder over");
    QCOMPARE(later.process.exitCode(), 1);
    const QByteArray expected = "box KestBook is already running from the folder "
        + QFile::encodeName(dir.path()) + " (process " + QByteArray::number(pid)
        + "), but it does not answer.";
    QVERIFY2(later.output.contains(expected), later.output.constData());
    QVERIFY(!QFileInfo::exists(SingleApplication::RequestFilePath(dir.path())));

    holder.forget();
    Instance next(dir.path());
    QVERIFY(next.process.waitForFinished(Hang));
    QCOMPARE(next.process.exitCode(), 0);
    QVERIFY(holder.waitFor("shown", Hang));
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

// A later start tells a dead holder from a live one at once, without asking
// it and waiting for an answer.
void TestShellInstance::deadHolderKnownAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(SingleApplication::HolderDead(dir.path())); // nobody ever held it
    Instance holder(dir.path());
    QVERIFY(holder.waitFor("ready", Hang));
    QVERIFY(QFileInfo::exists(SingleApplication::OwnerFilePath(dir.path())));
    QVERIFY(!SingleApplication::HolderDead(dir.path()));
    QVERIFY(!SingleApplication::HolderDead(dir.path())); // asking changes nothing
    holder.process.kill();
    QVERIFY(holder.process.waitForFinished(Hang));
    QVERIFY(SingleApplication::HolderDead(dir.path()));

    // A clean exit leaves nothing behind that holds the folder.
    Instance clean(dir.path());
    QVERIFY(clean.waitFor("ready", Hang));
    QVERIFY(!SingleApplication::HolderDead(dir.path()));
    clean.say("quit");
    QVERIFY(clean.process.waitForFinished(Hang));
    QVERIFY(SingleApplication::HolderDead(dir.path()));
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
