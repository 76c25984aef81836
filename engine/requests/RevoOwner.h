#pragma once
#include <QByteArray>
#include <QString>

#include "core/book/Enums.h"
#include "core/time/DateInput.h"

class QSqlDatabase;

// The two kinds of owner of a request engine. The main window implements
// RevoWindowOwner and the server of a served book implements RevoServerOwner;
// both construct their engine with `new Revo(this)`. The owner must also be a
// QObject: the engine makes it its QObject parent.

// The main window's side: answers are delivered synchronously to Response.
class RevoWindowOwner
{
public:
    virtual ~RevoWindowOwner() = default;

    // The answer of the in-process engine (the window's Response slot taking
    // the code and the answer text).
    virtual void Response(int code, QString text) = 0;
    // The same answer as UTF-8 bytes, as the engine writes its largest
    // answers (the tree); an owner that reads bytes takes them without a
    // conversion. By default they go to Response as text.
    virtual void ResponseUtf8(int code, QByteArray utf8) { Response(code, QString::fromUtf8(utf8)); }
    // The global "log" setting.
    virtual bool EngineLogOn() const = 0;
    // Absolute path of the "Books" folder.
    virtual QString EngineBooksPath() const = 0;
    // The short date format of this program, in which the dates of a search
    // come; by default the system's, normalised.
    virtual QString EngineDateFormat() const { return DateInput::systemDateFormat(); }
    // A message box of the given kind (the window's msgBox).
    virtual void EngineMessage(const QString& text, Enums::MessageType type) = 0;
};

// The server side of a served book: answers are framed back to the client
// whose key and packet number came with the request.
class RevoServerOwner
{
public:
    virtual ~RevoServerOwner() = default;

    virtual void send(const QString& clientKey, unsigned char clientPN, Enums::RCode code, QString text) = 0;
    // The same answer as the UTF-8 bytes the engine wrote; by default sent as
    // text.
    virtual void sendUtf8(
        const QString& clientKey, unsigned char clientPN, Enums::RCode code, QByteArray utf8)
    {
        send(clientKey, clientPN, code, QString::fromUtf8(utf8));
    }
    // The served book's name (its folder name in "Books").
    virtual QString EngineBookName() const = 0;
    // The log flag copied from the global "log" setting when the book started.
    virtual bool EngineLogOn() const = 0;
    // Absolute path of the "Books" folder.
    virtual QString EngineBooksPath() const = 0;
    // The short date format of the serving program (not the client's), in
    // which the dates of a search are read; by default the system's,
    // normalised.
    virtual QString EngineDateFormat() const { return DateInput::systemDateFormat(); }
    // The served book's connection, opened and locked; null when unavailable.
    virtual QSqlDatabase* GetDB() = 0;
};
