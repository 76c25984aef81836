#pragma once

#include <QStringList>

#include "management/books/ControlHost.h"
#include "tests/support/FakeAppHost.h"

// The Control page's window services without a main window: records the
// calls of the page and opens databases as the window does (a book that does
// not read counts as not opened).
class FakeControlHost : public FakeAppHost, public ControlHost
{
public:
    explicit FakeControlHost(const QString& booksPath = QString(), const QString& iniPath = QString());

    QString GlobalIniPath() const override { return globalIniPath; }
    void CreateMenuBooks() override { ++menuRebuilds; }
    void CloseDB(const QString& name) override { closedBooks << name; }
    void GatherEvents(const QString& name) override { gatheredEvents << name; }
    void RemoveBookEvents(const QString& name) override { removedEvents << name; }
    void SetActiveEvents(QMultiHash<QString, bookEvent> active) override
    {
        activeSets.append(active);
        activeEvents = active;
    }
    void SetActiveBookEvents(const QString& name, QList<bookEvent> active) override
    {
        bookSets.append({name, active});
        for (auto it = activeEvents.begin(); it != activeEvents.end();)
            it = it.value().bookName == name ? activeEvents.erase(it) : std::next(it);
        for (const bookEvent& e : active)
            activeEvents.insert(name, e);
    }
    QSqlDatabase TryOpenDb(
        QString name, bool* ok, QString password, bool showErrors, bool closeAfter, bool force) override;
    // The active reminders as sorted "book:comment" texts.
    QStringList activeComments() const
    {
        QStringList out;
        for (const bookEvent& e : activeEvents)
            out << e.bookName + ":" + e.comment;
        out.sort();
        return out;
    }

    QString globalIniPath;
    int menuRebuilds = 0;
    QStringList closedBooks;
    QStringList gatheredEvents;
    QStringList removedEvents;
    QStringList triedBooks;
    // The reminder sets handed over, in order, and the resulting set.
    QList<QMultiHash<QString, bookEvent>> activeSets;
    QList<QPair<QString, QList<bookEvent>>> bookSets;
    QMultiHash<QString, bookEvent> activeEvents;
};
