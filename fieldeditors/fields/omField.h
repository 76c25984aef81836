#pragma once

#include "core/book/Enums.h"

#include <QMap>
#include <QObject>
#include <QString>

// One field of a record: its type, caption, value in the stored form of its
// type, and colour. Plain data holder without a parent; the creator owns it.
// The kinds below add no meta-object of their own: code tells them apart by
// `type` only.
class omField : public QObject
{
    Q_OBJECT
public:
    omField() = default;
    omField(const QString& header_, const QString& value_, const QString& color_);
    omField(const omField& other);
    omField& operator=(const omField& other);
    ~omField() override = default;

    // A new field of the given type with empty texts and the kind's initial
    // values; nullptr for File and for values outside the field types.
    static omField* createField(Enums::FieldType fieldType);
    // A copy of the same kind as `source`; nullptr for File or an unknown type.
    static omField* createField(const omField* source);

    int type = -1;
    QString header;
    QString value;
    QString color;
};

// A record's fields keyed by field sequence, 0 being the key field.
using FieldMap = QMap<int, omField*>;

class omStringField : public omField
{
public:
    omStringField(const QString& header_ = QString(), const QString& value_ = QString());
    omStringField(const omStringField& other) = default;
};

class omTextField : public omField
{
public:
    omTextField(const QString& header_ = QString(), const QString& value_ = QString());
    omTextField(const omTextField& other) = default;
};

class omNumberField : public omField
{
public:
    omNumberField(const QString& header_ = QString(), const QString& value_ = QString());
    omNumberField(const omNumberField& other) = default;

    int result = 0; // index of the field's result function
};

class omDateTimeField : public omField
{
public:
    omDateTimeField(const QString& header_ = QString(), const QString& value_ = QString());
    omDateTimeField(const omDateTimeField& other) = default;
};

class omLinkField : public omField
{
public:
    omLinkField(const QString& header_ = QString(), const QString& value_ = QString());
    omLinkField(const omLinkField& other) = default;
};

class omTagsField : public omField
{
public:
    omTagsField(const QString& header_ = QString(), const QString& value_ = QString());
    omTagsField(const omTagsField& other) = default;
};

// An Event field; `value` holds the event's comment.
class omEventField : public omField
{
public:
    omEventField(const QString& header_ = QString(), const QString& value_ = QString());
    omEventField(const omEventField& other) = default;

    QString date; // in the form of the repeat mode (see ctrlEvent)
    QString time; // "HH:mm" or empty
    int state = 1; // Enums::EventState
    int repeat = 0; // 0 none, 1 daily, 2 monthly, 3 yearly
    int remindIn = 0; // 0..99 units before the event
    int remindInUnit = 0; // 0 minutes, 1 hours, 2 days
    int actual = 1; // 1..99 units
    int actualUnit = 1; // 0 minutes, 1 hours, 2 days
};
