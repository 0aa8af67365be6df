// Decoding the sysop terminal's key bytes into PC key codes: a pure function
// over a byte string, so every sequence can be tested without a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace marigold {

struct KeyDecode {
    std::size_t consumed;  // bytes taken from the front; 0: wait for more
    uint16_t key;          // PC key code, 0 for bytes that give no key
};

// Longest escape sequence kept; a longer one is dropped as noise.
constexpr std::size_t key_sequence_max = 16;

// Decodes the first key at the front of `bytes`. When the front is the start
// of an escape sequence that may still go on, the result is {0, 0} unless
// `complete` says no more bytes are coming (the terminal has been quiet):
// then a lone ESC is the Escape key and an unfinished sequence gives Escape
// with the rest read as typed keys.
KeyDecode key_decode(std::span<const uint8_t> bytes, bool complete);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
