#pragma once

#include <QIcon>
#include <QList>
#include <QStringList>

#include "bookview/page/BookPageHost.h"
#include "tests/support/FakeAppHost.h"

// The book page's window services without a main window: the auto-close
// calls and reminder collections recorded, the routing answer and the left
// column's width set by the test, an empty template catalogue.
class FakeBookPageHost : public FakeAppHost, public virtual BookPageHost
{
public:
    explicit FakeBookPageHost(const QString& booksPath = QString())
        : FakeAppHost(booksPath)
    {
    }

    void StartAutoCloseTimer(bool start) override { autoCloseCalls << start; }
    bool WorkLocal() override { return workLocal; }
    QSqlDatabase LocalBookDatabase() override { return localDb; }
    int GetLeftMenuWidth() const override { return leftMenuWidth; }
    void GatherEvents(const QString& bookName) override { gatheredEvents << bookName; }
    QStringList& RecordTemplates() override { return templates; }
    QStringList& RecordTemplateTips() override { return templateTips; }
    QList<QIcon>& RecordTemplateIcons() override { return templateIcons; }
    QIcon PlainRecordIcon() const override { return plainIcon; }

    QList<bool> autoCloseCalls;
    bool workLocal = true;
    QSqlDatabase localDb; // none: the book's files come through its answers
    int leftMenuWidth = 100;
    QStringList gatheredEvents;
    QStringList templates;
    QStringList templateTips;
    QList<QIcon> templateIcons;
    QIcon plainIcon;
};
