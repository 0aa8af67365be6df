// A text screen: up to 80 x 25 cells of character and attribute, its
// cursor and its speaker, and the video BIOS services the kit uses over the
// PC's own screen.
//
// Coordinates: row 0 from the top, column 0-79 from the left. Cell
// (row, col) is cells[row * 80 + col]; its low byte is the character and its
// high byte the PC attribute, so in memory the character byte comes first,
// as in the B800h segment of a colour PC. A screen uses its first `rows`
// rows (25 for the PC's, 24 for a caller's terminal). Nothing here ever
// writes outside them: positions and runs are cut at the end of the screen.
#pragma once

#include <cstdint>

#include "platform/screen_cell.h"

namespace marigold {

struct BiosCursor {
    uint8_t start_line;  // cursor shape; start line bit 5 set hides the cursor
    uint8_t end_line;
    uint8_t row;
    uint8_t col;
};

struct TextScreen {
    ScreenCell cells[screen_cells];
    int rows = screen_rows;
    BiosCursor cursor;
    int pending_bells = 0;
    // The cell written last (cells index), -1 when a clear or a scroll came
    // after it: what a Big5 character half in is told by.
    int last_written = -1;
};

// The PC's own screen, which the renderer shows the sysop; text_memory is
// its cells.
extern TextScreen pc_screen;
extern ScreenCell (&text_memory)[screen_cells];

inline bool video_on_screen(const TextScreen& s, int row, int col) {
    return row >= 0 && row < s.rows && col >= 0 && col < screen_cols;
}
inline bool video_on_screen(int row, int col) { return video_on_screen(pc_screen, row, col); }

BiosCursor bios_get_cursor();
void bios_set_cursor_pos(uint8_t row, uint8_t col);
void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line);
bool bios_cursor_visible();  // false when the shape hides the cursor
// The cell under the BIOS cursor (function 08h).
ScreenCell bios_read_cell();
// Writes count cells at the BIOS cursor without moving it (function 09h).
void bios_write_cells(uint8_t ch, uint8_t attr, int count);

// Direct text-memory write of `count` cells from (row, col) rightwards,
// continuing on the next row past column 79 and stopping at the end of the
// screen. Positions outside the screen write nothing.
void video_write_cells(TextScreen& s, int row, int col, uint8_t ch, int count, uint8_t attr);
ScreenCell video_read_cell(const TextScreen& s, int row, int col);  // 0 outside the screen
void video_write_cells(int row, int col, uint8_t ch, int count, uint8_t attr);
ScreenCell video_read_cell(int row, int col);

// Back to the power-on state: blank screen in attribute 07h, cursor at (0, 0)
// with the normal underline shape, no bell waiting. The PC's screen is reset
// for start-up and tests; `rows` says how many rows a screen has.
void video_reset(TextScreen& s, int rows);
void video_reset();

// The speaker: the console rings it for byte 07h; the renderer (or, for a
// caller's screen, the line) sounds it.
void video_ring_bell(TextScreen& s);
int video_take_bell(TextScreen& s);  // 1 once for each ring since the last call
void video_ring_bell();
int video_take_bell();

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
