#include "engine/requests/Revo.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <climits>

#include "core/book/FieldKinds.h"
#include "core/files/FolderRemoval.h"
#include "core/text/Translator.h"
#include "core/time/Clock.h"
#include "engine/requests/PayloadJson.h"
#include "storage/sql/DB.h"

namespace {

// The highest sequence a record takes.
constexpr qint64 kMaxSequence = INT_MAX;

QString sequenceError(qint64 sequence)
{
    return QStringLiteral("Sequence %1 is out of range").arg(sequence);
}

// Error text of a failed statement, or the connection's when it has none.
QString failureText(const QSqlQuery& query, const QSqlDatabase& db)
{
    const QString text = query.lastError().text();
    return text.trimmed().isEmpty() ? db.lastError().text() : text;
}

} // namespace

// Renumbers the children of parentId whose sequence is base + 1 or more
// (excludeId left out) to base + 2, base + 3, ... in sibling order: old
// sequence ascending, among equal sequences the higher id first.
bool Revo::renumberSiblings(int parentId, int base, int excludeId, QJsonObject* hashIdSeq, QString* error)
{
    QSqlQuery select(*db);
    if (!runStatement(select,
            QStringLiteral("SELECT id FROM tMain WHERE parId=? AND sequence>=? AND id<>? "
                           "ORDER BY sequence ASC, id DESC"),
            {parentId, qint64(base) + 1, excludeId})) {
        *error = failureText(select, *db);
        return false;
    }
    QList<int> ids;
    while (select.next())
        ids.append(select.value(0).toInt());
    // Every new number must fit a sequence.
    if (qint64(base) + 1 + ids.size() > kMaxSequence) {
        *error = sequenceError(qint64(base) + 1 + ids.size());
        return false;
    }

    QSqlQuery update(*db);
    qint64 sequence = qint64(base) + 2;
    for (int id : ids) {
        if (!runStatement(update, QStringLiteral("UPDATE tMain SET sequence=? WHERE id=?"), {sequence, id})) {
            *error = failureText(update, *db);
            return false;
        }
        if (hashIdSeq)
            hashIdSeq->insert(QString::number(id), sequence);
        ++sequence;
    }
    return true;
}

void Revo::addRecordFailed(const QString& error, const QString& message)
{
    if (window)
        window->EngineMessage(Translator::T(message), Enums::MT_Error);
    answerFailure(Enums::RC_AddRecord, error);
}

namespace {

// The fields of a record template (its "data" array); none without one.
// `error` names a key the template repeats.
QJsonArray templateFields(const QString& templateText, QString* error)
{
    if (templateText.isEmpty())
        return {};
    return PayloadJson::objectOf(templateText.toUtf8(), error).value(QStringLiteral("data")).toArray();
}

// Why the template's fields cannot be stored; empty when they can: a text
// with a delimiter or too large for an answer, a field type that is none.
QString templateFault(const QJsonArray& fields)
{
    for (int i = 0; i < fields.size(); ++i) {
        const QJsonObject field = fields.at(i).toObject();
        for (const QString& key : {QStringLiteral("header"), QStringLiteral("color")}) {
            const QString text = field.value(key).toString();
            if (Revo::hasDelimiter(text))
                return Revo::delimiterError();
            if (!Revo::fitsAnswer(text))
                return Revo::valueTooLargeError();
        }
        const QJsonValue type = field.value(QStringLiteral("type"));
        if (i > 0 && !FieldKinds::of(type.toInt(0)))
            return QStringLiteral("Unknown field type %1").arg(type.toVariant().toString());
    }
    return {};
}

// The first field of a template names and colours the record itself.
QString firstFieldText(const QJsonArray& fields, const QString& key)
{
    return fields.isEmpty() ? QString() : fields.first().toObject().value(key).toString();
}

} // namespace

// Base position of a record added behind prevSeq: the nearest sequence at or
// below prevSeq in use anywhere in the book; prevSeq itself when none is.
bool Revo::addedRecordBase(int parentId, int prevSeq, int* base, QString* error)
{
    *base = prevSeq;
    if (prevSeq <= 0)
        return true;
    // The previous sibling usually holds prevSeq: then that is the nearest
    // number in use, found through the parent's index instead of a look at
    // every record of the book.
    QSqlQuery sibling(*db);
    if (runStatement(sibling, QStringLiteral("SELECT 1 FROM tMain WHERE parId=? AND sequence=? LIMIT 1"),
            {parentId, prevSeq})
        && sibling.next())
        return true;

    QSqlQuery probe(*db);
    if (!runStatement(probe,
            QStringLiteral("SELECT MAX(sequence) FROM tMain WHERE sequence>=0 AND sequence<=?"), {prevSeq})
        || !probe.next()) {
        *error = failureText(probe, *db);
        return false;
    }
    if (!probe.value(0).isNull())
        *base = probe.value(0).toInt();
    return true;
}

// Inserts the new record's row; on failure the answer's error and the key of
// the message shown.
bool Revo::insertRecordRow(
    int parentId, int sequence, const QString& keyText, int* newId, QString* error, QString* message)
{
    QSqlQuery query(*db);
    if (!runStatement(query,
            QStringLiteral("INSERT INTO tMain (parId, sequence, createTime, value) "
                           "VALUES (?, ?, ?, ?)"),
            {parentId, sequence, Clock::MSecsSinceEpoch(), keyText})) {
        const QString insertError = query.lastError().text();
        log(QStringLiteral("AddRecord %1/%2").arg(insertError, db->lastError().text()));
        *error = QStringLiteral("Cannot execute query: %1").arg(insertError);
        *message = QStringLiteral("Data write error");
        return false;
    }
    bool idOk = false;
    *newId = query.lastInsertId().toInt(&idOk);
    if (!idOk) {
        *error = QStringLiteral("Cannot read the new record id");
        *message = QStringLiteral("Database operation failed");
    }
    return idOk;
}

// The template's first field names and colours the record; every other field
// of a known type becomes a field row at its place in the template.
bool Revo::writeTemplateFields(int recId, const QJsonArray& fields, QString* error)
{
    for (int i = 0; i < fields.size(); ++i) {
        const QJsonObject field = fields.at(i).toObject();
        const QString header = field.value(QStringLiteral("header")).toString();
        const QString color = field.value(QStringLiteral("color")).toString();
        QString sql;
        QVariantList values;
        if (i == 0) {
            sql = QStringLiteral("UPDATE tMain SET name=?, color=? WHERE id=?");
            values = {header, color, recId};
        } else {
            // Types without a table (a File) have no row.
            const QString table = FieldKinds::table(field.value(QStringLiteral("type")).toInt(0));
            if (table.isEmpty())
                continue;
            sql = QStringLiteral("INSERT INTO %1 (recId, sequence, name, color) VALUES (?, ?, ?, ?)")
                      .arg(table);
            values = {recId, i + 1, header, color};
        }
        QSqlQuery statement(*db);
        if (!runStatement(statement, sql, values)) {
            *error = failureText(statement, *db);
            return false;
        }
    }
    return true;
}

void Revo::AddRecord(QByteArray payload)
{
    QJsonObject request;
    if (!readObject(Enums::RC_AddRecord, payload, &request))
        return;
    const int parentId = request.value(QStringLiteral("parentId")).toInt(0);
    const int prevSeq = request.value(QStringLiteral("prevSeq")).toInt(0);
    const QString keyText = Translator::T(QStringLiteral("New record"));
    QString error;
    const QJsonArray fields = templateFields(request.value(QStringLiteral("template")).toString(), &error);
    if (error.isEmpty())
        error = templateFault(fields);
    if (error.isEmpty() && prevSeq >= kMaxSequence)
        error = sequenceError(qint64(prevSeq) + 1);
    if (!error.isEmpty()) {
        answerFailure(Enums::RC_AddRecord, error);
        return;
    }

    int base = 0;
    if (!addedRecordBase(parentId, prevSeq, &base, &error)) {
        answerFailure(Enums::RC_AddRecord, error);
        return;
    }
    const int sequence = base + 1;

    if (!beginTransaction(&error)) {
        addRecordFailed(QStringLiteral("Cannot start transaction %1").arg(error),
            QStringLiteral("Database operation failed"));
        return;
    }
    const auto fail = [&](const QString& text, const QString& message) {
        db->rollback();
        addRecordFailed(text, message);
    };

    // The parent is looked up in the transaction of the insert: a record
    // under a deleted one would be in no tree.
    if (parentId != 0 && !recordExists(parentId, &error)) {
        db->rollback();
        answerFailure(Enums::RC_AddRecord,
            error.isEmpty() ? QStringLiteral("Parent record %1 does not exist").arg(parentId)
                            : QStringLiteral("Cannot execute query: %1").arg(error));
        return;
    }
    int newId = 0;
    QString message;
    if (!insertRecordRow(parentId, sequence, keyText, &newId, &error, &message)) {
        fail(error, message);
        return;
    }
    // The siblings behind the new record take new numbers; the answer names
    // them so that a view can follow without reloading.
    QJsonObject hashIdSeq;
    if (!renumberSiblings(parentId, base, newId, &hashIdSeq, &error)
        || !writeTemplateFields(newId, fields, &error)) {
        fail(QStringLiteral("Cannot execute query: %1").arg(error),
            QStringLiteral("Database operation failed"));
        return;
    }
    if (!db->commit()) {
        fail(QStringLiteral("Cannot execute query: %1").arg(db->lastError().text()),
            QStringLiteral("Database operation failed"));
        return;
    }
    // Ids only count up, so no committed record had this one: a folder of
    // its name is what an import cut before its commit left there.
    removeRecordFolders({QString::number(newId)});

    QJsonObject obj;
    obj.insert(QStringLiteral("recId"), newId);
    obj.insert(QStringLiteral("seq"), sequence);
    obj.insert(QStringLiteral("parId"), parentId);
    obj.insert(QStringLiteral("keyText"), keyText);
    obj.insert(QStringLiteral("header"), firstFieldText(fields, QStringLiteral("header")));
    obj.insert(QStringLiteral("color"), firstFieldText(fields, QStringLiteral("color")));
    obj.insert(QStringLiteral("hashIdSeq"), hashIdSeq);
    answer(Enums::RC_AddRecord, obj);
}

void Revo::removeRecordFolders(const QStringList& ids)
{
    const QString books = booksPath();
    if (books.isEmpty() || bookName.isEmpty())
        return;
    const QDir files(QDir(books).filePath(bookName + QStringLiteral("/_files")));
    if (!files.exists())
        return;
    for (const QString& id : ids) {
        const QFileInfo folder(files.filePath(id));
        if (folder.isDir() || folder.isSymLink())
            FolderRemoval::RemoveFolderAt(folder.filePath());
    }
}

// True when candidate is recId or lies below it (walking up from candidate).
bool Revo::isInBranch(int recId, int candidate, QString* error)
{
    QSet<int> seen;
    QSqlQuery query(*db);
    int current = candidate;
    while (current != 0 && !seen.contains(current)) {
        if (current == recId)
            return true;
        seen.insert(current);
        if (!runStatement(query, QStringLiteral("SELECT parId FROM tMain WHERE id=?"), {current})) {
            *error = failureText(query, *db);
            return true;
        }
        current = query.next() ? query.value(0).toInt() : 0;
    }
    return false;
}

QString Revo::MoveRecord(QStringList args)
{
    const int recId = args.value(0).toInt();
    const int parentId = args.value(1).toInt();
    const int prevSeq = args.value(2).toInt();
    const qint64 sequence = qint64(prevSeq) + 1;

    const auto failure = [](const QString& error) {
        QJsonObject obj;
        obj.insert(QStringLiteral("type"), int(Enums::RC_MoveRecord));
        obj.insert(QStringLiteral("status"), 1);
        obj.insert(QStringLiteral("error"), error);
        return jsonText(obj);
    };
    const auto exists = [this](int id, QString* error) { return recordExists(id, error); };

    QString error;
    if (sequence > kMaxSequence)
        return failure(sequenceError(sequence));
    if (!exists(recId, &error))
        return failure(error.isEmpty() ? QStringLiteral("Record %1 does not exist").arg(recId)
                                       : QStringLiteral("Cannot execute query: %1").arg(error));
    if (parentId != 0) {
        if (!exists(parentId, &error))
            return failure(error.isEmpty() ? QStringLiteral("Parent record %1 does not exist").arg(parentId)
                                           : QStringLiteral("Cannot execute query: %1").arg(error));
        if (isInBranch(recId, parentId, &error))
            return failure(error.isEmpty()
                    ? QStringLiteral("Record %1 cannot be moved into its own branch").arg(recId)
                    : QStringLiteral("Cannot execute query: %1").arg(error));
    }

    if (!beginTransaction(&error))
        return failure(QStringLiteral("Cannot start transaction %1").arg(error));

    QJsonObject hashIdSeq;
    QSqlQuery query(*db);
    if (!runStatement(query, QStringLiteral("UPDATE tMain SET parId=?, sequence=? WHERE id=?"),
            {parentId, sequence, recId})) {
        error = failureText(query, *db);
        db->rollback();
        return failure(QStringLiteral("Cannot execute query: %1").arg(error));
    }
    hashIdSeq.insert(QString::number(recId), sequence);

    if (!renumberSiblings(parentId, prevSeq, recId, &hashIdSeq, &error)) {
        db->rollback();
        return failure(QStringLiteral("Cannot execute query: %1").arg(error));
    }
    if (!db->commit()) {
        error = db->lastError().text();
        db->rollback();
        return failure(QStringLiteral("Cannot execute query: %1").arg(error));
    }

    QJsonObject data;
    data.insert(QStringLiteral("id"), recId);
    data.insert(QStringLiteral("updateSeq"), sequence);
    data.insert(QStringLiteral("parentId"), parentId);
    data.insert(QStringLiteral("hashIdSeq"), hashIdSeq);
    QJsonObject obj;
    obj.insert(QStringLiteral("type"), int(Enums::RC_MoveRecord));
    obj.insert(QStringLiteral("status"), 0);
    obj.insert(QStringLiteral("data"), data);
    return jsonText(obj);
}

// Codes 6 and 7 answer a failure with "error" alone.
void Revo::answerError(Enums::RCode code, const QString& error)
{
    answer(code, QJsonObject {{QStringLiteral("error"), error}});
}

// The payload of codes 6 and 7 as a record id; a payload that is no decimal
// integer is answered "Wrong request format".
bool Revo::readRecordIdOrAnswer(Enums::RCode code, const QByteArray& payload, int* recId)
{
    bool ok = false;
    *recId = QString::fromUtf8(payload).trimmed().toInt(&ok, 10);
    if (!ok)
        answerError(code, Translator::T(QStringLiteral("Wrong request format")));
    return ok;
}

void Revo::HideRestoreRecord(QByteArray payload)
{
    const auto failure = [this](const QString& error) { answerError(Enums::RC_HideRestoreRecord, error); };
    int recId = 0;
    if (!readRecordIdOrAnswer(Enums::RC_HideRestoreRecord, payload, &recId))
        return;
    // Only a stored number 0 is "shown"; any other value (1, 2, a text, no
    // value) counts as hidden and is shown again.
    QSqlQuery query(*db);
    if (!runStatement(query, QStringLiteral("SELECT coalesce(del = 0, 0) FROM tMain WHERE id=?"), {recId})) {
        failure(query.lastError().text());
        return;
    }
    if (!query.next()) {
        failure(QStringLiteral("Record %1 does not exist").arg(recId));
        return;
    }
    const int flag = query.value(0).toInt() == 1 ? 1 : 0;
    query.finish();

    QSqlQuery update(*db);
    if (!runStatement(update, QStringLiteral("UPDATE tMain SET del=? WHERE id=?"), {flag, recId})) {
        failure(update.lastError().text());
        return;
    }
    QJsonObject obj;
    obj.insert(QStringLiteral("recId"), recId);
    obj.insert(QStringLiteral("del"), flag);
    answer(Enums::RC_HideRestoreRecord, obj);
}

void Revo::DelRecord(QByteArray payload)
{
    int recId = 0;
    if (!readRecordIdOrAnswer(Enums::RC_DelRecord, payload, &recId))
        return;
    // 0 is no record but the parent of the top level: deleting it would
    // empty the book.
    if (recId == 0) {
        answerError(Enums::RC_DelRecord, Translator::T(QStringLiteral("Wrong request format")));
        return;
    }

    // The purge removes the records with their field rows, bookmarks and
    // stored files in one transaction of its own.
    QString error;
    QStringList ids = DB::DeleteDeleted(db, {QString::number(recId)}, error);
    if (!error.isEmpty()) {
        answerError(Enums::RC_DelRecord, error);
        return;
    }
    if (ids.isEmpty())
        ids.append(QString::number(recId));

    removeRecordFolders(ids);

    QJsonObject obj;
    obj.insert(QStringLiteral("recIds"), QJsonArray::fromStringList(ids));
    answer(Enums::RC_DelRecord, obj);
}

void Revo::SetBookmark(QByteArray payload)
{
    QJsonObject request;
    if (!readObject(Enums::RC_SetBookmark, payload, &request))
        return;
    if (!request.contains(QStringLiteral("recId")) || !request.contains(QStringLiteral("set")))
        return;
    const int recId = request.value(QStringLiteral("recId")).toInt(0);
    const bool set = request.value(QStringLiteral("set")).toBool(false);
    // A bookmark is set only on a record the book holds; one of a record
    // gone can always be cleared.
    if (set && recordMissing(Enums::RC_SetBookmark, recId))
        return;

    QSqlQuery query(*db);
    const bool ran = runStatement(query,
        set ? QStringLiteral("INSERT INTO tBookmarks (recId) VALUES (?)")
            : QStringLiteral("DELETE FROM tBookmarks WHERE recId=?"),
        {recId});

    QJsonObject obj;
    obj.insert(QStringLiteral("status"), ran ? 0 : 1);
    obj.insert(QStringLiteral("recId"), recId);
    obj.insert(QStringLiteral("set"), set);
    answer(Enums::RC_SetBookmark, obj);
}
