#include "engine/requests/Revo.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/book/FieldKinds.h"
#include "engine/requests/JsonStringMember.h"
#include "storage/sql/DB.h"
#include "storage/sql/SqlUtf8Text.h"

namespace {

// A JSON number without fraction that fits an int; 0 for anything else.
int wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (std::floor(d) != d || d < double(INT_MIN) || d > double(INT_MAX))
        return 0;
    return int(d);
}

// A decimal text read as an int; 0 when it is not one.
int decimal(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? n : 0;
}

// A JSON string member read as a decimal int; 0 when missing or malformed.
int decimalMember(const QJsonObject& obj, const QString& key)
{
    const QJsonValue v = obj.value(key);
    return v.isString() ? decimal(v.toString()) : 0;
}

bool isDecimalInteger(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch())
        return false;
    bool ok = false;
    text.toLongLong(&ok, 10);
    return ok;
}

// One field row that an added field pushes back.
struct MovedField
{
    QString table;
    qlonglong rowId;
    qlonglong sequence;
};

// The tables of a comma-separated list of field types, each once, in the
// order first named; unknown types and texts that are no decimal number are
// left out.
QStringList tablesOfTypes(const QString& typesText)
{
    QStringList tables;
    const QVector<QStringRef> parts = typesText.splitRef(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QStringRef& part : parts) {
        bool ok = false;
        const int t = part.toInt(&ok, 10);
        const QString name = ok ? FieldKinds::table(t) : QString();
        if (!name.isEmpty() && !tables.contains(name))
            tables.append(name);
    }
    return tables;
}

// The record's field rows at `sequence` or behind in the tables, in the
// order they take new numbers: ascending old sequence, among equal ones the
// row collected later first. A table that cannot be read is left out.
QList<MovedField> fieldsBehind(QSqlDatabase& db, const QStringList& tables, int recId, qlonglong sequence)
{
    QList<MovedField> moved;
    for (const QString& t : tables) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT rowid, sequence FROM %1 WHERE recId = ? AND sequence >= ?").arg(t));
        q.addBindValue(recId);
        q.addBindValue(sequence);
        if (!q.exec())
            continue;
        while (q.next())
            moved.append({t, q.value(0).toLongLong(), q.value(1).toLongLong()});
    }
    std::reverse(moved.begin(), moved.end());
    std::stable_sort(moved.begin(), moved.end(),
        [](const MovedField& a, const MovedField& b) { return a.sequence < b.sequence; });
    return moved;
}

// The new field's row; an Event's date is written only when the request
// gives one.
struct NewField
{
    int type = 0;
    QString table;
    int recId = 0;
    qlonglong sequence = 0;
    QString value;
    bool withDate = false;
    QString eventDate;
};

NewField requestedField(const QJsonObject& obj)
{
    const int type = wholeNumber(obj.value(QStringLiteral("type")));
    NewField field;
    field.type = type;
    field.table = FieldKinds::table(type);
    field.recId = wholeNumber(obj.value(QStringLiteral("recId")));
    field.sequence = qlonglong(wholeNumber(obj.value(QStringLiteral("prevSeq")))) + 1;
    field.value = obj.value(QStringLiteral("value")).toString();
    field.withDate = type == Enums::FT_Event && obj.contains(QStringLiteral("eventDate"));
    // Empty when the request gives no date.
    field.eventDate = obj.value(QStringLiteral("eventDate")).toString();
    return field;
}

bool insertField(QSqlDatabase& db, const NewField& field, QString* error)
{
    QSqlQuery q(db);
    q.prepare(field.withDate
            ? QStringLiteral("INSERT INTO %1 (recId, sequence, value, eventDate) VALUES (?, ?, ?, ?)")
                  .arg(field.table)
            : QStringLiteral("INSERT INTO %1 (recId, sequence, value) VALUES (?, ?, ?)").arg(field.table));
    q.addBindValue(field.recId);
    q.addBindValue(field.sequence);
    q.addBindValue(field.value);
    if (field.withDate)
        q.addBindValue(field.eventDate);
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
}

// Numbers the moved rows from `first` on, in their order.
bool renumberFields(
    QSqlDatabase& db, const QList<MovedField>& moved, int recId, qlonglong first, QString* error)
{
    qlonglong n = first;
    for (const MovedField& f : moved) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE %1 SET sequence = ? WHERE rowid = ? AND recId = ?").arg(f.table));
        q.addBindValue(n);
        q.addBindValue(f.rowId);
        q.addBindValue(recId);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        ++n;
    }
    return true;
}

} // namespace

void Revo::AddField(QByteArray payload)
{
    QJsonObject obj;
    if (!readObject(Enums::RC_AddField, payload, &obj))
        return;
    const NewField field = requestedField(obj);
    if (!FieldKinds::of(field.type)) {
        answerFailure(Enums::RC_AddField, QStringLiteral("Unknown field type %1").arg(field.type));
        return;
    }
    if (field.table.isEmpty()) {
        answerFailure(Enums::RC_AddField, QStringLiteral("Table name is empty"));
        return;
    }
    if (hasDelimiter(field.value) || hasDelimiter(field.eventDate)) {
        answerFailure(Enums::RC_AddField, delimiterError());
        return;
    }
    if (!fitsAnswer(field.value) || !fitsAnswer(field.eventDate)) {
        answerFailure(Enums::RC_AddField, valueTooLargeError());
        return;
    }
    const QStringList tables = tablesOfTypes(obj.value(QStringLiteral("fieldTypesStr")).toString());

    QString error;
    if (!beginTransaction(&error)) {
        answerFailure(Enums::RC_AddField, QStringLiteral("Cannot start transaction %1").arg(error));
        return;
    }
    auto fail = [this](const QString& text) {
        db->rollback();
        answerFailure(Enums::RC_AddField, text);
    };
    // A field of a record gone would be in no record.
    if (!recordExists(field.recId, &error)) {
        fail(error.isEmpty() ? QStringLiteral("Record %1 does not exist").arg(field.recId)
                             : QStringLiteral("Db operation failed: %1").arg(error));
        return;
    }
    // Collected before the insert, so the new field is never moved.
    const QList<MovedField> moved = fieldsBehind(*db, tables, field.recId, field.sequence);
    // Every number given must fit a sequence.
    if (field.sequence + moved.size() > INT_MAX) {
        fail(QStringLiteral("Sequence %1 is out of range").arg(field.sequence + moved.size()));
        return;
    }
    if (!insertField(*db, field, &error)) {
        fail(QStringLiteral("Write data error: %1").arg(error));
        return;
    }
    if (!renumberFields(*db, moved, field.recId, field.sequence + 1, &error)) {
        fail(QStringLiteral("Db operation failed: %1").arg(error));
        return;
    }
    if (!db->commit()) {
        fail(QStringLiteral("Db operation failed: %1").arg(db->lastError().text()));
        return;
    }
    answer(Enums::RC_AddField, QJsonObject {{QStringLiteral("status"), 0}});
}

QString Revo::DelField(QStringList args)
{
    const int recId = decimal(args.value(0));
    const int type = decimal(args.value(1));
    const int seq = decimal(args.value(2));

    const QString table = FieldKinds::table(type);
    QString error;
    if (table.isEmpty() || !recordExists(recId, &error))
        return QStringLiteral("-1");
    QSqlQuery q(*db);
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE recId = ? AND sequence = ?").arg(table));
    q.addBindValue(recId);
    q.addBindValue(seq);
    return q.exec() ? QString::number(seq) : QStringLiteral("-1");
}

void Revo::SetFieldProp(QByteArray payload)
{
    // A large name or color is stored as the UTF-8 it came in.
    QHash<QString, QByteArray> inPlace;
    QString refused;
    const QJsonObject obj
        = JsonStringMember::readObject(payload, JsonStringMember::LargeBytes, &inPlace, &refused);
    if (!refused.isEmpty()) {
        answerFailure(Enums::RC_SetFieldProp, refused);
        return;
    }
    const int recId = decimalMember(obj, QStringLiteral("recId"));
    const int type = decimalMember(obj, QStringLiteral("type"));
    const int seq = decimalMember(obj, QStringLiteral("seq"));

    auto failure = [this](const QString& text) {
        answerFailure(Enums::RC_SetFieldProp, QStringLiteral("Db operation failed: %1").arg(text));
    };

    if (!FieldKinds::of(type)) {
        answerFailure(Enums::RC_SetFieldProp, QStringLiteral("Unknown field type %1").arg(type));
        return;
    }
    const QString table = seq == 0 ? QStringLiteral("tMain") : FieldKinds::table(type);
    if (table.isEmpty()) {
        failure(QStringLiteral("no table for field type %1").arg(type));
        return;
    }
    if (recordMissing(Enums::RC_SetFieldProp, recId))
        return;

    // Only the properties that the request names change.
    QStringList columns;
    QVariantList values;
    const QStringList properties = DB::FieldProperties(Enums::FieldType(type));
    for (const QString& key : properties) {
        if (!obj.contains(key))
            continue;
        const QString text = obj.value(key).toString();
        const bool numeric = key != QLatin1String("name") && key != QLatin1String("color");
        if (numeric) {
            if (!isDecimalInteger(text)) {
                failure(QStringLiteral("\"%1\" must be a decimal integer").arg(key));
                return;
            }
            values.append(text.toLongLong(nullptr, 10));
        } else {
            const auto utf8 = inPlace.constFind(key);
            const bool inUtf8 = utf8 != inPlace.constEnd();
            const bool delimited = inUtf8 ? hasDelimiter(*utf8) : hasDelimiter(text);
            if (delimited || !(inUtf8 ? fitsAnswer(*utf8) : fitsAnswer(text))) {
                answerFailure(Enums::RC_SetFieldProp, delimited ? delimiterError() : valueTooLargeError());
                return;
            }
            values.append(
                utf8 != inPlace.constEnd() ? QVariant::fromValue(SqlUtf8Text {*utf8}) : QVariant(text));
        }
        columns.append(key + QStringLiteral(" = ?"));
    }
    // An Event's date in the form of its new repeat mode travels with the mode,
    // so that both change together.
    const QLatin1String eventDateKey("eventDate");
    if (type == Enums::FT_Event && seq != 0 && obj.contains(eventDateKey)) {
        const QString text = obj.value(eventDateKey).toString();
        if (hasDelimiter(text) || !fitsAnswer(text)) {
            answerFailure(
                Enums::RC_SetFieldProp, hasDelimiter(text) ? delimiterError() : valueTooLargeError());
            return;
        }
        columns.append(QStringLiteral("eventDate = ?"));
        values.append(text);
    }
    if (columns.isEmpty()) {
        answer(Enums::RC_SetFieldProp, QJsonObject {{QStringLiteral("status"), 0}}, true);
        return;
    }

    QSqlQuery q(*db);
    q.prepare(seq == 0
            ? QStringLiteral("UPDATE tMain SET %1 WHERE id = ?").arg(columns.join(QStringLiteral(", ")))
            : QStringLiteral("UPDATE %1 SET %2 WHERE recId = ? AND sequence = ?")
                  .arg(table, columns.join(QStringLiteral(", "))));
    for (const QVariant& v : values)
        q.addBindValue(v);
    q.addBindValue(recId);
    if (seq != 0)
        q.addBindValue(seq);
    if (!q.exec()) {
        failure(q.lastError().text());
        return;
    }
    answer(Enums::RC_SetFieldProp, QJsonObject {{QStringLiteral("status"), 0}}, true);
}
