// The local screen layer: cell runs cut at the end of the screen, text read
// back, the BIOS cursor, and a rectangle saved and painted back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "socket_pair.h"
#include "door/door_control.h"
#include "platform/console.h"
#include "platform/video.h"
#include "term/local_screen.h"
#include "term/output.h"

namespace {

// Fails every nothrow array allocation while set, to reach the save's
// out-of-memory path.
bool fail_allocations = false;

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (fail_allocations) return nullptr;
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

std::vector<ScreenCell> snapshot() { return {text_memory, text_memory + screen_cells}; }

// A screen where every cell differs from its neighbours in character and
// attribute, with the two cells the restore must bring back exactly.
void fill_distinct_screen() {
    for (int i = 0; i < screen_cells; ++i)
        text_memory[i] = make_cell(static_cast<uint8_t>(0x20 + i % 90), static_cast<uint8_t>(1 + i % 127));
    video_write_cells(3, 7, 0x41, 1, 0x8F);
    video_write_cells(3, 8, 0x00, 1, 0x70);
}

void wipe(int top, int left, int bottom, int right) {
    for (int row = std::max(top, 0); row <= std::min(bottom, 24); ++row)
        for (int col = std::max(left, 0); col <= std::min(right, 79); ++col)
            video_write_cells(row, col, ' ', 1, 0x07);
}

struct LocalScreenTest : testing::Test {
    void SetUp() override {
        video_reset();
        con_reset();
        door.direct_video = 1;
        door.link_mode = link_local;
        door.emulation = emu_ansi;
        fail_allocations = false;
    }
};

// Which cells a run writes: `first` is the first cell index, `written` how
// many cells from there; everything else keeps its old value.
TEST_F(LocalScreenTest, WriteCellsRunsOnAndIsCutAtTheEndOfTheScreen) {
    struct Case {
        int row, col, count;
        int first, written;
    };
    const Case cases[] = {
        {0, 0, 1, 0, 1},
        {0, 78, 4, 78, 4},       // past column 79 onto the next row
        {5, 10, 0, 0, 0},        // count 0 writes nothing
        {5, 10, -7, 0, 0},
        {24, 78, 5, 1998, 2},    // past the last row: cut
        {24, 79, 1, 1999, 1},
        {0, 0, 5000, 0, 2000},
        {25, 0, 3, 0, 0},        // off the screen: nothing
        {-1, 5, 3, 0, 0},
        {3, 80, 3, 0, 0},
        {3, -1, 3, 0, 0},
    };
    for (int direct = 0; direct <= 1; ++direct)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "direct " << direct << " at " << c.row << "," << c.col
                                            << " count " << c.count);
            video_reset();
            con_reset();
            door.direct_video = static_cast<uint16_t>(direct);
            screen_write_cells(c.row, c.col, 0xDB, c.count, 0x4E);
            for (int i = 0; i < screen_cells; ++i) {
                const bool written = i >= c.first && i < c.first + c.written;
                ASSERT_EQ(text_memory[i], written ? make_cell(0xDB, 0x4E) : make_cell(' ', 0x07)) << "cell " << i;
            }
        }
}

TEST_F(LocalScreenTest, DirectWriteLeavesTheCursorAlone) {
    con_goto(10, 10);
    screen_write_cells(0, 0, 'x', 3, 0x07);
    EXPECT_EQ(con_where_x(), 10);
    EXPECT_EQ(con_where_y(), 10);
}

TEST_F(LocalScreenTest, ReadCellAndChar) {
    fill_distinct_screen();
    EXPECT_EQ(screen_read_cell(3, 7), make_cell(0x41, 0x8F));
    EXPECT_EQ(screen_read_cell(3, 8), make_cell(0x00, 0x70));
    EXPECT_EQ(screen_read_char(3, 7), 0x41);
    EXPECT_EQ(screen_read_cell(24, 79), text_memory[1999]);
    EXPECT_EQ(screen_read_cell(25, 0), 0) << "off the screen";
    EXPECT_EQ(screen_read_cell(0, 80), 0);
}

TEST_F(LocalScreenTest, ReadTextTakesNCharactersAndANul) {
    video_write_cells(2, 76, 'A', 1, 0x07);
    video_write_cells(2, 77, 'B', 1, 0x07);
    video_write_cells(2, 78, 'C', 1, 0x07);
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    screen_read_text(2, 76, 0, buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(buf[1], '#') << "n = 0 touches only the NUL";
    screen_read_text(2, 76, 3, buf);
    EXPECT_STREQ(buf, "ABC");
    EXPECT_EQ(buf[4], '#');
    screen_read_text(2, 76, -5, buf);
    EXPECT_STREQ(buf, "");
}

TEST_F(LocalScreenTest, CursorReadThenSetLeavesItWhereItWas) {
    bios_set_cursor_pos(7, 33);
    bios_set_cursor_shape(0x20, 0x07);
    uint16_t start, end, row, col;
    screen_cursor(&start, &end, &row, &col, 0);
    EXPECT_EQ(start, 0x20);
    EXPECT_EQ(end, 0x07);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(col, 33);
    EXPECT_FALSE(bios_cursor_visible());

    bios_set_cursor_pos(0, 0);
    bios_set_cursor_shape(6, 7);
    screen_cursor(&start, &end, &row, &col, 1);
    const BiosCursor c = bios_get_cursor();
    EXPECT_EQ(c.start_line, 0x20);
    EXPECT_EQ(c.end_line, 0x07);
    EXPECT_EQ(c.row, 7);
    EXPECT_EQ(c.col, 33);
    EXPECT_EQ(con_where_x(), 34);
    EXPECT_EQ(con_where_y(), 8);
}

// Save, wipe the screen, restore: the local screen is what it was, the
// bottom-right cell included and nothing scrolled, and the cursor stands at
// the rectangle's top-left corner.
TEST_F(LocalScreenTest, SavedRectangleComesBackCellForCell) {
    struct Case {
        const char* name;
        int top, left, bottom, right;
        int window_bottom;  // the console window spans rows 1 to this
        int cursor_row, cursor_col;  // where the cursor ends, 0-based
    };
    const Case cases[] = {
        {"whole screen", 0, 0, 24, 79, 25, 0, 0},
        {"above the status line", 0, 0, 23, 79, 24, 0, 0},
        {"a box inside", 5, 10, 9, 30, 25, 5, 10},
        {"corners beyond the screen are cut", -5, -5, 40, 100, 25, 0, 0},
    };
    for (int8_t emulation : {emu_ansi, emu_avatar})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", emulation " << int{emulation});
            video_reset();
            con_reset();
            door.emulation = emulation;
            fill_distinct_screen();
            con_window(1, 1, 80, c.window_bottom);
            const auto before = snapshot();

            SavedRows rows;
            screen_save_rect(c.top, c.left, c.bottom, c.right, rows);
            wipe(c.top, c.left, c.bottom, c.right);
            screen_restore_rect(c.top, c.left, c.bottom, c.right, rows);

            ASSERT_EQ(snapshot(), before);
            EXPECT_EQ(text_memory[3 * 80 + 7], make_cell(0x41, 0x8F));
            EXPECT_EQ(text_memory[3 * 80 + 8], make_cell(0x00, 0x70));
            EXPECT_EQ(bios_get_cursor().row, c.cursor_row);
            EXPECT_EQ(bios_get_cursor().col, c.cursor_col);
            for (const auto& slot : rows) EXPECT_EQ(slot, nullptr) << "every row array freed";
        }
}

TEST_F(LocalScreenTest, SaveCopiesTheRectangleIntoOneArrayPerRow) {
    fill_distinct_screen();
    SavedRows rows;
    screen_save_rect(2, 5, 4, 9, rows);
    for (int r = 0; r < screen_rows; ++r) {
        if (r > 2) {
            EXPECT_EQ(rows[r], nullptr);
            continue;
        }
        ASSERT_NE(rows[r], nullptr);
        for (int c = 0; c < 5; ++c) EXPECT_EQ(rows[r][c], video_read_cell(2 + r, 5 + c));
    }
    EXPECT_EQ(rows[1][2], make_cell(0x41, 0x8F));
    EXPECT_EQ(rows[1][3], make_cell(0x00, 0x70));
    screen_restore_rect(2, 5, 4, 9, rows);
}

// What the caller receives when a rectangle is painted back: each row placed
// and coloured, a colour code only where the attribute changes (it carries
// over from one row to the next), the bottom-right cell bare, and the cursor
// sent back to the top-left corner. A TTY caller gets the bare characters.
TEST_F(LocalScreenTest, RestoreSendsEachRowAndOnlyTheColourChanges) {
    const struct {
        int row, col;
        char ch;
        uint8_t attr;
    } cells[] = {
        {2, 5, 'a', 0x1F}, {2, 6, 'b', 0x1F}, {2, 7, 'c', 0x4E},
        {3, 5, 'd', 0x4E}, {3, 6, 'e', 0x4E}, {3, 7, 'f', 0x1F},
    };
    // The builders share one result buffer: each code is copied as it is built.
    std::string ansi = ansi_goto(3, 6);
    ansi += ansi_color(0x1F);
    ansi += "ab";
    ansi += ansi_color(0x4E);
    ansi += "c";
    ansi += ansi_goto(4, 6);
    ansi += "def";
    ansi += ansi_goto(3, 6);
    for (int8_t emulation : {emu_ansi, emu_tty}) {
        SCOPED_TRACE(testing::Message() << "emulation " << int{emulation});
        CallerLink& caller = shared_caller(emulation);
        video_reset();
        con_reset();
        for (const auto& c : cells) video_write_cells(c.row, c.col, static_cast<uint8_t>(c.ch), 1, c.attr);
        SavedRows rows;
        screen_save_rect(2, 5, 3, 7, rows);
        wipe(2, 5, 3, 7);
        screen_restore_rect(2, 5, 3, 7, rows);
        EXPECT_EQ(caller.received(), emulation == emu_ansi ? ansi : std::string("abcdef"));
        // The last cell is written in its own attribute on the local screen.
        EXPECT_EQ(video_read_cell(3, 7), make_cell('f', 0x1F));
    }
    door.link_mode = link_local;
}

TEST_F(LocalScreenTest, SaveWithoutMemoryEndsTheRunWithReasonZero) {
    SavedRows rows;
    EXPECT_EXIT(
        {
            fail_allocations = true;
            screen_save_rect(0, 0, 24, 79, rows);
            fail_allocations = false;
            std::exit(99);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
