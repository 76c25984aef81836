#pragma once

#include <QString>

#include "core/AppHost.h"

// What the reminders list needs of the main window: opening a reminder's
// record and switching a reminder off.
class EventsListHost : public virtual AppHost
{
public:
    // Switches the Event field off in its book and collects the book again.
    virtual void DisableEvent(QString bookName, int recId, int fieldNumber) = 0;
};
