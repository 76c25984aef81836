// The chooser of an application for a file: desktop entries listed, the
// command built from an entry's Exec value, and a chosen application started
// with the file as one argument.
#include "tests/support/ModalAnswerer.h"
#include "widgets/dialogs/AppChooser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {
// A failed QVERIFY leaves only this helper: the failure is recorded, but the calling test goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The extra text is appended as it stands after the Exec line, so it must consist of whole lines
// with their own line ends.
QByteArray entry(const QByteArray& name, const QByteArray& exec, const QByteArray& more = QByteArray())
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more;
}
} // namespace

// The tests share one home folder, which serves as the user's data folder. Entries written under
// its share/applications stay there for the tests that run later, so a test that depends on an
// entry writes it itself.
class TestAppChooser : public QObject
{
    Q_OBJECT

    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        // Set before a dialog is opened: the user's entries then come from the temporary home, and
        // the system folder points to a place that is never created, so applications installed on
        // the machine cannot change the expected rows.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("share")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(home.filePath("none")));
    }

    void command_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("expected");
        // The space and the semicolon would split the path if the command were handled as shell
        // text; in the URL form the space becomes %20.
        const QString path = "/tmp/a b;c.txt";
        const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        QTest::newRow("file") << "viewer %f" << QStringList {"viewer", path};
        QTest::newRow("files") << "viewer --new %F" << QStringList {"viewer", "--new", path};
        QTest::newRow("url") << "viewer %U" << QStringList {"viewer", url};
        // The quotes group the program's path into one argument and are removed; %i must vanish
        // entirely, not leave an empty argument.
        QTest::newRow("quoted program, icon code dropped")
            << "\"/opt/my app/run\" %i %f" << QStringList {"/opt/my app/run", path};
        QTest::newRow("no code: the file is added") << "viewer" << QStringList {"viewer", path};
        QTest::newRow("literal percent") << "viewer 100%% %f" << QStringList {"viewer", "100%", path};
        // An empty Exec gives an empty command: the file is not added on its own, or it would
        // itself become the program.
        QTest::newRow("empty") << "" << QStringList();
    }
    void command()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, expected);
        QCOMPARE(AppChooser::Command(exec, "/tmp/a b;c.txt"), expected);
    }

    void applicationsOfTheType()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("first");
        const QString second = dir.filePath("second");
        writeFile(first + "/editor.desktop", entry("Editor", "editor %f", "MimeType=text/plain;text/x-c;\n"));
        writeFile(first + "/viewer.desktop", entry("Viewer, images", "viewer %f", "MimeType=image/png;\n"));
        writeFile(first + "/hidden.desktop", entry("Hidden", "hidden %f", "Hidden=true\n"));
        writeFile(first + "/nodisplay.desktop", entry("Nodisplay", "nd %f", "NoDisplay=true\n"));
        // Left out of the expected list, being a link and not an application; the next entry is
        // left out for want of an Exec line.
        writeFile(first + "/link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=http://x\n");
        writeFile(first + "/noexec.desktop", "[Desktop Entry]\nType=Application\nName=Nothing\n");
        // The Exec of the foreign group must be ignored, though it comes first in the file.
        writeFile(first + "/other.desktop",
            "[Other Group]\nExec=x\n[Desktop Entry]\nType=Application\nName=Amp\n"
            "Exec=\"/opt/amp player/amp\" %U\nMimeType=audio/mpeg;\n");
        // An entry of the same name in a later folder is hidden by the first.
        writeFile(second + "/editor.desktop", entry("Shadowed", "shadow %f", "MimeType=text/plain;\n"));
        // The type list lacks its closing semicolon and must still match.
        writeFile(second + "/notes.desktop", entry("Notes", "notes", "MimeType=text/plain\n"));

        const QList<AppChooser::Application> apps = AppChooser::Applications({first, second}, {"text/plain"});
        QStringList names;
        for (const auto& app : apps)
            names << app.name + (app.handlesType ? "*" : "");
        // Applications that handle the type come first, each part in order of name: Editor and
        // Notes, then Amp and Viewer. Comparing the names first also ensures that index 2 below
        // exists and is Amp.
        QCOMPARE(names, (QStringList {"Editor*", "Notes*", "Amp", "Viewer, images"}));
        QCOMPARE(AppChooser::Command(apps.at(2).command.value(0), "/x"),
            (QStringList {"/opt/amp player/amp", "file:///x"}));
    }

    // Chosen in the dialog, the application gets the path as its one argument.
    void chosenApplicationGetsTheFile()
    {
        const QString out = home.filePath("args.txt");
        const QString script = home.filePath("bin/record-args");
        // The script records its argument count and first argument in a ".part" file and then
        // renames it, so the awaited file appears only with its content complete.
        writeFile(script,
            "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + QFile::encodeName(out) + ".part\"\nmv \""
                + QFile::encodeName(out) + ".part\" \"" + QFile::encodeName(out) + "\"\n");
        // A file written by QFile is not executable by itself, and the script is started as a
        // program.
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        writeFile(home.filePath("share/applications/recorder.desktop"),
            entry("Recorder", "\"" + QFile::encodeName(script) + "\" %f", "MimeType=text/plain;\n"));
        // Without a MimeType this one is no handler of text files, so it is expected after
        // Recorder.
        writeFile(home.filePath("share/applications/zeta.desktop"), entry("Zeta", "/bin/false"));
        // A shell would split this name at the space and semicolon and expand the $(x); it has to
        // arrive unchanged.
        const QString file = home.filePath("a b;c $(x).txt");
        writeFile(file, "text");

        QStringList rows;
        ModalAnswerer answerer;
        // Handles the dialog while Run() is still waiting on it, so the rows are gathered here and
        // compared afterwards. A QVERIFY failing inside leaves just the handler.
        answerer.setHandler([&](QWidget* w) {
            auto* list = w->findChild<QListWidget*>("listApplications");
            QVERIFY(list);
            for (int i = 0; i < list->count(); ++i)
                rows << list->item(i)->text();
            list->setCurrentRow(0);
            w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        AppChooser::Run(nullptr, file);
        QCOMPARE(rows, (QStringList {"Recorder", "Zeta"}));
        // The application runs as a process of its own, so its result is polled for, up to ten
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        // One argument holding the whole path gives "1|" and the path; a split name would raise
        // the count.
        QCOMPARE(QString::fromUtf8(result.readAll()), "1|" + file);
    }

    void cancelStartsNothing()
    {
        // Replaces the entry with one that leaves a file behind when started, so an unwanted start
        // can be seen.
        writeFile(home.filePath("share/applications/recorder.desktop"),
            entry("Recorder", "/bin/sh -c \"touch " + QFile::encodeName(home.filePath("started")) + "\"",
                "MimeType=text/plain;\n"));
        ModalAnswerer answerer; // rejects the dialog
        AppChooser::Run(nullptr, home.filePath("a.txt"));
        // Shows that a dialog did open; otherwise the missing file would prove nothing.
        QCOMPARE(answerer.count(), 1);
        // Gives a wrongly started process time to create its file before the check.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(home.filePath("started")));
    }
};

QTEST_MAIN(TestAppChooser)
#include "tst_appchooser.moc"
