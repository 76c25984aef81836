// The file chooser writes the dates of its list in the interface language.
#include "core/text/Translator.h"
#include "widgets/dialogs/FileChooser.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestFileChooser : public QObject
{
    Q_OBJECT

private slots:
    // Each way of choosing a file, in each language: the file's row shows
    // its modification time as the language writes it, whatever the
    // system's locale (here C, which writes English month names).
    void datesInTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("kind");
        // Makes six rows, from "ru, open" to "en, save"; the number that picks the name here also
        // picks the chooser call in the test.
        for (const char* language : {"ru", "en"})
            for (int kind = 0; kind < 3; ++kind)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2")
                                             .arg(QLatin1String(language))
                                             .arg(QStringList({"open", "open several", "save"}).at(kind))))
                    << QString(QLatin1String(language)) << kind;
    }
    void datesInTheInterfaceLanguage()
    {
        QFETCH(QString, language);
        QFETCH(int, kind);
        const QLocale before;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("notes.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        // The byte must reach the disk before the time is set. Left in the buffer, it would be
        // written on close and move the modification time to the present.
        QVERIFY(file.flush());
        // A day above 12 cannot pass for a month, and an hour past noon tells a 24-hour clock from
        // a 12-hour one, so a wrong date format cannot match by chance.
        const QDateTime time(QDate(2026, 10, 15), QTime(14, 5));
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        file.close();

        Translator translator(language);
        translator.InstallToolkitTexts();
        // Built from the named language rather than the default locale, so the expectation does
        // not depend on what the translator installed.
        const QString expected = QLocale(language).toString(time, QLocale::ShortFormat);

        QString shown;
        bool seen = false;
        QTimer poll;
        // The chooser calls below block until their dialog closes, so the list has to be read from
        // a timer that fires inside the dialog's own event loop.
        connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
                QAbstractItemModel* model = view->model();
                // The date is read from column 3, so a view whose model has three columns or fewer
                // cannot be the detailed list.
                if (!model || model->columnCount(view->rootIndex()) <= 3)
                    continue;
                for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                    const QModelIndex name = model->index(row, 0, view->rootIndex());
                    if (name.data().toString() != QLatin1String("notes.txt"))
                        continue;
                    shown = model->index(row, 3, view->rootIndex()).data().toString();
                    // The row or its date may not be filled in yet; an empty text leaves the
                    // dialog open and the next tick, 20 ms later, looks again.
                    if (!shown.isEmpty()) {
                        seen = true;
                        dialog->reject();
                        return;
                    }
                }
            }
        });
        poll.start(20);
        // Ends the wait after 20 seconds if the date never appears. The chooser then returns,
        // `seen` is still false, and the test fails with a message instead of hanging.
        QTimer::singleShot(20000, [] {
            if (QWidget* dialog = QApplication::activeModalWidget())
                static_cast<QDialog*>(dialog)->reject();
        });
        // Both ways of closing the dialog reject it, so each chooser must return an empty result.
        if (kind == 0)
            QCOMPARE(FileChooser::OpenFileName(nullptr, "Choose", folder.path(), "*.txt"), QString());
        else if (kind == 1)
            QCOMPARE(FileChooser::OpenFileNames(nullptr, "Choose", folder.path(), "*.txt"), QStringList());
        else
            QCOMPARE(FileChooser::SaveFileName(nullptr, "Choose", folder.filePath("new.txt"), "*.txt",
                         QFileDialog::DontConfirmOverwrite),
                QString());
        // Put back before the checks, because a failed QVERIFY2 or QCOMPARE returns at once and
        // would leave the changed locale to the next row.
        QLocale::setDefault(before);
        QVERIFY2(seen, "the file's row never showed its date");
        QCOMPARE(shown, expected);
    }
};

QTEST_MAIN(TestFileChooser)
#include "tst_filechooser.moc"
