#pragma once

#include <QListWidget>
#include <QSize>
#include <QStringList>
#include <QtTest>

#include <memory>

#include "management/books/sdiBooks.h"
#include "tests/support/FakeControlHost.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TempBooks.h"
#include "tests/support/TestDb.h"

// The Control page on a program folder of its own with the fake window: the
// set-up the page's suites share. A suite derives from it beside QObject and
// calls its steps from its own init and cleanup functions.
class ControlPageFixture
{
protected:
    // Once per suite.
    void setUpProcess()
    {
        TestDb::registerDriver();
        services.setUp(ProcessServices::Utilities);
    }
    void tearDownProcess() { services.reset(); }
    // A new program folder and window before each case.
    void makeFolder()
    {
        app = std::make_unique<TempBooks>();
        host = std::make_unique<FakeControlHost>(app->booksPath(), app->globalIniPath());
    }
    // The page (it stops what it serves), the window and the folder after
    // each case.
    void dropPage()
    {
        delete page;
        page = nullptr;
    }
    void dropFolder()
    {
        host.reset();
        app.reset();
    }
    // A new page, shown in the window; the window and the page take that
    // size unless it is empty.
    sdiBooks* makePage(QSize size = QSize())
    {
        delete page;
        page = new sdiBooks(host.get());
        if (!size.isEmpty())
            host->window.resize(size);
        host->window.show();
        if (!size.isEmpty())
            page->resize(size);
        page->show();
        return page;
    }

    QListWidget* list() const { return page->findChild<QListWidget*>(QStringLiteral("listBooks")); }
    QStringList listTexts() const
    {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i)
            texts << list()->item(i)->text();
        return texts;
    }
    // Makes the named entry current (it must be listed).
    void select(const QString& name)
    {
        const auto found = list()->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        QVERIFY2(!found.isEmpty(), qPrintable(name));
        list()->setCurrentItem(found.first());
    }

    ProcessServices services;
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<FakeControlHost> host;
    sdiBooks* page = nullptr;
};
