// Line input with any length and key range, driven by any keys the sysop
// can type.
//
// What must stay true: the line ends at the first Enter, holds at most its
// maximum, and is what the keys say: Backspace takes the last byte back,
// ESC, keys outside the range and extended keys are ignored, any other key
// is stored while there is room. With a range of printing bytes and room on
// the row, the row shows the line from where input began, blanks after it.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/local_keys.h"
#include "input/line_edit.h"
#include "platform/key_decode.h"
#include "platform/video.h"

namespace {

// The keys the sysop's terminal bytes stand for, up to the first Enter.
std::vector<uint16_t> keys_of(const std::string& bytes) {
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

std::string expected_line(const std::vector<uint16_t>& keys, int max, int lo, int hi) {
    std::string line;
    for (uint16_t k : keys) {
        if (k == 0x08 || k == 0x7F) {
            if (!line.empty()) line.pop_back();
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
    const int row = in.byte() % screen_rows;
    const int col = in.byte() % screen_cols;
    const int max = in.byte() % 100;
    const int lo = in.byte();
    const int hi = in.byte() | (in.byte() & 1) << 8;
    const std::string ending = "\r\r";
    const std::span<const uint8_t> keys = in.take(fuzz_max_keys);
    local_keys_start(keys, ending, false);
    video_reset();
    con_goto(col + 1, row + 1);

    char buf[128] = {};
    FUZZ_CHECK(door_input_line(buf, max, lo, hi) == 0x0D);
    const std::string want = expected_line(keys_of(std::string(as_text(keys)) + ending), max, lo, hi);
    FUZZ_CHECK(buf == want);

    if (lo >= 0x20 && col + max < screen_cols) {
        for (int k = 0; k <= max; ++k) {
            const uint8_t shown = k < static_cast<int>(want.size()) ? static_cast<uint8_t>(want[k]) : ' ';
            FUZZ_CHECK((video_read_cell(row, col + k) & 0xFF) == shown);
        }
    }
    return 0;
}
