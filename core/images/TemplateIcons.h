#pragma once

#include "core/book/Enums.h"

#include <QList>
#include <QPixmap>
#include <QString>

class QPainter;
class QPen;

// The pictures the program draws itself: the icon of a record template (a
// card with one mark per field, rows as high as the field kinds say) and an
// icon with a numbered badge.
class TemplateIcons
{
public:
    TemplateIcons() = delete;

    // Icon of a record template made of fields of these types, in order.
    static QPixmap templateIcon(const QList<int>& fieldTypes);
    // The mark of one field of the type at (x, y); a text field's box is
    // `height` high.
    static void drawField(
        Enums::FieldType type, QPainter* painter, QPen* pen, int penWidth, int x, int y, int height);
    // The picture at `base` with the badge of `number` in its lower right
    // corner (red or not).
    static QPixmap numberIcon(const QString& base, int number, bool red);
};
