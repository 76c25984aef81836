#include "engine/requests/Revo.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <vector>

#include "core/book/FieldKinds.h"
#include "engine/requests/JsonStringMember.h"
#include "engine/requests/PayloadJson.h"
#include "storage/sql/DB.h"
#include "storage/sql/SqlUtf8Text.h"

namespace {

// One update of a save: the statement text and its values in order.
struct SaveStatement
{
    QString sql;
    QVariantList values;
};

// A decimal integer, or nothing.
bool readDecimal(const QString& text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok, 10);
    return ok;
}

// The row that a field address "<prefix><sequence>_<type>" names: the record's
// own row for sequence 0, else the field row of its type's table.
struct FieldRow
{
    QString table;
    QString where;
    QVariantList keyValues;
};

bool fieldRowOf(const QString& key, int recId, int* type, FieldRow* row)
{
    const QStringList parts = key.mid(1).split(QLatin1Char('_'), Qt::KeepEmptyParts);
    int sequence = 0;
    // An address that does not read as two numbers names no field.
    if (parts.size() != 2 || !readDecimal(parts.at(0), &sequence) || !readDecimal(parts.at(1), type))
        return false;
    if (sequence == 0) {
        *row = {QStringLiteral("tMain"), QStringLiteral("id=?"), {recId}};
        return true;
    }
    const QString table = FieldKinds::table(*type);
    if (table.isEmpty())
        return false;
    *row = {table, QStringLiteral("recId=? AND sequence=?"), {recId, sequence}};
    return true;
}

// Why a text of a save cannot be stored; empty when it can.
QString textFault(const QString& text)
{
    if (Revo::hasDelimiter(text))
        return Revo::delimiterError();
    if (!Revo::fitsAnswer(text))
        return Revo::valueTooLargeError();
    return {};
}

// An Event's text is a JSON object of its comment, date, time and state;
// false (and why) when a text cannot be stored.
bool eventUpdate(const QString& text, const FieldRow& row, SaveStatement* statement, QString* fault)
{
    const QJsonObject event = PayloadJson::objectOf(text.toUtf8(), fault);
    if (!fault->isEmpty())
        return false;
    const QString comment = event.value(QStringLiteral("value")).toString();
    const QString date = event.value(QStringLiteral("date")).toString();
    const QString time = event.value(QStringLiteral("time")).toString();
    const QJsonValue stateValue = event.value(QStringLiteral("state"));
    int state = 0;
    if (stateValue.isDouble())
        state = stateValue.toInt(0);
    else if (!readDecimal(stateValue.toString(), &state))
        state = 0;
    for (const QString* part : {&comment, &date, &time}) {
        *fault = textFault(*part);
        if (!fault->isEmpty())
            return false;
    }
    statement->sql = QStringLiteral("UPDATE %1 SET value=?, eventDate=?, eventTime=?, state=? WHERE %2")
                         .arg(row.table, row.where);
    statement->values << comment << date << time << state;
    return true;
}

bool valueUpdate(const QString& text, const FieldRow& row, SaveStatement* statement, QString* fault)
{
    *fault = textFault(text);
    if (!fault->isEmpty())
        return false;
    statement->sql = QStringLiteral("UPDATE %1 SET value=? WHERE %2").arg(row.table, row.where);
    statement->values << text;
    return true;
}

// A value stored as the UTF-8 it came in, neither copied nor converted.
bool utf8ValueUpdate(const QByteArray& utf8, const FieldRow& row, SaveStatement* statement, QString* fault)
{
    if (Revo::hasDelimiter(utf8))
        *fault = Revo::delimiterError();
    else if (!Revo::fitsAnswer(utf8))
        *fault = Revo::valueTooLargeError();
    if (!fault->isEmpty())
        return false;
    statement->sql = QStringLiteral("UPDATE %1 SET value=? WHERE %2").arg(row.table, row.where);
    statement->values << QVariant::fromValue(SqlUtf8Text {utf8});
    return true;
}

// The updates that a save request asks for, in ascending order of its keys;
// false (and why) when a text cannot be stored (then nothing is to be
// stored). The values in `inPlace` (UTF-8 by key) stand for the request's own.
bool saveStatementsOf(const QJsonObject& request, const QHash<QString, QByteArray>& inPlace, int recId,
    std::vector<SaveStatement>* statements, QString* fault)
{
    const QStringList keys = request.keys(); // ascending
    for (const QString& key : keys) {
        if (key == QLatin1String("recId"))
            continue;
        int type = 0;
        FieldRow row;
        if (!fieldRowOf(key, recId, &type, &row))
            continue;
        SaveStatement statement;
        const auto utf8 = inPlace.constFind(key);
        bool accepted = false;
        if (utf8 != inPlace.constEnd() && type != Enums::FT_Event) {
            accepted = utf8ValueUpdate(*utf8, row, &statement, fault);
        } else {
            const QString text
                = utf8 != inPlace.constEnd() ? QString::fromUtf8(*utf8) : request.value(key).toString();
            accepted = type == Enums::FT_Event ? eventUpdate(text, row, &statement, fault)
                                               : valueUpdate(text, row, &statement, fault);
        }
        if (!accepted)
            return false;
        statement.values << row.keyValues;
        statements->push_back(statement);
    }
    return true;
}

} // namespace

void Revo::EditRecord(QByteArray payload)
{
    QHash<QString, QByteArray> inPlace;
    QString refused;
    const QJsonObject request
        = JsonStringMember::readObject(payload, JsonStringMember::LargeBytes, &inPlace, &refused);
    if (!refused.isEmpty()) {
        answerFailure(Enums::RC_EditRecord, refused);
        return;
    }
    const QJsonValue recIdValue = request.value(QStringLiteral("recId"));
    const QString recIdText = recIdValue.isString() ? recIdValue.toString() : QString();
    int recId = 0;
    if (!recIdValue.isString() || !readDecimal(recIdText, &recId)) {
        answerFailure(Enums::RC_EditRecord, QStringLiteral("Invalid recId: %1").arg(recIdText));
        return;
    }
    std::vector<SaveStatement> statements;
    QString fault;
    if (!saveStatementsOf(request, inPlace, recId, &statements, &fault)) {
        answerFailure(Enums::RC_EditRecord, fault);
        return;
    }

    QString error;
    if (!beginTransaction(&error)) {
        answerFailure(Enums::RC_EditRecord, QStringLiteral("Cannot start transaction %1").arg(error));
        return;
    }
    // A save onto a record gone would change nothing and be answered done.
    if (!recordExists(recId, &error)) {
        db->rollback();
        answerFailure(Enums::RC_EditRecord,
            error.isEmpty() ? QStringLiteral("Record %1 does not exist").arg(recId)
                            : QStringLiteral("Db operation failed: %1").arg(error));
        return;
    }
    for (const SaveStatement& statement : statements) {
        QSqlQuery query(*db);
        if (!runStatement(query, statement.sql, statement.values)) {
            // The statement's own error; the connection's may be one an
            // earlier operation left.
            QString text = query.lastError().text();
            if (text.trimmed().isEmpty())
                text = db->lastError().text();
            db->rollback();
            answerFailure(Enums::RC_EditRecord, QStringLiteral("Db operation failed: %1").arg(text));
            return;
        }
    }
    if (!db->commit()) {
        const QString text = db->lastError().text();
        db->rollback();
        answerFailure(Enums::RC_EditRecord, QStringLiteral("Db operation failed: %1").arg(text));
        return;
    }
    QJsonObject obj;
    obj.insert(QStringLiteral("status"), 0);
    answer(Enums::RC_EditRecord, obj);
}
