#pragma once

#include <QLocale>
#include <QString>

#include "core/book/Enums.h"

// Display texts of the shared enumerations, language codes and small text
// conversions. Static only.
class Str2
{
public:
    Str2() = delete;

    static QString FieldType(Enums::FieldType type);
    static QString UserWorkName(Enums::WorkType type);
    static QString FileStorage(Enums::FileStorage storage);
    static QString BookType(Enums::BookType type);
    static QString AutoArchive(Enums::AutoArchiveType type);
    static QString ChangeReaction(Enums::ChangeReaction reaction);
    static QString EventState(Enums::EventState state);

    // The program's two-letter code of a language ("ru" for any unlisted one).
    static QString LangCode(QLocale::Language language);
    // Native name of a language with its first letter in upper case.
    static QString LocaleLangName(QLocale::Language language);

    static QString ToBase64(const QString& text);
    static QString FromBase64(const QString& text);

    static QString MakeIP(unsigned char a, unsigned char b, unsigned char c, unsigned char d);
};
