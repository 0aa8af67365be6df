// The exit information record EXITINFO.BBS, in its four kinds.
//
// The record is read once at start-up into `exitinfo_image` and its fields
// are copied into `door`; at exit the fields go back into the same image and
// the image is written out whole, so every byte the door does not take goes
// back to the BBS exactly as it was read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"

namespace marigold {

constexpr std::size_t exitinfo_max_size = 2363;
// Size in bytes of a kind (0 for none or an unknown kind).
std::size_t exitinfo_kind_size(int kind);
// Kind of a file of `size` bytes (0 when no kind has that size).
int exitinfo_kind_of_size(long size);

// Modification time (seconds) of the door information file this run was
// started with, or -1 when unknown. A record last modified more than two
// seconds before it was left by an earlier call and is not taken. Set by
// door_init before read_exit_info.
void exit_info_set_door_file_mtime(long long mtime);
// Called by door_init once time_left is settled: when no record was taken,
// the minutes at the start become the minutes left, so that a created record
// carries the minutes this run used.
void exit_info_start_minutes();
// 1 when read_exit_info took a record of a known kind.
int exit_info_record_taken();

}  // namespace marigold

// Reads "<info_path>EXITINFO.BBS" after passing info_path through
// prepare_info_path. 1 when a record of a known kind was taken. Sets
// exitinfo_mode to the kind, to 0 for a file whose size matches no kind, and
// leaves it unchanged when there is no usable record.
int read_exit_info(Text<60>& info_path);
// Writes the record of kind exitinfo_mode back, replacing the file
// atomically. 1 when the record was written; 0 (file untouched) for a mode
// outside 1 to 4 or when it cannot be written.
int write_exit_info(const Text<60>& info_path);
namespace marigold {

// The image read at start and written back at exit.
extern uint8_t exitinfo_image[exitinfo_max_size];

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
