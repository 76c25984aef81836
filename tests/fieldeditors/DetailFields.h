/*
 * Turns the text answer of a detail request into a FieldMap keyed by sequence, so tests can give
 * the editors what the engine returned. Rows split at "||:" and cells at "||,"; the first cell is
 * the field type, and each later one starts with a one-character tag that picks the member to
 * fill. The caller owns the field objects and must delete them.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QTime>

#include "fieldeditors/fields/omField.h"

// Field objects of a record built from the engine's detail answer (code 11),
// as the detail pane builds them, with the key field at sequence 0.
inline FieldMap fieldsFromDetail(
    const QString& answer, const QString& title, const QString& keyHeader = QString())
{
    FieldMap map;
    map.insert(0, new omStringField(keyHeader, title));
    for (const QString& row : answer.split(QStringLiteral("||:"), Qt::SkipEmptyParts)) {
        const QStringList cells = row.split(QStringLiteral("||,"));
        omField* f = omField::createField(Enums::FieldType(cells.value(0).toInt()));
        if (!f)
            continue;
        auto* ev = dynamic_cast<omEventField*>(f);
        int seq = -1;
        // A cell "b0930" gives an Event the time "09:30"; a time that does not parse as HHmm is
        // kept as sent.
        for (const QString& cell : cells.mid(1)) {
            const QChar tag = cell.isEmpty() ? QChar() : cell.at(0);
            const QString text = cell.mid(1);
            if (tag == '0')
                seq = text.toInt();
            else if (tag == '1')
                f->header = text;
            else if (tag == '2')
                f->value = text;
            else if (tag == '3')
                f->color = text;
            else if (ev && tag == 'a')
                ev->date = text;
            else if (ev && tag == 'b')
                ev->time = QTime::fromString(text, "HHmm").isValid()
                    ? QTime::fromString(text, "HHmm").toString("HH:mm")
                    : text;
            else if (ev && tag == 'c')
                ev->state = text.toInt();
            else if (ev && tag == 'd')
                ev->repeat = text.toInt();
            else if (ev && tag == 'e')
                ev->remindIn = text.toInt();
            else if (ev && tag == 'f')
                ev->remindInUnit = text.toInt();
            else if (ev && tag == 'g')
                ev->actual = text.toInt();
            else if (ev && tag == 'i')
                ev->actualUnit = text.toInt();
        }
        // A repeated sequence replaces the earlier field, which would otherwise leak; deleting the
        // null of a new sequence does nothing.
        delete map.value(seq);
        map.insert(seq, f);
    }
    return map;
}
