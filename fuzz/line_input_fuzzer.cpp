// Line input with any length and key range, driven by any keys the sysop
// can type or a caller sends.
//
// What must stay true: the line ends at the first Enter, holds at most its
// maximum, and is what the keys say: Backspace (and a caller's 7Fh) takes
// the last character back (a Big5 pair whole; a caller's second Backspace
// for that pair, sent with the first, with it), ESC, keys outside the range
// and extended keys are
// ignored, any other key is stored while there is room. With a range of
// printing bytes and room on the row, the row shows the line from where
// input began, blanks after it, on the caller's screen too.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/caller_line.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/local_keys.h"
#include "input/keys.h"
#include "input/keys_internal.h"
#include "input/line_edit.h"
#include "platform/key_decode.h"
#include "platform/video.h"

namespace {

// The keys the sysop's terminal bytes stand for, up to the first Enter.
std::vector<uint16_t> sysop_keys_of(const std::string& bytes) {
    std::vector<uint16_t> keys;
    std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    while (!rest.empty()) {
        const KeyDecode d = key_decode(rest, true);
        rest = rest.subspan(d.consumed);
        if (d.key == 0) continue;
        keys.push_back(d.key);
        if (d.key == 0x0D) break;
    }
    return keys;
}

struct Bytes {
    const std::string& s;
    std::size_t pos = 0;
};

int next_byte(void* ctx, int) {
    auto& b = *static_cast<Bytes*>(ctx);
    return b.pos < b.s.size() ? static_cast<uint8_t>(b.s[b.pos++]) : -1;
}

// The keys a DOS-dialect ANSI caller's bytes stand for, up to the first Enter.
std::vector<uint16_t> caller_keys_of(const std::string& bytes) {
    std::vector<uint16_t> keys;
    Bytes line{bytes};
    while (line.pos < bytes.size()) {
        const auto first = static_cast<uint8_t>(bytes[line.pos++]);
        const uint16_t key = caller_key_decode(first, emu_ansi, CallerTerm::ansi_bbs, CallerByteSource{next_byte, &line});
        keys.push_back(key);
        if (key == 0x0D) break;
    }
    return keys;
}

CallerScreen caller_screen;

// Whether the line ends in a Big5 pair (a lead 81h-FEh and a trail 40h-7Eh
// or A1h-FEh), read from its start.
bool ends_in_pair(const std::string& line) {
    std::size_t i = 0, last = 1;
    while (i < line.size()) {
        const auto lead = static_cast<uint8_t>(line[i]);
        const auto trail = i + 1 < line.size() ? static_cast<uint8_t>(line[i + 1]) : 0;
        last = lead >= 0x81 && lead <= 0xFE && ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE))
                   ? 2 : 1;
        i += last;
    }
    return last == 2;
}

std::string expected_line(const std::vector<uint16_t>& keys, int max, int lo, int hi, bool caller_side) {
    std::string line;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const uint16_t k = keys[i];
        if (k == 0x08 || k == 0x7F) {
            if (ends_in_pair(line)) {
                line.resize(line.size() - 2);
                // The caller's second key for the pair, already waiting.
                if (caller_side && i + 1 < keys.size() && keys[i + 1] == k) ++i;
            } else if (!line.empty()) {
                line.pop_back();
            }
        } else if (k == 0x0D) {
            break;
        } else if (k == 0x1B || k < lo || k > hi || (k & 0xFF) == 0) {
            continue;
        } else if (static_cast<int>(line.size()) < max) {
            line += static_cast<char>(k);
        }
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const bool caller_side = in.byte() & 1;
    const int row = in.byte() % screen_rows;
    const int col = in.byte() % screen_cols;
    const int max = in.byte() % 100;
    const int lo = in.byte();
    const int hi = in.byte() | (in.byte() & 1) << 8;
    const std::string ending = "\r\r";
    const std::span<const uint8_t> keys = in.take(caller_side ? caller_line_max_unread_keys : fuzz_max_keys);
    const std::string typed = std::string(as_text(keys)) + ending;
    if (caller_side) {
        local_keys_start({}, "", false);
        caller_line_start(keys, ending);
        // The caller's cursor stands where the door's does.
        caller_screen.reset();
        caller_screen.play("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H");
    } else {
        local_keys_start(keys, ending, false);
    }
    video_reset();
    con_goto(col + 1, row + 1);

    char buf[128] = {};
    FUZZ_CHECK(door_input_line(buf, max, lo, hi) == 0x0D);
    const std::string want =
        expected_line(caller_side ? caller_keys_of(typed) : sysop_keys_of(typed), max, lo, hi, caller_side);
    FUZZ_CHECK(buf == want);

    if (lo >= 0x20 && col + max < screen_cols) {
        if (caller_side) caller_screen.play(caller_line_received());
        for (int k = 0; k <= max; ++k) {
            const uint8_t shown = k < static_cast<int>(want.size()) ? static_cast<uint8_t>(want[k]) : ' ';
            FUZZ_CHECK((video_read_cell(row, col + k) & 0xFF) == shown);
            if (caller_side) FUZZ_CHECK((video_read_cell(caller_screen.screen, row, col + k) & 0xFF) == shown);
        }
    }
    return 0;
}
