#ifndef KB_STORAGE_SQLITE3_UNICODE_H
#define KB_STORAGE_SQLITE3_UNICODE_H

#include <sqlite3.h>

/* The longest pattern like() takes, in bytes of UTF-8; a longer one fails
 * with "LIKE or GLOB pattern too complex". */
#define SQLITE3_UNICODE_MAX_PATTERN_BYTES 50000

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Installs on one connection the Unicode-aware SQL functions
 * unicode_version(), like(P,S), like(P,S,E), fold(X), lower(X), upper(X),
 * title(X), unaccent(X) and the collation "NOCASE" (UTF-8 and UTF-16 in the
 * machine's byte order). They replace the engine's own like, lower, upper and
 * NOCASE on that connection only.
 *
 * Returns SQLITE_OK on success, else the engine's error code of the first
 * registration that was refused.
 */
int sqlite3_unicode_init(sqlite3* db);

/*
 * The number of character comparisons that like() has made on the calling
 * thread since it started: a measure of the matcher's work, for tests.
 */
sqlite3_uint64 sqlite3_unicode_like_comparisons(void);

#ifdef __cplusplus
}
#endif

#endif
