#include <QtTest>

#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "core/secrets/SimpleCrypt.h"
#include "core/text/BuiltinTexts.h"

namespace {
QString writeIni(const QTemporaryDir& dir, const QByteArray& builtinGroup)
{
    const QString path = dir.filePath(QStringLiteral("KestBook1_0.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("[General]\nLg=ru\n\n[Builtin]\n" + builtinGroup);
    return path;
}

bool runProbes(const QString& connection, const QStringList& probes, int* failedAt)
{
    QSqlDatabase db = QSqlDatabase::database(connection);
    QSqlQuery q(db);
    for (int i = 0; i < probes.size(); ++i) {
        if (!q.exec(probes.at(i))) {
            *failedAt = i;
            return false;
        }
    }
    return true;
}
} // namespace

class TestBuiltinTexts : public QObject
{
    Q_OBJECT
private slots:
    void compiledTexts()
    {
        const SimpleCrypt crypt(BuiltinTexts::cipherKey());
        const BuiltinTexts texts(QStringLiteral("/nonexistent/KestBook1_0.ini"), crypt);
        QCOMPARE(texts.text(BuiltinTexts::HelpUrl), QStringLiteral("https://help.example.com/kestbook/"));
        QVERIFY(QUrl(texts.text(BuiltinTexts::SiteUrl)).isValid());
        QVERIFY(!texts.text(BuiltinTexts::Copyright).isEmpty());
        // The news address takes the language code in place of %1.
        const QString news = texts.text(BuiltinTexts::NewsUrl);
        QVERIFY(news.contains(QLatin1String("%1")));
        QVERIFY(QUrl(news.arg(QStringLiteral("ru"))).isValid());
        // The relay list holds IPv4 texts, each enciphered on its own.
        const QStringList relays = texts.relayList();
        QVERIFY(!relays.isEmpty() && relays.size() <= 3);
        QCOMPARE(crypt.decryptToString(relays.first()), QStringLiteral("127.0.0.1"));
        for (const QString& r : relays)
            QVERIFY(!QHostAddress(crypt.decryptToString(r)).isNull());
        // Every compiled text is a checksummed cipher text.
        for (int t = BuiltinTexts::HelpUrl; t <= BuiltinTexts::Probe3; ++t) {
            const QByteArray raw = QByteArray::fromBase64(texts.cipherText(BuiltinTexts::Text(t)).toLatin1());
            QCOMPARE(int(raw.at(0)), 3);
            QCOMPARE(int(raw.at(1)), int(SimpleCrypt::CryptoFlagChecksum));
        }
    }

    // The probes pass on a readable free database, fail on a file that is no
    // database (as with a wrong password), and fail while another
    // connection holds the database.
    void probeStatements()
    {
        QTemporaryDir dir;
        const SimpleCrypt crypt(BuiltinTexts::cipherKey());
        const QStringList probes = BuiltinTexts(dir.filePath("none.ini"), crypt).probeStatements();
        QCOMPARE(probes.size(), 3);
        for (const QString& p : probes)
            QVERIFY(!p.isEmpty());

        const QString dbPath = dir.filePath(QStringLiteral("book.kdb"));
        const QString junkPath = dir.filePath(QStringLiteral("junk.kdb"));
        {
            QFile junk(junkPath);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write(QByteArray(4096, '\x5a'));
        }
        {
            QSqlDatabase a = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("a"));
            a.setDatabaseName(dbPath);
            a.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100"));
            QVERIFY(a.open());
            QVERIFY(QSqlQuery(a).exec(QStringLiteral("CREATE TABLE t (x)")));
            int failedAt = -1;
            QVERIFY(runProbes(QStringLiteral("a"), probes, &failedAt));

            QSqlDatabase b = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("b"));
            b.setDatabaseName(dbPath);
            b.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100"));
            QVERIFY(b.open());
            QSqlQuery holder(b);
            QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(!runProbes(QStringLiteral("a"), probes, &failedAt));
            QVERIFY(failedAt <= 1);
            QVERIFY(holder.exec(QStringLiteral("COMMIT")));
            QVERIFY(runProbes(QStringLiteral("a"), probes, &failedAt));

            QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("c"));
            c.setDatabaseName(junkPath);
            QVERIFY(c.open()); // SQLite opens lazily
            failedAt = -1;
            QVERIFY(!runProbes(QStringLiteral("c"), probes, &failedAt));
            QCOMPARE(failedAt, 0);
            a.close();
            b.close();
            c.close();
        }
        for (const char* name : {"a", "b", "c"})
            QSqlDatabase::removeDatabase(QString::fromLatin1(name));
    }

    void iniOverrides()
    {
        QTemporaryDir dir;
        const SimpleCrypt crypt(BuiltinTexts::cipherKey());
        const QString help = crypt.encryptToString(QStringLiteral("http://localhost:8080/help"));
        const QStringList relays = {crypt.encryptToString(QStringLiteral("10.0.0.1")),
            crypt.encryptToString(QStringLiteral("10.0.0.2")),
            crypt.encryptToString(QStringLiteral("10.0.0.3")),
            crypt.encryptToString(QStringLiteral("10.0.0.4"))};
        const QString ini
            = writeIni(dir, "HelpUrl=" + help.toLatin1() + "\nRelays=" + relays.join(", ").toLatin1() + "\n");
        const BuiltinTexts texts(ini, crypt);
        QCOMPARE(texts.cipherText(BuiltinTexts::HelpUrl), help);
        QCOMPARE(texts.text(BuiltinTexts::HelpUrl), QStringLiteral("http://localhost:8080/help"));
        // At most three relays are kept, in list order.
        QCOMPARE(texts.relayList(), relays.mid(0, 3));
        // Texts without an override keep the compiled ones.
        QCOMPARE(texts.cipherText(BuiltinTexts::NewsUrl),
            BuiltinTexts(dir.filePath("none.ini"), crypt).cipherText(BuiltinTexts::NewsUrl));
    }

    void overridesWrittenBySettings()
    {
        // Values as QSettings itself writes them ('=', '+', '/' in Base64).
        QTemporaryDir dir;
        const SimpleCrypt crypt(BuiltinTexts::cipherKey());
        const QString ini = dir.filePath(QStringLiteral("KestBook1_0.ini"));
        const QString probe
            = crypt.encryptToString(QStringLiteral("SELECT 1"), SimpleCrypt::CryptoFlagChecksum, 0xfb);
        {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("Builtin/Probe1"), probe);
            s.setValue(QStringLiteral("Builtin/Relays"),
                QStringList({crypt.encryptToString(QStringLiteral("192.0.2.7"))}));
        }
        const BuiltinTexts texts(ini, crypt);
        QCOMPARE(texts.text(BuiltinTexts::Probe1), QStringLiteral("SELECT 1"));
        QCOMPARE(texts.relayList().size(), 1);
        QCOMPARE(crypt.decryptToString(texts.relayList().first()), QStringLiteral("192.0.2.7"));
    }

    void badOverridesAreIgnored()
    {
        QTemporaryDir dir;
        const SimpleCrypt crypt(BuiltinTexts::cipherKey());
        const SimpleCrypt otherKey(BuiltinTexts::cipherKey() ^ 0xff00);
        const QString ini = writeIni(dir,
            "Probe2=not a cipher text\nSiteUrl="
                + otherKey.encryptToString(QStringLiteral("http://x/")).toLatin1() + "\nRelays=garbage\n");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Builtin/Probe2"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Builtin/SiteUrl"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Builtin/Relays"));
        const BuiltinTexts texts(ini, crypt);
        const BuiltinTexts compiled(dir.filePath("none.ini"), crypt);
        QCOMPARE(texts.text(BuiltinTexts::Probe2), compiled.text(BuiltinTexts::Probe2));
        QCOMPARE(texts.text(BuiltinTexts::SiteUrl), compiled.text(BuiltinTexts::SiteUrl));
        QCOMPARE(texts.relayList(), compiled.relayList());
    }

    void encipherTool()
    {
        QProcess tool;
        tool.start(QStringLiteral(KB_ENCIPHER), {QStringLiteral("127.0.0.1"), QString::fromUtf8("Книга")});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        const QStringList lines
            = QString::fromLatin1(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const SimpleCrypt crypt(BuiltinTexts::cipherKey());
        QCOMPARE(crypt.decryptToString(lines.at(0)), QStringLiteral("127.0.0.1"));
        QCOMPARE(crypt.decryptToString(lines.at(1)), QString::fromUtf8("Книга"));

        tool.start(QStringLiteral(KB_ENCIPHER),
            {QStringLiteral("--key"), QStringLiteral("0x0807060504030201"), QStringLiteral("A")});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(SimpleCrypt(0x0807060504030201ULL)
                     .decryptToString(QString::fromLatin1(tool.readAllStandardOutput()).trimmed()),
            QStringLiteral("A"));

        tool.start(QStringLiteral(KB_ENCIPHER), QStringList());
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 2);
    }

    // The build's mode: a header of name and cipher pairs, written the same
    // on every run (the suite's environment runs the tool with leak
    // detection on, as the build does); a line that is no pair fails.
    void encipherToolHeader()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString in = dir.filePath("texts.txt");
        const QString out = dir.filePath("texts.h");
        {
            QFile file(in);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QString::fromUtf8("# comment\n\nRelay=127.0.0.1\nName=\"Кн\\ига\"\n").toUtf8());
        }
        QProcess tool;
        tool.start(QStringLiteral(KB_ENCIPHER),
            {QStringLiteral("--key"), QStringLiteral("0x0807060504030201"), QStringLiteral("--header"), in,
                out});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
        QFile header(out);
        QVERIFY(header.open(QIODevice::ReadOnly));
        const QByteArray text = header.readAll();
        header.close();
        QVERIFY(text.startsWith("// Generated by kb_encipher; do not edit.\n#pragma once\n"));
        const QRegularExpression pair(QStringLiteral("\\{\"((?:[^\"\\\\]|\\\\.)*)\", \"([^\"]*)\"\\},"));
        QStringList names, values;
        const SimpleCrypt crypt(0x0807060504030201ULL);
        for (auto it = pair.globalMatch(QString::fromUtf8(text)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            names << m.captured(1);
            values << crypt.decryptToString(m.captured(2));
        }
        QCOMPARE(names, QStringList({QStringLiteral("Relay"), QStringLiteral("Name")}));
        QCOMPARE(values, QStringList({QStringLiteral("127.0.0.1"), QString::fromUtf8("\"Кн\\ига\"")}));

        tool.start(QStringLiteral(KB_ENCIPHER),
            {QStringLiteral("--key"), QStringLiteral("0x0807060504030201"), QStringLiteral("--header"), in,
                out});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        QVERIFY(header.open(QIODevice::ReadOnly));
        QCOMPARE(header.readAll(), text);
        header.close();

        {
            QFile file(in);
            QVERIFY(file.open(QIODevice::Append));
            file.write("no pair here\n");
        }
        tool.start(QStringLiteral(KB_ENCIPHER), {QStringLiteral("--header"), in, out});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBuiltinTexts)
#include "tst_builtintexts.moc"
