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
// Whether byte i of text[0..length) is the trail of a pair: a cursor there
// stands between the pair's two bytes.
bool big5_splits_pair(const char* text, int length, int i);
// The bytes of text[0..length) that are text: ASCII, and whole pairs of a
// lead A1h-FEh and a trail. A byte of 80h-FFh that is no part of such a pair
// (a half left behind, or a lead 81h-A0h, which a terminal of eight-bit
// controls reads as a control such as CSI) is dropped. Returns the new
// length; the text is NUL-terminated there.
int big5_keep_whole_pairs(char* text, int length);
