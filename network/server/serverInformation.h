#pragma once

#include <QStringList>

// What a relay's look-up answer says about a served book.
struct serverInformation
{
    QStringList lanIPv4;
    QStringList lanIPv6;
    quint16 lanPort = 0;
    quint16 filePort = 0;
    quint16 midPort = 0;
};
