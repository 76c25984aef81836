#include "fieldeditors/fields/omField.h"

omField::omField(const QString& header_, const QString& value_, const QString& color_)
    : header(header_)
    , value(value_)
    , color(color_)
{
}

omField::omField(const omField& other)
    : QObject()
    , type(other.type)
    , header(other.header)
    , value(other.value)
    , color(other.color)
{
}

omField& omField::operator=(const omField& other)
{
    header = other.header;
    value = other.value;
    type = other.type;
    color = other.color;
    return *this;
}

namespace {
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
    switch (fieldType) {
    case Enums::FT_String:
        return new omStringField;
    case Enums::FT_Text:
        return new omTextField;
    case Enums::FT_Number:
        return new omNumberField;
    case Enums::FT_DateTime:
        return new omDateTimeField;
    case Enums::FT_Link:
        return new omLinkField;
    case Enums::FT_Tags:
        return new omTagsField;
    case Enums::FT_Event:
        return new omEventField;
    default:
        return nullptr;
    }
}

namespace {
// A copy made with the kind's copy constructor when `source` is that kind; an
// object whose `type` was set by hand on a plain omField gets the kind's
// initial values beside its copied texts.
template <class Kind> omField* copyAs(const omField* source)
{
    if (auto* kind = dynamic_cast<const Kind*>(source))
        return new Kind(*kind);
    auto* made = new Kind;
    static_cast<omField&>(*made) = *source;
    return made;
}
} // namespace

omField* omField::createField(const omField* source)
{
    if (!source)
        return nullptr;
    switch (source->type) {
    case Enums::FT_String:
        return copyAs<omStringField>(source);
    case Enums::FT_Text:
        return copyAs<omTextField>(source);
    case Enums::FT_Number:
        return copyAs<omNumberField>(source);
    case Enums::FT_DateTime:
        return copyAs<omDateTimeField>(source);
    case Enums::FT_Link:
        return copyAs<omLinkField>(source);
    case Enums::FT_Tags:
        return copyAs<omTagsField>(source);
    case Enums::FT_Event:
        return copyAs<omEventField>(source);
    default:
        return nullptr;
    }
}
