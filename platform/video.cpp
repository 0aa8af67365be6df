// Text screens held in memory: the cells, the cursor and the speaker, and
// the BIOS services over the PC's own screen.
#include "platform/video.h"

#include <algorithm>

namespace marigold {

namespace {

// Underline cursor of a colour adapter: scan lines 6 to 7 of 8.
constexpr uint8_t normal_start_line = 6;
constexpr uint8_t normal_end_line = 7;
constexpr uint8_t hidden_cursor_bit = 0x20;
constexpr uint8_t blank_attr = 0x07;
// Rings held for the speaker at most; more are one long ring anyway.
constexpr int bell_cap = 1000;

}  // namespace

// The screen is blank from the first moment, as after power-on.
TextScreen pc_screen = [] {
    TextScreen s;
    video_reset(s, screen_rows);
    return s;
}();
ScreenCell (&text_memory)[screen_cells] = pc_screen.cells;

BiosCursor bios_get_cursor() { return pc_screen.cursor; }

// The BIOS keeps any position it is given; reads and writes at a position
// off the screen do nothing.
void bios_set_cursor_pos(uint8_t row, uint8_t col) {
    pc_screen.cursor.row = row;
    pc_screen.cursor.col = col;
}

void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    pc_screen.cursor.start_line = start_line;
    pc_screen.cursor.end_line = end_line;
}

bool bios_cursor_visible() { return (pc_screen.cursor.start_line & hidden_cursor_bit) == 0; }

ScreenCell bios_read_cell() { return video_read_cell(pc_screen.cursor.row, pc_screen.cursor.col); }

void bios_write_cells(uint8_t ch, uint8_t attr, int count) {
    video_write_cells(pc_screen.cursor.row, pc_screen.cursor.col, ch, count, attr);
}

void video_write_cells(TextScreen& s, int row, int col, uint8_t ch, int count, uint8_t attr) {
    if (!video_on_screen(s, row, col) || count <= 0) return;
    const int start = row * screen_cols + col;
    const int n = std::min(count, s.rows * screen_cols - start);
    std::fill_n(s.cells + start, n, make_cell(ch, attr));
    s.last_written = start + n - 1;
}

ScreenCell video_read_cell(const TextScreen& s, int row, int col) {
    return video_on_screen(s, row, col) ? s.cells[row * screen_cols + col] : ScreenCell{0};
}

void video_write_cells(int row, int col, uint8_t ch, int count, uint8_t attr) {
    video_write_cells(pc_screen, row, col, ch, count, attr);
}

ScreenCell video_read_cell(int row, int col) { return video_read_cell(pc_screen, row, col); }

void video_reset(TextScreen& s, int rows) {
    s.rows = std::clamp(rows, 1, screen_rows);
    std::fill_n(s.cells, screen_cells, make_cell(' ', blank_attr));
    s.cursor = BiosCursor{normal_start_line, normal_end_line, 0, 0};
    s.pending_bells = 0;
    s.last_written = -1;
}

void video_reset() { video_reset(pc_screen, screen_rows); }

void video_ring_bell(TextScreen& s) {
    if (s.pending_bells < bell_cap) ++s.pending_bells;
}

int video_take_bell(TextScreen& s) {
    if (s.pending_bells == 0) return 0;
    --s.pending_bells;
    return 1;
}

void video_ring_bell() { video_ring_bell(pc_screen); }

int video_take_bell() { return video_take_bell(pc_screen); }

}  // namespace marigold
