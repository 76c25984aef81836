#include "storage/CodecVfs.h"

#include <sqlite3.h>

namespace CodecVfs {

const char* name()
{
    return nullptr;
}

int setKey(sqlite3*, const QByteArray& passwordBytes)
{
    return passwordBytes.isEmpty() ? SQLITE_OK : SQLITE_ERROR;
}

int rekey(sqlite3*, const QByteArray&, QString* error)
{
    if (error)
        *error = QStringLiteral("not available");
    return SQLITE_ERROR;
}

void setRekeyFaultAfterPages(int)
{
}

} // namespace CodecVfs
