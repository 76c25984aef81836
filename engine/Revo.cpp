/*
 * Routes a request code to the handler that executes it and carries the answer back to the owner
 * that created the engine. HandleRequest stores the client's key and number, finds the route,
 * checks the form of the request and then the database, and only after that calls the handler.
 * Answers leave through the response overloads, which use the stored client values, so they go to
 * the client of the latest request. The remaining methods are helpers for the handlers: delimiter
 * checks, bound statements, transactions and JSON answers.
 */
#include "engine/Revo.h"

#include <QHash>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "storage/Logger.h"

namespace {

const QString kArgDelimiter = QStringLiteral("||;");

// True for "", "0" and "false" in any case; every other text is true.
bool readTruth(const QString& text)
{
    const QString lower = text.toLower();
    return !(lower.isEmpty() || lower == QLatin1String("0") || lower == QLatin1String("false"));
}

// A request as the handlers read it: the payload as it came, its text up to
// the first NUL, and that text split at the argument delimiter.
struct Request
{
    QByteArray payload;
    QString text;
    QStringList args;
};

Request readRequest(const QByteArray& payload)
{
    const int nul = payload.indexOf('\0');
    const QString text = QString::fromUtf8(nul >= 0 ? payload.left(nul) : payload);
    // Empty parts are kept so that positions stay fixed: "5||;||;7" gives three arguments with an
    // empty one in the middle, and an empty text gives one empty argument.
    return {payload, text, text.split(kArgDelimiter, Qt::KeepEmptyParts, Qt::CaseSensitive)};
}

// What a request must look like to be executed; any other request is dropped
// for its form alone, before anything else is looked at.
enum class Form {
    Any,
    ThreeArgs, // at least three arguments
    RecordId, // the trimmed text is a decimal integer
};

bool hasForm(Form form, const Request& request)
{
    switch (form) {
    case Form::ThreeArgs:
        return request.args.size() >= 3;
    case Form::RecordId: {
        bool ok = false;
        // The conversion also fails on overflow: " 42 " passes, while "12a" and "3000000000" are
        // refused.
        request.text.trimmed().toInt(&ok, 10);
        return ok;
    }
    case Form::Any:
        break;
    }
    return true;
}

// What a route does when no book database is open.
enum class NoBook {
    AnswerFailure, // its answers carry "status"
    Ignore,
};

using Handler = void (*)(Revo& engine, const Request& request);

struct Route
{
    Form form;
    NoBook noBook;
    Handler handle;
};

// Adapts a member function that takes the raw payload to the plain Handler pointer. The member is
// a template argument, so nothing has to be captured.
template <void (Revo::*handler)(QByteArray)> void withPayload(Revo& engine, const Request& request)
{
    (engine.*handler)(request.payload);
}

void answerTree(Revo& engine, const Request& request)
{
    // An empty payload reads as false, which leaves out the rows whose del is not 0.
    engine.response(Enums::RC_LoadTree, engine.LoadTree(readTruth(request.text)));
}

void answerMove(Revo& engine, const Request& request)
{
    engine.response(Enums::RC_MoveRecord, engine.MoveRecord(request.args));
}

void answerDetail(Revo& engine, const Request& request)
{
    // The RecordId form has already converted the same trimmed text, so no success flag is needed
    // here.
    engine.response(Enums::RC_LoadDetail, engine.LoadDetail(request.text.trimmed().toInt(nullptr, 10)));
}

void answerFieldDeletion(Revo& engine, const Request& request)
{
    engine.response(Enums::RC_DelField, engine.DelField(request.args));
}

// The codes executed by the engine; every other code is ignored.
const QHash<int, Route>& routes()
{
    using E = Enums::RCode;
    constexpr Form any = Form::Any;
    constexpr NoBook fail = NoBook::AnswerFailure;
    constexpr NoBook ignore = NoBook::Ignore;
    static const QHash<int, Route> table {
        {E::RC_LoadTree, {any, ignore, answerTree}},
        {E::RC_AddRecord, {any, fail, withPayload<&Revo::AddRecord>}},
        {E::RC_HideRestoreRecord, {any, ignore, withPayload<&Revo::HideRestoreRecord>}},
        {E::RC_DelRecord, {any, ignore, withPayload<&Revo::DelRecord>}},
        {E::RC_MoveRecord, {Form::ThreeArgs, fail, answerMove}},
        {E::RC_EditRecord, {any, fail, withPayload<&Revo::EditRecord>}},
        {E::RC_ApplyFilter, {any, fail, withPayload<&Revo::ApplyFilter>}},
        {E::RC_LoadDetail, {Form::RecordId, ignore, answerDetail}},
        {E::RC_AddField, {any, fail, withPayload<&Revo::AddField>}},
        {E::RC_DelField, {Form::ThreeArgs, ignore, answerFieldDeletion}},
        {E::RC_SetFieldProp, {any, fail, withPayload<&Revo::SetFieldProp>}},
        {E::RC_GetTagsList, {any, fail, withPayload<&Revo::GetTagsList>}},
        {E::RC_SetBookmark, {any, fail, withPayload<&Revo::SetBookmark>}},
        {E::RC_GetRecordFilesInfo, {any, fail, withPayload<&Revo::GetRecordFilesInfo>}},
        {E::RC_GetRecordThumbnail, {any, fail, withPayload<&Revo::GetRecordThumbnail>}},
        {E::RC_AddFilesToEncryptedDb, {any, fail, withPayload<&Revo::AddFilesToEncryptedDb>}},
        {E::RC_OpenEncryptedFile, {any, fail, withPayload<&Revo::OpenEncryptedFile>}},
        {E::RC_UpdateFileInEncryptedDb, {any, fail, withPayload<&Revo::UpdateFileInEncryptedDb>}},
        {E::RC_DeleteFileInEncryptedDb, {any, fail, withPayload<&Revo::DeleteFileInEncryptedDb>}},
    };
    return table;
}

} // namespace

// The owner also becomes the QObject parent. If it is not a QObject, the cast gives null and the
// engine has no parent to delete it.
Revo::Revo(RevoWindowOwner* window)
    : QObject(dynamic_cast<QObject*>(window))
    , window(window)
{
}

Revo::Revo(RevoServerOwner* manager)
    : QObject(dynamic_cast<QObject*>(manager))
    , manager(manager)
{
    // An engine made for a manager has its book from the start; one made for a window gets it
    // through SetCurrentBook.
    if (manager) {
        bookName = manager->EngineBookName();
        db = manager->GetDB();
    }
}

Revo::~Revo() = default;

void Revo::SetCurrentBook(QString name, QSqlDatabase* database)
{
    bookName = name;
    db = database;
}

void Revo::HandleRequest(Enums::RCode code, QByteArray payload, const QString& key, unsigned char pn)
{
    // Stored before any check, because the failure answer below is already addressed with these
    // values.
    clientKey = key;
    clientPN = pn;

    const auto route = routes().constFind(int(code));
    if (route == routes().constEnd())
        return;
    const Request request = readRequest(payload);
    if (!hasForm(route->form, request))
        return;
    if (!dbOpen()) {
        if (route->noBook == NoBook::AnswerFailure)
            answerFailure(code, QStringLiteral("No book database is open"));
        return;
    }
    route->handle(*this, request);
}

void Revo::response(Enums::RCode code, QString text)
{
    // The manager takes precedence over the window; with neither, the text is dropped.
    if (manager)
        manager->send(clientKey, clientPN, code, text);
    else if (window)
        window->Response(int(code), text);
}

void Revo::response(Enums::RCode code, QByteArray utf8)
{
    if (manager)
        manager->sendUtf8(clientKey, clientPN, code, std::move(utf8));
    else if (window)
        window->ResponseUtf8(int(code), std::move(utf8));
}

void Revo::log(QString text)
{
    if (logOn())
        Logger::ProgramLog(bookName, text);
}

bool Revo::dbOpen() const
{
    return db && db->isValid() && db->isOpen();
}

bool Revo::hasDelimiter(const QString& text)
{
    // These marks separate rows, cells and arguments in the exchanged texts, so a value containing
    // one would be split in the wrong place by its reader.
    return text.contains(QLatin1String("||:")) || text.contains(QLatin1String("||,"))
        || text.contains(kArgDelimiter);
}

QString Revo::delimiterError()
{
    return QStringLiteral("The text must not contain \"||:\", \"||,\" or \"||;\"");
}

QString Revo::jsonText(const QJsonObject& obj, bool indented)
{
    return QString::fromUtf8(
        QJsonDocument(obj).toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact));
}

// Values are bound by position and must follow the order of the ? marks in the statement. After a
// failure the query still holds the error for the caller to read.
bool Revo::runStatement(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    if (!query.prepare(sql))
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}

void Revo::answer(Enums::RCode code, QJsonObject obj, bool indented)
{
    // The object is a copy, so the caller's stays as it was; a "type" already in it is replaced.
    obj.insert(QStringLiteral("type"), int(code));
    response(code, jsonText(obj, indented));
}

void Revo::answerFailure(Enums::RCode code, const QString& error)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("status"), 1);
    obj.insert(QStringLiteral("error"), error);
    // Failures of RC_SetFieldProp go out as indented JSON, those of the other codes in compact
    // form.
    answer(code, obj, code == Enums::RC_SetFieldProp);
}

bool Revo::beginTransaction(QString* error)
{
    if (db->transaction())
        return true;
    // A caller that does not need the reason may pass null.
    if (error)
        *error = db->lastError().text();
    return false;
}

bool Revo::logOn() const
{
    if (manager)
        return manager->EngineLogOn();
    return window && window->EngineLogOn();
}

QString Revo::booksPath() const
{
    if (manager)
        return manager->EngineBooksPath();
    return window ? window->EngineBooksPath() : QString();
}
