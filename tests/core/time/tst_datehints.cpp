/*
 * Checks how usefulFunctions turns a partly typed date or time into the full form shown as a hint,
 * with "?" for input it cannot read. It also covers the clean-up of date formats, the defaults set
 * on construction and the widths of input fields. Date hints depend on two things that the tests
 * set first: dateFormat, which gives the order of the parts, and the clock, which supplies a
 * missing year. FakeClock stands in for that clock, so the results do not change with the day of
 * the run.
 */
#include <QtTest>

#include <QFontMetrics>

#include "core/app/usefulFunctions.h"
#include "core/text/BuiltinTexts.h"
#include "tests/support/FakeClock.h"

// The cases build their own usefulFunctions where they need one, so a format or font set in one
// case does not carry over to the next.
class TestDateHints : public QObject
{
    Q_OBJECT
private slots:
    // The object lives in an inner block so that the last check sees the pointer after
    // destruction.
    void singletonPointer()
    {
        QVERIFY(uSingleton<usefulFunctions>::s_pInstance == nullptr);
        {
            usefulFunctions uf;
            QCOMPARE(uSingleton<usefulFunctions>::s_pInstance, &uf);
            QCOMPARE(uf.dateSeparators, QStringList({"-", "/", ".", ",", " "}));
            QCOMPARE(uf.timeSeparators, QStringList({":", " "}));
            QCOMPARE(uf.dateTimeFormat, uf.dateFormat + " hh:mm:ss");
            QVERIFY(uf.imageFormats.contains("png"));
            // The cipher deciphers what the built-in key enciphered.
            const SimpleCrypt other(BuiltinTexts::cipherKey());
            // Enciphering with a second object shows that uf.cipher holds the built-in key. A
            // round trip through uf.cipher alone would succeed with a different key too.
            QCOMPARE(uf.cipher.decryptToString(other.encryptToString("relay.example")),
                QStringLiteral("relay.example"));
            for (const QString& f : uf.imageFormats)
                QCOMPARE(f, f.toLower());
        }
        QVERIFY(uSingleton<usefulFunctions>::s_pInstance == nullptr);
    }

    // Day and month are widened to two digits and the year to four, while order and separators
    // stay: "yy/M/d" becomes "yyyy/MM/dd". A format that lacks a part is replaced as a whole by
    // dd.MM.yyyy, so "dd yyyy" loses its blank as well.
    void normalisedDateFormat_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("M/d/yy") << "M/d/yy"
                                << "MM/dd/yyyy";
        QTest::newRow("dd.MM.yy") << "dd.MM.yy"
                                  << "dd.MM.yyyy";
        QTest::newRow("d.M.yyyy") << "d.M.yyyy"
                                  << "dd.MM.yyyy";
        QTest::newRow("d.MM.yyyy") << "d.MM.yyyy"
                                   << "dd.MM.yyyy";
        QTest::newRow("yyyy-MM-dd") << "yyyy-MM-dd"
                                    << "yyyy-MM-dd";
        QTest::newRow("yy/M/d") << "yy/M/d"
                                << "yyyy/MM/dd";
        QTest::newRow("no day") << "MM.yyyy"
                                << "dd.MM.yyyy";
        QTest::newRow("no month") << "dd yyyy"
                                  << "dd.MM.yyyy";
        QTest::newRow("empty") << ""
                               << "dd.MM.yyyy";
    }

    // The function is called without an object, so these rows need neither a font nor a clock.
    void normalisedDateFormat()
    {
        QFETCH(QString, system);
        QFETCH(QString, expected);
        QCOMPARE(usefulFunctions::NormaliseDateFormat(system), expected);
    }

    // The rows run through three orders of the parts. The typed separator need not be the one in
    // the format, but it must be the same throughout the text.
    void dateHint_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString dmy = "dd.MM.yyyy";
        // Two parts are read as day and month, and the year comes from the fake clock, set to
        // 2024.
        QTest::newRow("no year") << dmy << "5.3"
                                 << "05.03.2024";
        QTest::newRow("slashes, short year") << dmy << "5/3/17"
                                             << "05.03.2017";
        QTest::newRow("dashes, 75") << dmy << "5-3-75"
                                    << "05.03.1975";
        QTest::newRow("blanks, long year") << dmy << "5 3 2049"
                                           << "05.03.2049";
        QTest::newRow("commas") << dmy << "05,03,2020"
                                << "05.03.2020";
        // Two-digit years turn at 50: 00 to 49 fall in the 2000s and 50 to 99 in the 1900s. This
        // row and the next stand on either side of the limit.
        QTest::newRow("49 is 2049") << dmy << "1.1.49"
                                    << "01.01.2049";
        QTest::newRow("50 is 1950") << dmy << "1.1.50"
                                    << "01.01.1950";
        QTest::newRow("00 is 2000") << dmy << "1.1.00"
                                    << "01.01.2000";
        QTest::newRow("99 is 1999") << dmy << "1.1.99"
                                    << "01.01.1999";
        QTest::newRow("31 February") << dmy << "31.02.2017"
                                     << "?";
        QTest::newRow("letters") << dmy << "abc"
                                 << "?";
        // Empty input gives an empty hint, not "?". A single blank counts as input, and therefore
        // does give "?".
        QTest::newRow("empty") << dmy << ""
                               << "";
        QTest::newRow("blank") << dmy << " "
                               << "?";
        QTest::newRow("mixed separators") << dmy << "5.3/2017"
                                          << "?";
        // A blank is itself a date separator, so a leading one is not dropped and the text is
        // refused.
        QTest::newRow("not trimmed") << dmy << " 5.3.2017"
                                     << "?";
        // Valid only because the clock says 2024, a leap year. With a year typed in, that year
        // decides: 2020 passes and 2023 does not.
        QTest::newRow("29 Feb, leap year") << dmy << "29.2"
                                           << "29.02.2024";
        QTest::newRow("29 Feb, given leap year") << dmy << "29.2.2020"
                                                 << "29.02.2020";
        QTest::newRow("29 Feb, given other year") << dmy << "29.2.2023"
                                                  << "?";
        const QString mdy = "MM/dd/yyyy";
        QTest::newRow("month first") << mdy << "3/5/17"
                                     << "03/05/2017";
        QTest::newRow("month first, no year") << mdy << "12/24"
                                              << "12/24/2024";
        // Day and month are not swapped to rescue the input: 13 stands where the month belongs and
        // is refused.
        QTest::newRow("month first, day 13 month") << mdy << "13/5/17"
                                                   << "?";
        const QString ymd = "yyyy-MM-dd";
        // With the year first, two parts mean year and month, and the day becomes 1. The year is
        // not taken from the clock here.
        QTest::newRow("year first, no day") << ymd << "2017-3"
                                            << "2017-03-01";
        QTest::newRow("year first, short year") << ymd << "17.3.5"
                                                << "2017-03-05";
        QTest::newRow("year first, 60") << ymd << "60/12/1"
                                        << "1960-12-01";
        QTest::newRow("year first, full") << ymd << "2017 03 05"
                                          << "2017-03-05";
        // A year alone is not enough, even though a missing day can be filled in.
        QTest::newRow("year first, year only") << ymd << "2017"
                                               << "?";
    }

    void dateHint()
    {
        QFETCH(QString, format);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        FakeClock clock(QDateTime(QDate(2024, 6, 15), QTime(12, 0)));
        usefulFunctions uf;
        // Overrides the format chosen on construction, so the expected texts hold on any machine.
        uf.dateFormat = format;
        QCOMPARE(uf.GetDateHint(text), expected);
    }

    void dateWithoutYearUsesTodaysYear()
    {
        // 2023 has no 29 February, so "29.2" without a year must fail while "28.2" succeeds.
        FakeClock clock(QDateTime(QDate(2023, 1, 1), QTime(0, 0)));
        usefulFunctions uf;
        uf.dateFormat = "dd.MM.yyyy";
        QCOMPARE(uf.GetDateHint("29.2"), QStringLiteral("?"));
        QCOMPARE(uf.GetDateHint("28.2"), QStringLiteral("28.02.2023"));
        // Moves the clock under the same object. The year must be read on each call: one
        // remembered from construction would still be 2023 and give "?".
        clock.set(QDateTime(QDate(2028, 12, 31), QTime(23, 59, 59)));
        QCOMPARE(uf.GetDateHint("29.2"), QStringLiteral("29.02.2028"));
    }

    // Both forms pad to two digits, and compact leaves out the colon: "9:5" becomes "09:05" or
    // "0905". Input that is refused gives "?" in both.
    void timeHint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("compact");
        QTest::newRow("9:5") << "9:5"
                             << "09:05"
                             << "0905";
        QTest::newRow("9 05") << "9 05"
                              << "09:05"
                              << "0905";
        QTest::newRow("23:59") << "23:59"
                               << "23:59"
                               << "2359";
        QTest::newRow("0:0") << "0:0"
                             << "00:00"
                             << "0000";
        // Hours end at 23 and minutes at 59; a value beyond that is refused and not carried over.
        QTest::newRow("24:00") << "24:00"
                               << "?"
                               << "?";
        QTest::newRow("12:60") << "12:60"
                               << "?"
                               << "?";
        // The compact form is for output alone: digits without a separator are not split into
        // hours and minutes.
        QTest::newRow("1430") << "1430"
                              << "?"
                              << "?";
        QTest::newRow("seconds") << "9:05:10"
                                 << "?"
                                 << "?";
        // Unlike GetDateHint(), empty input gives "?" here.
        QTest::newRow("empty") << ""
                               << "?"
                               << "?";
        // The dot separates dates but is not among the time separators.
        QTest::newRow("dot") << "9.05"
                             << "?"
                             << "?";
    }

    void timeHint()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(QString, compact);
        usefulFunctions uf;
        QCOMPARE(uf.GetTimeHint(text, false), expected);
        QCOMPARE(uf.GetTimeHint(text, true), compact);
    }

    void inputWidths()
    {
        usefulFunctions uf;
        uf.SetFont("DejaVu Sans", 14);
        QCOMPARE(uf.fontFamily, QStringLiteral("DejaVu Sans"));
        QCOMPARE(uf.fontSize, 14u);
        QFont font("DejaVu Sans", 14);
        // Measures with the family and size given to SetFont(), so the expected widths follow the
        // fonts of the machine and need no fixed pixel numbers.
        const QFontMetrics fm(font);
        QCOMPARE(uf.GetDateWidth(false), fm.horizontalAdvance("09.09.2009---"));
        // Passing true adds a fixed 51 pixels, whatever the font.
        QCOMPARE(uf.GetDateWidth(true), uf.GetDateWidth(false) + 51);
        QCOMPARE(uf.GetTimeWidth(), fm.horizontalAdvance("00:00--"));
        QVERIFY(uf.GetTimeWidth() < uf.GetDateWidth(false));
        uf.SetFont("DejaVu Sans", 28);
        // fm still measures at 14 points, so this fails if the width was not worked out again
        // after the change to 28.
        QVERIFY(uf.GetTimeWidth() > fm.horizontalAdvance("00:00--"));
    }
};

// Font metrics need a GUI application object, so the guiless variant of this macro would not do.
QTEST_MAIN(TestDateHints)
#include "tst_datehints.moc"
