// con_draw_at and con_draw_run against the calls they stand for: whatever
// the window, position and byte, the text memory, the hardware cursor, the
// current attribute and the bell come out exactly as after
// con_goto(x, y); con_set_attr(attr); con_put_char(ch).
#include <gtest/gtest.h>

#include <climits>
#include <span>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/video.h"

namespace {

struct Window {
    int left, top, right, bottom;
};

// Everything a drawing can change.
struct ScreenState {
    std::vector<ScreenCell> cells;
    int cursor_row = 0, cursor_col = 0;
    uint8_t attr = 0;
    int bells = 0;

    bool operator==(const ScreenState&) const = default;
};

ScreenState capture() {
    ScreenState s;
    s.cells.assign(text_memory, text_memory + screen_cells);
    const BiosCursor c = bios_get_cursor();
    s.cursor_row = c.row;
    s.cursor_col = c.col;
    s.attr = con_attr();
    while (video_take_bell() != 0) ++s.bells;
    return s;
}

// Each row its own letter in attribute 1Eh, the window given, the cursor at
// (row, col) of the screen and attribute 4Fh.
void start(const Window& w, int cursor_row, int cursor_col) {
    video_reset();
    con_reset();
    while (video_take_bell() != 0) {
    }
    for (int row = 0; row < screen_rows; ++row)
        video_write_cells(row, 0, static_cast<uint8_t>('a' + row), screen_cols, 0x1E);
    con_window(w.left, w.top, w.right, w.bottom);
    con_set_attr(0x4F);
    bios_set_cursor_pos(static_cast<uint8_t>(cursor_row), static_cast<uint8_t>(cursor_col));
}

void three_calls(int x, int y, uint8_t attr, uint8_t ch) {
    con_goto(x, y);
    con_set_attr(attr);
    con_put_char(ch);
}

std::string describe(const Window& w, int x, int y, uint8_t ch) {
    return "window " + std::to_string(w.left) + "," + std::to_string(w.top) + "," + std::to_string(w.right) + "," +
           std::to_string(w.bottom) + " at " + std::to_string(x) + "," + std::to_string(y) + " byte " +
           std::to_string(ch);
}

const Window windows[] = {
    {1, 1, 80, 25},   // whole screen
    {1, 1, 80, 24},   // above the status line
    {11, 6, 30, 10},  // inside the screen on every side
    {1, 25, 80, 25},  // one row
    {5, 5, 5, 9},     // one column: every cell is at the right edge
};

// Positions in window terms, from the window's size: corners, the column
// before the right edge, the edges themselves and just outside each.
std::vector<std::pair<int, int>> positions_for(const Window& w) {
    const int width = w.right - w.left + 1;
    const int height = w.bottom - w.top + 1;
    return {
        {1, 1}, {width / 2, height / 2}, {width - 1, 1}, {width - 1, height},  // inside, short of the edge
        {width, 1}, {1, height}, {width, height},                              // right edge, bottom, corner
        {width + 1, 1}, {1, height + 1}, {0, 1}, {1, 0}, {-5, 3}, {3, -5},     // just outside
        {INT_MAX, 1}, {1, INT_MAX}, {INT_MIN, 1}, {65536, 65536},              // far outside
    };
}

// Drawn bytes, the four the console acts on, NUL and ESC.
const uint8_t bytes[] = {'Z', 0xDB, 0x00, 0x1B, 0x07, 0x08, 0x0A, 0x0D};

TEST(ConsoleDrawAt, MatchesGotoSetAttrPutCharEverywhere) {
    for (const Window& w : windows) {
        // The cursor before the call: inside the window, or (for a goto
        // that is ignored) left standing where something else put it.
        const int starts[][2] = {{w.top - 1, w.left - 1}, {w.bottom - 1, w.right - 1}, {0, 0}, {24, 79}};
        for (const auto& [x, y] : positions_for(w))
            for (uint8_t ch : bytes)
                for (const auto& s : starts) {
                    SCOPED_TRACE(describe(w, x, y, ch) + " cursor " + std::to_string(s[0]) + "," +
                                 std::to_string(s[1]));
                    start(w, s[0], s[1]);
                    three_calls(x, y, 0x2A, ch);
                    const ScreenState want = capture();
                    start(w, s[0], s[1]);
                    con_draw_at(x, y, 0x2A, ch);
                    ASSERT_EQ(capture(), want);
                }
    }
}

TEST(ConsoleDrawAt, WritesTheCellAndMovesRightInsideTheWindow) {
    start({11, 6, 30, 10}, 0, 0);
    con_draw_at(3, 2, 0x2A, 'Q');
    EXPECT_EQ(video_read_cell(6, 12), make_cell('Q', 0x2A));
    EXPECT_EQ(con_where_x(), 4);
    EXPECT_EQ(con_where_y(), 2);
    EXPECT_EQ(con_attr(), 0x2A);
}

struct RunCase {
    const char* name;
    int x, y;
    std::string run;
};

TEST(ConsoleDrawRun, MatchesDrawAtForEachByte) {
    const RunCase cases[] = {
        {"inside", 3, 2, "ABCDE"},
        {"up to the column before the edge", 16, 2, "ABCD"},
        {"over the right edge", 17, 2, "ABCDEFGH"},
        {"over the bottom-right corner", 18, 5, "ABCDEFGH"},
        {"bell in the middle", 3, 2, "AB\aCD"},
        {"carriage return and line feed in the middle", 3, 2, "AB\r\nCD"},
        {"backspace in the middle", 3, 2, "AB\bCD"},
        {"NUL and ESC drawn", 3, 2, std::string("A\0\x1b" "B", 4)},
        {"starting right of the window", 21, 2, "ABC"},
        {"starting left of the window", -1, 2, "ABCDE"},
        {"below the window", 3, 6, "ABC"},
        {"at the largest int", INT_MAX - 1, 2, "ABC"},
        {"empty", 3, 2, ""},
    };
    for (const Window& w : {Window{11, 6, 30, 10}, Window{1, 1, 80, 25}})
        for (const RunCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + describe(w, c.x, c.y, 0));
            const auto* data = reinterpret_cast<const uint8_t*>(c.run.data());
            start(w, 3, 3);
            for (std::size_t i = 0; i < c.run.size(); ++i) {
                const long long x = static_cast<long long>(c.x) + static_cast<long long>(i);
                con_draw_at(x > INT_MAX ? INT_MAX : static_cast<int>(x), c.y, 0x2A, data[i]);
            }
            const ScreenState want = capture();
            start(w, 3, 3);
            con_draw_run(c.x, c.y, 0x2A, std::span<const uint8_t>(data, c.run.size()));
            ASSERT_EQ(capture(), want);
        }
}

}  // namespace
