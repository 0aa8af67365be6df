// The caller's screen for VT100/xterm-family terminals: a picture of 80 x 24
// cells and the bytes that bring a terminal from one picture to the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/video.h"       // ScreenCell: low byte character, high byte PC attribute
#include "term/caller_glyphs.h"   // CallerColumn
#include "term/caller_profile.h"  // CallerCharset

namespace marigold {

constexpr int caller_rows = 24;
constexpr int caller_cols = 80;

// One picture of the caller's screen: cells as in text memory (row-major,
// row 0 at the top), where the cursor is, 0-based, and the attribute the
// door's stream draws in now (the pen the next character typed is drawn in).
struct CallerFrame {
    std::array<ScreenCell, caller_rows * caller_cols> cells{};
    int cursor_row = 0;
    int cursor_col = 0;
    uint8_t pen_attr = 0x07;
};

// Upper bound of what one vt_render call can write; the caller's buffer has
// this room. Worst case: every column drawn on its own, each costing a
// cursor move "ESC[24;80H" (8 bytes), a full pen "ESC[0;1;5;37;47m" (14) and
// a three-byte UTF-8 character (an erase to the end of the line costs no
// more: move, pen and "ESC[K"); before them the reset, clear and home of a
// full redraw (11), after them the final cursor move (8) and pen (14).
constexpr std::size_t vt_render_max_bytes = 11 + caller_rows * caller_cols * (8 + 14 + 3) + 8 + 14;

// Writes into `out` the bytes that take a VT100/xterm-family terminal showing
// `before` to `after`, leaving the cursor at after's cursor. With before ==
// nullptr the terminal's state is unknown: reset attributes, clear, draw all.
// With `before`, the terminal is as the last call left it: showing `before`,
// the cursor at before's cursor, drawing in before's pen_attr (every call
// ends with that pen set, so a key typed at the cursor costs its own bytes
// and nothing more).
// Only CUP, SGR, EL (ESC[K), ESC[2J followed by CUP, backspaces and a
// carriage return to move left on the cursor's row, and line feeds on the
// bottom row to scroll the whole screen up (where the picture moved up) are
// used, never a code that makes a terminal answer, and nothing relies on
// how a terminal wraps or scrolls at the last column. Returns the number of bytes written (0
// also when `out` is smaller than the bytes needed: then nothing in it is
// to be sent).
//
// The bottom-right cell is never written, because a DOS-dialect terminal
// scrolls when it wraps there: it is erased in its background colour. After
// a write into column 80 the next write starts with a cursor move.
std::size_t vt_render(const CallerFrame* before, const CallerFrame& after,
                      CallerCharset charset, std::span<uint8_t> out);

// What a terminal shows once vt_render has drawn `frame`, column by column
// (row-major): caller_row_columns of each row, with the bottom-right cell a
// blank in its background (and a two-column character that would end there
// a blank too, or the ASCII look-alike of the CP437 symbol it stands for).
void vt_shown_columns(const CallerFrame& frame, CallerCharset charset,
                      std::span<CallerColumn, caller_rows * caller_cols> out);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
