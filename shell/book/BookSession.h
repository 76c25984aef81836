#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

#include "core/book/Enums.h"
#include "engine/requests/RevoOwner.h"
#include "shell/book/BookUnlocker.h"
#include "storage/book/BookOpener.h"

class AutoCloseTimer;
class Revo;

// The book the window has open: its name, whichever road it came by, and
// for a book on this computer its database connection, its request engine,
// its file storage and the auto-close period of its page. Opens and closes
// the database of a book in the books folder; the window keeps the page and
// the questions to the user. It owns the engine: the engine's answers and
// messages leave it as signals, delivered before the request returns.
class BookSession : public QObject, public RevoWindowOwner
{
    Q_OBJECT
public:
    BookSession(const QString& booksPath, QObject* parent);

    // Registers the book driver, makes the request engine and the
    // auto-close timer of the page shown; `logOn` reads the global "log"
    // setting for the engine.
    void start(
        std::function<QObject*()> shownPage, std::function<int()> minutes, std::function<bool()> logOn);

    // The book shown (empty: none).
    const QString& name() const { return current; }
    void setName(const QString& name) { current = name; }

    // Whether the books folder holds a folder of that name.
    bool hasFolder(const QString& name) const;
    // The "Properties/Type" of the book's ini file: -1 without the book's
    // folder, a local book without the file or the key.
    int bookType(const QString& name) const;

    // One attempt at the book's database with the password.
    BookOpener::Result attempt(const QString& name, const QString& password, bool force) const;
    // Opens the book's database as the session's: first without a password,
    // then with each one `prompt` gives while a password may help. Opened,
    // it has the program's tables, a move of its attached files that a
    // password change left unfinished is finished, and the engine works on
    // it. The result holds no connection handle.
    BookUnlocker::Outcome openDatabase(const QString& name, const BookUnlocker::Prompt& prompt);
    // What the last openDatabase could not finish of that move (translated
    // texts; empty when all went well).
    const QStringList& moveProblems() const { return unfinishedMove; }
    // The book's database for a caller other than the page; `failed` gets
    // what to show of a failure (never for a missing folder) while the
    // connection is still there. With `closeAfter` the connection goes.
    QSqlDatabase openConnection(const QString& name, const QString& password, bool closeAfter, bool force,
        bool* ok, const std::function<void(const QString& message)>& failed) const;
    // Ends the auto-close period; the engine and the session let go of the
    // database of that name, and its connection is closed and removed.
    void closeDatabase(const QString& name);
    // Closes and removes the connection of that name, if any.
    static void releaseConnection(const QString& name);

    // Hands the request to the engine while a book of this computer is
    // open; its answer reaches the owner before this returns.
    void request(Enums::RCode rcode, const QByteArray& data);

    Revo* engine() const { return localEngine; }
    const QSqlDatabase& database() const { return bookDb; }
    int fileStorage() const { return storage; }
    AutoCloseTimer* autoCloseTimer() const { return autoClose; }

    // The engine's owner (RevoWindowOwner)
    void Response(int code, QString text) override { emit answered(code, text.toUtf8()); }
    void ResponseUtf8(int code, QByteArray utf8) override { emit answered(code, utf8); }
    bool EngineLogOn() const override { return logOn && logOn(); }
    QString EngineBooksPath() const override { return booksPath; }
    // The program's short date format, in which the search panel writes dates.
    QString EngineDateFormat() const override;
    void EngineMessage(const QString& text, Enums::MessageType type) override
    {
        emit engineMessage(text, type);
    }

signals:
    // The engine's answer to a request, as UTF-8.
    void answered(int code, QByteArray utf8);
    // What the engine has to tell the user, in a message box of that kind.
    void engineMessage(const QString& text, Enums::MessageType type);

private:
    QString booksPath;
    QString current;
    QSqlDatabase bookDb;
    QStringList unfinishedMove;
    Revo* localEngine = nullptr;
    AutoCloseTimer* autoClose = nullptr;
    std::function<bool()> logOn;
    int storage = Enums::FS_LocalDrive;
};
