// The kit's layer over the text screen: BIOS cursor, cell reads and writes,
// and a saved rectangle painted back on both screens.
#include "term/local_screen.h"

#include "door/door_control.h"
#include "door/startup.h"
#include "door/startup_internal.h"
#include "platform/console.h"
#include "term/fossil.h"
#include "term/output.h"

#include <algorithm>
#include <new>

namespace {

uint8_t low_byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// A rectangle held to the screen: corners from a caller are cut to the 80 x
// 25 cells, so the row slots (one per screen row) and the cell arrays can
// never be indexed past their ends.
struct Rect {
    int top, left, bottom, right;
    int height() const { return bottom - top + 1; }
    int width() const { return right - left + 1; }
    bool empty() const { return bottom < top || right < left; }
};

Rect screen_rect(int top, int left, int bottom, int right) {
    return Rect{std::max(top, 0), std::max(left, 0), std::min(bottom, screen_rows - 1),
                std::min(right, screen_cols - 1)};
}

}  // namespace

void screen_cursor(uint16_t* start_line, uint16_t* end_line, uint16_t* row, uint16_t* col, int set) {
    if (!start_line || !end_line || !row || !col) return;
    if (set == 0) {
        const BiosCursor c = bios_get_cursor();
        *start_line = c.start_line;
        *end_line = c.end_line;
        *row = c.row;
        *col = c.col;
        return;
    }
    bios_set_cursor_pos(low_byte(*row), low_byte(*col));
    bios_set_cursor_shape(low_byte(*start_line), low_byte(*end_line));
    door_goto(*row, *col);
}

// The position goes through the console, so it counts within the console
// window; a cell off the screen reads as 0.
ScreenCell screen_read_cell(int row, int col) {
    if (!video_on_screen(row, col)) return 0;
    con_goto(col + 1, row + 1);
    return bios_read_cell();
}

uint8_t screen_read_char(int row, int col) {
    return static_cast<uint8_t>(screen_read_cell(row, col) & 0xFF);
}

void screen_write_cells(int row, int col, uint8_t ch, int count, uint8_t attr) {
    if (count <= 0) return;
    if (door.direct_video) {
        video_write_cells(row, col, ch, count, attr);
        return;
    }
    if (!video_on_screen(row, col)) return;
    con_goto(col + 1, row + 1);
    bios_write_cells(ch, attr, count);
}

void screen_read_text(int row, int col, int n, char* buf) {
    if (buf == nullptr) return;
    n = std::clamp(n, 0, screen_cells);
    buf[n] = '\0';
    for (int i = n - 1; i >= 0; --i) buf[i] = static_cast<char>(screen_read_char(row, col + i));
}

void screen_save_rect(int top, int left, int bottom, int right, SavedRows& rows) {
    const Rect r = screen_rect(top, left, bottom, right);
    if (r.empty()) return;
    for (int y = 0; y < r.height(); ++y) {
        rows[y].reset(new (std::nothrow) ScreenCell[r.width()]);
        if (!rows[y]) marigold::detail::door_end_run(exit_normal, 0);
    }
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) rows[y][x] = screen_read_cell(r.top + y, r.left + x);
}

// The bottom-right cell is written straight into the text memory (and sent
// bare to the caller): writing it through the console would wrap the cursor
// past the window's last cell and scroll the window.
void screen_restore_rect(int top, int left, int bottom, int right, SavedRows& rows) {
    const Rect r = screen_rect(top, left, bottom, right);
    if (r.empty()) return;
    int previous_attr = -1;
    for (int y = 0; y < r.height(); ++y) {
        const ScreenCell* cells = rows[y].get();
        if (cells == nullptr) continue;
        door_goto(r.top + y, r.left);
        for (int x = 0; x < r.width(); ++x) {
            const auto ch = static_cast<uint8_t>(cells[x] & 0xFF);
            const auto attr = static_cast<uint8_t>(cells[x] >> 8);
            if (y == r.height() - 1 && x == r.width() - 1) {
                if (door.link_mode == link_remote) fossil_send_char(door.com_port, ch);
                screen_write_cells(r.bottom, r.right, ch, 1, attr);
                break;
            }
            if (attr != previous_attr) {
                door_set_color(attr);
                previous_attr = attr;
            }
            door_putc(ch);
        }
    }
    for (int y = 0; y < r.height(); ++y) rows[y].reset();
    door_goto(r.top, r.left);
}
