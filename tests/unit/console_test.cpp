// The local console's window, cursor, wrap and scroll rules, and the DOS
// standard output beside it, on the text memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/video.h"

namespace {

ScreenCell cell_at(int row, int col) { return video_read_cell(row, col); }
// A cell holds the character in its low byte and the attribute above it; this drops the attribute
// for checks that only follow the letters.
char char_at(int row, int col) { return static_cast<char>(cell_at(row, col) & 0xFF); }

// Every row holds its own letter ('a' for row 0) in attribute 1Eh, so a
// scroll shows as letters moved up.
void fill_rows_with_letters() {
    for (int row = 0; row < screen_rows; ++row)
        video_write_cells(row, 0, static_cast<uint8_t>('a' + row), screen_cols, 0x1E);
}

// Tests that write without a goto rely on this reset to leave the cursor in the top left cell of
// the screen.
struct ConsoleTest : testing::Test {
    void SetUp() override {
        video_reset();
        con_reset();
    }
};

// The edges are 1-based and inclusive, as con_window takes them: {11, 6, 30, 10} is 20 columns by
// 5 rows, on screen rows 5 to 9 and columns 10 to 29 counted from 0.
struct Window {
    int left, top, right, bottom;
};

TEST_F(ConsoleTest, GotoCountsWithinTheWindowAndIgnoresPositionsOutsideIt) {
    struct Case {
        Window w;
        int x, y;
        bool moves;
        int screen_row, screen_col;  // 0-based, when it moves
    };
    // Screen position is window edge - 1 + window position - 1. In {11, 6, 30, 10}, goto 20,5
    // gives row 6 - 1 + 5 - 1 = 9 and column 11 - 1 + 20 - 1 = 29, while x = 21 is past the width
    // of 20.
    const Case cases[] = {
        {{1, 1, 80, 25}, 1, 1, true, 0, 0},
        {{1, 1, 80, 25}, 80, 25, true, 24, 79},
        {{1, 1, 80, 25}, 81, 1, false, 0, 0},
        {{1, 1, 80, 25}, 1, 26, false, 0, 0},
        {{1, 1, 80, 25}, 0, 5, false, 0, 0},
        {{1, 1, 80, 25}, 5, 0, false, 0, 0},
        {{1, 1, 80, 25}, -3, -3, false, 0, 0},
        {{1, 1, 80, 24}, 1, 25, false, 0, 0},
        {{1, 1, 80, 24}, 80, 24, true, 23, 79},
        {{1, 25, 80, 25}, 10, 1, true, 24, 9},
        {{1, 25, 80, 25}, 10, 2, false, 0, 0},
        {{11, 6, 30, 10}, 1, 1, true, 5, 10},
        {{11, 6, 30, 10}, 20, 5, true, 9, 29},
        {{11, 6, 30, 10}, 21, 5, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.w.left << "," << c.w.top << "," << c.w.right
                                        << "," << c.w.bottom << " goto " << c.x << "," << c.y);
        con_reset();
        con_window(c.w.left, c.w.top, c.w.right, c.w.bottom);
        // A known place for the cursor, set after the window: a goto that is ignored leaves it at
        // 0,0, which is what those cases list.
        bios_set_cursor_pos(0, 0);
        con_goto(c.x, c.y);
        const BiosCursor cur = bios_get_cursor();
        EXPECT_EQ(cur.row, c.screen_row);
        EXPECT_EQ(cur.col, c.screen_col);
        if (c.moves) {
            EXPECT_EQ(con_where_x(), c.x);
            EXPECT_EQ(con_where_y(), c.y);
        }
    }
}

TEST_F(ConsoleTest, InvalidWindowsAreIgnored) {
    // A valid window goes in first. Had any bad one been accepted or clipped, goto 1,1 would no
    // longer land on row 5, column 10.
    con_window(11, 6, 30, 10);
    // One fault each: left 0, top 0, right past 80, bottom past 25, left beyond right, top below
    // bottom.
    const Window bad[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
                          {20, 1, 10, 25}, {1, 20, 80, 10}};
    for (const Window& w : bad) con_window(w.left, w.top, w.right, w.bottom);
    con_goto(1, 1);
    EXPECT_EQ(bios_get_cursor().row, 5);
    EXPECT_EQ(bios_get_cursor().col, 10);
}

// Each case writes `bytes` with the cursor at (x, y) of the window and
// checks where the cursor ends, what the window scrolled, and the cells.
TEST_F(ConsoleTest, PutCharMovesWrapsAndScrollsInsideTheWindow) {
    struct Case {
        const char* name;
        Window w;
        int x, y;
        std::string bytes;
        int end_x, end_y;
        bool scrolled;
    };
    // At 20,5 of a 20 by 5 window, "Z" is drawn, the cursor wraps to column 1 of row 6, and as
    // there is no row 6 the window scrolls and the cursor ends at 1,5. A line feed alone keeps its
    // column, so only CR LF gets back to column 1.
    const Case cases[] = {
        {"drawn byte moves right", {1, 1, 80, 25}, 5, 3, "Z", 6, 3, false},
        {"backspace moves left", {1, 1, 80, 25}, 5, 3, "\b", 4, 3, false},
        {"backspace stops at the left edge", {11, 6, 30, 10}, 1, 2, "\b", 1, 2, false},
        {"carriage return to the window's left edge", {11, 6, 30, 10}, 7, 2, "\r", 1, 2, false},
        {"line feed keeps the column", {11, 6, 30, 10}, 7, 2, "\n", 7, 3, false},
        {"bell moves nothing", {1, 1, 80, 25}, 5, 3, "\a", 5, 3, false},
        {"right edge wraps to the next row", {11, 6, 30, 10}, 20, 2, "Z", 1, 3, false},
        {"bottom-right cell wraps and scrolls", {11, 6, 30, 10}, 20, 5, "Z", 1, 5, true},
        {"bottom-right of the whole screen scrolls", {1, 1, 80, 25}, 80, 25, "Z", 1, 25, true},
        {"bottom-right above the status line scrolls", {1, 1, 80, 24}, 80, 24, "Z", 1, 24, true},
        {"line feed on the bottom row scrolls", {11, 6, 30, 10}, 7, 5, "\n", 7, 5, true},
        {"status row scrolls onto itself", {1, 25, 80, 25}, 3, 1, "\n", 3, 1, true},
        {"CR LF on the bottom row", {1, 1, 80, 24}, 40, 24, "\r\n", 1, 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video_reset();
        con_reset();
        fill_rows_with_letters();
        con_window(c.w.left, c.w.top, c.w.right, c.w.bottom);
        // This differs from the 1Eh of the letters, so cells drawn or blanked by the console can
        // be told from cells that were merely moved.
        con_set_attr(0x4F);
        con_goto(c.x, c.y);
        // The 0-based screen cell under the cursor before anything is written, which is where a
        // "Z" lands before any scroll.
        const int drawn_row = c.w.top - 1 + c.y - 1;
        const int drawn_col = c.w.left - 1 + c.x - 1;
        for (char b : c.bytes) con_put_char(static_cast<uint8_t>(b));

        EXPECT_EQ(con_where_x(), c.end_x);
        EXPECT_EQ(con_where_y(), c.end_y);
        const BiosCursor cur = bios_get_cursor();
        EXPECT_EQ(cur.row, c.w.top - 1 + c.end_y - 1) << "hardware cursor follows";
        EXPECT_EQ(cur.col, c.w.left - 1 + c.end_x - 1);

        const bool draws = c.bytes == "Z";
        for (int row = 0; row < screen_rows; ++row)
            for (int col = 0; col < screen_cols; ++col) {
                const bool inside = row >= c.w.top - 1 && row <= c.w.bottom - 1 && col >= c.w.left - 1 &&
                                    col <= c.w.right - 1;
                // The expected cell starts as the untouched letter, is replaced if the byte was
                // drawn there, and is worked out anew if the window scrolled. Cells outside the
                // window keep their letter even then.
                ScreenCell want = make_cell(static_cast<uint8_t>('a' + row), 0x1E);
                if (draws && row == drawn_row && col == drawn_col) want = make_cell('Z', 0x4F);
                if (c.scrolled && inside) {
                    // The row that opens at the bottom is blank in the current attribute. In the
                    // one-row window this is its only row, so that line is simply wiped.
                    if (row == c.w.bottom - 1) {
                        want = make_cell(' ', 0x4F);
                    } else {
                        want = make_cell(static_cast<uint8_t>('a' + row + 1), 0x1E);
                        // The drawn cell moves up with its row: a "Z" put at row 9 is expected at
                        // row 8 after the scroll.
                        if (draws && row + 1 == drawn_row && col == drawn_col) want = make_cell('Z', 0x4F);
                    }
                }
                // Stops at the first wrong cell, since one bad scroll could otherwise report
                // hundreds.
                ASSERT_EQ(cell_at(row, col), want) << "row " << row << " col " << col;
            }
    }
}

TEST_F(ConsoleTest, BellIsRungOncePerBellByte) {
    con_write("\a\a");
    // Each take removes one pending ring and gives 1, then 0 when none is left, so two bell bytes
    // must not merge into one.
    EXPECT_EQ(video_take_bell(), 1);
    EXPECT_EQ(video_take_bell(), 1);
    EXPECT_EQ(video_take_bell(), 0);
}

TEST_F(ConsoleTest, WriteDrawsEveryOtherByteAsACell) {
    con_set_attr(0x8F);
    con_write("\x01\x7f\xc4\xb3");
    // Unsigned, because C4h and B3h would be negative where plain char is signed.
    const uint8_t want[] = {0x01, 0x7F, 0xC4, 0xB3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cell_at(0, i), make_cell(want[i], 0x8F));
    EXPECT_EQ(con_where_x(), 5);
    // A null string writes nothing and leaves the cursor at column 5.
    con_write(nullptr);
    EXPECT_EQ(con_where_x(), 5);
}

TEST_F(ConsoleTest, ClearFillsOnlyTheWindowAndHomesTheCursor) {
    fill_rows_with_letters();
    con_window(11, 6, 30, 10);
    con_set_attr(0x17);
    // Moves the cursor away from 1,1 so that the homing can be seen.
    con_goto(5, 5);
    con_clear();
    EXPECT_EQ(con_where_x(), 1);
    EXPECT_EQ(con_where_y(), 1);
    for (int row = 0; row < screen_rows; ++row)
        for (int col = 0; col < screen_cols; ++col) {
            const bool inside = row >= 5 && row <= 9 && col >= 10 && col <= 29;
            const ScreenCell want = inside ? make_cell(' ', 0x17) : make_cell(static_cast<uint8_t>('a' + row), 0x1E);
            ASSERT_EQ(cell_at(row, col), want) << row << "," << col;
        }
}

TEST_F(ConsoleTest, ClearEolStopsAtTheWindowsRightEdgeAndKeepsTheCursor) {
    fill_rows_with_letters();
    con_window(11, 6, 30, 10);
    con_set_attr(0x70);
    con_goto(15, 3);
    con_clear_eol();
    EXPECT_EQ(con_where_x(), 15);
    EXPECT_EQ(con_where_y(), 3);
    for (int col = 0; col < screen_cols; ++col) {
        // Window column 15 is screen column 10 + 15 - 1 = 24, and the window ends at 29. Window
        // row 3 is screen row 7, whose letter is 'h'.
        const bool blank = col >= 24 && col <= 29;
        EXPECT_EQ(cell_at(7, col), blank ? make_cell(' ', 0x70) : make_cell('h', 0x1E)) << col;
    }
    EXPECT_EQ(cell_at(6, 25), make_cell('g', 0x1E));
}

// The window changed under a cursor that stands outside it: the console
// leaves the cursor where it is, and reports it relative to the new window.
TEST_F(ConsoleTest, WindowChangeLeavesTheCursorWhereItStands) {
    con_window(1, 25, 80, 25);
    con_goto(30, 1);
    con_window(1, 1, 80, 24);
    // Row 25 does not exist in a window of 24 rows, so this goto is ignored and the cursor stays
    // on the status row. con_where_y then gives 25, one more than the window's height: the
    // reported position is not clamped.
    con_goto(30, 25);
    EXPECT_EQ(bios_get_cursor().row, 24);
    EXPECT_EQ(bios_get_cursor().col, 29);
    EXPECT_EQ(con_where_y(), 25);
}

TEST_F(ConsoleTest, StdoutWritesAtTheHardwareCursorOverTheWholeScreen) {
    fill_rows_with_letters();
    // The window leaves out the bottom row, so a scroll that respected it would not move the
    // status row.
    con_window(1, 1, 80, 24);
    bios_set_cursor_pos(24, 78);
    con_stdout_write("XY");
    // The row wrapped past column 79 of the bottom row: the whole screen,
    // status row included, moved up one line.
    EXPECT_EQ(cell_at(23, 78), make_cell('X', 0x1E)) << "attribute of the cell kept";
    EXPECT_EQ(cell_at(23, 79), make_cell('Y', 0x1E));
    EXPECT_EQ(cell_at(0, 0), make_cell('b', 0x1E));
    // The 'x' comes from row 23, the last row of the window; the row below it moved up as well.
    EXPECT_EQ(cell_at(22, 0), make_cell('x', 0x1E));
    EXPECT_EQ(cell_at(24, 0), make_cell(' ', 0x1E));
    EXPECT_EQ(bios_get_cursor().row, 24);
    EXPECT_EQ(bios_get_cursor().col, 0);
}

TEST_F(ConsoleTest, StdoutControlBytes) {
    // Rows and columns here are 0-based screen positions, not window ones.
    struct Case {
        const char* name;
        int row, col;
        const char* text;
        int end_row, end_col;
        bool scrolled;
    };
    // The message is 7 bytes before its line feed, so it ends at column 7; the line feed scrolls
    // from row 24 and keeps that column.
    const Case cases[] = {
        {"line feed in the middle", 10, 5, "\n", 11, 5, false},
        {"line feed on the bottom row scrolls the screen", 24, 5, "\n", 24, 5, true},
        {"line feed on row 23 does not", 23, 5, "\n", 24, 5, false},
        {"carriage return", 10, 5, "\r", 10, 0, false},
        {"backspace", 10, 5, "\b", 10, 4, false},
        {"backspace at column 0", 10, 0, "\b", 10, 0, false},
        {"message with its line end", 24, 0, "\xfe Error\n", 24, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video_reset();
        con_reset();
        fill_rows_with_letters();
        // A small window that must have no effect: the starting cells lie outside it.
        con_window(11, 6, 30, 10);
        bios_set_cursor_pos(static_cast<uint8_t>(c.row), static_cast<uint8_t>(c.col));
        con_stdout_write(c.text);
        EXPECT_EQ(bios_get_cursor().row, c.end_row);
        EXPECT_EQ(bios_get_cursor().col, c.end_col);
        // Column 40 is right of the window and is not reached by any of the texts, so it changes
        // only if the whole screen moves: 'a' gives way to 'b' at the top, and 'y' to a blank at
        // the bottom.
        EXPECT_EQ(char_at(0, 40), c.scrolled ? 'b' : 'a');
        EXPECT_EQ(char_at(24, 40), c.scrolled ? ' ' : 'y');
    }
}

}  // namespace
