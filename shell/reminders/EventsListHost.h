#pragma once

#include <QSize>
#include <QString>

// What the reminders list needs of its owner: the icon size, opening a
// reminder's record and switching a reminder off.
class EventsListHost
{
public:
    virtual ~EventsListHost() = default;

    // The icon size of the settings in force.
    virtual QSize EventIconSize() const = 0;
    // Opens the book on the record.
    virtual void OpenEventRecord(const QString& bookName, int recId) = 0;
    // Switches the Event field off in its book and collects the book again.
    virtual void DisableEvent(QString bookName, int recId, int fieldNumber) = 0;
};
