/*
 * Recognises an exit record the door itself wrote by comparing one line of text. Writer and
 * checker both build that line with stamp_of, so changing its format makes marks from earlier runs
 * stop matching. The mark has to be written after the record is in place, because it holds the
 * inode and time found on disk at that moment.
 */
#include "door/exit_stamp.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "platform/dos_file.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace marigold {

namespace {

// FNV-1a, 64 bits: enough to tell two records apart that share a size and
// a modification time.
uint64_t record_hash(std::span<const uint8_t> bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

using StampLine = Text<96>;

StampLine stamp_of(const struct stat& record, std::span<const uint8_t> bytes) {
    StampLine line;
    text_printf(line, "exit record %llu:%llu %lld %lld.%09ld %016" PRIx64 "\n",
                static_cast<unsigned long long>(record.st_dev), static_cast<unsigned long long>(record.st_ino),
                static_cast<long long>(record.st_size), static_cast<long long>(record.st_mtim.tv_sec),
                static_cast<long>(record.st_mtim.tv_nsec), record_hash(bytes));
    return line;
}

DosPath stamp_name(const char* dir) {
    DosPath name;
    text_printf(name, "%sEXITINFO.MGD", dir);
    return name;
}

}  // namespace

int exit_stamp_matches(const char* dir, const struct stat& record, std::span<const uint8_t> bytes) {
    std::string kept;
    // A mark that cannot be read counts as no match.
    if (!dos_read_all(stamp_name(dir).c_str(), kept)) return 0;
    // The whole line is compared, so one differing field or a lost newline is a mismatch.
    return kept == stamp_of(record, bytes).view() ? 1 : 0;
}

int exit_stamp_write(const char* dir, const char* record_path, std::span<const uint8_t> bytes) {
    struct stat record {};
    const DosPath name = dos_target(stamp_name(dir).c_str());
    if (stat(record_path, &record) != 0) return 0;
    // The hash covers the bytes passed in, not the file reread, so they must equal what
    // record_path holds.
    const StampLine line = stamp_of(record, bytes);
    Text<160> error;
    if (dos_replace_file(name.c_str(), std::span<const char>(line.c_str(), line.len()), error)) return 1;
    trace_file_not_written(name.c_str(), error.c_str());
    return 0;
}

}  // namespace marigold
