#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;

// The page codec of encrypted books, as a VFS layer over the default VFS:
// pages of a connection's main database file and the page images of its
// rollback journal are encrypted with the key set through setKey.
namespace CodecVfs {

// Name of the VFS (registered on first use); pass it to sqlite3_open_v2.
const char* name();

// Gives the main database of db the key derived from passwordBytes (empty:
// no key). Returns an SQLite result code.
int setKey(sqlite3* db, const QByteArray& passwordBytes);

// Gives the main database of `to` the key that the main database of `from`
// has (none when it has none), so that pages written to `to` are enciphered
// as those of `from` are. Returns an SQLite result code.
int copyKey(sqlite3* from, sqlite3* to);

// Whether the key given by setKey fits neither the database nor the page 1
// that its rollback journal would restore.
bool keyRejected(sqlite3* db);

// Rewrites every page of the main database of db under the key derived from
// newPasswordBytes (empty: plain), as one all-or-nothing step guarded by a
// rollback journal. On failure the file stays entirely under its former key
// and error (when given) receives a description. Returns an SQLite result
// code.
int rekey(sqlite3* db, const QByteArray& newPasswordBytes, QString* error = nullptr);

} // namespace CodecVfs
