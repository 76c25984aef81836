/*
 * Keeps one process-wide set of periods in a function-local static; Scoped holds a copy of the old
 * set and puts it back when destroyed.
 */
#include "bookview/BookPageTimings.h"

namespace {

BookPageTimings& current()
{
    static BookPageTimings t;
    return t;
}

} // namespace

BookPageTimings BookPageTimings::Get()
{
    return current();
}

void BookPageTimings::Set(const BookPageTimings& timings)
{
    current() = timings;
}

BookPageTimings::Scoped::Scoped(const BookPageTimings& timings)
    : saved(new BookPageTimings(Get()))
{
    Set(timings);
}

BookPageTimings::Scoped::~Scoped()
{
    Set(*saved);
    delete saved;
}
