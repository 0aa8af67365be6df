// What a caller's VT terminal shows for the cells of one row of the caller's
// screen, by the character set it reads.
//
// The cells hold what the door's stream put there under DOS rules: ASCII,
// Big5 lead and trail bytes (paired left to right as on the sysop's screen),
// and CP437 graphics and control-byte glyphs. On the caller's terminal:
//   big5  a Big5 pair is its own two bytes. Every Big5 character is two
//         columns wide, a CP437 graphic one, so a symbol followed by a blank
//         ("■ ", "→ ", "° ") becomes the Big5 character of that shape over
//         the two columns, and every other graphic an ASCII look-alike; no
//         byte 80h-FFh ever stands alone, since a Big5 terminal pairs it
//         with the next one. Two neighbouring cells of a box or block
//         graphic (══, ──, ██, ░░) never get that far: their two bytes are a
//         Big5 character, shown as such here as on the sysop's screen, which
//         is why art meant for both kinds of screen uses Big5's own box and
//         block characters.
//   utf8  a Big5 pair is its Unicode character, a CP437 cell its glyph. A
//         Big5 box or block character that Unicode draws one column wide
//         gets its continuation in the second column, as on the sysop's
//         screen.
// A pair of bytes that iconv's Big5 lacks (the user-defined areas, vendor
// codes that land in Unicode's private use area) is no character on the
// sysop's screen, so it is none here either: two CP437 cells.
// Byte 00h and the CP437 no-break space FFh are blanks; control glyphs
// (01h-1Fh, 7Fh) are graphics like any other, never sent as control bytes.
#pragma once

#include <cstdint>
#include <span>

#include "platform/video.h"
#include "term/caller_profile.h"

namespace marigold {

struct CallerColumn {
    char32_t code;  // Unicode character drawn from this column; 0 on the right half of a wide one
    uint16_t big5;  // big5 client, two-column character: its Big5 code (lead << 8 | trail), else 0
    uint8_t attr;   // PC attribute; a blank's is its background with light grey (only the background shows)
    uint8_t width;  // 1; 2 for a character over this column and the next, which then has width 0
    bool operator==(const CallerColumn&) const = default;
};

// A blank as a client shows it: only its background can be seen, so its
// attribute is that background with light grey.
CallerColumn caller_blank(uint8_t attr);

// The columns of one row (as many as both spans hold) as a client with this
// charset shows them.
void caller_row_columns(std::span<const ScreenCell> row, CallerCharset charset, std::span<CallerColumn> out);

// The ASCII character that stands in for a CP437 byte on a Big5 client when
// no Big5 character fits; the byte itself for printable ASCII.
char cp437_lookalike(uint8_t byte);

// The Big5 character that shows one cell of this CP437 byte followed by a
// blank; 0 where Big5 has none of that shape.
uint16_t big5_form_before_blank(uint8_t byte);

// True for characters every terminal draws two columns wide (CJK
// ideographs, kana, hangul, fullwidth forms). Other non-ASCII characters may
// be drawn one column wide or, by East Asian terminals, two.
bool always_wide(char32_t u);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
