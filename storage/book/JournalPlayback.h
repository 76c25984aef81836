#pragma once

#include "storage/codec/CodecFile.h"

// What the engine's playback of a hot rollback journal beside a book would
// leave, judged before the engine plays it back: whether a key fits the
// book, and whether a connection without a key may play the journal back.
namespace CodecIo {

// Whether key fits the book: its page 1 as the playback of a hot journal
// would leave it, else the stored page 1.
bool keyFits(CodecFile* p, PageCodec& codec);

// Whether a connection without a key may play back the hot journal beside
// the book: only when the playback leaves a plain page 1. A journal that
// leaves the book encrypted, or whose checksums cannot be judged without the
// key, waits for the key.
bool unkeyedPlaybackAllowed(CodecFile* p);

} // namespace CodecIo
