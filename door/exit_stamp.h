// The door's mark on the exit record it wrote last. Beside EXITINFO.BBS the
// door keeps EXITINFO.MGD, one line with the file's device and inode, its
// size, its modification time (to the nanosecond) and a hash of the record
// as the door left it. A record
// that still matches was written by the door at an earlier exit; one the
// board wrote for this call (with its door file) never matches, since the
// board's write gives it a new time.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>

namespace marigold {

// 1 when the record in `dir` (empty or ending in a separator), whose state
// is `record` and whose bytes are `bytes`, is the one the door's mark
// describes.
int exit_stamp_matches(const char* dir, const struct stat& record, std::span<const uint8_t> bytes);
// Marks the record just written at `record_path` (in `dir`) as the door's
// own. 1 when the mark was written; a mark that cannot be written is told in
// the trace.
int exit_stamp_write(const char* dir, const char* record_path, std::span<const uint8_t> bytes);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
