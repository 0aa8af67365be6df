// The local text console over the text memory: a window, a cursor and a
// current attribute. Positions are 1-based within the window; the window is
// given by its 1-based screen corners. The BIOS (hardware) cursor follows the
// console cursor.
#pragma once

#include <cstdint>
#include <span>

void con_window(int left, int top, int right, int bottom);
// Moves to column x, row y of the window; a position outside it is ignored.
void con_goto(int x, int y);
int con_where_x();
int con_where_y();
void con_clear();      // window to blanks in the current attribute, cursor (1, 1)
void con_clear_eol();  // cursor to the window's right edge; cursor stays
void con_set_attr(uint8_t attr);
uint8_t con_attr();
// 07h bell, 08h left (not past the left edge), 0Ah down, 0Dh to the left
// edge, every other byte drawn; then wrap at the right edge and scroll the
// window up one line below its bottom row.
void con_put_char(uint8_t ch);
// Exactly con_goto(x, y); con_set_attr(attr); con_put_char(ch), in one call:
// a printing byte inside the window, short of its right edge, is written and
// the cursor moved directly; every other case takes the three calls.
void con_draw_at(int x, int y, uint8_t attr, uint8_t ch);
// The same as con_draw_at(x + i, y, attr, bytes[i]) for each byte in order.
void con_draw_run(int x, int y, uint8_t attr, std::span<const uint8_t> bytes);
void con_write(const char* text);
// Standard output of the DOS console: written at the hardware cursor over the
// whole screen, a line feed on the bottom row scrolls the whole screen.
void con_stdout_write(const char* text);

int con_key_ready();  // non-zero when a local key waits
int con_read_key();   // the key's byte; an extended key gives 0, then its scan code
void con_delay(int ms);

// Whole screen window, attribute 07h, cursor (1, 1). For start-up and tests.
void con_reset();
