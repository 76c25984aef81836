#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include "core/book/Enums.h"
#include "fieldeditors/fields/omField.h"

class AppHost;
class QWidget;

// What the record editor and the property dialogs need of the book page. The
// page implements it; tests use FakeRecordPage of tests/support.
class RecordPageAccess
{
public:
    virtual ~RecordPageAccess() = default;

    // The main window's services (message boxes, settings).
    virtual AppHost* Host() = 0;
    // The page as parent of the dialogs.
    virtual QWidget* PageWidget() = 0;
    // Name of the open book; the program-log name for error texts.
    virtual QString BookName() const = 0;
    // The record whose detail the pane shows once that detail has loaded; -1
    // while none has (or a newer selection is still loading).
    virtual int LoadedDetailRecord() const = 0;
    // The pane's field objects of that record, by sequence; borrowed.
    virtual FieldMap DetailFields() const = 0;
    // Titles of all records of the last tree answer (the Link completer).
    virtual QStringList RecordTitles() const = 0;
    // Sends a request of the book view.
    virtual void SendRequest(Enums::RCode code, const QByteArray& data) = 0;
    // Stops (false) and restarts (true) the auto-close timer of a protected
    // book around a modal edit.
    virtual void AutoCloseActive(bool active) = 0;
    // A record save succeeded: the page updates the title in its views,
    // reloads the detail and, when asked, has the reminders collected again.
    virtual void RecordSaved(int recId, const QString& title, bool eventsChanged) = 0;
    // A property change of a field (seq 0: the record) was stored; `props`
    // are the properties sent.
    virtual void FieldPropertiesSaved(
        int recId, Enums::FieldType type, int seq, const QHash<QString, QString>& props)
        = 0;
};
