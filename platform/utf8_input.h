// A caller's typing in UTF-8 turned into the door's Big5 as it arrives: a
// byte-stream machine with no I/O. ASCII passes unchanged; each UTF-8
// character becomes its Big5 pair. A character that Big5 lacks, and bytes
// that are not UTF-8, are dropped, so that no stray high byte reaches a key
// or the note.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace marigold {

// The character begun and not ended yet: a read may end in the middle of
// one, whose rest comes with the next read.
struct Utf8Input {
    std::array<uint8_t, 4> pending{};  // no UTF-8 character is longer
    std::size_t pending_len = 0;
    std::size_t char_len = 0;  // the begun character's whole length
};

// Length of the UTF-8 character a lead byte starts; 0 for a byte that starts
// none (a continuation byte, C0h/C1h which only begin overlong forms,
// F5h-FFh).
std::size_t utf8_length(uint8_t lead);

// Converts `in` and writes the Big5 bytes to `out`; returns how many were
// written. `out` holds at least in.size() + 1 bytes: a Big5 form is never
// longer than its UTF-8 form, but a character begun in an earlier call can
// give two bytes for the one that ends it.
std::size_t utf8_input_convert(Utf8Input& state, std::span<const uint8_t> in, std::span<uint8_t> out);

// The same over the first n bytes of buf, in place; buf holds at least
// n + 1 bytes. Returns the Big5 length.
std::size_t utf8_input_convert_in_place(Utf8Input& state, std::span<uint8_t> buf, std::size_t n);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
