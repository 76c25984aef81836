/*
 * Holds the one set of periods in force for the whole process; readers get copies, and a Scoped
 * puts back what it replaced.
 */
#include "shell/NewsTimings.h"

namespace {

NewsTimings& current()
{
    static NewsTimings t;
    return t;
}

} // namespace

NewsTimings NewsTimings::Get()
{
    return current();
}

void NewsTimings::Set(const NewsTimings& timings)
{
    current() = timings;
}

NewsTimings::Scoped::Scoped(const NewsTimings& timings)
    : saved(new NewsTimings(Get()))
{
    Set(timings);
}

NewsTimings::Scoped::~Scoped()
{
    Set(*saved);
    delete saved;
}
