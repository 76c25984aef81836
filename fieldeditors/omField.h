#pragma once

#include "core/Enums.h"

#include <QObject>
#include <QString>

// One field of a record: its type, caption, value in the stored form of its
// type, and colour. Plain data holder without a parent; the creator owns it.
class omField : public QObject
{
public:
    omField() = default;
    omField(const QString& header_, const QString& value_, const QString& color_)
        : header(header_)
        , value(value_)
        , color(color_)
    {
    }
    omField(const omField& other)
        : QObject()
        , type(other.type)
        , header(other.header)
        , value(other.value)
        , color(other.color)
    {
    }
    omField& operator=(const omField& other)
    {
        header = other.header;
        value = other.value;
        type = other.type;
        color = other.color;
        return *this;
    }
    ~omField() override = default;

    // A new field of the given type with empty texts; nullptr for File and for
    // values outside the field types. The caller owns the result.
    static omField* createField(Enums::FieldType fieldType);

    int type = -1;
    QString header;
    QString value;
    QString color;
};
