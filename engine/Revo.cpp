#include "engine/Revo.h"

#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "storage/Logger.h"

namespace {

const QString kArgDelimiter = QStringLiteral("||;");

// Codes whose answers carry "status": with no open database they answer
// failure; every other code then gets no answer.
bool answersWithStatus(Enums::RCode code)
{
    switch (code) {
    case Enums::RC_AddRecord:
    case Enums::RC_MoveRecord:
    case Enums::RC_EditRecord:
    case Enums::RC_ApplyFilter:
    case Enums::RC_AddField:
    case Enums::RC_SetFieldProp:
    case Enums::RC_GetTagsList:
    case Enums::RC_SetBookmark:
    case Enums::RC_GetRecordFilesInfo:
    case Enums::RC_GetRecordThumbnail:
    case Enums::RC_AddFilesToEncryptedDb:
    case Enums::RC_OpenEncryptedFile:
    case Enums::RC_UpdateFileInEncryptedDb:
    case Enums::RC_DeleteFileInEncryptedDb:
        return true;
    default:
        return false;
    }
}

// Codes executed by the engine.
bool isEngineCode(Enums::RCode code)
{
    return code >= Enums::RC_LoadTree && code <= Enums::RC_DeleteFileInEncryptedDb && code != 15;
}

// True for "", "0" and "false" in any case; every other text is true.
bool readTruth(const QString& text)
{
    const QString lower = text.toLower();
    return !(lower.isEmpty() || lower == QLatin1String("0") || lower == QLatin1String("false"));
}

} // namespace

Revo::Revo(RevoWindowOwner* window)
    : QObject(dynamic_cast<QObject*>(window))
    , window(window)
{
}

Revo::Revo(RevoServerOwner* manager)
    : QObject(dynamic_cast<QObject*>(manager))
    , manager(manager)
{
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
    clientKey = key;
    clientPN = pn;

    const int nul = payload.indexOf('\0');
    const QString text = QString::fromUtf8(nul >= 0 ? payload.left(nul) : payload);
    const QStringList args = text.split(kArgDelimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);

    if (!isEngineCode(code))
        return;

    // Requests dropped for their form alone, before anything else is looked at.
    int recId = 0;
    switch (code) {
    case Enums::RC_MoveRecord:
    case Enums::RC_DelField:
        if (args.size() < 3)
            return;
        break;
    case Enums::RC_LoadDetail: {
        bool ok = false;
        recId = text.trimmed().toInt(&ok, 10);
        if (!ok)
            return;
        break;
    }
    default:
        break;
    }

    if (!dbOpen()) {
        if (answersWithStatus(code))
            answerFailure(code, QStringLiteral("No book database is open"));
        return;
    }

    switch (code) {
    case Enums::RC_LoadTree:
        response(code, LoadTree(readTruth(text)));
        break;
    case Enums::RC_AddRecord:
        AddRecord(payload);
        break;
    case Enums::RC_HideRestoreRecord:
        HideRestoreRecord(payload);
        break;
    case Enums::RC_DelRecord:
        DelRecord(payload);
        break;
    case Enums::RC_MoveRecord:
        response(code, MoveRecord(args));
        break;
    case Enums::RC_EditRecord:
        EditRecord(payload);
        break;
    case Enums::RC_ApplyFilter:
        ApplyFilter(payload);
        break;
    case Enums::RC_LoadDetail:
        response(code, LoadDetail(recId));
        break;
    case Enums::RC_AddField:
        AddField(payload);
        break;
    case Enums::RC_DelField:
        response(code, DelField(args));
        break;
    case Enums::RC_SetFieldProp:
        SetFieldProp(payload);
        break;
    case Enums::RC_GetTagsList:
        GetTagsList(payload);
        break;
    case Enums::RC_SetBookmark:
        SetBookmark(payload);
        break;
    case Enums::RC_GetRecordFilesInfo:
        GetRecordFilesInfo(payload);
        break;
    case Enums::RC_GetRecordThumbnail:
        GetRecordThumbnail(payload);
        break;
    case Enums::RC_AddFilesToEncryptedDb:
        AddFilesToEncryptedDb(payload);
        break;
    case Enums::RC_OpenEncryptedFile:
        OpenEncryptedFile(payload);
        break;
    case Enums::RC_UpdateFileInEncryptedDb:
        UpdateFileInEncryptedDb(payload);
        break;
    case Enums::RC_DeleteFileInEncryptedDb:
        DeleteFileInEncryptedDb(payload);
        break;
    default:
        break;
    }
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
    return db && db->isValid() && db->isOpen();
}

bool Revo::hasDelimiter(const QString& text)
{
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
    if (db->transaction())
        return true;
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
