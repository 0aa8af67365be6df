// A second interpreter under terminal rules, on a 24-row screen of its own:
// what a caller's DOS-dialect terminal makes of the door's bytes. Each case
// feeds bytes (whole and one at a time) and checks rows of text, a colour,
// the cursor and the bell; the local screen and interpreter never change.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/video.h"
#include "term/ansi_interp.h"

using namespace std::string_literals;

namespace {

constexpr int rows = 24;

struct Terminal {
    TextScreen screen;
    Console console;
    AnsiInterp interp;
    Terminal() {
        video_reset(screen, rows);
        con_reset(console, screen);
        ansi_reset(interp, console, AnsiRules{true, rows - 1});
    }
    std::string row(int r) const {
        std::string s;
        for (int c = 0; c < screen_cols; ++c) s += static_cast<char>(screen.cells[r * screen_cols + c] & 0xFF);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    uint8_t attr(int r, int c) const { return static_cast<uint8_t>(screen.cells[r * screen_cols + c] >> 8); }
};

std::span<const uint8_t> span_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// 24 numbered lines, "1" on the top row to "24" on the bottom one, and the
// cursor left at the start of the bottom row.
std::string numbered_lines() {
    std::string s = "\x1b[2J";
    for (int i = 1; i <= rows; ++i) s += std::to_string(i) + (i < rows ? "\r\n" : "\r");
    return s;
}

struct RowText {
    int row;
    std::string text;
};

struct Case {
    const char* name;
    std::string bytes;
    std::vector<RowText> expect;
    int cursor_row, cursor_col;
    int bells = 0;
};

const Case cases[] = {
    {"clear_homes_the_cursor", "\x1b[5;10Hab\x1b[2Jcd", {{0, "cd"}, {4, ""}}, 0, 2},
    {"form_feed_clears_and_keeps_the_cursor", "\x1b[3;3Hxy\fz", {{2, "    z"}}, 2, 5},
    {"wrap_at_column_80_is_immediate", "\x1b[1;80HAB", {{0, std::string(79, ' ') + "A"}, {1, "B"}}, 1, 1},
    {"line_feed_on_the_bottom_row_scrolls", numbered_lines() + "\n", {{0, "2"}, {22, "24"}, {23, ""}}, 23, 0},
    {"text_past_the_bottom_right_cell_scrolls",
     numbered_lines() + "\x1b[24;80HXY", {{0, "2"}, {22, "24" + std::string(77, ' ') + "X"}, {23, "Y"}}, 23, 1},
    // The door repaints a screen's last cell bare and places the cursor next.
    {"bottom_right_cell_then_cursor_placement_keeps_the_screen",
     numbered_lines() + "\x1b[24;80HX\x1b[1;1H", {{0, "1"}, {23, "24" + std::string(77, ' ') + "X"}}, 0, 0},
    {"bottom_right_cell_then_line_end_scrolls_once_more",
     numbered_lines() + "\x1b[24;80HX\n\rZ", {{0, "3"}, {21, "24" + std::string(77, ' ') + "X"}, {22, ""}, {23, "Z"}},
     23, 1},
    {"moves_are_held_to_the_screen", "\x1b[24;99Ha\x1b[0;0Hb\x1b[5D\x1b[9Ac",
     {{0, "c"}, {23, std::string(79, ' ') + "a"}}, 0, 1},
    // The door's 25th row (its status row, when the sysop hides the status
    // line) is below a 24-row terminal: nothing drawn there shows, nothing
    // scrolls for it, and a move up brings the cursor back.
    {"the_row_below_the_screen_shows_nothing", numbered_lines() + "\x1b[25;1Hrow 25\x1b[K\n\rmore\x1b[99;99Hx",
     {{0, "1"}, {23, "24"}}, 24, 0},
    {"a_move_up_from_below_the_screen_comes_back", "\x1b[30;5H\x1b[2Ax", {{22, "    x"}}, 22, 5},
    {"cursor_left_of_the_first_column_stays", "ab\x1b[5Dc", {{0, "cb"}}, 0, 1},
    {"control_bytes_are_drawn_as_glyphs", "\x01\x05\x0e\x1a\x7f", {{0, "\x01\x05\x0e\x1a\x7f"}}, 0, 5},
    {"bell_rings_without_moving", "a\x07" "b", {{0, "ab"}}, 0, 2, 1},
    {"tab_goes_to_the_next_stop", "a\tb", {{0, "a       b"}}, 0, 9},
    {"line_feed_returns_to_the_first_column", "abc\ndef", {{0, "abc"}, {1, "def"}}, 1, 3},
    {"erase_to_end_of_line", "abcdef\x1b[1;3H\x1b[K", {{0, "ab"}}, 0, 2},
    {"save_and_restore", "\x1b[4;4H\x1b[s\x1b[10;10Hx\x1b[uy", {{3, "   y"}, {9, "         x"}}, 3, 4},
};

class TerminalRules : public testing::TestWithParam<Case> {};

void check(const Terminal& t, const Case& c, int bells) {
    for (const RowText& r : c.expect) EXPECT_EQ(t.row(r.row), r.text) << "row " << r.row;
    EXPECT_EQ(t.interp.row, c.cursor_row);
    EXPECT_EQ(t.interp.col, c.cursor_col);
    EXPECT_EQ(bells, c.bells);
}

TEST_P(TerminalRules, Whole) {
    const Case& c = GetParam();
    Terminal t;
    ansi_write(t.interp, span_of(c.bytes));
    int bells = 0;
    while (video_take_bell(t.screen)) ++bells;
    check(t, c, bells);
}

TEST_P(TerminalRules, ByteByByte) {
    const Case& c = GetParam();
    Terminal t;
    for (char ch : c.bytes) ansi_put(t.interp, static_cast<uint8_t>(ch));
    int bells = 0;
    while (video_take_bell(t.screen)) ++bells;
    check(t, c, bells);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalRules, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(TerminalRulesColour, ClearFillsInTheCurrentColourAndScrollBlanksInIt) {
    Terminal t;
    ansi_write(t.interp, span_of("\x1b[0;44m\x1b[2J"));
    EXPECT_EQ(t.attr(0, 0), 0x17);
    EXPECT_EQ(t.attr(23, 79), 0x17);
    ansi_write(t.interp, span_of("\x1b[24;1H\x1b[0;41m\n"));
    EXPECT_EQ(t.attr(23, 0), 0x47);
    EXPECT_EQ(t.attr(22, 0), 0x17);
}

// The second instance draws on its own screen only: the PC's screen, the
// local console and the local interpreter are as they were.
TEST(TerminalRulesInstance, LeavesTheLocalScreenAlone) {
    video_reset();
    con_reset();
    ansi_reset();
    std::vector<ScreenCell> before(text_memory, text_memory + screen_cells);
    Terminal t;
    ansi_write(t.interp, span_of("\x1b[1;33;44m\x1b[2J\x1b[12;40HHello\x07\f\x1b[24;80Hx\n"));
    EXPECT_EQ(std::vector<ScreenCell>(text_memory, text_memory + screen_cells), before);
    EXPECT_EQ(bios_get_cursor().row, 0);
    EXPECT_EQ(bios_get_cursor().col, 0);
    EXPECT_EQ(con_attr(), 0x07);
    EXPECT_EQ(ansi.row, 0);
    EXPECT_EQ(ansi.col, 0);
    EXPECT_EQ(ansi.attr, 0x07);
    EXPECT_EQ(video_take_bell(), 0);
}

}  // namespace
