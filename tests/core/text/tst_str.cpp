/*
 * Compares the fixed texts and picture paths that Str, Str2 and Res return with tables of expected
 * values. Most checks come in pairs, where a _data slot fills the rows and the slot of the same
 * name fetches one row per run. Only the enumeration texts depend on the interface language: that
 * test keeps a loaded Translator alive while it calls Str2, which is not given the object as an
 * argument. The remaining slots create no Translator.
 */
#include <QtTest>

#include "core/images/Res.h"
#include "core/text/Str.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"

using namespace Enums;

// Qt Test finds the data slot by name, the test's name plus _data, so the two have to be renamed
// together. A column name in QFETCH must likewise match the one given to addColumn.
class TestStr : public QObject
{
    Q_OBJECT
private slots:
    // Display texts of the enumerations, in both interface languages.
    void enumTexts_data()
    {
        QTest::addColumn<QString>("func");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        // The rows also hold numbers outside the usual values, because each function has its own
        // fallback: FieldType 0 and 9 give "?", AutoArchive 7 gives "no", BookType 3 gives "local"
        // and EventState 3 gives "active". Where both language columns are equal, as for
        // UserWorkName, the text stays English under Russian too.
        const struct
        {
            const char* func;
            int value;
            const char* en;
            const char* ru;
        } rows[] = {
            {"FieldType", 1, "String", "Строка"},
            {"FieldType", 2, "Text", "Текст"},
            {"FieldType", 3, "Number", "Число"},
            {"FieldType", 4, "DateTime", "Дата-время"},
            {"FieldType", 5, "Link", "Ссылка"},
            {"FieldType", 6, "Tags", "Метки"},
            {"FieldType", 7, "File", "File"},
            {"FieldType", 8, "Event", "Событие"},
            {"FieldType", 0, "?", "?"},
            {"FieldType", 9, "?", "?"},
            {"UserWorkName", 1, "local work", "local work"},
            {"UserWorkName", -1, "local work", "local work"},
            {"UserWorkName", 2, "work in LAN", "work in LAN"},
            {"UserWorkName", 3, "work in Internet", "work in Internet"},
            {"FileStorage", 1, "local drive", "локальный диск"},
            {"FileStorage", 0, "local drive", "локальный диск"},
            {"FileStorage", 2, "Yandex.Disk", "Яндекс.Диск"},
            {"FileStorage", 3, "FTP", "FTP"},
            {"BookType", 1, "local", "локальная"},
            {"BookType", 2, "server", "серверная"},
            {"BookType", 3, "local", "локальная"},
            {"AutoArchive", 0, "no", "нет"},
            {"AutoArchive", 1, "daily", "ежедневно"},
            {"AutoArchive", 2, "weekly", "еженедельно"},
            {"AutoArchive", 3, "monthly", "ежемесячно"},
            {"AutoArchive", 7, "no", "нет"},
            {"ChangeReaction", 0, "message box", "окно сообщения"},
            {"ChangeReaction", 1, "automatic update", "автоматическое обновление"},
            {"ChangeReaction", 5, "?", "?"},
            {"EventState", 0, "off", "выключено"},
            {"EventState", 1, "active", "активно"},
            {"EventState", 3, "active", "активно"},
        };
        // The row name is built from function and value, for example "FieldType(9)", so a failure
        // points to its row. The literals are UTF-8 and need fromUtf8 for the Cyrillic column.
        for (const auto& r : rows)
            QTest::addRow("%s(%d)", r.func, r.value)
                << r.func << r.value << QString::fromUtf8(r.en) << QString::fromUtf8(r.ru);
    }
    void enumTexts()
    {
        QFETCH(QString, func);
        QFETCH(int, value);
        QFETCH(QString, english);
        QFETCH(QString, russian);
        // Picks the Str2 function by name and casts the plain number to its enumeration, which
        // lets undefined values through. It is a lambda because the same lookup runs once per
        // language.
        const auto text = [&]() -> QString {
            if (func == "FieldType")
                return Str2::FieldType(FieldType(value));
            if (func == "UserWorkName")
                return Str2::UserWorkName(WorkType(value));
            if (func == "FileStorage")
                return Str2::FileStorage(Enums::FileStorage(value));
            if (func == "BookType")
                return Str2::BookType(Enums::BookType(value));
            if (func == "AutoArchive")
                return Str2::AutoArchive(AutoArchiveType(value));
            if (func == "ChangeReaction")
                return Str2::ChangeReaction(Enums::ChangeReaction(value));
            // Every name not matched above ends here, so a misspelt function name in the rows
            // would be checked as an EventState.
            return Str2::EventState(Enums::EventState(value));
        };
        // The object has to exist and be loaded before the first text() call. One load serves both
        // languages: assigning currentLanguage is enough to turn "String" into "Строка" for the
        // next call.
        Translator t(QStringLiteral("en"));
        t.LoadLanguages();
        QCOMPARE(text(), english);
        t.currentLanguage = QStringLiteral("ru");
        QCOMPARE(text(), russian);
    }

    // Some codes are country codes and not the ISO 639 language codes: "by", "kz" and "ua" where
    // ISO has be, kk and uk. A language outside the list, such as German or Chinese, gives "ru".
    void langCode_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("code");
        QTest::newRow("Belarusian") << int(QLocale::Belarusian) << "by";
        QTest::newRow("English") << int(QLocale::English) << "en";
        QTest::newRow("Kazakh") << int(QLocale::Kazakh) << "kz";
        QTest::newRow("Lithuanian") << int(QLocale::Lithuanian) << "lt";
        QTest::newRow("Polish") << int(QLocale::Polish) << "pl";
        QTest::newRow("Romanian") << int(QLocale::Romanian) << "ro";
        QTest::newRow("Ukrainian") << int(QLocale::Ukrainian) << "ua";
        QTest::newRow("Russian") << int(QLocale::Russian) << "ru";
        QTest::newRow("German") << int(QLocale::German) << "ru";
        QTest::newRow("Chinese") << int(QLocale::Chinese) << "ru";
    }
    void langCode()
    {
        QFETCH(int, language);
        QFETCH(QString, code);
        QCOMPARE(Str2::LangCode(QLocale::Language(language)), code);
    }

    // Each language is named in that language itself, with a capital first letter, whatever the
    // interface language is.
    void localeLangName()
    {
        QCOMPARE(Str2::LocaleLangName(QLocale::Russian), QString::fromUtf8("Русский"));
        QCOMPARE(Str2::LocaleLangName(QLocale::English), QStringLiteral("English"));
        QCOMPARE(Str2::LocaleLangName(QLocale::German), QStringLiteral("Deutsch"));
    }

    // The rows cover the padding cases: one byte gives two '=' signs, two bytes give one, and the
    // 12 UTF-8 bytes of the Cyrillic word give 16 characters with none. Each row is checked in
    // both directions.
    void base64_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("one byte") << "a"
                                  << "YQ==";
        QTest::newRow("two bytes") << "ab"
                                   << "YWI=";
        QTest::newRow("path") << "/home/user/KestBook"
                              << "L2hvbWUvdXNlci9LZXN0Qm9vaw==";
        QTest::newRow("cyrillic") << QString::fromUtf8("Привет") << "0J/RgNC40LLQtdGC";
    }
    void base64()
    {
        QFETCH(QString, plain);
        QFETCH(QString, encoded);
        QCOMPARE(Str2::ToBase64(plain), encoded);
        QCOMPARE(Str2::FromBase64(encoded), plain);
    }

    void fromBase64Tolerance()
    {
        // Line breaks and stray characters between the characters are skipped.
        QCOMPARE(Str2::FromBase64(QStringLiteral("0J/R\r\ngNC4 0LLQ\ttdGC")), QString::fromUtf8("Привет"));
        // Besides the stray '*' and '!', this text lacks its closing "==", so missing padding has
        // to be accepted as well.
        QCOMPARE(Str2::FromBase64(QStringLiteral("L2hv*bWUv!dXNlci9LZXN0Qm9vaw")),
            QStringLiteral("/home/user/KestBook"));
        // Decoding stops at the first zero byte ("ab\0cd").
        QCOMPARE(Str2::FromBase64(QStringLiteral("YWIAY2Q=")), QStringLiteral("ab"));
    }

    void makeIP_data()
    {
        // The columns are int because the row literals are int, and Qt Test requires the type of a
        // value to match its column. The test narrows them to uchar, so rows must stay within 0 to
        // 255.
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("d");
        QTest::addColumn<QString>("text");
        QTest::newRow("lan") << 192 << 168 << 0 << 5 << "192.168.0.5";
        QTest::newRow("zeros") << 0 << 0 << 0 << 0 << "0.0.0.0";
        QTest::newRow("max") << 255 << 255 << 255 << 255 << "255.255.255.255";
        QTest::newRow("no padding") << 10 << 1 << 20 << 3 << "10.1.20.3";
    }
    void makeIP()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, d);
        QFETCH(QString, text);
        QCOMPARE(Str2::MakeIP(uchar(a), uchar(b), uchar(c), uchar(d)), text);
    }

    void timeFormats()
    {
        // Order matters as well as content, since the loop below pairs typed texts and patterns by
        // index. A mismatch here leaves the function, so the loop cannot run past the five typed
        // texts.
        QCOMPARE(Str::TimeFormats(), QStringList({"HH:mm", "HHmm", "HH mm", "HH.mm", "HH,mm"}));
        // Each pattern reads the time it is meant for.
        const QStringList typed = {"09:30", "0930", "09 30", "09.30", "09,30"};
        const QStringList formats = Str::TimeFormats();
        for (int i = 0; i < formats.size(); ++i)
            QCOMPARE(QTime::fromString(typed.at(i), formats.at(i)), QTime(9, 30));
    }

    // Counts 1 to 9 have a picture each, and from 10 on they share the one with an underscore; the
    // last letter is r for red or g for green. So 3 in red gives n3r.png and 250 in green gives
    // n_g.png.
    void numberIcon_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("red");
        QTest::addColumn<QString>("path");
        QTest::newRow("3 red") << 3 << true << ":/number/img/number/n3r.png";
        QTest::newRow("1 green") << 1 << false << ":/number/img/number/n1g.png";
        QTest::newRow("9 red") << 9 << true << ":/number/img/number/n9r.png";
        QTest::newRow("10 green") << 10 << false << ":/number/img/number/n_g.png";
        QTest::newRow("250 green") << 250 << false << ":/number/img/number/n_g.png";
        QTest::newRow("12 red") << 12 << true << ":/number/img/number/n_r.png";
    }
    void numberIcon()
    {
        QFETCH(int, count);
        QFETCH(bool, red);
        QFETCH(QString, path);
        QCOMPARE(Res::NumberIcon(count, red), path);
    }

    // The paths name pictures that the resources really hold.
    void iconPathsResolve()
    {
        // Counting to 10 is enough to reach all the pictures: nine digits and the shared one, in
        // two colours, make 20 files.
        for (bool red : {false, true}) {
            for (int count = 1; count <= 10; ++count)
                QVERIFY2(QFile::exists(Res::NumberIcon(count, red)), qPrintable(Res::NumberIcon(count, red)));
        }
        // "other" stands for an extension without a picture of its own and so checks the general
        // file picture.
        for (const char* e : {"doc", "xls", "txt", "pdf", "rar", "zip", "7z", "other"})
            QVERIFY2(QFile::exists(Res::FileIcon(e)), qPrintable(Res::FileIcon(e)));
    }

    void fileIcon_data()
    {
        // Matching ignores case but takes the extension literally: "DOCX" is a document, while
        // ".doc" with its dot and " doc" with its blank fall back to file.png, as does the
        // unlisted "docm".
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("path");
        for (const char* e : {"doc", "docx", "dot", "dotx", "DOCX"})
            QTest::newRow(e) << e << ":file/img/file/doc.png";
        for (const char* e : {"xls", "xlsx", "xlt", "Xltx"})
            QTest::newRow(e) << e << ":file/img/file/xls.png";
        for (const char* e : {"txt", "pdf", "rar", "zip", "7z"})
            QTest::newRow(e) << e << QStringLiteral(":file/img/file/%1.png").arg(e);
        // The quotes in the row name keep the empty extension and the leading blank visible in the
        // test output.
        for (const char* e : {"", ".doc", "gz", " doc", "docm"})
            QTest::newRow(qPrintable(QStringLiteral("other '%1'").arg(e))) << e << ":file/img/file/file.png";
    }
    void fileIcon()
    {
        QFETCH(QString, ext);
        QFETCH(QString, path);
        QCOMPARE(Res::FileIcon(ext), path);
    }
};

QTEST_GUILESS_MAIN(TestStr)
#include "tst_str.moc"
