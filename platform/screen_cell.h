// One cell of a text screen: its low byte the character, its high byte the
// PC attribute (bits 0-2 foreground, 3 bright, 4-6 background, 7 blink).
// Screens are 80 columns by 25 rows, row 0 at the top.
#pragma once

#include <cstdint>

using ScreenCell = uint16_t;

namespace marigold {

constexpr int screen_rows = 25;
constexpr int screen_cols = 80;
constexpr int screen_cells = screen_rows * screen_cols;

inline ScreenCell make_cell(uint8_t ch, uint8_t attr) {
    return static_cast<ScreenCell>(attr << 8 | ch);
}

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
