// The door's byte stream for a DOS-dialect terminal that reads UTF-8: every
// byte below 80h (text, control bytes, escape sequences) as it is, a Big5
// pair as its Unicode character and any other byte 80h-FFh as its CP437
// glyph, in UTF-8. Columns stay where a Big5 terminal has them: a pair
// whose character Unicode draws one column wide is followed by what its
// second cell shows on the sysop's screen (platform/glyphs.h).
//
// A stream, written in pieces of any size: a lead byte at the end of one
// piece pairs with the first byte of the next. Between a lead and its trail
// the door may change colour (a character of two colours): SGR sequences
// there are held and sent after the character, which takes the colour of
// its first half as on the sysop's screen. Any other byte there, or a
// sequence that is no SGR, leaves the lead a CP437 glyph of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace marigold {

// Bytes held between a lead and its trail at most; past this the lead is
// given up as a glyph of its own.
constexpr std::size_t utf8_stream_hold_max = 48;

struct Utf8Stream {
    std::array<uint8_t, utf8_stream_hold_max> held{};  // the lead, then SGR bytes
    std::size_t held_len = 0;
    bool in_sequence = false;  // held[esc_at..] is a sequence not yet ended
    std::size_t esc_at = 0;
};

// Room `out` needs for `in_size` bytes of input.
constexpr std::size_t utf8_stream_out_max(std::size_t in_size) {
    return 3 * in_size + 3 * utf8_stream_hold_max + 6;
}

// Converts `in`, writing into `out` (utf8_stream_out_max(in.size()) of
// room); returns the bytes written. Bytes held for a trail stay in `s`.
std::size_t utf8_stream_convert(Utf8Stream& s, std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
