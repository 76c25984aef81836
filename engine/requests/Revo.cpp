/*
 * Takes a request from its code and payload to a handler, and the answer back to the requester.
 * HandleRequest notes who asked, looks the code up, checks the payload's form and the database,
 * and then runs the handler; answers leave through response(), to the manager if there is one,
 * else to the window. The requester's key and packet number live in members until the next request
 * replaces them, so an answer must be sent before that. The remaining methods are steps the
 * operations share: reading payloads, running SQL, reporting failures and bounding sizes.
 */
#include "engine/requests/Revo.h"

#include <QHash>
#include <QVariant>

#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>

#include <optional>

#include "core/book/RequestCodes.h"
#include "engine/requests/JsonWriter.h"
#include "engine/requests/PayloadJson.h"
#include "storage/book/Logger.h"

namespace {

const QString kArgDelimiter = QStringLiteral("||;");

// The frame's own fields and the answer's keys around a value take far less
// than the room the standard limit leaves.
const qint64 kStandardAnswerLimit = Revo::StandardAnswerLimit;
// One limit for all engines of the process; atomic, so that threads may read it while another sets
// it.
std::atomic<qint64> answerLimit {kStandardAnswerLimit};

// True for "", "0" and "false" in any case; every other text is true.
bool readTruth(const QString& text)
{
    const QString lower = text.toLower();
    return !(lower.isEmpty() || lower == QLatin1String("0") || lower == QLatin1String("false"));
}

// A request as the handlers read it: the payload as it came, its text up to
// the first NUL, and that text split at the argument delimiter. The text and
// its parts are made only for a handler that reads them: a payload handed
// on whole is never copied.
class Request
{
public:
    explicit Request(const QByteArray& payload)
        : payload(payload)
    {
    }

    const QByteArray payload;

    const QString& text() const
    {
        // Decoded at the first call and kept. The bytes "12", NUL, "xyz" read as "12"; indexOf
        // gives -1 when there is no NUL, and the whole payload is decoded.
        if (!m_text) {
            const int nul = payload.indexOf('\0');
            m_text = QString::fromUtf8(nul >= 0 ? payload.left(nul) : payload);
        }
        return *m_text;
    }
    const QStringList& args() const
    {
        // Empty parts are kept so that arguments hold their positions: "5||;||;7" gives "5", ""
        // and "7", which passes the ThreeArgs form.
        if (!m_args)
            m_args = text().split(kArgDelimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
        return *m_args;
    }

private:
    mutable std::optional<QString> m_text;
    mutable std::optional<QStringList> m_args;
};

// True when the request has the form its row asks for.
bool hasForm(RequestCodes::Payload form, const Request& request)
{
    switch (form) {
    case RequestCodes::Payload::ThreeArgs:
        return request.args().size() >= 3;
    // The whole trimmed text must be a decimal number within int: " 42 " passes, "42a" and an
    // empty text do not. Zero and negative numbers pass too.
    case RequestCodes::Payload::RecordId: {
        bool ok = false;
        request.text().trimmed().toInt(&ok, 10);
        return ok;
    }
    case RequestCodes::Payload::Any:
        break;
    }
    return true;
}

using Handler = void (*)(Revo& engine, const Request& request);

// Wraps a member function as a plain function pointer, so that the table holds one type. The
// method returns nothing, so no answer is sent from here.
template <void (Revo::*handler)(QByteArray)> void withPayload(Revo& engine, const Request& request)
{
    (engine.*handler)(request.payload);
}

void answerTree(Revo& engine, const Request& request)
{
    // LoadTree returns bytes, which selects the UTF-8 overload of response(); the other answer
    // functions here return a QString and take the text overload.
    engine.response(Enums::RC_LoadTree, engine.LoadTree(readTruth(request.text())));
}

void answerMove(Revo& engine, const Request& request)
{
    engine.response(Enums::RC_MoveRecord, engine.MoveRecord(request.args()));
}

void answerDetail(Revo& engine, const Request& request)
{
    engine.response(Enums::RC_LoadDetail, engine.LoadDetail(request.text().trimmed().toInt(nullptr, 10)));
}

void answerFieldDeletion(Revo& engine, const Request& request)
{
    engine.response(Enums::RC_DelField, engine.DelField(request.args()));
}

// The body of each request of the table of request codes.
const QHash<int, Handler>& handlers()
{
    using E = Enums::RCode;
    // Built once, at the first call; later calls share the same table.
    static const QHash<int, Handler> table {
        {E::RC_LoadTree, answerTree},
        {E::RC_AddRecord, withPayload<&Revo::AddRecord>},
        {E::RC_HideRestoreRecord, withPayload<&Revo::HideRestoreRecord>},
        {E::RC_DelRecord, withPayload<&Revo::DelRecord>},
        {E::RC_MoveRecord, answerMove},
        {E::RC_EditRecord, withPayload<&Revo::EditRecord>},
        {E::RC_ApplyFilter, withPayload<&Revo::ApplyFilter>},
        {E::RC_LoadDetail, answerDetail},
        {E::RC_AddField, withPayload<&Revo::AddField>},
        {E::RC_DelField, answerFieldDeletion},
        {E::RC_SetFieldProp, withPayload<&Revo::SetFieldProp>},
        {E::RC_GetTagsList, withPayload<&Revo::GetTagsList>},
        {E::RC_SetBookmark, withPayload<&Revo::SetBookmark>},
        {E::RC_GetRecordFilesInfo, withPayload<&Revo::GetRecordFilesInfo>},
        {E::RC_GetRecordThumbnail, withPayload<&Revo::GetRecordThumbnail>},
        {E::RC_AddFilesToEncryptedDb, withPayload<&Revo::AddFilesToEncryptedDb>},
        {E::RC_OpenEncryptedFile, withPayload<&Revo::OpenEncryptedFile>},
        {E::RC_UpdateFileInEncryptedDb, withPayload<&Revo::UpdateFileInEncryptedDb>},
        {E::RC_DeleteFileInEncryptedDb, withPayload<&Revo::DeleteFileInEncryptedDb>},
    };
    return table;
}

} // namespace

// An owner that is also a QObject becomes the Qt parent and deletes this engine with itself;
// otherwise the cast gives null and there is no parent. The database stays unset until
// SetCurrentBook.
Revo::Revo(RevoWindowOwner* window)
    : QObject(dynamic_cast<QObject*>(window))
    , window(window)
{
}

Revo::Revo(RevoServerOwner* manager)
    : QObject(dynamic_cast<QObject*>(manager))
    , manager(manager)
{
    // A served book is bound at once, so no SetCurrentBook call is needed before the first
    // request.
    if (manager) {
        bookName = manager->EngineBookName();
        db = manager->GetDB();
    }
}

Revo::~Revo() = default;

// The database is borrowed, not owned: it must outlive its use here, or be replaced by another
// call. With null, dbOpen() is false and no handler runs.
void Revo::SetCurrentBook(QString name, QSqlDatabase* database)
{
    bookName = name;
    db = database;
}

void Revo::HandleRequest(Enums::RCode code, QByteArray payload, const QString& key, unsigned char pn)
{
    // Set before the checks below, so that a failure answer also reaches this requester.
    clientKey = key;
    clientPN = pn;

    // Only the codes of the table are executed; their rows say the rest.
    const RequestCodes::Row* row = RequestCodes::find(int(code));
    // A row without a handler gives a null pointer here, and the request ends without an answer,
    // as for an unknown code.
    const Handler handle = row ? handlers().value(int(code)) : nullptr;
    if (!handle)
        return;
    const Request request(payload);
    // The form is checked before the database: a malformed payload is dropped unanswered, whether
    // or not a book is open.
    if (!hasForm(row->payload, request))
        return;
    if (!dbOpen()) {
        if (row->noBook == RequestCodes::NoBook::AnswerFailure)
            answerFailure(code, QStringLiteral("No book database is open"));
        return;
    }
    handle(*this, request);
}

void Revo::response(Enums::RCode code, QString text)
{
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
    // The pointer is tested first, since the two calls behind it need an object.
    return db && db->isValid() && db->isOpen();
}

bool Revo::hasDelimiter(const QString& text)
{
    return text.contains(QLatin1String("||:")) || text.contains(QLatin1String("||,"))
        || text.contains(kArgDelimiter);
}

bool Revo::hasDelimiter(const QByteArray& utf8)
{
    // The delimiters are ASCII, and ASCII bytes do not occur inside longer UTF-8 sequences, so a
    // byte search finds just what the text search would.
    return utf8.contains("||:") || utf8.contains("||,") || utf8.contains("||;");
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

bool Revo::runStatement(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    if (!query.prepare(sql))
        return false;
    // Values go to the placeholders by position, so their order must follow the question marks in
    // sql. Quotes in a bound value stay data and cannot change the statement.
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}

void Revo::answer(Enums::RCode code, QJsonObject obj, bool indented)
{
    // obj is a copy, so the caller's object is untouched; a "type" it already holds is
    // overwritten.
    obj.insert(QStringLiteral("type"), int(code));
    response(code, jsonText(obj, indented));
}

void Revo::answerFailure(Enums::RCode code, const QString& error)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("status"), 1);
    obj.insert(QStringLiteral("error"), error);
    answer(code, obj, code == Enums::RC_SetFieldProp);
}

bool Revo::beginTransaction(QString* error)
{
    // Needs a bound database, which HandleRequest has checked. After true the caller has to commit
    // or roll back.
    if (db->transaction())
        return true;
    if (error)
        *error = db->lastError().text();
    return false;
}

bool Revo::readObject(Enums::RCode code, const QByteArray& payload, QJsonObject* obj)
{
    QString error;
    *obj = PayloadJson::objectOf(payload, &error);
    // Only a repeated key sets the error. Text that is no JSON object also returns true, with an
    // empty obj, so callers must check the members they need.
    if (error.isEmpty())
        return true;
    answerFailure(code, error);
    return false;
}

bool Revo::recordExists(int recId, QString* error)
{
    QSqlQuery query(*db);
    if (!runStatement(query, QStringLiteral("SELECT 1 FROM tMain WHERE id=?"), {recId})) {
        *error = query.lastError().text();
        if (error->trimmed().isEmpty())
            *error = db->lastError().text();
        return false;
    }
    // False with error untouched means that no such row exists. Callers pass in an empty error,
    // because it is not cleared here and recordMissing tells the two cases apart by it.
    return query.next();
}

bool Revo::recordMissing(Enums::RCode code, int recId)
{
    QString error;
    if (recordExists(recId, &error))
        return false;
    answerFailure(code,
        error.isEmpty() ? QStringLiteral("Record %1 does not exist").arg(recId)
                        : QStringLiteral("Cannot execute query: %1").arg(error));
    // The answer has been sent by now, so the caller must stop and not answer again.
    return true;
}

qint64 Revo::AnswerLimit()
{
    return answerLimit;
}

void Revo::SetAnswerLimit(qint64 bytes)
{
    // Can lower the limit but not raise it: 1000 stays 1000, while anything above 1073676288
    // becomes that standard value.
    answerLimit = bytes > 0 ? std::min(bytes, kStandardAnswerLimit) : kStandardAnswerLimit;
}

bool Revo::fitsAnswer(const QString& text)
{
    // Counts the escaped bytes without building them: a"b takes 1 + 2 + 1 = 4. A text of exactly
    // the limit still fits.
    return JsonWriter::escapedSize(text) <= answerLimit;
}

bool Revo::fitsAnswer(const QByteArray& utf8)
{
    return JsonWriter::escapedSize(utf8.constData(), utf8.size()) <= answerLimit;
}

QString Revo::valueTooLargeError()
{
    return QStringLiteral("The text is larger than an answer can carry (%1 bytes)").arg(answerLimit);
}

bool Revo::logOn() const
{
    if (manager)
        return manager->EngineLogOn();
    // Without an owner logging is off.
    return window && window->EngineLogOn();
}

QString Revo::booksPath() const
{
    if (manager)
        return manager->EngineBooksPath();
    return window ? window->EngineBooksPath() : QString();
}

QString Revo::dateFormat() const
{
    if (manager)
        return manager->EngineDateFormat();
    // Without an owner the system's date format serves instead.
    return window ? window->EngineDateFormat() : DateInput::systemDateFormat();
}
