#pragma once

#include <QObject>
#include <QStringList>

// Patterns in which a typed time of day is accepted, in the order tried.
class Str : public QObject
{
    Q_OBJECT
public:
    Str() = delete;
    static QStringList TimeFormats();
};
