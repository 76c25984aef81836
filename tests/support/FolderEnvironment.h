#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QPair>
#include <QString>

#include <initializer_list>

#include "core/files/UserFolders.h"

// Keeps what a test changes of the working folder, of the named environment
// variables and of the fallback temporary folder to that test: when it goes,
// each comes back as it was (a variable that was unset is unset again).
class FolderEnvironment
{
public:
    explicit FolderEnvironment(std::initializer_list<const char*> names)
        : names(names)
    {
        for (const char* name : this->names)
            if (qEnvironmentVariableIsSet(name))
                saved.append({name, qgetenv(name)});
    }
    ~FolderEnvironment()
    {
        QDir::setCurrent(working);
        for (const char* name : names)
            qunsetenv(name);
        for (const auto& value : saved)
            qputenv(value.first, value.second);
        UserFolders::SetFallbackTemporary(QString());
    }
    FolderEnvironment(const FolderEnvironment&) = delete;
    FolderEnvironment& operator=(const FolderEnvironment&) = delete;

private:
    const QString working = QDir::currentPath();
    QList<const char*> names;
    QList<QPair<const char*, QByteArray>> saved;
};
