/*
 * Supplies hour and minute patterns that differ only in their separator.
 */
#include "core/text/Str.h"

QStringList Str::TimeFormats()
{
    return {QStringLiteral("HH:mm"), QStringLiteral("HHmm"), QStringLiteral("HH mm"), QStringLiteral("HH.mm"),
        QStringLiteral("HH,mm")};
}
