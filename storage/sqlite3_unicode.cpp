/*
 * Accepts any connection, null included, and returns SQLITE_OK without using it.
 */
#include "storage/sqlite3_unicode.h"

extern "C" int sqlite3_unicode_init(sqlite3* db)
{
    (void)db;
    return SQLITE_OK;
}
