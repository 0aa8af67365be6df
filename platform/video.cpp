// The PC text screen held in memory: 2000 cells and the BIOS cursor.
#include "platform/video.h"

#include <algorithm>

ScreenCell text_memory[screen_cells];

namespace {

// Underline cursor of a colour adapter: scan lines 6 to 7 of 8.
constexpr uint8_t normal_start_line = 6;
constexpr uint8_t normal_end_line = 7;
constexpr uint8_t hidden_cursor_bit = 0x20;
constexpr uint8_t blank_attr = 0x07;

BiosCursor bios_cursor{normal_start_line, normal_end_line, 0, 0};
int pending_bells = 0;

// The screen is blank from the first moment, as after power-on.
[[maybe_unused]] const bool screen_blank_at_start = (video_reset(), true);

}  // namespace

int bios_video_mode() { return 3; }

BiosCursor bios_get_cursor() { return bios_cursor; }

// The BIOS keeps any position it is given; reads and writes at a position
// off the screen do nothing.
void bios_set_cursor_pos(uint8_t row, uint8_t col) {
    bios_cursor.row = row;
    bios_cursor.col = col;
}

void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    bios_cursor.start_line = start_line;
    bios_cursor.end_line = end_line;
}

bool bios_cursor_visible() { return (bios_cursor.start_line & hidden_cursor_bit) == 0; }

ScreenCell bios_read_cell() { return video_read_cell(bios_cursor.row, bios_cursor.col); }

void bios_write_cells(uint8_t ch, uint8_t attr, int count) {
    video_write_cells(bios_cursor.row, bios_cursor.col, ch, count, attr);
}

void video_write_cells(int row, int col, uint8_t ch, int count, uint8_t attr) {
    if (!video_on_screen(row, col) || count <= 0) return;
    const int start = row * screen_cols + col;
    const int n = std::min(count, screen_cells - start);
    std::fill_n(text_memory + start, n, make_cell(ch, attr));
}

ScreenCell video_read_cell(int row, int col) {
    return video_on_screen(row, col) ? text_memory[row * screen_cols + col] : ScreenCell{0};
}

void video_reset() {
    std::fill_n(text_memory, screen_cells, make_cell(' ', blank_attr));
    bios_cursor = BiosCursor{normal_start_line, normal_end_line, 0, 0};
    pending_bells = 0;
}

void video_ring_bell() {
    if (pending_bells < 1000) ++pending_bells;
}

int video_take_bell() {
    if (pending_bells == 0) return 0;
    --pending_bells;
    return 1;
}
