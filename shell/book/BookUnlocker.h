#pragma once

#include "storage/book/BookOpener.h"

#include <functional>

// Opens a book's database, first with no password, then with each password
// the user gives for as long as a password may help.
class BookUnlocker
{
public:
    // One attempt with the password.
    using Attempt = std::function<BookOpener::Result(const QString& password)>;
    // Asks for a password; false when the user cancels.
    using Prompt = std::function<bool(QString* password)>;

    struct Outcome
    {
        // The last attempt's result.
        BookOpener::Result result;
        // The password that opened the book (empty: none was needed).
        QString password;
        // The user was asked at least once.
        bool asked = false;
        // The user cancelled a prompt.
        bool cancelled = false;
    };

    static Outcome unlock(const Attempt& attempt, const Prompt& prompt);
};
