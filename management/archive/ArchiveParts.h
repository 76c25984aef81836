#pragma once

#include <QString>

// The archive files being built (the ".part" files of kestZip::ZipFolder),
// noted in a record file from before each is created until it is gone, so
// that the start after a crash removes the ones a kill left wherever they
// lie. The program names the record once at its start; with none named,
// nothing is noted. GUI thread only.
namespace ArchiveParts {

void SetRecord(const QString& recordPath);

// Notes the part before it is created; forgets it once it is renamed or
// removed. A record that cannot be written notes nothing: the archive is
// written all the same.
void Begin(const QString& partPath);
void End(const QString& partPath);

// Removes every part the record names (files ending in ".part" only), then
// the record.
void RemoveRecorded(const QString& recordPath);

} // namespace ArchiveParts
