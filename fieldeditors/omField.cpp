/*
 * Makes a field from an explicit list of types: a type added to the enum yields nullptr until it
 * is listed here.
 */
#include "fieldeditors/omField.h"

omField* omField::createField(Enums::FieldType fieldType)
{
    switch (fieldType) {
    case Enums::FT_String:
    case Enums::FT_Text:
    case Enums::FT_Number:
    case Enums::FT_DateTime:
    case Enums::FT_Link:
    case Enums::FT_Tags:
    case Enums::FT_Event: {
        omField* f = new omField;
        f->type = fieldType;
        return f;
    }
    default:
        return nullptr;
    }
}
