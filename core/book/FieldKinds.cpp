/*
 * Answers questions about a field type from one constant table. A lookup goes through of(), which
 * scans the rows from all(), and name() and table() turn a missing row into a harmless default.
 * Numbers that are no field type may therefore be passed in.
 */
#include "core/book/FieldKinds.h"

#include "core/text/Translator.h"

#include <algorithm>

namespace FieldKinds {

const QVector<FieldKind>& all()
{
    // The table order is stored in every book (the schema's creation order):
    // Link before DateTime, Event last.
    static const QVector<FieldKind> kinds = {
        {Enums::FT_String, "String", "tString", 0, 10, ":/field/img/field/field_line.png", false, true},
        {Enums::FT_Text, "Text", "tText", 1, 16, ":/field/img/field/field_text.png", false, true},
        {Enums::FT_Number, "Number", "tNumber", 2, 10, ":/field/img/field/field_number.png", false, true},
        {Enums::FT_DateTime, "DateTime", "tDateTime", 4, 10, ":/field/img/field/field_datetime.png", true,
            true},
        {Enums::FT_Link, "Link", "tLink", 3, 16, ":/field/img/field/field_link.png", false, true},
        {Enums::FT_Tags, "Tags", "tTags", 5, 10, ":/field/img/field/field_tags.png", false, true},
        {Enums::FT_File, "File", "", -1, 16, ":/file/img/file/file.png", false, false},
        {Enums::FT_Event, "Event", "tEvent", 6, 16, ":/field/img/field/field_bell.png", true, true},
    };
    // The vector is built once and never changed, so row pointers from of() stay valid while the
    // program runs.
    return kinds;
}

const FieldKind* of(int type)
{
    for (const FieldKind& kind : all())
        if (kind.type == type)
            return &kind;
    return nullptr;
}

QString name(int type)
{
    const FieldKind* kind = of(type);
    return kind ? Translator::T(QString::fromLatin1(kind->nameKey)) : QStringLiteral("?");
}

QString table(int type)
{
    // An empty result means either File, which has no table, or an unknown number.
    const FieldKind* kind = of(type);
    return kind ? QString::fromLatin1(kind->table) : QString();
}

QVector<Enums::FieldType> typesInTableOrder()
{
    QVector<const FieldKind*> withTable;
    for (const FieldKind& kind : all())
        if (kind.tableOrder >= 0)
            withTable.append(&kind);
    // Rows stand in enumerator order, with DateTime before Link; sorting by tableOrder gives
    // String, Text, Number, Link, DateTime, Tags, Event. File was left out above by its -1.
    std::sort(withTable.begin(), withTable.end(),
        [](const FieldKind* a, const FieldKind* b) { return a->tableOrder < b->tableOrder; });
    QVector<Enums::FieldType> types;
    for (const FieldKind* kind : withTable)
        types.append(kind->type);
    return types;
}

} // namespace FieldKinds
