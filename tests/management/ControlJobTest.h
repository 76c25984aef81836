#pragma once

#include "core/book/bookOwn.h"
#include "tests/management/ManagementTestBooks.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeControlHost.h"
#include "tests/support/ProcessServices.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <memory>

// The setting of one Control page job tested on its own: a Books folder, the
// page's host, a clock the test sets, and the table of books the job reads.
class ControlJobTest : public QObject
{
protected:
    static QDateTime at(const char* text)
    {
        return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }

    void setUpJob()
    {
        if (!services.isUp()) {
            TestDb::registerDriver();
            services.setUp(ProcessServices::Utilities);
        }
        app = std::make_unique<TempBooks>();
        host = std::make_unique<FakeControlHost>(app->booksPath(), app->globalIniPath());
        clock = std::make_unique<FakeClock>(at("2025-06-15 10:00:00"));
        books.clear();
    }
    void tearDownJob()
    {
        host.reset();
        clock.reset();
        app.reset();
    }
    // A book with the program's tables, listed with the settings of `own`.
    bool listBook(const QString& name, bookOwn own)
    {
        if (!ManagementTestBooks::makeDb(*app, name))
            return false;
        own.name = name;
        books.insert(name, own);
        return true;
    }

    ProcessServices services;
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<FakeControlHost> host;
    std::unique_ptr<FakeClock> clock;
    QHash<QString, bookOwn> books;
};
