// EXITINFO.BBS of any size and content: read at start, written back at exit
// with nothing changed in between, read and written again.
//
// What must stay true:
// - a file whose size is no kind the door knows is not taken and never
//   written: it stays byte for byte as it was;
// - a record of a known kind is taken and written back at its size, and
//   every byte the door does not take (the gaps between its fields and the
//   fields it only reads) comes back exactly as the board wrote it;
// - the minutes used come back as read when the run used no time;
// - the record the door wrote is its own: the next run leaves it as it is;
// - handed back by the board for another call, reading what was written and
//   writing it again changes nothing: the record the door writes is a fixed
//   point.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "door/door_control.h"
#include "door/exit_info.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* record_file = "EXITINFO.BBS";
// The door's mark on the record it wrote last. A record the board writes for
// a call never matches it; taking the mark away stands for that write, which
// a rewrite of the same bytes within one tick of the file clock would not.
constexpr const char* mark_file = "EXITINFO.MGD";

struct Span {
    std::size_t offset, size;
};

// Bytes of each kind the door does not take, or takes only to read. Kept
// here as a statement of its own, apart from the record's field table.
std::vector<Span> kept_bytes(int kind) {
    std::vector<Span> kept = {{0x000, 2}, {0x02A, 128}};  // the rate, read only; an unused block
    switch (kind) {
    case exitinfo_1493:
        kept.insert(kept.end(), {{0x18C, 3}, {0x1B9, 4}, {0x473, 43}, {0x571, 100}});
        break;
    case exitinfo_644:
    case exitinfo_702:
        kept.insert(kept.end(), {{0x18C, 3}, {0x1B9, 4}, {0x1C6, exitinfo_kind_size(kind) - 0x1C6}});
        break;
    case exitinfo_2363:
        kept.insert(kept.end(), {{0x4B9, 48}, {0x513, 2}, {0x6EB, 200}, {0x886, 181}});
        break;
    }
    return kept;
}

std::size_t minutes_used_offset(int kind) { return kind == exitinfo_2363 ? 0x2D1 : 0x183; }

uint16_t word_at(const std::string& s, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// One door run that uses no time: the record read at start, written at exit.
int read_and_write(Text<60>& path) {
    door = DoorControl{};
    exit_info_set_door_file_mtime(-1);
    const int taken = read_exit_info(path);
    write_exit_info(path);
    return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_enter_scratch_dir();
    FuzzInput in(data, size);
    // The size comes first, so every size is as near as every other; the
    // content repeats the rest of the input over the whole file.
    const std::size_t file_size = in.word() % (exitinfo_max_size + 64);
    const std::span<const uint8_t> content = in.rest();
    std::string board(file_size, '\0');
    for (std::size_t i = 0; i < file_size && !content.empty(); ++i) board[i] = static_cast<char>(content[i % content.size()]);
    fuzz_write_file(record_file, {reinterpret_cast<const uint8_t*>(board.data()), board.size()});
    std::remove(mark_file);

    const int kind = exitinfo_kind_of_size(static_cast<long>(file_size));
    Text<60> path{};
    const int taken = read_and_write(path);
    const std::string first = fuzz_read_file(record_file);
    if (kind == 0) {
        FUZZ_CHECK(taken == 0);
        FUZZ_CHECK(first == board);
        return 0;
    }
    FUZZ_CHECK(taken == 1);
    FUZZ_CHECK(door.exitinfo_mode == kind);
    FUZZ_CHECK(first.size() == file_size);
    for (const Span& s : kept_bytes(kind)) FUZZ_CHECK(first.compare(s.offset, s.size, board, s.offset, s.size) == 0);
    FUZZ_CHECK(word_at(first, minutes_used_offset(kind)) == word_at(board, minutes_used_offset(kind)));

    path = Text<60>{};
    FUZZ_CHECK(read_and_write(path) == 0);
    FUZZ_CHECK(fuzz_read_file(record_file) == first);

    std::remove(mark_file);
    path = Text<60>{};
    FUZZ_CHECK(read_and_write(path) == 1);
    FUZZ_CHECK(fuzz_read_file(record_file) == first);
    return 0;
}
