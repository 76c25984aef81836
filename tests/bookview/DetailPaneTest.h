#pragma once

// The detail pane's test fixture: a book page of fixture records of every
// field type on the real request engine, and what its suites read of it.
#include "bookview/detail/smartFrame.h"
#include "bookview/page/formBook.h"
#include "bookview/tree/dropIndicator.h"
#include "bookview/tree/smartTree.h"
#include "core/app/usefulFunctions.h"
#include "core/style/Style.h"
#include "core/text/Translator.h"
#include "fieldeditors/fields/ctrlLink.h"
#include "fieldeditors/fields/ctrlString.h"
#include "tests/bookview/BookPageRoad.h"
#include "tests/support/AccessibleNames.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/FileAccessWatch.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ScaledRun.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WholeText.h"
#include "widgets/text/ClosedTextDocument.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextList>
#include <QTextTable>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <unistd.h>

#include <memory>

class DetailPaneTest : public QObject
{
protected:
    std::unique_ptr<PageTestServices> services;
    std::unique_ptr<BookPageFixture> fx;

    void startServices() { services = std::make_unique<PageTestServices>(); }
    void makeFixture()
    {
        fx = std::make_unique<BookPageFixture>(QStringLiteral("Book"), detailRecordsSql());
        QVERIFY(fx->ok);
        fx->makePage();
    }

    smartFrame* pane() const { return fx->page->detail(); }
    template <typename T> T* paneChild(const QString& name) const { return pane()->findChild<T*>(name); }

    // Selects the record in the tree; the page asks for its detail.
    void show(int recId)
    {
        QVERIFY(fx->page->tree()->NavigateToItem(recId));
        QCOMPARE(pane()->recId, recId);
        BookPageFixture::flushDeletes();
        QCoreApplication::processEvents();
    }

    // The page of the fixture records and these (made anew), in its room in
    // a window of the first size (640x500, beside the book column), showing
    // the record with all its rows.
    void showAtTheFirstSize(const QString& extraSql, int recId)
    {
        fx = std::make_unique<BookPageFixture>(QStringLiteral("Book"), detailRecordsSql() + extraSql);
        QVERIFY(fx->ok);
        fx->makePage();
        fx->host->window.resize(640, 500);
        fx->page->resize(540, 400);
        show(recId);
        pane()->finishRows();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // Record 10 in a shown page of the fixture, made anew in the language
    // and the window's look, which last while the test does.
    void shownForReading(const QString& language)
    {
        fx.reset();
        look = std::make_unique<WholeText::WindowLook>(language);
        makeFixture();
        fx->page->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx->page));
        show(10);
        pane()->finishRows();
    }
    std::unique_ptr<WholeText::WindowLook> look;

    static QString dateFormat() { return usefulFunctions::s_pInstance->dateFormat; }

    // Resident memory of this process, in bytes.
    static qint64 residentBytes()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return -1;
        return statm.readAll().split(' ').value(1).toLongLong() * qint64(sysconf(_SC_PAGESIZE));
    }

    // Class and object name of each widget of the pane's layout, in order; a
    // stretch shows as "stretch".
    static QStringList layoutItems(smartFrame* pane)
    {
        QStringList items;
        QLayout* layout = pane->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            items << (w ? QStringLiteral("%1 %2").arg(w->metaObject()->className(), w->objectName())
                        : QStringLiteral("stretch"));
        }
        return items;
    }
};
