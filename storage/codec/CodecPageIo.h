#pragma once

#include "storage/codec/CodecFile.h"

// The reads and writes of the codec's files through the page codec: pages
// of the main database, page images of its rollback journal (with their
// checksums), and the random cipher of temporary files.
namespace CodecIo {

int dbRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset);
int dbWrite(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset);
int journalRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset);
int journalWrite(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset);
int tempRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset);
int tempWrite(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset);

} // namespace CodecIo
