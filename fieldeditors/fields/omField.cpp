/*
 * Builds and copies record fields. Each kind's constructor stamps its own type number on the
 * common members, and the two createField functions use that number to look up the maker which
 * creates or duplicates the right kind. The caller gets a new object and owns it.
 */
#include "fieldeditors/fields/omField.h"

#include "fieldeditors/fields/FieldMakers.h"

omField::omField(const QString& header_, const QString& value_, const QString& color_)
    : header(header_)
    , value(value_)
    , color(color_)
{
}

// QObject cannot be copied, so its part is built afresh: the copy starts without the source's
// parent, object name or signal connections.
omField::omField(const omField& other)
    : QObject()
    , type(other.type)
    , header(other.header)
    , value(other.value)
    , color(other.color)
{
}

// Assigns the common members only. Through an omField reference, members that a kind adds, such as
// an event's date, stay as they were; use createField(source) for a full copy.
omField& omField::operator=(const omField& other)
{
    header = other.header;
    value = other.value;
    type = other.type;
    color = other.color;
    return *this;
}

namespace {
// Runs in the body of each kind's constructor because a derived class cannot initialise base
// members in its own initialiser list. The colour stays empty.
template <class Kind> void initKind(Kind* f, Enums::FieldType t, const QString& h, const QString& v)
{
    f->type = t;
    f->header = h;
    f->value = v;
}
} // namespace

omStringField::omStringField(const QString& h, const QString& v)
{
    initKind(this, Enums::FT_String, h, v);
}
omTextField::omTextField(const QString& h, const QString& v)
{
    initKind(this, Enums::FT_Text, h, v);
}
omNumberField::omNumberField(const QString& h, const QString& v)
{
    initKind(this, Enums::FT_Number, h, v);
}
omDateTimeField::omDateTimeField(const QString& h, const QString& v)
{
    initKind(this, Enums::FT_DateTime, h, v);
}
omLinkField::omLinkField(const QString& h, const QString& v)
{
    initKind(this, Enums::FT_Link, h, v);
}
omTagsField::omTagsField(const QString& h, const QString& v)
{
    initKind(this, Enums::FT_Tags, h, v);
}
omEventField::omEventField(const QString& h, const QString& v)
{
    initKind(this, Enums::FT_Event, h, v);
}

omField* omField::createField(Enums::FieldType fieldType)
{
    const FieldMakers* kind = FieldMakers::of(fieldType);
    return kind ? kind->make() : nullptr;
}

// The maker is chosen by `type`, not by the C++ class, so `type` must keep matching the object's
// real kind.
omField* omField::createField(const omField* source)
{
    if (!source)
        return nullptr;
    const FieldMakers* kind = FieldMakers::of(source->type);
    return kind ? kind->copy(source) : nullptr;
}
