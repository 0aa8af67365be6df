// The run's trace for the sysop: when MARIGOLD_TRACE names a file, every
// door run appends one block to it, saying what the door found and decided
// (the door file and what it said, the link, telnet options, the caller's
// terminal, files it could not write) and how the run ended. The block is
// gathered in memory and appended in one write at the end of the run, so the
// blocks of doors running at once on several nodes never interleave.
// Nothing in it is ever sent to the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace marigold {

// One block: its lines and when the run began. A value, so that tests can
// build blocks of their own; the door run has `trace_run`.
struct TraceBlock {
    // Room for a few dozen lines; a block that overflows says so at its end.
    std::array<char, 8192> text{};
    std::size_t used = 0;
    bool overflowed = false;
    bool started = false;
    int32_t start_time = 0;
    int pid = 0;
    bool written = false;
};

extern TraceBlock trace_run;

// Adds the line "topic: text" to the block. Control bytes in the text
// (a caller's name may hold anything) are shown as '?', so reading the
// trace on a terminal is safe; Big5 bytes stay as they are.
void trace_block_add(TraceBlock& block, const char* topic, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// The whole block as it is appended: a heading with the start time and the
// pid, the lines, and a closing line with the end time. Returns its length.
std::size_t trace_block_render(const TraceBlock& block, int32_t end_time, char* out, std::size_t size);
// Appends the block to the file `path` in one write; 1 when it was written.
// Only a regular file (or a new one, made readable by its owner alone) is
// written, never through a symbolic link; the open never blocks.
int trace_block_append(const TraceBlock& block, const char* path, int32_t end_time);

// The door run's block. trace_printf adds a line; trace_file_not_written
// records a file the door could not write and why; trace_exit the exit code
// and its reason. trace_finish appends the block to MARIGOLD_TRACE, once.
void trace_printf(const char* topic, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void trace_file_not_written(const char* path, const char* why);
void trace_exit(int code, const char* why);
void trace_finish();

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
