#pragma once

#include <QString>

// Program-wide constant texts.
class Const
{
public:
    Const() = delete;
    // The translated program name followed by a blank and the version.
    static QString AppName();
};
