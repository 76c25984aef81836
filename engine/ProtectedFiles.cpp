/*
 * Creates the two SQLite tables that hold attached files and their thumbnails, running one
 * statement after the other on a connection the caller has already opened.
 */
#include "engine/ProtectedFiles.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace ProtectedFiles {

bool CreateFileTables(QSqlDatabase* db)
{
    if (!db || !db->isOpen())
        return false;
    static const char* const statements[] = {
        "CREATE TABLE IF NOT EXISTS files (recId INTEGER, fileTime INTEGER, fileSize INTEGER, "
        "fileName TEXT default \"\", fileExt TEXT default \"\", content BLOB)",
        "CREATE TABLE IF NOT EXISTS thumbnails (recId INTEGER NOT NULL, fileTime INTEGER default 0, "
        "fileName TEXT default \"\", thumb BLOB NOT NULL)",
    };
    bool ok = true;
    for (const char* sql : statements) {
        QSqlQuery q(*db);
        // A failure is remembered but does not end the loop, so the second table is still
        // attempted.
        if (!q.exec(QString::fromLatin1(sql)))
            ok = false;
    }
    return ok;
}

} // namespace ProtectedFiles
