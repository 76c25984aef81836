/*
 * Saves edited fields of one record from a JSON object whose keys address the fields. EditRecord
 * first turns the request into a list of UPDATE statements and only then starts a transaction and
 * runs them. A text with a delimiter is therefore refused before anything is written, and a
 * failing statement takes back the ones before it.
 */
#include "engine/Revo.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <vector>

#include "storage/DB.h"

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

} // namespace

void Revo::EditRecord(QByteArray payload)
{
    // A payload that is not a JSON object gives an empty object here and is refused by the recId
    // check.
    const QJsonObject request = QJsonDocument::fromJson(payload).object();
    const QJsonValue recIdValue = request.value(QStringLiteral("recId"));
    const QString recIdText = recIdValue.isString() ? recIdValue.toString() : QString();
    int recId = 0;
    // The id has to be a JSON string: "12" is accepted, the number 12 is not.
    if (!recIdValue.isString() || !readDecimal(recIdText, &recId)) {
        answerFailure(Enums::RC_EditRecord, QStringLiteral("Invalid recId: %1").arg(recIdText));
        return;
    }

    std::vector<SaveStatement> statements;
    const QStringList keys = request.keys(); // ascending
    for (const QString& key : keys) {
        if (key == QLatin1String("recId"))
            continue;
        // The first character of a key is skipped whatever it is, so "x3_5" means sequence 3 and
        // type 5.
        const QStringList parts = key.mid(1).split(QLatin1Char('_'), Qt::KeepEmptyParts);
        int sequence = 0;
        int type = 0;
        // An address that does not read as two numbers names no field.
        if (parts.size() != 2 || !readDecimal(parts.at(0), &sequence) || !readDecimal(parts.at(1), &type))
            continue;

        QString table;
        QString where;
        QVariantList keyValues;
        // Sequence 0 addresses the record's own row in tMain; other sequences address a row in the
        // table of the field's type.
        if (sequence == 0) {
            table = QStringLiteral("tMain");
            where = QStringLiteral("id=?");
            keyValues << recId;
        } else {
            table = DB::TableFieldName(Enums::FieldType(type));
            if (table.isEmpty())
                continue;
            where = QStringLiteral("recId=? AND sequence=?");
            keyValues << recId << sequence;
        }

        const QString text = request.value(key).toString();
        SaveStatement statement;
        if (type == Enums::FT_Event) {
            // The value of an event is itself a JSON object carried as text, so it is parsed a
            // second time.
            const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString comment = event.value(QStringLiteral("value")).toString();
            const QString date = event.value(QStringLiteral("date")).toString();
            const QString time = event.value(QStringLiteral("time")).toString();
            const QJsonValue stateValue = event.value(QStringLiteral("state"));
            int state = 0;
            // The state may come as a number or as text: 2 and "2" both give 2, and anything
            // unreadable gives 0.
            if (stateValue.isDouble())
                state = stateValue.toInt(0);
            else if (!readDecimal(stateValue.toString(), &state))
                state = 0;
            if (hasDelimiter(comment) || hasDelimiter(date) || hasDelimiter(time)) {
                answerFailure(Enums::RC_EditRecord, delimiterError());
                return;
            }
            statement.sql
                = QStringLiteral("UPDATE %1 SET value=?, eventDate=?, eventTime=?, state=? WHERE %2")
                      .arg(table, where);
            statement.values << comment << date << time << state;
        } else {
            if (hasDelimiter(text)) {
                answerFailure(Enums::RC_EditRecord, delimiterError());
                return;
            }
            // Only the table name and a fixed condition go into the text; the user's value is
            // bound.
            statement.sql = QStringLiteral("UPDATE %1 SET value=? WHERE %2").arg(table, where);
            statement.values << text;
        }
        // The key values come last because the ? marks of WHERE follow those of SET.
        statement.values << keyValues;
        statements.push_back(statement);
    }

    QString error;
    if (!beginTransaction(&error)) {
        answerFailure(Enums::RC_EditRecord, QStringLiteral("Cannot start transaction %1").arg(error));
        return;
    }
    for (const SaveStatement& statement : statements) {
        QSqlQuery query(*db);
        if (!runStatement(query, statement.sql, statement.values)) {
            // The error is read before the rollback, which runs on the same connection and may
            // replace it.
            QString text = db->lastError().text();
            if (text.trimmed().isEmpty())
                text = query.lastError().text();
            db->rollback();
            answerFailure(Enums::RC_EditRecord, QStringLiteral("Db operation failed: %1").arg(text));
            return;
        }
    }
    if (!db->commit()) {
        const QString text = db->lastError().text();
        // A failed commit can leave the transaction open, which would block the next one.
        db->rollback();
        answerFailure(Enums::RC_EditRecord, QStringLiteral("Db operation failed: %1").arg(text));
        return;
    }
    QJsonObject obj;
    obj.insert(QStringLiteral("status"), 0);
    answer(Enums::RC_EditRecord, obj);
}
