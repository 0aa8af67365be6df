// What the sysop's terminal shows for the cells of one screen row: CP437
// glyphs, and in Big5 mode the Chinese characters that pairs of cells form.
#pragma once

#include <cstdint>
#include <span>

#include "platform/renderer.h"
#include "platform/video.h"

namespace marigold {

struct CellGlyph {
    char32_t code;  // Unicode character drawn from this cell; 0 when covered
    uint8_t width;  // 1, 2 for a Chinese character over this cell and the next, 0 covered
};

// Unicode code point of a CP437 byte, for every byte 00h-FFh.
char32_t cp437_to_unicode(unsigned char b);

// The Unicode character of a Big5 pair, 0 when the pair is not a valid
// Big5 character (lead 81h-FEh, trail 40h-7Eh or A1h-FEh, known to iconv,
// and not one of the vendor codes that convert to the Private Use Area).
char32_t big5_to_unicode(uint8_t lead, uint8_t trail);

// The glyph of cell c of a row when no pair from its left covers it: a
// valid Big5 pair of cells c and c+1 (width 2), or the byte's CP437 glyph.
// A c past the row's end is a blank.
CellGlyph glyph_at(std::span<const ScreenCell> row, std::size_t c, LocalCharset charset);

// Glyphs of one row, left to right: a valid Big5 pair starting at a cell not
// covered yet takes that cell and the next; every other cell is its byte's
// CP437 glyph.
void glyphs_for_row(std::span<const ScreenCell> row, LocalCharset charset, std::span<CellGlyph> out);

// The cell of a Big5 character half in: the lead byte (81h-FEh) written
// last, alone (no pair from its left covers it), with the cursor right
// after it, where its second byte will go. A Big5 terminal draws nothing
// for it until that byte comes, and neither do the screens that show the
// sysop's and a VT caller's picture. Returns the cell's index, -1 for none.
int big5_half_pair(const TextScreen& s, int cursor_row, int cursor_col);

// The UTF-8 bytes of a code point (up to U+10FFFF) into `out`; returns how many.
std::size_t utf8_encode(char32_t u, char (&out)[4]);

// Big5 has its own box drawing and block characters, two cells wide on a
// Chinese screen but one column wide on a Unicode terminal. This is what the
// second cell shows then: the line that continues to the right (single or
// double), the same block when it fills its cell sideways, or a blank (after
// a symbol such as ■, a vertical line or a closing corner).
char32_t narrow_pair_fill(char32_t u);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
