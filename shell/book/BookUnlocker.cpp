/*
 * Repeats the attempt with prompted passwords until the book opens, the user cancels or a password
 * cannot help.
 */
#include "shell/book/BookUnlocker.h"

BookUnlocker::Outcome BookUnlocker::unlock(const Attempt& attempt, const Prompt& prompt)
{
    Outcome outcome;
    outcome.result = attempt(QString());
    while (!outcome.result.opened() && outcome.result.passwordHelps()) {
        outcome.asked = true;
        QString password;
        if (!prompt(&password)) {
            outcome.cancelled = true;
            break;
        }
        outcome.password = password;
        // Lets go of the failed attempt's database handle before the next attempt runs.
        outcome.result = BookOpener::Result();
        outcome.result = attempt(password);
    }
    if (!outcome.result.opened())
        outcome.password.clear();
    return outcome;
}
