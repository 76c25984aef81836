#pragma once

#include <QList>
#include <QMultiHash>
#include <QString>

#include "core/time/bookEvent.h"

#include "core/app/AppHost.h"

// What the Control page needs of the main window beyond the common window
// services. The main window implements it; tests use FakeControlHost of
// tests/support.
class ControlHost : public virtual AppHost
{
public:
    // Path of the global ini file (dialog sizes).
    virtual QString GlobalIniPath() const = 0;
    // Rebuilds the left column of book buttons from the Books folder.
    virtual void CreateMenuBooks() = 0;
    // Closes the database connection registered under the book's name.
    virtual void CloseDB(const QString& name) = 0;
    // Collects the reminders of one book (all books for an empty name).
    virtual void GatherEvents(const QString& name) = 0;
    // Drops the active reminders of a book unless it checks events itself.
    virtual void RemoveBookEvents(const QString& name) = 0;
    // Replaces the whole set of active reminders (announcing the new timed
    // ones), or one book's part of it (no announcement).
    virtual void SetActiveEvents(QMultiHash<QString, bookEvent> active) = 0;
    virtual void SetActiveBookEvents(const QString& name, QList<bookEvent> active) = 0;
};
