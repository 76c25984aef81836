/*
 * Checks how Settings goes to and from its ini file, and what it derives from its fields: the icon
 * size, the style sheet and the palette. The tests share one ini path in a temporary folder that
 * lives as long as the test object, and init() clears the file so that no test sees another's
 * keys. Some tests write raw ini text and read it through Settings, others write through Settings
 * and look at the raw text, so a mistake made alike in both directions still shows. The
 * failed-write test runs itself again as a child with one file call made to fail, then the parent
 * looks at what is left on disk.
 */
#include <QtTest>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "core/app/Settings.h"
#include "tests/support/FailingCalls.h"

namespace {
// The ini file's text, for checks that do not go through QSettings.
QString readText(const QString& path)
{
    // An absent file and an empty one both give an empty string, so a check that some text is
    // absent proves little unless a check for text that is present goes with it.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Replaces the whole file; the text is on disk when f closes at the end of the function, before
// the caller reads it. QVERIFY returns from this helper alone, so after a failed open the test is
// marked failed but its body runs on.
void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Measures with the font the platform really picks for the family, so the expected icon sides are
// worked out at run time instead of being fixed numbers. It needs the application object that
// QTEST_MAIN creates.
int fontHeight(const QString& family, int size)
{
    QFont font(family);
    font.setPointSize(size);
    return QFontMetrics(font).height();
}
} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Carries the same file name that Settings::IniPath() ends in, which lets
    // iniPathFollowsAppFolder compare the two paths directly.
    QString ini() const { return dir.filePath("KestBook1_0.ini"); }

private slots:
    // Qt Test calls init() before each test function and again before each data row, so every row
    // starts without a file. A file that is not there makes remove() return false, which does not
    // matter here.
    void init() { QFile::remove(ini()); }

    // Compares the file byte for byte, so a new key, another order or other quoting fails. ACM,
    // EOC, IStyle, RUI and SDel are not set below and show their defaults. Sorting goes by
    // character code, capitals first: LP comes before Lg, and log comes last.
    void writesTheBytesQSettingsWrites()
    {
        // Worked out by hand from the ini form: keys of the top level in
        // [General], sorted; a byte array as @ByteArray() with \x escapes;
        // text beyond Latin-1 as \x escapes too; text with '=' quoted; arrays as
        // name\N\key and name\size.
        Settings s;
        s.lang = "en";
        s.fontFamily = "DejaVu Sans";
        s.SetFontSize(11);
        s.log = true;
        QVERIFY(s.WriteCommonSettings(ini()));
        // The length is given because the data is raw bytes, not text. Escapes take the shortest
        // hex form, so byte 01 is stored as \x1.
        QVERIFY(Settings::WriteKey(ini(), "Si", QByteArray("\x01\xff", 2)));
        // The two UTF-8 bytes d1 8f are one character, U+044F, so the file holds the single escape
        // \x44f and not one escape for each byte.
        QVERIFY(Settings::WriteKey(ini(), "LP", QString::fromUtf8("/home/\xd1\x8f")));
        QVERIFY(Settings::WriteTemplates(ini(), {"a", "b"}));
        // The second call must replace the array, not add to it: the size drops from 2 to 1 and no
        // entry 2 may stay. The base64 of c is Yw==, and its '=' signs bring the quotes.
        QVERIFY(Settings::WriteTemplates(ini(), {"c"}));
        const QByteArray expected = "[General]\n"
                                    "ACM=15\n"
                                    "EOC=true\n"
                                    "FF=DejaVu Sans\n"
                                    "FS=11\n"
                                    "IStyle=3\n"
                                    "LP=/home/\\x44f\n"
                                    "Lg=en\n"
                                    "RUI=true\n"
                                    "SDel=true\n"
                                    "Si=@ByteArray(\\x1\\xff)\n"
                                    "log=1\n"
                                    "\n"
                                    "[Templates]\n"
                                    "Templates\\1\\data=\"Yw==\"\n"
                                    "Templates\\size=1\n";
        QFile file(ini());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
    }

    // Makes 15 rows, each of the three writers against five failures. The keep flag is true for
    // the read rows alone and is handed on unchanged to the Failure.
    void failedWriteLeavesTheFile_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("keep");
        for (const char* writer : {"common", "key", "templates"}) {
            const QByteArray w(writer);
            QTest::addRow("%s, unreadable", writer) << QString(w) << QByteArray("read") << EIO << true;
            QTest::addRow("%s, write EIO", writer) << QString(w) << QByteArray("write") << EIO << false;
            QTest::addRow("%s, write ENOSPC", writer) << QString(w) << QByteArray("write") << ENOSPC << false;
            QTest::addRow("%s, sync", writer) << QString(w) << QByteArray("fsync") << EIO << false;
            QTest::addRow("%s, rename", writer) << QString(w) << QByteArray("rename") << EIO << false;
        }
    }

    // Plays two parts. The parent writes a valid file and starts this same row again with one call
    // set to fail; the child does the write and expects false and a message. Only the parent
    // judges the file, after the child has ended.
    void failedWriteLeavesTheFile()
    {
        QFETCH(QString, writer);
        QFETCH(QByteArray, call);
        QFETCH(int, error);
        QFETCH(bool, keep);
        // This branch has to come first and end in a return. Without that the child would write
        // the starting text itself and start yet another run.
        if (FailingCalls::InChild()) {
            // The folder comes from the harness because a test object built afresh has a temporary
            // folder of its own, which is not the one the parent looks at.
            const QString path = QDir(FailingCalls::ChildFolder()).filePath("KestBook1_0.ini");
            QString text;
            bool ok = true;
            // Each writer would change the file if it went through: font size 20 against 9, theme
            // 2 against 1, template x against a. Unchanged bytes can therefore not come from
            // writing equal values.
            if (writer == "common") {
                Settings s;
                s.fontSize = 20;
                ok = s.WriteCommonSettings(path, &text);
            } else if (writer == "key") {
                ok = Settings::WriteKey(path, "Theme", 2, &text);
            } else {
                ok = Settings::WriteTemplates(path, {"x"}, &text);
            }
            QVERIFY(!ok);
            // The message has to name the file, so that a user can tell which path could not be
            // written.
            QVERIFY2(text.contains(path), qPrintable(text));
            return;
        }
        // YQ== stands here without the quotes that a write through Settings gives, so even a
        // rewrite of the same values would change the bytes and be noticed.
        const QByteArray before = "[General]\nFS=9\nLg=en\nTheme=1\n\n[Templates]\nTemplates\\1\\data=YQ==\n"
                                  "Templates\\size=1\n";
        writeText(ini(), before);
        const FailingCalls::Failure failure {call, 1, error, keep};
        const FailingCalls::Run run = FailingCalls::RunThisTest(dir.path(), failure);
        // Comes before the other checks: if the chosen call was not met, an unchanged file would
        // say nothing about how the failure is handled.
        QVERIFY2(!run.failed.isEmpty(), "the failure was not met");
        QVERIFY2(run.ok, qPrintable(run.output));
        QCOMPARE(readText(ini()).toUtf8(), before);
        // Nothing else may stay in the folder, such as a temporary file whose rename failed. QDir
        // leaves out names that begin with a dot unless QDir::Hidden is given.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"KestBook1_0.ini"});
    }

    // Covers a Settings that has read no file. The numbers must match the field types for QCOMPARE
    // to compile, hence 12u for the unsigned font size.
    void defaults()
    {
        Settings s;
        QCOMPARE(s.lang, QStringLiteral("ru"));
        QCOMPARE(s.fontFamily, QStringLiteral("Verdana"));
        QCOMPARE(s.fontSize, 12u);
        QCOMPARE(s.toolButtonStyle, 3);
        QCOMPARE(s.theme, 1);
        QCOMPARE(s.nextTheme, 1);
        QVERIFY(s.geometry.isEmpty());
        QVERIFY(s.state.isEmpty());
        QCOMPARE(s.lastPath, QDir::rootPath());
        QVERIFY(s.showDeleted);
        QVERIFY(s.expandOnClick);
        QVERIFY(s.rollUpInactive);
        QCOMPARE(s.autoCloseMinutes, 15);
        QVERIFY(s.firstStart);
        QVERIFY(!s.log);
        QVERIFY(!s.inetOnly);
        // The icon side is the height of the font plus 6, so the constructor has to derive it from
        // its own default family and size.
        const int side = fontHeight("Verdana", 12) + 6;
        QCOMPARE(s.iconSize, QSize(side, side));
    }

    void iniPathFollowsAppFolder()
    {
        QCOMPARE(
            Settings::IniPath(), QDir(QCoreApplication::applicationDirPath()).filePath("KestBook1_0.ini"));
        // The folder is static and outlasts this test, so the empty string below is needed to
        // bring back the application's own folder for the tests that follow.
        Settings::SetAppFolder(dir.path());
        QCOMPARE(Settings::IniPath(), ini());
        QCOMPARE(Settings::AppFolder(), dir.path());
        Settings::SetAppFolder(QString());
        QCOMPARE(Settings::AppFolder(), QCoreApplication::applicationDirPath());
    }

    // Each row gives one ini line, the name of the field to look at and the value that field must
    // have after Read().
    void readClampsAndFlags_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");

        // The font size is held between 6 and 32. The value -1 ends at 32, not 6, as it does when
        // taken as an unsigned number before the clamp. Text that is no number counts as 0 and
        // ends at 6; a missing key alone leaves the default of 12.
        QTest::newRow("FS 5") << QByteArray("FS=5") << "fontSize" << QVariant(6u);
        QTest::newRow("FS 33") << QByteArray("FS=33") << "fontSize" << QVariant(32u);
        QTest::newRow("FS -1") << QByteArray("FS=-1") << "fontSize" << QVariant(32u);
        QTest::newRow("FS text") << QByteArray("FS=big") << "fontSize" << QVariant(6u);
        QTest::newRow("FS 20") << QByteArray("FS=20") << "fontSize" << QVariant(20u);
        QTest::newRow("FS missing") << QByteArray("FF=Arial") << "fontSize" << QVariant(12u);
        // The minutes have a floor of 3 and are signed, so -5 goes up to 3 as well. No upper limit
        // applies at 100.
        QTest::newRow("ACM 0") << QByteArray("ACM=0") << "autoCloseMinutes" << QVariant(3);
        QTest::newRow("ACM 2") << QByteArray("ACM=2") << "autoCloseMinutes" << QVariant(3);
        QTest::newRow("ACM -5") << QByteArray("ACM=-5") << "autoCloseMinutes" << QVariant(3);
        QTest::newRow("ACM 3") << QByteArray("ACM=3") << "autoCloseMinutes" << QVariant(3);
        QTest::newRow("ACM 100") << QByteArray("ACM=100") << "autoCloseMinutes" << QVariant(100);
        QTest::newRow("ACM missing") << QByteArray("FS=12") << "autoCloseMinutes" << QVariant(15);
        // What counts is that the key is there, not its value: First=true and First=false both
        // mean that this is not the first start.
        QTest::newRow("First true") << QByteArray("First=true") << "firstStart" << QVariant(false);
        QTest::newRow("First false") << QByteArray("First=false") << "firstStart" << QVariant(false);
        QTest::newRow("First missing") << QByteArray("FS=12") << "firstStart" << QVariant(true);
        // Only the value 1 turns the log on; true and 2 leave it off. The writer therefore has to
        // store 1 and not true.
        QTest::newRow("log true") << QByteArray("log=true") << "log" << QVariant(false);
        QTest::newRow("log 1") << QByteArray("log=1") << "log" << QVariant(true);
        QTest::newRow("log 2") << QByteArray("log=2") << "log" << QVariant(false);
        // Like First, this goes by the key being there, but it turns the flag on: even 0 or an
        // empty value gives true.
        QTest::newRow("inet 0") << QByteArray("inet=0") << "inetOnly" << QVariant(true);
        QTest::newRow("inet empty") << QByteArray("inet=") << "inetOnly" << QVariant(true);
        QTest::newRow("inet missing") << QByteArray("log=1") << "inetOnly" << QVariant(false);
        // An empty language falls back to ru. A missing key is a different case, covered by
        // readWritesMissingLanguage.
        QTest::newRow("Lg empty") << QByteArray("Lg=") << "lang" << QVariant(QStringLiteral("ru"));
        QTest::newRow("Lg en") << QByteArray("Lg=en") << "lang" << QVariant(QStringLiteral("en"));
        QTest::newRow("SDel false") << QByteArray("SDel=false") << "showDeleted" << QVariant(false);
        QTest::newRow("SDel 0") << QByteArray("SDel=0") << "showDeleted" << QVariant(false);
        QTest::newRow("EOC true") << QByteArray("EOC=true") << "expandOnClick" << QVariant(true);
        QTest::newRow("RUI false") << QByteArray("RUI=false") << "rollUpInactive" << QVariant(false);
        // Read() takes this number as it stands, so code that uses it cannot count on a known
        // button style.
        QTest::newRow("IStyle unchecked") << QByteArray("IStyle=17") << "toolButtonStyle" << QVariant(17);
        QTest::newRow("Theme 0") << QByteArray("Theme=0") << "theme" << QVariant(0);
        QTest::newRow("Theme sets next") << QByteArray("Theme=2") << "nextTheme" << QVariant(2);
        QTest::newRow("LP") << QByteArray("LP=/home/u/docs") << "lastPath"
                            << QVariant(QStringLiteral("/home/u/docs"));
        QTest::newRow("FF") << QByteArray("FF=DejaVu Sans") << "fontFamily"
                            << QVariant(QStringLiteral("DejaVu Sans"));
    }

    void readClampsAndFlags()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        // The file holds nothing but the row's line, so a field the line does not name shows what
        // Read() does with a missing key.
        writeText(ini(), "[General]\n" + lines + "\n");
        Settings s;
        s.Read(ini());
        // Data rows can carry a field's name but not the field, so the values are looked up by
        // name. A new field in the rows needs an entry here too.
        const QHash<QString, QVariant> got = {
            {"fontSize", s.fontSize},
            {"autoCloseMinutes", s.autoCloseMinutes},
            {"firstStart", s.firstStart},
            {"log", s.log},
            {"inetOnly", s.inetOnly},
            {"lang", s.lang},
            {"showDeleted", s.showDeleted},
            {"expandOnClick", s.expandOnClick},
            {"rollUpInactive", s.rollUpInactive},
            {"toolButtonStyle", s.toolButtonStyle},
            {"theme", s.theme},
            {"nextTheme", s.nextTheme},
            {"lastPath", s.lastPath},
            {"fontFamily", s.fontFamily},
        };
        // value() of an unknown name gives an invalid QVariant, so a mistyped field is reported
        // here instead of as a wrong value.
        QVERIFY(got.contains(field));
        QCOMPARE(got.value(field), expected);
    }

    // One object reads twice, so the second read has to replace what theme 2 left. Theme 2 uses
    // the application's palette and a sheet without menu rules; theme 1 brings its own button
    // colour and menu rules.
    void readThemeSelectsSheetAndPalette()
    {
        writeText(ini(), "[General]\nTheme=2\n");
        Settings s;
        s.Read(ini());
        QCOMPARE(s.GetPalette(), QGuiApplication::palette());
        QVERIFY(!s.GetStyle().contains("QMenu"));
        writeText(ini(), "[General]\nTheme=1\n");
        s.Read(ini());
        QCOMPARE(s.GetPalette().color(QPalette::Button), QColor("#c7d8ed"));
        QVERIFY(s.GetStyle().contains("QMenu::item:selected"));
    }

    void readWindowBytesAndIconSize()
    {
        QSettings raw(ini(), QSettings::IniFormat);
        // The length is 2 + 8 = 10. The escape \x02 ends before the g, which is no hex digit.
        raw.setValue("Si", QByteArray("\x01\x02geometry", 10));
        raw.setValue("St", QByteArray("state"));
        raw.setValue("FS", 20);
        // The raw object is still alive when Settings opens the file, so sync() is what puts the
        // values on disk in time.
        raw.sync();
        Settings s;
        s.Read(ini());
        QCOMPARE(s.geometry, QByteArray("\x01\x02geometry", 10));
        QCOMPARE(s.state, QByteArray("state"));
        // The file has no FF, so the side comes from the default family at the size just read:
        // Read() must work out the icon size anew.
        const int side = fontHeight("Verdana", 20) + 6;
        QCOMPARE(s.iconSize, QSize(side, side));
    }

    // Read() is not purely a reader: without Lg it chooses a language and stores it in the file.
    // The test leaves open which of the eight codes it is, but the object and the file must agree.
    void readWritesMissingLanguage()
    {
        writeText(ini(), "[General]\nFS=12\n");
        Settings s;
        s.Read(ini());
        QVERIFY(!s.lang.isEmpty());
        QSettings raw(ini(), QSettings::IniFormat);
        QVERIFY(raw.contains("Lg"));
        QCOMPARE(raw.value("Lg").toString(), s.lang);
        QVERIFY(QStringList({"by", "en", "kz", "lt", "pl", "ro", "ua", "ru"}).contains(s.lang));
    }

    // Neither the folder nor the file exists. The language is left out of the checks, since Read()
    // may choose one when it finds no Lg.
    void readOfMissingFileKeepsDefaults()
    {
        Settings s;
        s.Read(dir.filePath("absent/none.ini"));
        QCOMPARE(s.fontSize, 12u);
        QCOMPARE(s.autoCloseMinutes, 15);
        QVERIFY(s.firstStart);
        QCOMPARE(s.theme, 1);
    }

    // The common options go into the file beside keys that other code owns. Theme=0 and inet=1
    // must survive although the object holds theme 1, and the first-start flag and window bytes
    // must not appear.
    void writeCommonSettingsWritesOnlyTheOptions()
    {
        writeText(ini(), "[General]\nTheme=0\ninet=1\n");
        Settings s;
        s.log = true;
        s.lang = "en";
        s.fontFamily = "Arial";
        s.fontSize = 14;
        s.toolButtonStyle = 0;
        s.showDeleted = false;
        s.expandOnClick = true;
        s.rollUpInactive = false;
        s.autoCloseMinutes = 20;
        s.theme = 1;
        s.nextTheme = 1;
        s.firstStart = false;
        s.WriteCommonSettings(ini());

        const QString text = readText(ini());
        // The line break is part of each search, so that ACM=20 does not match ACM=200.
        for (const char* line : {"log=1", "Lg=en", "FF=Arial", "FS=14", "IStyle=0", "SDel=false", "EOC=true",
                 "RUI=false", "ACM=20", "Theme=0", "inet=1"})
            QVERIFY2(text.contains(QLatin1String(line) + QLatin1Char('\n')), line);
        QVERIFY(!text.contains("First"));
        QVERIFY(!text.contains("Si="));

        // Turning the log off writes log=0 over the old line instead of removing the key.
        s.log = false;
        s.WriteCommonSettings(ini());
        QVERIFY(readText(ini()).contains("log=0\n"));

        // What was written reads back the same.
        Settings back;
        back.Read(ini());
        QCOMPARE(back.lang, QStringLiteral("en"));
        QCOMPARE(back.fontFamily, QStringLiteral("Arial"));
        QCOMPARE(back.fontSize, 14u);
        QCOMPARE(back.toolButtonStyle, 0);
        QVERIFY(!back.showDeleted);
        QVERIFY(!back.rollUpInactive);
        QCOMPARE(back.autoCloseMinutes, 20);
        // The theme reads back as 0, the file's own value, and not as the 1 that the written
        // object held.
        QCOMPARE(back.theme, 0);
        QVERIFY(back.inetOnly);
    }

    // Three calls with a string, a number and a bool add up in one file, each keeping the keys
    // before it. Writing First even as false ends the first start, since only its presence counts.
    void writeKeyIsTopLevel()
    {
        Settings::WriteKey(ini(), "DB", "My book");
        Settings::WriteKey(ini(), "Theme", 0);
        Settings::WriteKey(ini(), "First", false);
        const QString text = readText(ini());
        QVERIFY(text.startsWith("[General]\n"));
        QVERIFY(text.contains("DB=My book\n"));
        QVERIFY(text.contains("Theme=0\n"));
        Settings s;
        s.Read(ini());
        QCOMPARE(s.theme, 0);
        QVERIFY(!s.firstStart);
    }

    // The two directions are not mirror images: WriteTemplates takes plain text and stores base64,
    // while ReadTemplates returns the base64 still encoded, so its caller has to decode.
    void templatesRoundTrip()
    {
        Settings::WriteTemplates(ini(), {"abc", QString::fromUtf8("Привет"), "{\"data\":[]}"});
        const QString text = readText(ini());
        QVERIFY(text.contains("[Templates]\n"));
        // These two texts have 3 and 12 bytes, which base64 encodes without '=' signs, so they
        // stand unquoted. The third has 11 bytes and ends in '=', and is checked through
        // ReadTemplates.
        QVERIFY(text.contains("Templates\\1\\data=YWJj\n"));
        QVERIFY(text.contains("Templates\\2\\data=0J/RgNC40LLQtdGC\n"));
        QVERIFY(text.contains("Templates\\size=3\n"));
        QCOMPARE(
            Settings::ReadTemplates(ini()), QStringList({"YWJj", "0J/RgNC40LLQtdGC", "eyJkYXRhIjpbXX0="}));

        // A shorter list replaces the whole array.
        Settings::WriteTemplates(ini(), {"abc"});
        QCOMPARE(Settings::ReadTemplates(ini()), QStringList({"YWJj"}));
        QVERIFY(!readText(ini()).contains("0J/RgNC40LLQtdGC"));
        Settings::WriteTemplates(ini(), {});
        QCOMPARE(Settings::ReadTemplates(ini()), QStringList());
    }

    void readTemplatesSkipsEmptyAndMissing()
    {
        writeText(ini(), "[General]\nFS=12\n");
        QCOMPARE(Settings::ReadTemplates(ini()), QStringList());
        writeText(ini(),
            "[Templates]\nTemplates\\1\\data=YWJj\nTemplates\\2\\data=\n"
            "Templates\\3\\data=eHl6\nTemplates\\size=3\n");
        // The empty second entry is dropped and the third moves up, so a place in the returned
        // list is not the number in the file.
        QCOMPARE(Settings::ReadTemplates(ini()), QStringList({"YWJj", "eHl6"}));
    }

    // The sheet is built from the fields as they stand at each call, so no SetFontSize() is needed
    // first. The label is one point smaller than the font: 14 gives 13.
    void styleFillsFontPlaceholders()
    {
        Settings s;
        s.fontFamily = "Arial";
        s.fontSize = 14;
        const QString sheet = s.GetStyle();
        QVERIFY(sheet.contains("font: 14pt \"Arial\""));
        QVERIFY(sheet.contains("QLabel#ll_ {font-size: 13pt;"));
        QVERIFY(!sheet.contains("FONT_"));
        QVERIFY(sheet.contains("QMenu")); // Blue is the default theme
        s.theme = 2;
        QVERIFY(!s.GetStyle().contains("QMenu"));
        QVERIFY(s.GetStyle().contains("font: 14pt \"Arial\""));
    }

    void paletteFollowsTheme()
    {
        Settings s;
        const QPalette app = QGuiApplication::palette();
        QCOMPARE(s.GetPalette().color(QPalette::Button), QColor("#c7d8ed"));
        // color() without a group reads the application's current group, so all three groups must
        // carry that one highlight, even the disabled one.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(s.GetPalette().color(g, QPalette::Highlight), app.color(QPalette::Highlight));
        // Theme 1 alone has a palette of its own; any of these values, even the negative one,
        // gives the application's.
        for (int theme : {0, 2, -1}) {
            s.theme = theme;
            QCOMPARE(s.GetPalette(), app);
        }
    }

    // Assignment takes the font size but leaves the target's icon size alone. After main = edited,
    // main has font size 30 with the icon of size 12, until SetFontSize() is called on it.
    void assignmentKeepsOwnIconSize()
    {
        Settings main;
        Settings edited;
        edited = main;
        edited.fontSize = 30;
        edited.SetFontSize(30);
        const int big = fontHeight("Verdana", 30) + 6;
        QCOMPARE(edited.iconSize, QSize(big, big));

        main = edited;
        QCOMPARE(main.fontSize, 30u);
        const int old = fontHeight("Verdana", 12) + 6;
        QCOMPARE(main.iconSize, QSize(old, old)); // not copied
        main.SetFontSize(main.fontSize);
        QCOMPARE(main.iconSize, QSize(big, big));

        // SetFontSize does not clamp.
        main.SetFontSize(40);
        QCOMPARE(main.fontSize, 40u);
    }

    void copyCarriesSettings()
    {
        Settings a;
        a.lang = "en";
        a.autoCloseMinutes = 42;
        a.theme = 0;
        // Theme 0 shows standardPalette, so the red window colour in the copy proves that this
        // member was copied too.
        a.standardPalette.setColor(QPalette::Window, Qt::red);
        Settings b(a);
        QCOMPARE(b.lang, QStringLiteral("en"));
        QCOMPARE(b.autoCloseMinutes, 42);
        QCOMPARE(b.GetPalette().color(QPalette::Window), QColor(Qt::red));
    }
};

// Creates the application object that fonts and palettes need. The moc file has to come after the
// class, because its Q_OBJECT stands in a source file and not in a header.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
