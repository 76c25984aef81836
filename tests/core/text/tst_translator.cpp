/*
 * Checks Translator's lookups, the parser behind its tables, the shipped en and ru tables, and the
 * toolkit texts and default locale that follow the language. A case builds its own Translator on
 * the stack, loads the tables where it needs them, and compares what Tr() returns with a literal.
 * The constructor sets a process-wide instance pointer that is null again after destruction, so
 * each Translator is confined to its test's scope. Slots ending in _data supply the rows that the
 * slot of the same name fetches by column name.
 */
#include <QtTest>

#include <QRegularExpression>
#include <QThread>

#include "core/text/Translator.h"

namespace {
// Gives an empty array both for a file that cannot be opened and for an empty one. Callers
// therefore need a check of their own: shippedTablesAreWellFormed() rejects an empty result, and
// suffixedKeysHaveEnglishForms() notices it through its count of checked keys.
QByteArray resourceBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// QtTest finds the cases through the meta-object, as private slots, and runs them in the order of
// declaration. A new case has to be a private slot too, or it is not run.
class TestTranslator : public QObject
{
    Q_OBJECT
private slots:
    // The inner block ends the translator's life before the last check, which needs the destructor
    // to have run. The check on entry relies on no other Translator being alive at that moment.
    void singletonLifecycle()
    {
        QVERIFY(uSingleton<Translator>::s_pInstance == nullptr);
        {
            Translator t(QStringLiteral("RU"));
            QCOMPARE(uSingleton<Translator>::s_pInstance, &t);
            QCOMPARE(t.currentLanguage, QStringLiteral("RU")); // stored as given
            // Construction alone reads no table. LoadLanguages() is a separate step, and until it
            // has run Tr() has just the key to give back.
            QVERIFY(t.languages.isEmpty());
            // Nothing loaded yet: every key comes back.
            QCOMPARE(t.Tr(QStringLiteral("Error"), QStringLiteral("ru")), QStringLiteral("Error"));
            t.LoadLanguages();
            // QStringList compares element by element, so the order counts as well: "en" has to
            // come before "ru".
            QCOMPARE(t.languages, QStringList({"en", "ru"}));
            // "RU" is folded when looking up.
            QCOMPARE(t.Tr(QStringLiteral("Error")), QStringLiteral("Ошибка"));
            // A second load reads the tables again to the same result.
            t.LoadLanguages();
            // A load that appended to the list without resetting it would leave en, ru, en, ru
            // here.
            QCOMPARE(t.languages, QStringList({"en", "ru"}));
            QCOMPARE(t.Tr(QStringLiteral("Error")), QStringLiteral("Ошибка"));
        }
        QVERIFY(uSingleton<Translator>::s_pInstance == nullptr);
    }

    // An empty lang stands for the translator's current language. Rows that name en or ru mostly
    // set the current language to the other one, so a lookup that ignored lang would fail:
    // "explicit en" would then give "Ошибка".
    void lookup_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("lang");
        // Literals streamed into a QString column are converted from UTF-8, which is why Cyrillic
        // can be written here without fromUtf8().
        QTest::addColumn<QString>("expected");
        QTest::newRow("current ru") << "ru"
                                    << "Error"
                                    << ""
                                    << "Ошибка";
        QTest::newRow("explicit en") << "ru"
                                     << "Error"
                                     << "en"
                                     << "Error";
        QTest::newRow("upper RU") << "en"
                                  << "Error"
                                  << "RU"
                                  << "Ошибка";
        // A code without a table of its own falls back to English and not to the current language,
        // which is Russian in this row and the next two.
        QTest::newRow("pl reads English") << "ru"
                                          << "Error"
                                          << "pl"
                                          << "Error";
        QTest::newRow("de reads English") << "ru"
                                          << "Error"
                                          << "de"
                                          << "Error";
        QTest::newRow("ua reads English") << "ru"
                                          << "Error"
                                          << "ua"
                                          << "Error";
        // Language codes are folded to one case, keys are not: "error" misses the entry "Error"
        // and comes back unchanged.
        QTest::newRow("case-sensitive key") << "ru"
                                            << "error"
                                            << "ru"
                                            << "error";
        // A key missing from the Russian table yields the key itself, not an empty string, so the
        // user still sees a text.
        QTest::newRow("no Russian entry") << "ru"
                                          << "File"
                                          << "ru"
                                          << "File";
        QTest::newRow("empty key") << "ru"
                                   << ""
                                   << "ru"
                                   << "";
        // The suffix tells apart forms that one English word covers, and it must not reach the
        // user. English therefore needs an entry for such a key too, since the fallback to the key
        // would show "StandardW".
        QTest::newRow("StandardW en") << "ru"
                                      << "StandardW"
                                      << "en"
                                      << "Standard";
        QTest::newRow("StandardW ru") << "en"
                                      << "StandardW"
                                      << "ru"
                                      << "Стандартная";
        QTest::newRow("BlueW en") << "ru"
                                  << "BlueW"
                                  << "en"
                                  << "Blue";
        // The English text is not bound to be the key without its suffix: "numberG" reads "day".
        QTest::newRow("numberG en") << "ru"
                                    << "numberG"
                                    << "en"
                                    << "day";
        QTest::newRow("numberG ru") << "en"
                                    << "numberG"
                                    << "ru"
                                    << "числа";
        QTest::newRow("GeneralN en") << "ru"
                                     << "GeneralN"
                                     << "en"
                                     << "General";
        QTest::newRow("Name3 en") << "ru"
                                  << "Name3"
                                  << "en"
                                  << "Name";
        QTest::newRow("MarchG en") << "ru"
                                   << "MarchG"
                                   << "en"
                                   << "March";
        // Folding applies to the stored current language as well, which keeps the case it was
        // given.
        QTest::newRow("empty code, current RU") << "RU"
                                                << "Error"
                                                << ""
                                                << "Ошибка";
        QTest::newRow("unknown current") << "xx"
                                         << "Error"
                                         << ""
                                         << "Error";
        // Tr() hands back the table's text as it stands, with a tag that the key lacks. Whatever
        // displays it has to expect markup.
        QTest::newRow("markup added") << "ru"
                                      << "Go to Control to create first book"
                                      << ""
                                      << "Перейдите в Управление <br/>для создания первой книги";
        // Placeholders come back unfilled, and QString::arg() fills them by number, not by
        // position. With the arguments "октября", "15" and "2026" the Russian text becomes "15
        // октября 2026 г.", so callers can pass the same order for both languages.
        QTest::newRow("placeholders reordered") << "ru"
                                                << "%1 %2, %3."
                                                << ""
                                                << "%2 %1 %3 г.";
    }
    // Every row gets a fresh Translator with freshly loaded tables, so no row depends on the one
    // before it.
    void lookup()
    {
        QFETCH(QString, current);
        QFETCH(QString, key);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        Translator t(current);
        t.LoadLanguages();
        QCOMPARE(t.Tr(key, lang), expected);
        // Leaving the language out must mean the same as passing an empty one.
        if (lang.isEmpty())
            QCOMPARE(t.Tr(key), expected);
    }

    // Every Russian text the program's texts are fixed to.
    void russianTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // Each pair holds the key and then its Russian text. When a key is renamed or a
        // translation reworded in ru.lng, the pair has to change with it.
        const char* const pairs[][2] = {
            {"KestBook", "Книга Кест"},
            {"Invalid password", "Неверный пароль"},
            {"Removing hidden records", "Удаление скрытых записей"},
            {"Compress database", "Сжатие базы данных"},
            {"String", "Строка"},
            {"Text", "Текст"},
            {"Number", "Число"},
            {"DateTime", "Дата-время"},
            {"Link", "Ссылка"},
            {"Tags", "Метки"},
            {"Event", "Событие"},
            {"Yandex.Disk", "Яндекс.Диск"},
            {"local drive", "локальный диск"},
            {"server", "серверная"},
            {"local", "локальная"},
            {"daily", "ежедневно"},
            {"weekly", "еженедельно"},
            {"monthly", "ежемесячно"},
            {"no", "нет"},
            {"message box", "окно сообщения"},
            {"automatic update", "автоматическое обновление"},
            {"off", "выключено"},
            {"active", "активно"},
            {"oneW", "одна"},
            {"BlueW", "Голубая"},
            {"GeneralN", "Общие"},
            {"Name2", "Наименование"},
            {"Name3", "Название"},
            {"JanuaryG", "января"},
            {"FebruaryG", "февраля"},
            {"MarchG", "марта"},
            {"AprilG", "апреля"},
            {"MayG", "мая"},
            {"JuneG", "июня"},
            {"JulyG", "июля"},
            {"AugustG", "августа"},
            {"SeptemberG", "сентября"},
            {"OctoberG", "октября"},
            {"NovemberG", "ноября"},
            {"DecemberG", "декабря"},
            {"Settings", "Настройки"},
            {"Language", "Язык"},
            {"Theme", "Тема"},
            {"Font", "Шрифт"},
            {"Size", "Размер"},
            {"pt", "пунктов"},
            {"Button style", "Стиль кнопок"},
            {"Icon", "Иконка"},
            {"Text beside icon", "Текст за иконкой"},
            {"Text under icon", "Текст под иконкой"},
            {"Show hidden", "Показывать скрытые"},
            {"Tree", "Дерево"},
            {"Expand on click", "Раскрывать при выборе"},
            {"Roll up inactive", "Сворачивать неактивные"},
            {"Autoclose time", "Время автозакрытия"},
            {"minutes", "минут"},
            {"yes", "да"},
            {"Save", "Сохранить"},
            {"Cancel", "Отменить"},
            {"The changes will take effect after restart of the program.",
                "Изменения вступят в силу после перезапуска программы."},
            {"About", "О программе"},
            {"from", "от"},
            {"Close", "Закрыть"},
        };
        // The key doubles as the row's name, so a failure report says which text differs.
        for (const auto& p : pairs)
            QTest::newRow(p[0]) << QString::fromUtf8(p[0]) << QString::fromUtf8(p[1]);
    }
    void russianTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        // The current language is English on purpose: the Russian text can then come only from the
        // explicit argument in the call below.
        Translator t(QStringLiteral("en"));
        t.LoadLanguages();
        QCOMPARE(t.Tr(key, QStringLiteral("ru")), text);
    }

    // Keys shown in English in both languages.
    void keysWithoutRussian_data()
    {
        QTest::addColumn<QString>("key");
        // These keys are readable English themselves, so handing back the key is good enough as a
        // text. "Cannot open file %1" must keep its placeholder for the caller to fill in.
        for (const char* k :
            {"File", "local work", "work in LAN", "work in Internet", "?", "Cannot open file %1", "FTP"})
            QTest::newRow(k) << QString::fromUtf8(k);
    }
    void keysWithoutRussian()
    {
        QFETCH(QString, key);
        Translator t(QStringLiteral("ru"));
        t.LoadLanguages();
        QCOMPARE(t.Tr(key), key);
    }

    // Fixes the line format that loadLanguage() accepts, using the table "tt" and a hash of the
    // test's own. The hash starts with one entry that must survive the load and one that must be
    // overwritten.
    void tableFileFormat()
    {
        Translator t(QStringLiteral("en"));
        QHash<QString, QString> table;
        table.insert(QStringLiteral("Kept"), QStringLiteral("old"));
        table.insert(QStringLiteral("Plain"), QStringLiteral("replaced"));
        t.loadLanguage(&table, QStringLiteral("tt"));

        QCOMPARE(table.value("Kept"), QStringLiteral("old")); // not emptied first
        QCOMPARE(table.value("Plain"), QStringLiteral("Text")); // CR LF line
        // Blanks around the text are cut off, while those around the key stay part of it, as the
        // next checks show. A stray blank in a key thus makes it a different key.
        QCOMPARE(table.value("Trimmed"), QStringLiteral("padded text"));
        QVERIFY(table.contains("  Spaced key ")); // key kept as written
        QCOMPARE(table.value("  Spaced key "), QStringLiteral("value"));
        // value() returns an empty string for an absent key too, so contains() has to prove first
        // that the entry exists.
        QVERIFY(table.contains("EmptyText"));
        QCOMPARE(table.value("EmptyText"), QString());
        // When a key is repeated, the later line wins.
        QCOMPARE(table.value("Dup"), QStringLiteral("second"));
        QCOMPARE(table.value(QString::fromUtf8("Ünïcode")), QString::fromUtf8("Юникод"));
        QCOMPARE(table.value("Last"), QStringLiteral("no line end"));
        // Malformed lines are passed over without ending the load and leave no entry behind, not
        // even one under an empty key.
        QVERIFY(!table.contains("Two"));
        QVERIFY(!table.contains("no bar at all"));
        QVERIFY(!table.contains(""));
        // The eight are Kept, Plain, Trimmed, the spaced key, EmptyText, Dup, Ünïcode and Last.
        // The count catches an unexpected entry that the checks above would not name.
        QCOMPARE(table.size(), 8);

        // A missing table leaves the table as it was.
        t.loadLanguage(&table, QStringLiteral("zz"));
        QCOMPARE(table.size(), 8);
    }

    void shippedTablesAreWellFormed_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << "en";
        QTest::newRow("ru") << "ru";
    }
    // Holds the shipped files to stricter rules than the loader does: it copes with repeated keys,
    // empty texts, lines without a bar and a missing last line end, but here each of these is a
    // failure.
    void shippedTablesAreWellFormed()
    {
        QFETCH(QString, lang);
        const QByteArray bytes = resourceBytes(QStringLiteral(":/lang/lang/%1.lng").arg(lang));
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        // The loop below depends on this ending: it makes the last piece of the split empty, so
        // that skipping that piece loses no entry.
        QVERIFY(bytes.endsWith("\r\n"));
        // Equal counts mean that every LF has a CR before it. A file "a\r\nb\n" would give 2
        // against 1.
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        // Bytes that are not UTF-8 decode to replacement characters, which encode to other bytes,
        // so the round trip exposes them.
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes); // valid UTF-8

        QSet<QString> keys;
        int separators = 0;
        const QList<QByteArray> lines = bytes.split('\n');
        // Stops one short of the end: "a|b\r\nc|d\r\n" splits into two lines and an empty piece,
        // which is not an entry.
        for (int i = 0; i + 1 < lines.size(); ++i) {
            // The split on LF leaves the CR at the end of each line; chopping one character
            // removes it.
            const QString line = QString::fromUtf8(lines.at(i)).chopped(1);
            // A line of exactly 28 hyphens is a divider. It has no bar, so it must be sorted out
            // before the check for two parts.
            if (line == QString(28, QLatin1Char('-'))) {
                ++separators;
                continue;
            }
            // Two parts mean exactly one bar: "a" gives one part and "a|b|c" gives three, and both
            // fail.
            const QStringList parts = line.split(QLatin1Char('|'));
            // The line is filled in last, so a "%1" inside it is not mistaken for a placeholder of
            // the message.
            QVERIFY2(parts.size() == 2, qPrintable(QStringLiteral("line %1: %2").arg(i + 1).arg(line)));
            QVERIFY2(!keys.contains(parts.at(0)), qPrintable("duplicate key " + parts.at(0)));
            // Trimmed first because the loader trims texts: one made of blanks alone would end up
            // empty.
            QVERIFY2(!parts.at(1).trimmed().isEmpty(), qPrintable("empty text for " + parts.at(0)));
            keys.insert(parts.at(0));
        }
        QCOMPARE(separators, lang == QLatin1String("ru") ? 1 : 0);
        // The expected bytes keep their CR because the raw pieces are compared here, not the
        // chopped lines.
        if (lang == QLatin1String("ru"))
            QCOMPARE(lines.first(), QByteArray("KestBook|Книга Кест\r"));
    }

    // A suffixed key ("StandardW", "JanuaryG", "Name3") is no English word:
    // the English table must turn every such key of the Russian table into one.
    void suffixedKeysHaveEnglishForms()
    {
        Translator t(QStringLiteral("en"));
        t.LoadLanguages();
        // Matches a whole key of letters whose last character is W, G, N or a digit after a
        // lower-case letter. "MarchG" and "Name3" match; "FTP" does not, having a capital before
        // its end, and neither does a key with a blank.
        const QRegularExpression suffixed(QStringLiteral("^[A-Za-z]+[a-z](W|G|N|\\d)$"));
        const QList<QByteArray> lines = resourceBytes(QStringLiteral(":/lang/lang/ru.lng")).split('\n');
        int checked = 0;
        for (const QByteArray& raw : lines) {
            // Takes what stands before the first bar. The divider and the empty last piece contain
            // no letters, so the pattern skips them without a special case.
            const QString key = QString::fromUtf8(raw).section(QLatin1Char('|'), 0, 0);
            if (!suffixed.match(key).hasMatch())
                continue;
            ++checked;
            // Getting the key back is how Tr() shows that it found no entry.
            QVERIFY2(t.Tr(key, QStringLiteral("en")) != key, qPrintable("no English form for " + key));
        }
        // Without a lower bound the test would pass with an unreadable table or a pattern that
        // matches nothing. The pairs in russianTexts_data() alone hold 17 such keys: oneW, BlueW,
        // GeneralN, Name2, Name3 and the twelve months.
        QVERIFY(checked >= 17);
    }

    // Covers lookups running side by side after loading has finished. LoadLanguages() is called
    // before the first thread starts, so nothing here allows a load during lookups.
    void concurrentLookups()
    {
        Translator t(QStringLiteral("ru"));
        t.LoadLanguages();
        // The threads count mismatches because a QCOMPARE inside the lambda would return from the
        // lambda alone, not from the test.
        QAtomicInt failures;
        QList<QThread*> threads;
        for (int i = 0; i < 4; ++i) {
            threads << QThread::create([&t, &failures] {
                for (int n = 0; n < 2000; ++n) {
                    // One lookup uses the current language and the other names English, so both
                    // paths run in every thread at once.
                    if (t.Tr(QStringLiteral("Error")) != QStringLiteral("Ошибка")
                        || t.Tr(QStringLiteral("MarchG"), QStringLiteral("en")) != QStringLiteral("March"))
                        failures.ref();
                }
            });
            threads.last()->start();
        }
        // The threads hold references to t and failures, so they must end before this function
        // returns. Deleting a QThread that is still running would abort the program.
        for (QThread* th : threads) {
            th->wait();
            delete th;
        }
        QCOMPARE(failures.loadRelaxed(), 0);
    }

    // The toolkit's own texts follow the interface language: the file
    // dialog's captions and the standard buttons in Russian, and English
    // again (no table left in use) after a switch back.
    void toolkitTextsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        // Holds the expected return value of InstallToolkitTexts(): true for Russian, in either
        // case, and false for English, which is the language of the toolkit's source texts.
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("lookIn");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("october");
        QTest::newRow("ru") << "ru" << true << QString::fromUtf8("Перейти к:") << QString::fromUtf8("Отмена")
                            << QString::fromUtf8("октябрь");
        QTest::newRow("RU folded") << "RU" << true << QString::fromUtf8("Перейти к:")
                                   << QString::fromUtf8("Отмена") << QString::fromUtf8("октябрь");
        QTest::newRow("en") << "en" << false << "Look in:"
                            << "Cancel"
                            << "October";
    }

    void toolkitTextsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(bool, installed);
        QFETCH(QString, lookIn);
        QFETCH(QString, cancel);
        QFETCH(QString, october);
        // Keeps the default locale of the process, which the calls below change, so that it can be
        // put back at the end.
        const QLocale before;
        {
            // Every row starts from installed Russian texts. The "en" row thereby tests their
            // removal, and the others a second installation over the first.
            Translator t(QStringLiteral("ru"));
            QVERIFY(t.InstallToolkitTexts());
            t.currentLanguage = language;
            QCOMPARE(t.InstallToolkitTexts(), installed);
            // The context has to match as well as the text: "Look in:" belongs to QFileDialog,
            // "Cancel" to QPlatformTheme.
            QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), lookIn);
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
            // Dates in words, as the toolkit's dialogs write them, in the
            // language whatever the system's locale.
            QCOMPARE(QLocale().standaloneMonthName(10), october);
            // Inside a date Russian puts the month in the genitive, "октября", while the
            // standalone name above is "октябрь". Lower-casing the result turns the English
            // "October" into the expected "october".
            QCOMPARE(QLocale().toString(QDate(2026, 10, 15), QStringLiteral("MMMM")).toLower(),
                language.toLower() == QLatin1String("ru") ? QString::fromUtf8("октября")
                                                          : QStringLiteral("october"));
        }
        // Done once the translator is gone, so that later code does not inherit the language of
        // this row.
        QLocale::setDefault(before);
        // The translator takes its table along when it goes.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    }
};

// Runs with a QCoreApplication, so the test needs no display; the toolkit's texts are reached
// through translate() without a widget.
QTEST_GUILESS_MAIN(TestTranslator)
#include "tst_translator.moc"
