#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Opens a book's database on the "KSQLITE" driver as one step: the
// connection named after the book, the key, the probe statements and the
// book's tables, indexes and columns brought up to date. Why a book did not open is told by the
// engine's result codes and the file itself, never by a (translated) text.
class BookOpener
{
public:
    enum Outcome { Opened, PasswordNeeded, WrongPassword, Locked, Damaged, OtherError };

    struct Result
    {
        Outcome outcome = OtherError;
        // The connection: open when opened; after a failed open it stays
        // added (closed), after failed probes it is removed (invalid).
        QSqlDatabase database;
        // The driver's or engine's text of a failure.
        QString errorText;
        // What the user is shown for a failure (translated).
        QString message;

        bool opened() const { return outcome == Opened; }
        // A (another) password may open the book.
        bool passwordHelps() const { return outcome == PasswordNeeded || outcome == WrongPassword; }
    };

    // How long a statement waits for another program's lock.
    static const int BusyTimeoutMs = 2000;

    // Opens the book file at `path` on the connection `connectionName` with
    // the password (empty: none) and runs the probes. A connection of that
    // name already open is taken as it is when `force` is set or its
    // password is the same; else it is closed and opened anew. A book that
    // opens gets the missing tables, indexes and columns on the connection
    // handed over (a failing creation shows "Create table error: %1.").
    static Result open(const QString& connectionName, const QString& path, const QString& password,
        const QStringList& probes, bool force);

    // Gives the new, empty book file at `path` the tables of a new book, as
    // DB::CreateSystemTables makes them, on a connection of its own that is
    // removed again (its name begins with a dot, as no book's name does). A
    // failing creation shows "Create table error: %1."; false with the
    // failure's text.
    static bool createBook(const QString& path, QString* error);

    // The untranslated text of a damaged book's failure.
    static constexpr const char* DamagedText = "The book's file is damaged and cannot be opened.";

    // The outcome of an engine result code that no password can change:
    // Locked, Damaged or OtherError.
    static Outcome outcomeOfCode(int code);

    // What the user is shown of a failure of that outcome: a locked or a
    // damaged book has a text of its own, any other failure the general one
    // followed by `detail` (translated).
    static QString failureMessage(Outcome outcome, const QString& detail);

    // Whether the file begins as a plain database file does (an encrypted
    // book does not).
    static bool isPlainFile(const QString& path);
};
