#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/app/AppHost.h"
#include "fieldeditors/files/FileBoxHost.h"

// What the book page needs of the main window beyond the common window
// services: the auto-close timer of a protected book, the left column's
// width, reminders and the record template catalogue; the routing question
// (WorkLocal) comes with the file box's interface.
class BookPageHost : public virtual FileBoxHost
{
public:
    ~BookPageHost() override = default;

    // true (re)starts the auto-close timer of the open protected book for
    // the page that asks, false stops it.
    virtual void StartAutoCloseTimer(bool start) = 0;
    // Width of the window's left column of book buttons.
    virtual int GetLeftMenuWidth() const = 0;
    // Collects the active reminders of the named book again (all books for
    // an empty name).
    virtual void GatherEvents(const QString& bookName) = 0;
    // The widget whose layout takes the page: the page is its child from the
    // start, as moving a page of styled widgets to another parent restyles
    // every one of them.
    virtual QWidget* PageParent() { return HostWindow(); }

    // The record template catalogue, parallel lists in toolbox order: the
    // template JSON texts, their tool tips and their icons; and the icon of
    // the plain record. The page adds and removes entries at one index in
    // all three lists.
    virtual QStringList& RecordTemplates() = 0;
    virtual QStringList& RecordTemplateTips() = 0;
    virtual QList<QIcon>& RecordTemplateIcons() = 0;
    virtual QIcon PlainRecordIcon() const = 0;
};
