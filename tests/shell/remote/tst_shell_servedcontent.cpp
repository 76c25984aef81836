// A served book's content reaches the window through the client thread as
// data: a Text value or a caption naming local files, a device or a remote
// address opens and fetches nothing while its rich text still shows; a tree
// nested deeper than a stack has frames for, and parents that lead nowhere
// or in a circle, open, close and open again.
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

#include <memory>

#include "bookview/detail/smartFrame.h"
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/secrets/StoredPassword.h"
#include "network/wire/NetTimings.h"
#include "shell/remote/RemoteBookLink.h"
#include "shell/window/MainWindow.h"
#include "tests/network/ServedBook.h"
#include "tests/shell/MainWindowProbe.h"
#include "tests/shell/RemoteLinkProbe.h"
#include "tests/shell/RemoteWindowTest.h"
#include "tests/support/FileAccessWatch.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/RelayStandIn.h"
#include "tests/support/SqliteCli.h"
#include "tests/support/TempBooks.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestFiles.h"

namespace {

const int Depth = 100000;
// The chain's records: 1001 is on the top level, 1000 + Depth the deepest.
const int ChainBase = 1000;

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * qint64(sysconf(_SC_PAGESIZE));
}

bool hasBold(QTextDocument* doc, const QString& text)
{
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == text && it.fragment().charFormat().fontWeight() == QFont::Bold)
                return true;
    return false;
}

// The window answers: a timer due now runs at the next turn of its loop.
bool answersAtOnce()
{
    bool answered = false;
    QTimer::singleShot(0, [&answered] { answered = true; });
    QCoreApplication::processEvents();
    return answered;
}

} // namespace

class TestShellServedContent : public RemoteWindowTest
{
    Q_OBJECT

    // Selects the record; the page asks the served book for its detail and
    // shows it once the answer is in.
    template <typename T> T* showRecord(int recId, const QString& child)
    {
        if (!page()->tree()->NavigateToItem(recId))
            return nullptr;
        T* found = nullptr;
        return QTest::qWaitFor(
                   [&]() {
                       found = page()->detail()->recId == recId ? page()->detail()->findChild<T*>(child)
                                                                : nullptr;
                       return found != nullptr;
                   },
                   Hang)
            ? found
            : nullptr;
    }

    QStringList topLevelTexts()
    {
        QStringList texts;
        for (int i = 0; i < page()->tree()->topLevelItemCount(); ++i)
            texts << page()->tree()->topLevelItem(i)->text(0);
        return texts;
    }

    // The chain's depth, followed item by item from its top.
    int chainDepth()
    {
        QTreeWidgetItem* item = nullptr;
        for (int i = 0; i < page()->tree()->topLevelItemCount(); ++i)
            if (page()->tree()->topLevelItem(i)->text(0) == QLatin1String("Level 1"))
                item = page()->tree()->topLevelItem(i);
        int depth = 0;
        for (; item; item = item->childCount() == 1 ? item->child(0) : nullptr) {
            page()->tree()->buildChildren(item);
            ++depth;
        }
        return depth;
    }

private slots:
    void initTestCase() { startCase(); }
    void init() { startTest(); }
    void cleanup() { endTest(); }
    void cleanupTestCase() { endCase(); }

    // A served book's Text values name canary files (absolute, relative, as
    // file addresses, as a style sheet), a data address and a remote address
    // of a listener of this test; a caption with markup names a canary and
    // a device; another Text value names the device. The window opens none
    // of them, nothing connects to the listener, the window answers at once
    // and its memory stays where it was, while the values' bold shows and
    // the caption shows as it was written.
    void servedContentLoadsNothingItNames()
    {
        QTemporaryDir temp;
        FileAccessWatch watch(temp.filePath("canaries"));
        QVERIFY(watch.ok());
        const QByteArray png = TestFiles::png(4, 4);
        const QString absolute = watch.add("absolute.png", png);
        const QString address = watch.add("address.png", png);
        watch.add("relative.png", png);
        const QString sheet = watch.add("sheet.css", "b { color: red }");
        const QString captionCanary = watch.add("caption.png", png);
        QTcpServer remote;
        QVERIFY(remote.listen(QHostAddress::LocalHost));

        const QString named
            = QStringLiteral("<p><b>bold</b><link rel=\"stylesheet\" href=\"%1\"/>"
                             "<img src=\"%2\"/><img src=\"relative.png\"/><img src=\"%3\"/>"
                             "<img src=\"http://127.0.0.1:%4/remote.png\"/>"
                             "<link rel=\"stylesheet\" href=\"http://127.0.0.1:%4/remote.css\"/>"
                             "<img src=\"data:image/png;base64,%5\"/></p>")
                  .arg(sheet, absolute, QUrl::fromLocalFile(address).toString())
                  .arg(remote.serverPort())
                  .arg(QString::fromLatin1(png.toBase64()));
        const QString device = QStringLiteral("<p><b>zero</b><img src=\"/dev/zero\"/>"
                                              "<img src=\"file:///dev/zero\"/>"
                                              "<link rel=\"stylesheet\" href=\"/dev/zero\"/></p>");
        const QString caption
            = QStringLiteral("<b>w</b><img src=\"%1\"/><img src=\"/dev/zero\"/>").arg(captionCanary);
        ServedBook served;
        QVERIFY(SqliteCli::run(served.dbPath(),
            QStringLiteral("INSERT INTO tText (recId, sequence, name, value, color) VALUES "
                           "(3, 1, 'Named', '%1', ''), (8, 1, 'Device', '%2', '');"
                           "UPDATE tString SET name = '%3' WHERE recId = 5;")
                .arg(named, device, caption)));
        QVERIFY(served.start());
        RelayStandIn relay;
        KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))},
            QJsonObject({{name(), RelayStandIn::book(loopbackL4(), QString(), served.port)}}));
        MainWindow* w = makeWindow();
        const LeaveAtEnd leave {w};
        // Relative names would be looked for in the current folder.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(temp.filePath("canaries"));
        w->OpenBook(name(), -1, false);
        QVERIFY(connected());

        // Local files, a data and a remote address.
        auto* browser = showRecord<QTextBrowser>(3, "QTextBrowser__2__1");
        QVERIFY(browser);
        QVERIFY(browser->document()->size().width() > 0);
        browser->grab();
        QVERIFY(answersAtOnce());
        QStringList touched = watch.touched();
        QVERIFY2(touched.isEmpty(), qPrintable(touched.join(", ")));
        QVERIFY(hasBold(browser->document(), "bold"));

        // The caption, measured and shown as plain text.
        auto* label = showRecord<QLabel>(5, "QLabel__1__4");
        QVERIFY(label);
        page()->detail()->grab();
        QVERIFY(answersAtOnce());
        touched = watch.touched();
        QVERIFY2(touched.isEmpty(), qPrintable(touched.join(", ")));
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->textFormat(), Qt::PlainText);

        // The device: the record shows at once and memory stays flat.
        const qint64 before = residentBytes();
        QElapsedTimer clock;
        clock.start();
        browser = showRecord<QTextBrowser>(8, "QTextBrowser__2__1");
        QVERIFY(browser);
        QVERIFY(browser->document()->size().width() > 0);
        browser->grab();
        QVERIFY(answersAtOnce());
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        const qint64 grown = residentBytes() - before;
        QVERIFY2(grown < 32 * 1024 * 1024, qPrintable(QString::number(grown)));
        QVERIFY(hasBold(browser->document(), "zero"));
        QDir::setCurrent(cwd);

        // Whatever was asked for has had its turns of the loop to connect.
        QCoreApplication::processEvents();
        QVERIFY(!remote.waitForNewConnection(0));
        QVERIFY(!remote.hasPendingConnections());
        touched = watch.touched();
        QVERIFY2(touched.isEmpty(), qPrintable(touched.join(", ")));
    }

    // A served tree 100,000 records deep beside parents that lead nowhere:
    // two records each other's parent, a record its own parent, a negative
    // parent, a parent that does not exist and a record under that one. The
    // tree opens with the chain whole and none of those, its deepest record
    // selected; closed and opened again it is the same.
    void deepServedTreeOpensClosesAndOpensAgain()
    {
        ServedBook served;
        QVERIFY(SqliteCli::run(served.dbPath(),
            QStringLiteral(
                "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %1) "
                "INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color) "
                "SELECT %2 + i, CASE WHEN i = 1 THEN 0 ELSE %2 + i - 1 END, 9, 1700000000000 + i, 0, "
                "'Level ' || i, '', '' FROM c;"
                "INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color) VALUES "
                "(200001, 200002, 1, 1700000000000, 0, 'Cycle A', '', ''),"
                "(200002, 200001, 1, 1700000000000, 0, 'Cycle B', '', ''),"
                "(200003, 200003, 1, 1700000000000, 0, 'Self', '', ''),"
                "(200004, -7, 1, 1700000000000, 0, 'Negative', '', ''),"
                "(200005, 999999, 1, 1700000000000, 0, 'Missing', '', ''),"
                "(200006, 200005, 1, 1700000000000, 0, 'Under missing', '', '');")
                .arg(Depth)
                .arg(ChainBase)));
        QVERIFY(served.start());
        RelayStandIn relay;
        KB_RELAY_START(relay, QJsonArray {RelayStandIn::relay(RelayStandIn::host(0))},
            QJsonObject({{name(), RelayStandIn::book(loopbackL4(), QString(), served.port)}}));
        MainWindow* w = makeWindow();
        const LeaveAtEnd leave {w};
        const QStringList top {"Alpha", "Gamma", "Delta", "Level 1"};
        const auto checkTree = [&]() {
            const QStringList shown = topLevelTexts();
            for (const QString& text : top)
                QVERIFY2(shown.contains(text), qPrintable(shown.join(", ")));
            for (const char* odd : {"Cycle A", "Cycle B", "Self", "Negative", "Missing", "Under missing"})
                QVERIFY2(!shown.contains(QLatin1String(odd)), odd);
            QCOMPARE(chainDepth(), Depth);
            QVERIFY(answersAtOnce());
        };

        w->OpenBook(name(), -1, false);
        QVERIFY(connected());
        checkTree();
        if (QTest::currentTestFailed())
            return;
        // The deepest record selected and shown, its levels expanded on the way.
        QVERIFY(page()->tree()->NavigateToItem(ChainBase + Depth));
        QCOMPARE(page()->tree()->currentItem()->text(0), QStringLiteral("Level %1").arg(Depth));
        QTRY_COMPARE_WITH_TIMEOUT(page()->detail()->recId, ChainBase + Depth, Hang);

        w->disconnectFromBook(true);
        QTRY_COMPARE_WITH_TIMEOUT(served.watch.exits, 1, Hang);
        // The page keeps the old items until the next tree replaces them.
        w->clearUiAfterDisconnect();

        w->OpenBook(name(), -1, false);
        QVERIFY(connected());
        checkTree();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(page()->tree()->NavigateToItem(ChainBase + Depth / 2));
        QTRY_COMPARE_WITH_TIMEOUT(page()->detail()->recId, ChainBase + Depth / 2, Hang);
        w->disconnectFromBook(true);
        QTRY_COMPARE_WITH_TIMEOUT(served.watch.exits, 2, Hang);
        w->clearUiAfterDisconnect();
    }
};

QTEST_MAIN(TestShellServedContent)
#include "tst_shell_servedcontent.moc"
