/*
 * Checks month names and dates written out in words by TextFunc, in Russian and English. Each slot
 * first creates a Translator, normally loads its languages, and then creates the TextFunc, which
 * gets no reference to it and yet follows its current language when the language code is empty.
 * The last slot leaves out the loading and sees text keys in place of names. MonthNameG is checked
 * by itself and through DateAsText, which puts the month into a full date.
 */
#include <QtTest>

#include "core/text/TextFunc.h"
#include "core/text/Translator.h"

class TestTextFunc : public QObject
{
    Q_OBJECT
private slots:
    void monthNames_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("names");
        // The Russian names are in the genitive, the form used after a day number. The first
        // literal ends with a blank so that split(' ') separates August from September and yields
        // twelve names.
        QTest::newRow("ru") << "ru"
                            << QString::fromUtf8("января февраля марта апреля мая июня июля августа "
                                                 "сентября октября ноября декабря")
                                   .split(' ');
        QTest::newRow("en") << "en"
                            << QStringList({"January", "February", "March", "April", "May", "June", "July",
                                   "August", "September", "October", "November", "December"});
    }
    void monthNames()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, names);
        Translator t(QStringLiteral("en"));
        t.LoadLanguages();
        TextFunc tf;
        // Months count from 1 and the list from 0, so month 3 is compared with names.at(2).
        for (int m = 1; m <= 12; ++m)
            QCOMPARE(tf.MonthNameG(lang, m), names.at(m - 1));
        // Numbers outside 1 to 12, on either side, give an empty string.
        QCOMPARE(tf.MonthNameG(lang, 0), QString());
        QCOMPARE(tf.MonthNameG(lang, 13), QString());
        QCOMPARE(tf.MonthNameG(lang, -5), QString());
    }

    void emptyCodeMeansCurrentLanguage()
    {
        Translator t(QStringLiteral("ru"));
        t.LoadLanguages();
        // The same object has to serve before and after the language switch; a new one would not
        // show that its existing tables still answer correctly.
        TextFunc tf;
        QCOMPARE(tf.MonthNameG(QString(), 3), QString::fromUtf8("марта"));
        QCOMPARE(tf.MonthNameG(QStringLiteral("ru"), 3), QString::fromUtf8("марта"));
        // The tables are built once; a later language change reaches only
        // calls without a code.
        t.currentLanguage = QStringLiteral("en");
        QCOMPARE(tf.MonthNameG(QString(), 3), QStringLiteral("March"));
        QCOMPARE(tf.MonthNameG(QStringLiteral("ru"), 3), QString::fromUtf8("марта"));
    }

    // Codes without a table of their own (written into "Lg" on systems in
    // other languages) read as the translator reads them, never index nothing.
    void codesWithoutTable_data()
    {
        // Polish, Ukrainian and Belarusian codes fall back to English month names, while "RU" and
        // "En" show that case does not matter.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("march");
        QTest::newRow("pl") << "pl"
                            << "March";
        QTest::newRow("ua") << "ua"
                            << "March";
        QTest::newRow("by") << "by"
                            << "March";
        QTest::newRow("RU") << "RU" << QString::fromUtf8("марта");
        QTest::newRow("En") << "En"
                            << "March";
    }
    void codesWithoutTable()
    {
        QFETCH(QString, lang);
        QFETCH(QString, march);
        // The code under test is also made the current language, so the calls with an empty code
        // below reach the same fallback by the other route.
        Translator t(lang);
        t.LoadLanguages();
        TextFunc tf;
        QCOMPARE(tf.MonthNameG(lang, 3), march);
        QCOMPARE(tf.MonthNameG(QString(), 3), march);
        // Only a non-empty result is asked for, because the wording differs between the Russian
        // and the English rows.
        QVERIFY(!tf.DateAsText(lang, QStringLiteral("05.03.2018"), QStringLiteral("dd.MM.yyyy")).isEmpty());
        QVERIFY(
            !tf.DateAsText(QString(), QStringLiteral("05.03.2018"), QStringLiteral("dd.MM.yyyy")).isEmpty());
    }

    void dateAsText_data()
    {
        // "current" is the translator's language and "lang" the code passed in. Rows where they
        // differ show that a given code wins; rows with an empty one show that the current
        // language is used.
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        const QString ddmm = QStringLiteral("dd.MM.yyyy");
        QTest::newRow("ru day first, no leading zero")
            << "en"
            << "ru"
            << "05.03.2018" << ddmm << QString::fromUtf8("5 марта 2018 г.");
        QTest::newRow("ru by current") << "ru"
                                       << ""
                                       << "28.03.2018" << ddmm << QString::fromUtf8("28 марта 2018 г.");
        QTest::newRow("en month first") << "ru"
                                        << "en"
                                        << "28.03.2018" << ddmm << "March 28, 2018.";
        // The single d in the pattern accepts a day without a leading zero, as in 1.12.2025.
        QTest::newRow("en December") << "en"
                                     << ""
                                     << "1.12.2025"
                                     << "d.MM.yyyy"
                                     << "December 1, 2025.";
        // The year has to read 2024 and not 2,024, as a number formatted for an English locale
        // could.
        QTest::newRow("year without grouping") << "en"
                                               << "en"
                                               << "2024-02-29"
                                               << "yyyy-MM-dd"
                                               << "February 29, 2024.";
        // A date that does not fit the given pattern yields an empty string; nothing tries other
        // patterns.
        QTest::newRow("other form") << "ru"
                                    << "ru"
                                    << "2018-03-05" << ddmm << "";
        QTest::newRow("empty date") << "ru"
                                    << "ru"
                                    << "" << ddmm << "";
        // The text fits the pattern, but 30 February does not exist, so the result is empty as
        // well.
        QTest::newRow("invalid day") << "ru"
                                     << "ru"
                                     << "30.02.2018" << ddmm << "";
    }
    void dateAsText()
    {
        QFETCH(QString, current);
        QFETCH(QString, lang);
        QFETCH(QString, date);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        // The translator is declared before the TextFunc and therefore also outlives it, since
        // locals are destroyed in reverse order.
        Translator t(current);
        t.LoadLanguages();
        TextFunc tf;
        QCOMPARE(tf.DateAsText(lang, date, format), expected);
    }

    void withoutTranslatorTablesKeysShow()
    {
        Translator t(QStringLiteral("ru")); // not loaded: no languages listed
        TextFunc tf;
        QCOMPARE(tf.MonthNameG(QStringLiteral("ru"), 1), QStringLiteral("JanuaryG"));
        // Without loaded languages the date takes the English order, month first with a comma,
        // even though "ru" is asked for, and the key MarchG stands where the name would be. The
        // day still loses its leading zero.
        QCOMPARE(
            tf.DateAsText(QStringLiteral("ru"), QStringLiteral("05.03.2018"), QStringLiteral("dd.MM.yyyy")),
            QStringLiteral("MarchG 5, 2018."));
    }
};

QTEST_GUILESS_MAIN(TestTextFunc)
#include "tst_textfunc.moc"
