/*
 * Stamps each monitor line with the clock's time at its construction.
 */
#include "network/server/monitorRecord.h"

#include "core/time/Clock.h"

monitorRecord::monitorRecord()
    : time(Clock::Now())
{
}

monitorRecord::monitorRecord(const QString& message_, const QString& detail_)
    : time(Clock::Now())
    , detail(detail_)
    , message(message_)
{
}
