// The local text console: a window on the text memory, a cursor and an
// attribute, and the DOS console's standard output beside it.
//
// The console's cursor is the BIOS cursor itself, so console writes, the
// DOS standard output and the BIOS calls always agree on where the cursor
// stands. Window corners are kept 0-based in screen coordinates; the
// interface counts 1-based within the window.
#include "platform/console.h"

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/video.h"

#include <algorithm>
#include <climits>

#include <poll.h>

namespace {

struct ConsoleWindow {
    int left = 0, top = 0, right = screen_cols - 1, bottom = screen_rows - 1;
    int width = screen_cols, height = screen_rows;  // kept with the corners for the drawing fast paths
};

ConsoleWindow make_window(int left, int top, int right, int bottom) {
    return ConsoleWindow{left, top, right, bottom, right - left + 1, bottom - top + 1};
}

ConsoleWindow window;
uint8_t current_attr = 0x07;
// Second half of an extended key: its scan code, given on the next read.
int pending_scan_code = 0;

int cursor_col() { return bios_get_cursor().col; }
int cursor_row() { return bios_get_cursor().row; }
void move_cursor(int row, int col) {
    bios_set_cursor_pos(static_cast<uint8_t>(row), static_cast<uint8_t>(col));
}

ScreenCell blank_cell(uint8_t attr) { return make_cell(' ', attr); }

// Moves rows top+1..bottom of the columns left..right up by one and blanks
// the bottom row. Full-width rows follow each other in the text memory, so
// they move in one copy.
void scroll_up(int left, int top, int right, int bottom, uint8_t attr) {
    const int width = right - left + 1;
    if (width == screen_cols) {
        std::copy_n(text_memory + (top + 1) * screen_cols, (bottom - top) * screen_cols,
                    text_memory + top * screen_cols);
    } else {
        for (int row = top; row < bottom; ++row)
            std::copy_n(text_memory + (row + 1) * screen_cols + left, width,
                        text_memory + row * screen_cols + left);
    }
    std::fill_n(text_memory + bottom * screen_cols + left, width, blank_cell(attr));
}

// After each console byte: wrap past the right edge, scroll below the bottom.
void settle_cursor(int row, int col) {
    if (col > window.right) {
        col = window.left;
        ++row;
    }
    if (row > window.bottom) {
        scroll_up(window.left, window.top, window.right, window.bottom, current_attr);
        row = window.bottom;
    }
    move_cursor(row, col);
}

// Blocks until the keyboard has bytes; 0 when there is no keyboard.
int wait_for_keyboard() {
    const int fd = keyboard_fd();
    if (fd < 0) return 0;
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 1000);
    return 1;
}

void draw_at_cursor(uint8_t ch, uint8_t attr) {
    video_write_cells(cursor_row(), cursor_col(), ch, 1, attr);
}

// The bytes con_put_char acts on instead of drawing: bell, backspace, line
// feed, carriage return.
constexpr bool is_console_control(uint8_t ch) {
    return ch == 0x07 || ch == 0x08 || ch == 0x0A || ch == 0x0D;
}

// Acts on a console control byte: the bell rings, backspace stops at the
// left edge `left`, line feed goes down, carriage return to `left`. False
// for a byte that is drawn.
bool act_on_control(uint8_t ch, int& row, int& col, int left) {
    switch (ch) {
    case 0x07: video_ring_bell(); return true;
    case 0x08: if (col > left) --col; return true;
    case 0x0A: ++row; return true;
    case 0x0D: col = left; return true;
    default: return false;
    }
}

int window_width() { return window.width; }
int window_height() { return window.height; }

}  // namespace

void con_window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > screen_cols || bottom > screen_rows) return;
    if (left > right || top > bottom) return;
    window = make_window(left - 1, top - 1, right - 1, bottom - 1);
}

// The bounds are checked on x and y themselves, so no position a caller
// gives can overflow the sums.
void con_goto(int x, int y) {
    if (x < 1 || y < 1 || x > window_width() || y > window_height()) return;
    move_cursor(window.top + y - 1, window.left + x - 1);
}

int con_where_x() { return cursor_col() - window.left + 1; }
int con_where_y() { return cursor_row() - window.top + 1; }

void con_clear() {
    for (int row = window.top; row <= window.bottom; ++row)
        std::fill_n(text_memory + row * screen_cols + window.left, window_width(), blank_cell(current_attr));
    move_cursor(window.top, window.left);
}

void con_clear_eol() {
    const int col = cursor_col();
    if (col > window.right) return;
    video_write_cells(cursor_row(), col, ' ', window.right - col + 1, current_attr);
}

void con_set_attr(uint8_t attr) { current_attr = attr; }
uint8_t con_attr() { return current_attr; }

void con_put_char(uint8_t ch) {
    int row = cursor_row();
    int col = cursor_col();
    if (!act_on_control(ch, row, col, window.left)) {
        draw_at_cursor(ch, current_attr);
        ++col;
    }
    settle_cursor(row, col);
}

// The three calls con_draw_at stands for, for the cases its shortcut leaves.
[[gnu::noinline]] void draw_through_put_char(int x, int y, uint8_t attr, uint8_t ch) {
    con_goto(x, y);
    con_set_attr(attr);
    con_put_char(ch);
}

// Short of the right edge a drawn byte neither wraps nor scrolls, so the
// cell and the cursor are set directly; the window lies inside the screen.
// The unsigned comparisons take 1 <= x < width and 1 <= y <= height.
void con_draw_at(int x, int y, uint8_t attr, uint8_t ch) {
    const unsigned x0 = static_cast<unsigned>(x) - 1u;
    const unsigned y0 = static_cast<unsigned>(y) - 1u;
    if (x0 >= static_cast<unsigned>(window_width() - 1) || y0 >= static_cast<unsigned>(window_height()) ||
        is_console_control(ch)) {
        draw_through_put_char(x, y, attr, ch);
        return;
    }
    const int row = window.top + static_cast<int>(y0);
    const int col = window.left + static_cast<int>(x0);
    current_attr = attr;
    text_memory[row * screen_cols + col] = make_cell(ch, attr);
    move_cursor(row, col + 1);
}

namespace {

// The bytes of a run from `from` on, through con_draw_at one by one.
// Positions past the largest int are outside any window all the same.
[[gnu::noinline]] void draw_one_by_one(int x, int y, uint8_t attr, std::span<const uint8_t> bytes,
                                       std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const long long xi = static_cast<long long>(x) + static_cast<long long>(i);
        con_draw_at(xi > INT_MAX ? INT_MAX : static_cast<int>(xi), y, attr, bytes[i]);
    }
}

}  // namespace

// The bytes short of the right edge are written straight into the row, as
// con_draw_at would write each; the rest, and a run outside the window, go
// through con_draw_at one by one.
void con_draw_run(int x, int y, uint8_t attr, std::span<const uint8_t> bytes) {
    std::size_t done = 0;
    const unsigned x0 = static_cast<unsigned>(x) - 1u;
    const unsigned y0 = static_cast<unsigned>(y) - 1u;
    if (x0 < static_cast<unsigned>(window_width() - 1) && y0 < static_cast<unsigned>(window_height())) {
        const std::size_t room = static_cast<unsigned>(window_width() - 1) - x0;
        const std::size_t n = std::min(room, bytes.size());
        const int row = window.top + static_cast<int>(y0);
        const int col = window.left + static_cast<int>(x0);
        ScreenCell* const cell = text_memory + row * screen_cols + col;
        const auto high = static_cast<ScreenCell>(attr << 8);
        const uint8_t* const b = bytes.data();
        while (done < n && !is_console_control(b[done])) {
            cell[done] = static_cast<ScreenCell>(high | b[done]);
            ++done;
        }
        if (done > 0) {
            current_attr = attr;
            move_cursor(row, col + static_cast<int>(done));
        }
    }
    if (done < bytes.size()) draw_one_by_one(x, y, attr, bytes, done);
}

void con_write(const char* text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) con_put_char(static_cast<uint8_t>(*text));
}

// DOS writes its standard output through the BIOS teletype: at the cursor
// over the whole screen, keeping each cell's attribute, and scrolling the
// whole screen with the attribute found under the cursor.
void con_stdout_write(const char* text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) {
        const auto ch = static_cast<uint8_t>(*text);
        int row = std::min(cursor_row(), screen_rows - 1);
        int col = std::min(cursor_col(), screen_cols - 1);
        if (!act_on_control(ch, row, col, 0)) {
            const auto attr = static_cast<uint8_t>(video_read_cell(row, col) >> 8);
            video_write_cells(row, col, ch, 1, attr);
            ++col;
        }
        if (col >= screen_cols) {
            col = 0;
            ++row;
        }
        if (row >= screen_rows) {
            const auto attr = static_cast<uint8_t>(video_read_cell(screen_rows - 1, col) >> 8);
            scroll_up(0, 0, screen_cols - 1, screen_rows - 1, attr);
            row = screen_rows - 1;
        }
        move_cursor(row, col);
    }
}

int con_key_ready() {
    if (pending_scan_code != 0) return 1;
    keyboard_pump();
    return keyboard_pending() > 0 ? 1 : 0;
}

// A caller asks for a key only once one is ready; when none can ever come
// (no keyboard, or it has closed), 0 then 0 reads as "no key" to them.
int con_read_key() {
    if (pending_scan_code != 0) {
        const int scan = pending_scan_code;
        pending_scan_code = 0;
        return scan;
    }
    for (;;) {
        keyboard_pump();
        const uint16_t key = keyboard_next();
        if (key != 0) {
            if ((key & 0xFF) != 0) return key & 0xFF;
            pending_scan_code = key >> 8;
            return 0;
        }
        if (!wait_for_keyboard()) return 0;
    }
}

void con_delay(int ms) {
    events_present();
    if (ms > 0) clock_sleep_ms(ms);
}

void con_reset() {
    window = ConsoleWindow{};
    current_attr = 0x07;
    pending_scan_code = 0;
    move_cursor(0, 0);
}
