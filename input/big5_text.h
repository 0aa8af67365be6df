// Stepping through Big5 text by characters: a character is one byte, or a
// pair of a lead byte 81h-FEh and a trail 40h-7Eh or A1h-FEh. A trail byte
// can look like a lead or like ASCII, so a text is read from its start.
#pragma once

#include <cstdint>

constexpr bool is_big5_lead(uint16_t b) { return b >= 0x81 && b <= 0xFE; }
constexpr bool is_big5_trail(uint16_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }

// Bytes of the character right before byte i of text[0..length): 2 after a
// pair, else 1 (also at i = 0).
int big5_bytes_before(const char* text, int length, int i);
// Bytes of the character that starts at byte i: 2 for a pair, else 1 (also
// at the end, and where byte i is the trail of a pair).
int big5_bytes_at(const char* text, int length, int i);
