#pragma once

#include "core/app/AppHost.h"
#include "core/book/Enums.h"

#include <QSqlDatabase>

// What the file box needs of the main window beyond the common window
// services. The main window implements it (through the book page's
// interface); tests use FakeBookPageHost of tests/support.
class FileBoxHost : public virtual AppHost
{
public:
    ~FileBoxHost() override = default;

    // True when the open book's requests run in this process.
    virtual bool WorkLocal() = 0;
    // Where attached files are kept (`Enums::FileStorage`); only the local
    // drive stores anything.
    virtual int FileStorage() const { return Enums::FS_LocalDrive; }
    // The open book's connection when its requests run in this process (a
    // book opened here, not served); an invalid one otherwise. The file box
    // writes an opened copy from it, and a changed copy back into it, a
    // piece at a time.
    virtual QSqlDatabase LocalBookDatabase() { return QSqlDatabase(); }
};
