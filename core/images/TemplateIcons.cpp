/*
 * Draws a template icon in two passes: the row heights are summed first to settle how many fields
 * fit and how high text rows may grow, then drawField paints the marks from the top down. Both
 * work in fixed pixel positions on a 96 by 96 image, with the heights taken from FieldKinds. One
 * QPen travels by pointer through the marks, which set the width they need. numberIcon is separate
 * and lays a badge from Res over an existing picture.
 */
#include "core/images/TemplateIcons.h"

#include "core/book/FieldKinds.h"
#include "core/images/Res.h"

#include <QImage>
#include <QPainter>
#include <QPen>

namespace {
const int IconSide = 96;
}

namespace {
// Pixels of a row of the type in a template icon; 0 for no field type.
int templateRowHeight(int type)
{
    const FieldKind* kind = FieldKinds::of(type);
    return kind ? kind->templateRowHeight : 0;
}
} // namespace

QPixmap TemplateIcons::templateIcon(const QList<int>& fieldTypes)
{
    QImage image(IconSide, IconSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QPen pen(Qt::darkGray, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(13, 1, 70, 94), 1, 1, Qt::AbsoluteSize);
    // The painter holds its own copy of the pen, so these changes show only after the next setPen.
    pen.setColor(Qt::black);
    pen.setWidth(6);

    const QList<int>& types = fieldTypes;
    int total = 0;
    for (int type : types)
        total += templateRowHeight(type);

    // Rows start at 11, so 84 pixels reach to 95, the lower edge of the card.
    const int room = 84;
    int reserve = 0;
    int drawn = types.size();
    if (total > room) {
        // Too many rows: 6 pixels are kept for the three dots, which leaves 78 for the fields,
        // taken in order until one does not fit.
        reserve = 6;
        int sum = 0;
        drawn = 0;
        while (drawn < types.size() && sum + templateRowHeight(types.at(drawn)) <= room - reserve) {
            sum += templateRowHeight(types.at(drawn));
            ++drawn;
        }
    }

    // Text rows share one height and take the room the other rows leave.
    int textHeight = templateRowHeight(Enums::FT_Text);
    int others = 0;
    int textRows = 0;
    for (int i = 0; i < drawn; ++i) {
        if (types.at(i) == Enums::FT_Text)
            ++textRows;
        else
            others += templateRowHeight(types.at(i));
    }
    // With no text row the sum would not depend on textHeight and the loop would not end. Example:
    // others 24, two text rows and no reserve stop at 31 (24 + 62 = 86 > 84), and the step back
    // gives 30, filling the room exactly.
    if (textRows > 0) {
        while (others + textRows * textHeight <= room - reserve)
            ++textHeight;
        --textHeight;
    }

    int y = 11;
    for (int i = 0; i < drawn; ++i) {
        const int type = types.at(i);
        // The box is given 4 pixels less than its row, so a gap stays before the next mark.
        drawField(Enums::FieldType(type), &painter, &pen, 6, 23, y, textHeight - 4);
        y += type == Enums::FT_Text ? textHeight : templateRowHeight(type);
    }

    if (drawn < types.size()) {
        pen.setWidth(4);
        painter.setPen(pen);
        painter.drawLine(52, 87, 54, 87);
        painter.drawLine(62, 87, 64, 87);
        painter.drawLine(72, 87, 74, 87);
    }
    painter.end();
    return QPixmap::fromImage(image);
}

void TemplateIcons::drawField(
    Enums::FieldType type, QPainter* painter, QPen* pen, int penWidth, int x, int y, int height)
{
    switch (type) {
    case Enums::FT_String:
        pen->setWidth(penWidth);
        painter->setPen(*pen);
        painter->drawLine(x, y, 74, y);
        break;
    case Enums::FT_Text: {
        pen->setWidth(penWidth / 2);
        painter->setPen(*pen);
        // For x = 23 the box runs from 21 to 75: 23 + 63 - 11, the half being rounded down.
        const QRect box(QPoint(x - 2, y), QPoint(x + 63 - x / 2, y + height - 5));
        painter->fillRect(box, Qt::lightGray);
        painter->drawRect(box);
        break;
    }
    case Enums::FT_Number:
        pen->setWidth(penWidth);
        painter->setPen(*pen);
        painter->drawLine(54, y, 74, y);
        break;
    case Enums::FT_DateTime:
        pen->setWidth(penWidth);
        painter->setPen(*pen);
        painter->drawLine(x, y, x + 10, y);
        painter->drawLine(x + 22, y, x + 30, y);
        break;
    case Enums::FT_Link:
        pen->setWidth(penWidth / 2);
        painter->setPen(*pen);
        painter->drawLine(x + 8, y + 4, 70, y + 4);
        painter->drawLine(60, y - 2, 70, y + 4);
        painter->drawLine(60, y + 10, 70, y + 4);
        break;
    case Enums::FT_Tags:
        pen->setWidth(penWidth);
        painter->setPen(*pen);
        painter->drawLine(x, y, x + 11, y);
        painter->drawLine(x + 19, y, x + 30, y);
        painter->drawLine(x + 38, y, x + 49, y);
        break;
    case Enums::FT_Event:
        pen->setWidth(2);
        painter->setPen(*pen);
        painter->drawLine(48, y - 2, 50, y - 2);
        painter->drawLine(46, y, 52, y);
        painter->drawLine(45, y + 2, 53, y + 2);
        painter->drawLine(44, y + 4, 54, y + 4);
        painter->drawLine(42, y + 6, 56, y + 6);
        painter->drawLine(41, y + 8, 57, y + 8);
        break;
    default:
        painter->setPen(*pen);
        break;
    }
}

QPixmap TemplateIcons::numberIcon(const QString& base, int number, bool red)
{
    // Converted first, because QPainter cannot paint on an indexed image, which some picture files
    // load as.
    QImage image = QImage(base).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Without a badge the base is returned unmarked; a base that does not load gives a null
    // pixmap.
    const QImage badge(Res::NumberIcon(number, red));
    if (!image.isNull() && !badge.isNull()) {
        // The badge picture is larger than the icons it marks: drawn at the
        // base's size, its disc takes the base's lower right corner.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(image.rect(), badge);
    }
    return QPixmap::fromImage(image);
}
