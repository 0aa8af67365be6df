// A picture of the caller's screen as the DOS-dialect bytes that draw it:
// for a terminal that turns out to speak that dialect after the door has
// begun to draw for it as for a VT terminal (or in another character set),
// so that the door's bytes can go to it as they are from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "term/vt_render.h"

namespace marigold {

// Room dos_repaint needs: per cell a full colour code (14 bytes) and the
// byte, per row a cursor placement (8), the clear before (18) and the
// cursor and pen after (22).
constexpr std::size_t dos_repaint_max_bytes = 18 + caller_rows * (8 + caller_cols * 15) + 22;

// Clears the screen and draws the frame's cells row by row (blank ends of
// rows left out), each cell's own byte, so Big5 pairs stay pairs; control
// glyphs, which a terminal would act on, go as their ASCII look-alikes.
// Ends with the cursor at the frame's cursor and the colour `pen` set, as
// the door's stream left them. Returns the bytes written into `out`
// (dos_repaint_max_bytes of room; 0 when there is less).
std::size_t dos_repaint(const CallerFrame& frame, uint8_t pen, std::span<uint8_t> out);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
