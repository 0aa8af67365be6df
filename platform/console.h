// A text console over a text screen: a window, a cursor and a current
// attribute. Positions are 1-based within the window; the window is given by
// its 1-based screen corners. The screen's cursor is the console cursor.
//
// A console is a value: the local console draws on the PC's screen (and its
// cursor is the BIOS cursor), the caller's screen model has one of its own.
// The functions without a Console argument act on the local console.
#pragma once

#include <cstdint>
#include <span>

#include "platform/video.h"

// The local console, as a door calls it.
void con_window(int left, int top, int right, int bottom);
void con_goto(int x, int y);
int con_where_x();
int con_where_y();
void con_clear();
void con_clear_eol();
void con_set_attr(uint8_t attr);
void con_put_char(uint8_t ch);
void con_write(const char* text);

int con_key_ready();  // non-zero when a local key waits
int con_read_key();   // the key's byte; an extended key gives 0, then its scan code
void con_delay(int ms);

namespace marigold {

// Corners kept 0-based in screen coordinates, with the size beside them for
// the drawing fast paths.
struct ConsoleWindow {
    int left = 0, top = 0, right = screen_cols - 1, bottom = screen_rows - 1;
    int width = screen_cols, height = screen_rows;
};

struct Console {
    TextScreen* screen = &pc_screen;
    ConsoleWindow window;
    uint8_t attr = 0x07;
};

// The local console, on the PC's screen.
extern Console local_console;

// A console on `screen`: its whole screen as the window, attribute 07h,
// cursor (1, 1).
void con_reset(Console& c, TextScreen& screen);

void con_window(Console& c, int left, int top, int right, int bottom);
// Moves to column x, row y of the window; a position outside it is ignored.
void con_goto(Console& c, int x, int y);
int con_where_x(const Console& c);
int con_where_y(const Console& c);
void con_clear(Console& c);      // window to blanks in the current attribute, cursor (1, 1)
void con_clear_eol(Console& c);  // cursor to the window's right edge; cursor stays
void con_set_attr(Console& c, uint8_t attr);
uint8_t con_attr(const Console& c);
// 07h bell, 08h left (not past the left edge), 0Ah down, 0Dh to the left
// edge, every other byte drawn; then wrap at the right edge and scroll the
// window up one line below its bottom row.
void con_put_char(Console& c, uint8_t ch);
// Exactly con_goto(x, y); con_set_attr(attr); con_put_char(ch), in one call:
// a printing byte inside the window, short of its right edge, is written and
// the cursor moved directly; every other case takes the three calls.
void con_draw_at(Console& c, int x, int y, uint8_t attr, uint8_t ch);
// The same as con_draw_at(x + i, y, attr, bytes[i]) for each byte in order.
void con_draw_run(Console& c, int x, int y, uint8_t attr, std::span<const uint8_t> bytes);
void con_write(Console& c, const char* text);
// Standard output of the DOS console: written at the hardware cursor over the
// whole screen, a line feed on the bottom row scrolls the whole screen.
void con_stdout_write(Console& c, const char* text);

// The rest of the local console's calls.
uint8_t con_attr();
void con_draw_at(int x, int y, uint8_t attr, uint8_t ch);
void con_draw_run(int x, int y, uint8_t attr, std::span<const uint8_t> bytes);
void con_stdout_write(const char* text);

// Local console: whole screen window, attribute 07h, cursor (1, 1), no
// half-read key. For start-up and tests.
void con_reset();

// The local console's calls above beside their Console overloads.
using ::con_clear;
using ::con_clear_eol;
using ::con_goto;
using ::con_put_char;
using ::con_set_attr;
using ::con_where_x;
using ::con_where_y;
using ::con_window;
using ::con_write;

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
