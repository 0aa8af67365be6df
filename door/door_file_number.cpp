#include "door/door_file_number.h"

#include <algorithm>
#include <limits>

namespace {

// Stops growing where one more digit could overflow: such a value is far
// outside every field's range anyway.
constexpr int64_t digits_cap = std::numeric_limits<int64_t>::max() / 10 - 10;

std::size_t skip_blanks(std::string_view s, std::size_t i) {
    while (i < s.size() && s[i] == ' ') ++i;
    return i;
}

}  // namespace

bool door_file_line_blank(std::string_view text) { return skip_blanks(text, 0) == text.size(); }

int door_file_number(std::string_view s, int64_t low, int64_t high, int64_t& value) {
    std::size_t i = skip_blanks(s, 0);
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    const std::size_t first_digit = i;
    int64_t magnitude = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        magnitude = std::min(magnitude * 10 + (s[i] - '0'), digits_cap);
    if (i == first_digit || skip_blanks(s, i) != s.size()) return 0;
    const int64_t v = negative ? -magnitude : magnitude;
    if (v < low || v > high) return 0;
    value = v;
    return 1;
}

uint16_t door_file_word(std::string_view text) {
    int64_t v = 0;
    return door_file_number(text, 0, 0xFFFF, v) ? static_cast<uint16_t>(v) : uint16_t{0};
}

uint8_t door_file_byte(std::string_view text) {
    int64_t v = 0;
    return door_file_number(text, 0, 0xFF, v) ? static_cast<uint8_t>(v) : uint8_t{0};
}

int16_t door_file_node(std::string_view text) {
    int64_t v = 0;
    return door_file_number(text, 0, INT16_MAX, v) ? static_cast<int16_t>(v) : int16_t{0};
}

uint16_t door_file_rate(std::string_view text) {
    // The number the line starts with; what follows it (" BAUD,N,8,1",
    // ",N,8,1", "BAUD") says how the line is set and is not read.
    const std::size_t start = skip_blanks(text, 0);
    std::size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    int64_t v = 0;
    if (!door_file_number(text.substr(start, end - start), 0, std::numeric_limits<int64_t>::max(), v)) return 0;
    return static_cast<uint16_t>(std::min<int64_t>(v, 0xFFFF));
}

int16_t door_minutes_left(std::string_view text) {
    int64_t v = 0;
    if (!door_file_number(text, INT16_MIN, std::numeric_limits<int64_t>::max(), v)) return 0;
    return static_cast<int16_t>(std::min<int64_t>(v, INT16_MAX));
}
