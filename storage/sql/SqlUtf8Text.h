#pragma once
#include <QByteArray>
#include <QMetaType>

// A text value already in UTF-8, bound by the "KSQLITE" driver as text
// without a copy or a conversion (a QString would be bound as UTF-16 and
// converted by the engine). The bytes must be valid UTF-8.
struct SqlUtf8Text
{
    QByteArray utf8;
};

Q_DECLARE_METATYPE(SqlUtf8Text)
