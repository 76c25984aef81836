#pragma once

#include "core/book/Enums.h"

#include <QString>
#include <QVector>

// What every layer knows of one field type, in one row: its name, where a
// book keeps its values, how a template icon and the detail pane draw it.
struct FieldKind
{
    Enums::FieldType type;
    const char* nameKey; // translation key of the type's name, also the toolbox's text
    const char* table; // the book's table of its values; empty when it has none (File)
    // Place of the table in the order in which a book's schema creates the
    // field tables (and a branch copies them); -1 without a table.
    int tableOrder;
    int templateRowHeight; // pixels of its row in a record template's icon
    const char* icon; // resource path of the type's picture
    bool wrapsUnderCaption; // its value goes under its caption in the detail pane
    bool inToolbox; // the fields toolbox offers it
};

namespace FieldKinds {

// Every field type, in ascending order of its enumerator.
const QVector<FieldKind>& all();
// The row of a type; null for a number that is no field type.
const FieldKind* of(int type);
// The type's translated name ("?" for a number that is no field type).
QString name(int type);
// The book's table of a type; empty for a type without one.
QString table(int type);
// The types that have a table, in the schema's creation order.
QVector<Enums::FieldType> typesInTableOrder();

} // namespace FieldKinds
