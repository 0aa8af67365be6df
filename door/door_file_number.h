// Numbers in the door files a board writes. A number is a line of blanks,
// an optional sign, at least one digit and blanks, and nothing else (a rate
// is the digits its line starts with). A line with any other text, or with a
// value outside what its field holds, is not a number: the field then reads
// as it does for a line the board did not write (0), and the two numbers
// that name the caller's line (DOOR32.SYS comm type and handle) stop the
// start instead.
#pragma once

#include <cstdint>
#include <string_view>

namespace marigold {

// 1 with `value` when `text` is a number from `low` to `high`; 0 otherwise
// (empty and blank text included). Digits past what 64 bits hold read as
// the largest (or smallest) value, which no field takes.
int door_file_number(std::string_view text, int64_t low, int64_t high, int64_t& value);
// A line that is empty or blanks only: a line the board did not write.
bool door_file_line_blank(std::string_view text);

// 0 to 65535 (security level, record number); 0 when not a number.
uint16_t door_file_word(std::string_view text);
// 0 to 255 (graphics, emulation); 0 when not a number.
uint8_t door_file_byte(std::string_view text);
// 0 to 32767; 0 when not a number.
int16_t door_file_node(std::string_view text);
// A connect rate: the digits the line starts with (after blanks), whatever
// follows them, a count of any size that is kept at 65535 above what the
// record holds (115200); 0 when the line starts with no digit.
uint16_t door_file_rate(std::string_view text);
// Minutes left. Boards write large numbers for "unlimited": 32768 or more is
// taken as 32767, the most the run counts. Below -32768, or not a number: 0.
int16_t door_minutes_left(std::string_view text);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
