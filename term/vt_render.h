// The caller's screen for VT100/xterm-family terminals: a picture of 80 x 24
// cells and the bytes that bring a terminal from one picture to the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/video.h"       // ScreenCell: low byte character, high byte PC attribute
#include "term/caller_profile.h"  // CallerCharset

constexpr int caller_rows = 24;
constexpr int caller_cols = 80;

// One picture of the caller's screen: cells as in text memory (row-major,
// row 0 at the top) and where the cursor is, 0-based.
struct CallerFrame {
    std::array<ScreenCell, caller_rows * caller_cols> cells{};
    int cursor_row = 0;
    int cursor_col = 0;
};

// Upper bound of what one vt_render call can write; the caller's buffer has
// this room. Worst case: every column drawn on its own, each costing a
// cursor move "ESC[24;80H" (8 bytes), a full pen "ESC[0;1;5;37;47m" (14) and
// a three-byte UTF-8 character (an erase to the end of the line costs no
// more: move, pen and "ESC[K"); before them the reset, clear and home of a
// full redraw (11), after them the final cursor move (8).
constexpr std::size_t vt_render_max_bytes = 11 + caller_rows * caller_cols * (8 + 14 + 3) + 8;

// Writes into `out` the bytes that take a VT100/xterm-family terminal showing
// `before` to `after`, leaving the cursor at after's cursor. With before ==
// nullptr the terminal's state is unknown: reset attributes, clear, draw all.
// Only CUP, SGR, EL (ESC[K) and ESC[2J followed by CUP are used, never a code
// that makes a terminal answer, and nothing relies on how a terminal wraps
// or scrolls at the last column. Returns the number of bytes written.
std::size_t vt_render(const CallerFrame* before, const CallerFrame& after,
                      CallerCharset charset, std::span<uint8_t> out);
