// The text console: a window on a text screen, a cursor and an attribute,
// and the DOS console's standard output beside it.
//
// The console's cursor is its screen's cursor, so for the local console,
// console writes, the DOS standard output and the BIOS calls always agree
// on where the cursor stands. Window corners are kept 0-based in screen
// coordinates; the interface counts 1-based within the window.
#include "platform/console.h"

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/keyboard.h"

#include <algorithm>
#include <climits>

#include <poll.h>

namespace marigold {

Console local_console;

namespace {

// Second half of an extended key: its scan code, given on the next read.
int pending_scan_code = 0;

ConsoleWindow make_window(int left, int top, int right, int bottom) {
    return ConsoleWindow{left, top, right, bottom, right - left + 1, bottom - top + 1};
}

ScreenCell* cells(Console& c) { return c.screen->cells; }
int cursor_col(const Console& c) { return c.screen->cursor.col; }
int cursor_row(const Console& c) { return c.screen->cursor.row; }
void move_cursor(Console& c, int row, int col) {
    c.screen->cursor.row = static_cast<uint8_t>(row);
    c.screen->cursor.col = static_cast<uint8_t>(col);
}

ScreenCell blank_cell(uint8_t attr) { return make_cell(' ', attr); }

// Moves rows top+1..bottom of the columns left..right up by one and blanks
// the bottom row. Full-width rows follow each other in the text memory, so
// they move in one copy.
void scroll_up(Console& c, int left, int top, int right, int bottom, uint8_t attr) {
    ScreenCell* const mem = cells(c);
    const int width = right - left + 1;
    if (width == screen_cols) {
        std::copy_n(mem + (top + 1) * screen_cols, (bottom - top) * screen_cols, mem + top * screen_cols);
    } else {
        for (int row = top; row < bottom; ++row)
            std::copy_n(mem + (row + 1) * screen_cols + left, width, mem + row * screen_cols + left);
    }
    std::fill_n(mem + bottom * screen_cols + left, width, blank_cell(attr));
    c.screen->last_written = -1;
}

// After each console byte: wrap past the right edge, scroll below the bottom.
void settle_cursor(Console& c, int row, int col) {
    const ConsoleWindow& w = c.window;
    if (col > w.right) {
        col = w.left;
        ++row;
    }
    if (row > w.bottom) {
        scroll_up(c, w.left, w.top, w.right, w.bottom, c.attr);
        row = w.bottom;
    }
    move_cursor(c, row, col);
}

// Blocks until the keyboard has bytes; 0 when there is no keyboard.
int wait_for_keyboard() {
    const int fd = keyboard_fd();
    if (fd < 0) return 0;
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 1000);
    return 1;
}

void draw_at_cursor(Console& c, uint8_t ch, uint8_t attr) {
    video_write_cells(*c.screen, cursor_row(c), cursor_col(c), ch, 1, attr);
}

// The bytes con_put_char acts on instead of drawing: bell, backspace, line
// feed, carriage return.
constexpr bool is_console_control(uint8_t ch) {
    return ch == 0x07 || ch == 0x08 || ch == 0x0A || ch == 0x0D;
}

// Acts on a console control byte: the bell rings, backspace stops at the
// left edge `left`, line feed goes down, carriage return to `left`. False
// for a byte that is drawn.
bool act_on_control(TextScreen& s, uint8_t ch, int& row, int& col, int left) {
    switch (ch) {
    case 0x07: video_ring_bell(s); return true;
    case 0x08: if (col > left) --col; return true;
    case 0x0A: ++row; return true;
    case 0x0D: col = left; return true;
    default: return false;
    }
}

}  // namespace

void con_reset(Console& c, TextScreen& screen) {
    c.screen = &screen;
    c.window = make_window(0, 0, screen_cols - 1, screen.rows - 1);
    c.attr = 0x07;
    move_cursor(c, 0, 0);
}

void con_window(Console& c, int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > screen_cols || bottom > c.screen->rows) return;
    if (left > right || top > bottom) return;
    c.window = make_window(left - 1, top - 1, right - 1, bottom - 1);
}

// The bounds are checked on x and y themselves, so no position a caller
// gives can overflow the sums.
void con_goto(Console& c, int x, int y) {
    if (x < 1 || y < 1 || x > c.window.width || y > c.window.height) return;
    move_cursor(c, c.window.top + y - 1, c.window.left + x - 1);
}

int con_where_x(const Console& c) { return cursor_col(c) - c.window.left + 1; }
int con_where_y(const Console& c) { return cursor_row(c) - c.window.top + 1; }

void con_clear(Console& c) {
    const ConsoleWindow& w = c.window;
    for (int row = w.top; row <= w.bottom; ++row)
        std::fill_n(cells(c) + row * screen_cols + w.left, w.width, blank_cell(c.attr));
    c.screen->last_written = -1;
    move_cursor(c, w.top, w.left);
}

void con_clear_eol(Console& c) {
    const int col = cursor_col(c);
    if (col > c.window.right) return;
    video_write_cells(*c.screen, cursor_row(c), col, ' ', c.window.right - col + 1, c.attr);
}

void con_set_attr(Console& c, uint8_t attr) { c.attr = attr; }
uint8_t con_attr(const Console& c) { return c.attr; }

void con_put_char(Console& c, uint8_t ch) {
    int row = cursor_row(c);
    int col = cursor_col(c);
    if (!act_on_control(*c.screen, ch, row, col, c.window.left)) {
        draw_at_cursor(c, ch, c.attr);
        ++col;
    }
    settle_cursor(c, row, col);
}

namespace {

// The three calls con_draw_at stands for, for the cases its shortcut leaves.
[[gnu::noinline]] void draw_through_put_char(Console& c, int x, int y, uint8_t attr, uint8_t ch) {
    con_goto(c, x, y);
    con_set_attr(c, attr);
    con_put_char(c, ch);
}

}  // namespace

// Short of the right edge a drawn byte neither wraps nor scrolls, so the
// cell and the cursor are set directly; the window lies inside the screen.
// The unsigned comparisons take 1 <= x < width and 1 <= y <= height.
void con_draw_at(Console& c, int x, int y, uint8_t attr, uint8_t ch) {
    const unsigned x0 = static_cast<unsigned>(x) - 1u;
    const unsigned y0 = static_cast<unsigned>(y) - 1u;
    if (x0 >= static_cast<unsigned>(c.window.width - 1) || y0 >= static_cast<unsigned>(c.window.height) ||
        is_console_control(ch)) {
        draw_through_put_char(c, x, y, attr, ch);
        return;
    }
    const int row = c.window.top + static_cast<int>(y0);
    const int col = c.window.left + static_cast<int>(x0);
    c.attr = attr;
    cells(c)[row * screen_cols + col] = make_cell(ch, attr);
    c.screen->last_written = row * screen_cols + col;
    move_cursor(c, row, col + 1);
}

namespace {

// The bytes of a run from `from` on, through con_draw_at one by one.
// Positions past the largest int are outside any window all the same.
[[gnu::noinline]] void draw_one_by_one(Console& c, int x, int y, uint8_t attr, std::span<const uint8_t> bytes,
                                       std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const long long xi = static_cast<long long>(x) + static_cast<long long>(i);
        con_draw_at(c, xi > INT_MAX ? INT_MAX : static_cast<int>(xi), y, attr, bytes[i]);
    }
}

}  // namespace

// The bytes short of the right edge are written straight into the row, as
// con_draw_at would write each; the rest, and a run outside the window, go
// through con_draw_at one by one.
void con_draw_run(Console& c, int x, int y, uint8_t attr, std::span<const uint8_t> bytes) {
    std::size_t done = 0;
    const unsigned x0 = static_cast<unsigned>(x) - 1u;
    const unsigned y0 = static_cast<unsigned>(y) - 1u;
    const ConsoleWindow& w = c.window;
    if (x0 < static_cast<unsigned>(w.width - 1) && y0 < static_cast<unsigned>(w.height)) {
        const std::size_t room = static_cast<unsigned>(w.width - 1) - x0;
        const std::size_t n = std::min(room, bytes.size());
        const int row = w.top + static_cast<int>(y0);
        const int col = w.left + static_cast<int>(x0);
        ScreenCell* const cell = cells(c) + row * screen_cols + col;
        const auto high = static_cast<ScreenCell>(attr << 8);
        const uint8_t* const b = bytes.data();
        while (done < n && !is_console_control(b[done])) {
            cell[done] = static_cast<ScreenCell>(high | b[done]);
            ++done;
        }
        if (done > 0) {
            c.attr = attr;
            c.screen->last_written = row * screen_cols + col + static_cast<int>(done) - 1;
            move_cursor(c, row, col + static_cast<int>(done));
        }
    }
    if (done < bytes.size()) draw_one_by_one(c, x, y, attr, bytes, done);
}

void con_write(Console& c, const char* text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) con_put_char(c, static_cast<uint8_t>(*text));
}

// DOS writes its standard output through the BIOS teletype: at the cursor
// over the whole screen, keeping each cell's attribute, and scrolling the
// whole screen with the attribute found under the cursor.
void con_stdout_write(Console& c, const char* text) {
    if (text == nullptr) return;
    TextScreen& s = *c.screen;
    const int last_row = s.rows - 1;
    for (; *text != '\0'; ++text) {
        const auto ch = static_cast<uint8_t>(*text);
        int row = std::min(cursor_row(c), last_row);
        int col = std::min(cursor_col(c), screen_cols - 1);
        if (!act_on_control(s, ch, row, col, 0)) {
            const auto attr = static_cast<uint8_t>(video_read_cell(s, row, col) >> 8);
            video_write_cells(s, row, col, ch, 1, attr);
            ++col;
        }
        if (col >= screen_cols) {
            col = 0;
            ++row;
        }
        if (row > last_row) {
            const auto attr = static_cast<uint8_t>(video_read_cell(s, last_row, col) >> 8);
            scroll_up(c, 0, 0, screen_cols - 1, last_row, attr);
            row = last_row;
        }
        move_cursor(c, row, col);
    }
}

}  // namespace marigold

void con_window(int left, int top, int right, int bottom) { con_window(local_console, left, top, right, bottom); }
void con_goto(int x, int y) { con_goto(local_console, x, y); }
int con_where_x() { return con_where_x(local_console); }
int con_where_y() { return con_where_y(local_console); }
void con_clear() { con_clear(local_console); }
void con_clear_eol() { con_clear_eol(local_console); }
void con_set_attr(uint8_t attr) { con_set_attr(local_console, attr); }
uint8_t marigold::con_attr() { return con_attr(local_console); }
void con_put_char(uint8_t ch) { con_put_char(local_console, ch); }
void marigold::con_draw_at(int x, int y, uint8_t attr, uint8_t ch) { con_draw_at(local_console, x, y, attr, ch); }
void marigold::con_draw_run(int x, int y, uint8_t attr, std::span<const uint8_t> bytes) {
    con_draw_run(local_console, x, y, attr, bytes);
}
void con_write(const char* text) { con_write(local_console, text); }
void marigold::con_stdout_write(const char* text) { con_stdout_write(local_console, text); }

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

void marigold::con_reset() {
    con_reset(local_console, pc_screen);
    pending_scan_code = 0;
}
