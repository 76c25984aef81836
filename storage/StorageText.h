#pragma once

#include "core/Translator.h"

#include <QString>

namespace StorageText {
// Translation of an interface text; the key itself before the translator exists.
inline QString tr(const QString& key)
{
    const Translator* t = uSingleton<Translator>::s_pInstance;
    return t ? t->Tr(key) : key;
}
} // namespace StorageText
