/*
 * Checks how sizeSavingDialog keeps a dialog's size in an ini file between openings. A dialog sets
 * its object name and form size, then calls readSize, which applies a stored size if there is a
 * valid one; finishing the dialog in any of the tested ways writes the current size under
 * [Geometry], with the object name as key. The tests read the file as raw text or open a second
 * dialog on it.
 */
#include <QtTest>

#include <QTemporaryDir>
#include <QVBoxLayout>

#include "widgets/dialogs/sizeSavingDialog.h"

namespace {
// A file that cannot be opened reads as empty text, so the `contains` checks on it fail instead of
// needing a separate test for existence.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A dialog as the program's dialogs make it: the form first, then readSize.
class OptionsDialog : public sizeSavingDialog
{
public:
    OptionsDialog(const QString& ini, bool read = true, bool adjust = false)
    {
        // The order matters: the name is the key readSize looks up, and the form size must be set
        // first so that a stored size can replace it.
        setObjectName("modalOptions");
        resize(300, 200);
        if (read)
            readSize(ini, adjust, false);
    }
};
} // namespace

class TestSizeSavingDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString ini() const { return dir.filePath("KestBook1_0.ini"); }

private slots:
    // Qt Test runs this before each test function and each data row, so no row finds a size left
    // by the one before, though all share one folder.
    void init() { QFile::remove(ini()); }

    void windowFlags()
    {
        sizeSavingDialog d;
        QCOMPARE(d.windowType(), Qt::Dialog);
        QVERIFY(d.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(d.windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(!(d.windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    void firstOpenKeepsFormSizeAndStoresOnFinish_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("accept") << 0;
        QTest::newRow("reject") << 1;
        QTest::newRow("close button") << 2;
        QTest::newRow("escape key") << 3;
    }

    void firstOpenKeepsFormSizeAndStoresOnFinish()
    {
        QFETCH(int, how);
        {
            OptionsDialog d(ini());
            QCOMPARE(d.size(), QSize(300, 200));
            d.show();
            d.resize(420, 310);
            if (how == 0)
                d.accept();
            else if (how == 1)
                d.reject();
            else if (how == 2)
                d.close();
            else
                QTest::keyClick(&d, Qt::Key_Escape);
            QVERIFY(!d.isVisible());
        }
        const QString text = readText(ini());
        QVERIFY2(text.contains("[Geometry]\nmodalOptions=@Size(420 310)\n"), qPrintable(text));

        // The constructor first sets 300 by 200, so 420 by 310 can only have come from the file.
        OptionsDialog again(ini());
        QCOMPARE(again.size(), QSize(420, 310));
    }

    void storesEveryTimeItFinishes()
    {
        // One dialog finishes twice; the second size must replace the first, so storing cannot be
        // a one-time action.
        OptionsDialog d(ini());
        d.show();
        d.resize(350, 250);
        d.accept();
        d.show();
        d.resize(360, 260);
        d.reject();
        QVERIFY(readText(ini()).contains("modalOptions=@Size(360 260)"));
    }

    void sizesOfDialogsSitTogether()
    {
        QFile f(ini());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\nLg=en\n\n[Geometry]\neditRecordDlg=@Size(500 400)\n");
        f.close();
        OptionsDialog d(ini());
        d.accept();
        const QString text = readText(ini());
        QVERIFY(text.contains("Lg=en"));
        QVERIFY(text.contains("editRecordDlg=@Size(500 400)"));
        QVERIFY(text.contains("modalOptions=@Size(300 200)"));
    }

    void valueThatIsNoSizeIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("text") << QByteArray("hello");
        QTest::newRow("number") << QByteArray("12");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("rect") << QByteArray("@Rect(0 0 10 10)");
        // This one does parse as a QSize, but an invalid one, so checking the value's type alone
        // would not be enough.
        QTest::newRow("invalid size") << QByteArray("@Size(-1 -1)");
    }

    void valueThatIsNoSizeIsIgnored()
    {
        QFETCH(QByteArray, value);
        QFile f(ini());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Geometry]\nmodalOptions=" + value + "\n");
        f.close();
        OptionsDialog d(ini());
        QCOMPARE(d.size(), QSize(300, 200));
    }

    void withoutReadSizeNothingIsStored()
    {
        OptionsDialog tagPicker(ini(), false);
        // The dialog has a name and is accepted, so the only thing that keeps the file from
        // appearing is that readSize was never called.
        tagPicker.setObjectName("filterTagsList");
        tagPicker.show();
        tagPicker.accept();
        QVERIFY(!QFile::exists(ini()));
    }

    void adjustFitsSizeHintWhenNothingStored()
    {
        OptionsDialog d(ini(), true, true);
        auto* layout = new QVBoxLayout(&d);
        auto* content = new QWidget;
        content->setFixedSize(123, 77);
        layout->addWidget(content);
        // The layout is added after readSize has run, so adjusting has to wait for the event loop:
        // the size is still the form's here and shrinks to the hint while QTRY_COMPARE processes
        // events.
        QCOMPARE(d.size(), QSize(300, 200));
        QTRY_COMPARE(d.size(), d.sizeHint());
        QVERIFY(d.width() < 300);

        // A stored size wins over adjusting.
        d.accept();
        OptionsDialog stored(ini(), true, true);
        // Gives a postponed adjustment its chance to run, so the comparison would catch it
        // overriding the stored size.
        QCoreApplication::processEvents();
        QCOMPARE(stored.size(), d.size());
    }
};

QTEST_MAIN(TestSizeSavingDialog)
#include "tst_sizesavingdialog.moc"
