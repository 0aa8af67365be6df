// The caller's picture in the DOS dialect's own codes.
#include "term/dos_repaint.h"

#include <cstring>

#include "platform/glyphs.h"
#include "term/caller_glyphs.h"
#include "term/output.h"

namespace marigold {

namespace {

struct Out {
    std::span<uint8_t> bytes;
    std::size_t n = 0;
};

void put_text(Out& o, const char* s) {
    const std::size_t len = std::strlen(s);
    if (o.n + len > o.bytes.size()) return;
    std::memcpy(o.bytes.data() + o.n, s, len);
    o.n += len;
}

void put(Out& o, uint8_t b) {
    if (o.n < o.bytes.size()) o.bytes[o.n++] = b;
}

uint8_t cell_byte(ScreenCell c) { return static_cast<uint8_t>(c & 0xFF); }
uint8_t cell_attr(ScreenCell c) { return static_cast<uint8_t>(c >> 8); }

// A cell the clear leaves as it is: a blank on the black background.
bool cleared_cell(ScreenCell c) {
    const uint8_t b = cell_byte(c);
    return (b == 0x00 || b == 0x20 || b == 0xFF) && (cell_attr(c) & 0x70) == 0;
}

uint8_t shown_byte(uint8_t b) {
    if (b == 0x00 || b == 0xFF) return ' ';
    return b < 0x20 || b == 0x7F ? static_cast<uint8_t>(cp437_lookalike(b)) : b;
}

// A DOS-dialect terminal scrolls when it wraps at the bottom-right cell, so
// that cell is left out, with the first half of a Big5 pair ending there.
int last_row_end(const ScreenCell* cells, int end) {
    if (end < caller_cols) return end;
    --end;
    if (big5_to_unicode(cell_byte(cells[end - 1]), cell_byte(cells[end])) != 0) --end;
    return end;
}

}  // namespace

std::size_t dos_repaint(const CallerFrame& frame, uint8_t pen, std::span<uint8_t> out) {
    if (out.size() < dos_repaint_max_bytes) return 0;
    Out o{out};
    uint8_t drawn = 0x07;
    put_text(o, ansi_color(drawn));
    put_text(o, ansi_clear_screen());
    for (int row = 0; row < caller_rows; ++row) {
        const ScreenCell* cells = frame.cells.data() + row * caller_cols;
        int end = caller_cols;
        while (end > 0 && cleared_cell(cells[end - 1])) --end;
        if (row == caller_rows - 1) end = last_row_end(cells, end);
        if (end == 0) continue;
        put_text(o, ansi_goto(row + 1, 1));
        for (int col = 0; col < end; ++col) {
            if (cell_attr(cells[col]) != drawn) {
                drawn = cell_attr(cells[col]);
                put_text(o, ansi_color(drawn));
            }
            put(o, shown_byte(cell_byte(cells[col])));
        }
    }
    put_text(o, ansi_goto(frame.cursor_row + 1, frame.cursor_col + 1));
    put_text(o, ansi_color(pen));
    return o.n;
}

}  // namespace marigold
