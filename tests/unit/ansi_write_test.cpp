// ansi_write against ansi_put byte by byte: for any bytes, cut into blocks
// anywhere, the interpreter and the screen end in the same state.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/video.h"
#include "term/ansi_interp.h"

using namespace std::string_literals;

namespace {

// Everything a byte can change: the interpreter's record (its collected
// bytes up to their count), the cells, the hardware cursor, the console's
// attribute and the bell.
struct State {
    AnsiState state;
    std::string params;
    uint16_t param_len;
    uint8_t attr;
    uint16_t row, col, saved_row, saved_col;
    std::vector<ScreenCell> cells;
    int cursor_row, cursor_col;
    uint8_t con_attr_now;
    int bells;

    // Compares the members in turn, the cells by content, so a field added here joins every
    // comparison, provided capture fills it.
    bool operator==(const State&) const = default;
};

// Reading the state also empties the bell, so a second call straight after reports no rings.
State capture() {
    // The values go in by position and must follow the order of the members in State. The empty
    // list and the zeros hold places for cells, cursor and bells, filled below.
    State s{ansi.state,     std::string(ansi.params, ansi.param_len), ansi.param_len, ansi.attr, ansi.row,
            ansi.col,       ansi.saved_row, ansi.saved_col, {}, 0, 0, con_attr(), 0};
    s.cells.assign(text_memory, text_memory + screen_cells);
    s.cursor_row = bios_get_cursor().row;
    s.cursor_col = bios_get_cursor().col;
    while (video_take_bell() != 0) ++s.bells;
    return s;
}

// Edges count from 1 and are inclusive: 1, 1, 80, 25 is the full screen.
struct Window {
    int left, top, right, bottom;
};

void start(const Window& w) {
    video_reset();
    con_reset();
    ansi_reset();
    // Drains the bell so that capture counts only rings from this run's input.
    while (video_take_bell() != 0) {
    }
    con_window(w.left, w.top, w.right, w.bottom);
}

// The span borrows the bytes of s, so s must outlive it. Nothing checks that at + n stays within
// the string.
std::span<const uint8_t> bytes_of(const std::string& s, std::size_t at, std::size_t n) {
    return {reinterpret_cast<const uint8_t*>(s.data()) + at, n};
}

State one_by_one(const Window& w, const std::string& input) {
    start(w);
    for (char c : input) ansi_put(static_cast<uint8_t>(c));
    return capture();
}

// The last block takes what is left: 10 bytes in blocks of 3 go as 3, 3, 3 and 1. A block of 0
// would never advance.
State in_blocks(const Window& w, const std::string& input, std::size_t block) {
    start(w);
    for (std::size_t at = 0; at < input.size(); at += block)
        ansi_write(bytes_of(input, at, std::min(block, input.size() - at)));
    return capture();
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A byte soup of sequences, text and control bytes, the same every run.
std::string soup(std::size_t size, uint32_t seed) {
    // Whole sequences are mixed with loose fragments, so the soup also forms broken and unfinished
    // ones. The NUL needs its s suffix; a plain literal would give an empty string.
    const std::string pieces[] = {"\x1b[", "\x1b", "[", ";", "0", "1", "3", "7", "12", "99", "m", "H", "f", "A",
                                  "B", "C", "D", "J", "K", "s", "u", "n", "x", "?", "\r", "\n", "\b", "\t", "\f",
                                  "\a", "\xdb", "\xb0", "ab", "Z", "\0"s, "\x1b[0;37;40m", "\x1b[25;80H"};
    std::string out;
    while (out.size() < size) {
        // The unsigned product wraps at 32 bits, and the pick uses the high half because the low
        // bits of such a generator repeat quickly. Seed 7 first becomes 3429651764, whose high
        // half 52332 modulo 37 picks entry 14, "B".
        seed = seed * 1103515245u + 12345u;
        out += pieces[(seed >> 16) % std::size(pieces)];
    }
    // Whole pieces are appended, so the result may run a few bytes past size.
    return out;
}

struct Case {
    const char* name;
    std::string input;
};

// A hex escape swallows every hex digit after it, hence the split literal in "ESC without [".
// Inputs with a NUL need the s suffix to keep the bytes behind it.
const Case cases[] = {
    {"text and colours", "\x1b[2J\x1b[H\x1b[1;33;44mHello\x1b[0m world\r\n\x1b[31m\xdb\xdb\xb1\r\n"},
    {"a line longer than the screen wraps", repeat("0123456789", 17)},
    {"text from column 78 wraps", "\x1b[1;78HABCDEFG"},
    {"text on the bottom row scrolls", "\x1b[25;75H" + repeat("xy", 10)},
    {"text below the bottom after line feeds", "\x1b[24;1H\n\n\nbelow" + repeat("Q", 90)},
    {"text right of the screen", "\x1b[5;100Hright\x1b[5;65535Hwrap"},
    {"text left of the screen", "\x1b[3;1H\x1b[5Dleft of it"},
    {"bell, NUL and DEL among text", "ab\acd\0ef\x7fgh"s},
    {"backspace, tab, carriage return among text", "abc\bX\tY\rZ\x1b[1;75H\tW"},
    {"form feed and clear screen", "abc\fdef\x1b[2Jghi"},
    {"save and restore", "\x1b[5;5Hab\x1b[s\x1b[20;20Hcd\x1b[uef"},
    {"clear to end of line", "\x1b[3;10H\x1b[44mabc\x1b[K\x1b[3;70H\x1b[K"},
    {"unknown bytes inside a sequence", "\x1b[1x5;9Hq\x1b[?7hr\x1b[=3;;4ms"},
    {"a sequence past the cap is given up", "\x1b[" + repeat("1;", 20) + "mafter" + "\x1b[" + repeat("9", 40) + "H"},
    {"ESC without [", "a\x1b" "b\x1b\x1b[5Cc"},
    {"a sequence left open at the end", "text\x1b[12;3"},
    {"byte soup", soup(6000, 7)},
    {"more byte soup", soup(6000, 99)},
};

// The last window is 20 columns by 5 rows away from the screen's corner, so wrapping and scrolling
// happen at edges other than the screen's.
const Window windows[] = {{1, 1, 80, 25}, {1, 1, 80, 24}, {11, 6, 30, 10}};

// Block sizes that cut sequences and runs of text at every kind of place.
const std::size_t blocks[] = {1, 2, 3, 5, 7, 64, 4096};

TEST(AnsiWrite, SameAsAnsiPutByteByByte) {
    for (const Window& w : windows)
        for (const Case& c : cases) {
            const State want = one_by_one(w, c.input);
            // At 4096 the short inputs go in a single call, while the soups are still cut once.
            for (std::size_t block : blocks) {
                SCOPED_TRACE(std::string(c.name) + ", window " + std::to_string(w.left) + "," +
                             std::to_string(w.top) + "," + std::to_string(w.right) + "," +
                             std::to_string(w.bottom) + ", blocks of " + std::to_string(block));
                ASSERT_EQ(in_blocks(w, c.input, block), want);
            }
        }
}

TEST(AnsiWrite, MixedWithAnsiPutMidSequence) {
    // The cuts fall after byte 5, inside the number 33, and after byte 9, just before the m, so
    // each function must continue a sequence the other began.
    const std::string input = "\x1b[1;3" "3;44mAB\x1b[10;10HCD";
    const State want = one_by_one({1, 1, 80, 25}, input);
    start({1, 1, 80, 25});
    ansi_write(bytes_of(input, 0, 5));
    for (std::size_t i = 5; i < 9; ++i) ansi_put(static_cast<uint8_t>(input[i]));
    ansi_write(bytes_of(input, 9, input.size() - 9));
    EXPECT_EQ(capture(), want);
    // Checks a fixed result too, since equal states could both be wrong: bright yellow 0Eh on blue
    // 10h.
    EXPECT_EQ(text_memory[0], make_cell('A', 0x1E));
}

TEST(AnsiWrite, EmptyBlockChangesNothing) {
    start({1, 1, 80, 25});
    ansi_write(bytes_of("x", 0, 1));
    const State before = capture();
    ansi_write({});
    EXPECT_EQ(capture(), before);
}

}  // namespace
