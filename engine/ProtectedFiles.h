#pragma once

class QSqlDatabase;

// The two tables in which a book with a password keeps its attached files.
namespace ProtectedFiles {

// Creates the `files` and `thumbnails` tables when they are missing, on an
// open connection. True when both statements ran.
bool CreateFileTables(QSqlDatabase* db);

} // namespace ProtectedFiles
