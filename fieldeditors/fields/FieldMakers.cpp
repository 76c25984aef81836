#include "fieldeditors/fields/FieldMakers.h"

#include "fieldeditors/fields/omField.h"

namespace {

template <class Kind> omField* makeAs()
{
    return new Kind;
}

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

template <class Kind>
FieldMakers row(Enums::FieldType type, FieldMakers::ViewMaker view, FieldMakers::InputMaker input)
{
    return {type, &makeAs<Kind>, &copyAs<Kind>, view, input};
}

} // namespace

const FieldMakers* FieldMakers::of(int type)
{
    using V = ValueViewMaker;
    using I = FieldInputMaker;
    static const FieldMakers rows[] = {
        row<omStringField>(Enums::FT_String, &V::stringView, &I::lineInput),
        row<omTextField>(Enums::FT_Text, &V::textView, &I::textInput),
        row<omNumberField>(Enums::FT_Number, &V::numberView, &I::numberInput),
        row<omDateTimeField>(Enums::FT_DateTime, &V::dateTimeView, &I::dateTimeInput),
        row<omLinkField>(Enums::FT_Link, &V::linkView, &I::lineInput),
        row<omTagsField>(Enums::FT_Tags, &V::tagsView, &I::lineInput),
        row<omEventField>(Enums::FT_Event, &V::eventView, &I::eventInput),
    };
    for (const FieldMakers& r : rows)
        if (r.type == type)
            return &r;
    return nullptr;
}
