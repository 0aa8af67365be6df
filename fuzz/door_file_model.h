// How a door file's lines read, written out on their own terms for the
// door-file targets to compare the door's reading with: DOS text mode (CR
// dropped, 1Ah ends the file), each line cut at 79 characters and at a NUL,
// texts cut to their fields, a number line with any other text or a value
// outside its field read as a missing line.
#pragma once

#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Writes the input as the door file, named in upper case or, as boards
// copied from DOS have it, in lower case; the other name an earlier run left
// goes first.
inline void model_write_door_file(const char* upper, const char* lower, bool lower_case,
                                  std::span<const uint8_t> file) {
    std::remove(upper);
    std::remove(lower);
    fuzz_write_file(lower_case ? lower : upper, file);
}

// The file's lines, at least `count` of them (the missing ones empty).
inline std::vector<std::string> model_lines(std::string_view file, std::size_t count) {
    std::vector<std::string> lines(1);
    for (char c : file) {
        if (c == '\x1a') break;
        if (c == '\r') continue;
        if (c == '\n') {
            lines.emplace_back();
            continue;
        }
        lines.back() += c;
    }
    for (auto& l : lines) {
        l = l.substr(0, 79);
        l = l.substr(0, l.find('\0'));
    }
    lines.resize(std::max(lines.size(), count));
    return lines;
}

// A text as a field of type T holds it.
template <class T>
std::string model_cut(const T&, const std::string& s) {
    return s.substr(0, T::capacity);
}

// A number: blanks, an optional sign, one digit or more, blanks, nothing
// else, with a value from low to high. Anything else (empty included) is
// none. A value of more than 18 digits is beyond every range here.
inline std::optional<int64_t> model_number(std::string_view s, int64_t low, int64_t high) {
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return std::nullopt;
    s = s.substr(a, s.find_last_not_of(' ') - a + 1);
    bool negative = false;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    s.remove_prefix(std::min(s.find_first_not_of('0'), s.size() - 1));  // leading zeros
    if (s.size() > 18) return negative ? (low > INT64_MIN ? std::nullopt : std::optional<int64_t>(INT64_MIN))
                                       : (high < INT64_MAX ? std::nullopt : std::optional<int64_t>(INT64_MAX));
    int64_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    if (negative) v = -v;
    if (v < low || v > high) return std::nullopt;
    return v;
}

// A field's number, 0 when the line is none (as a missing line reads).
inline int64_t model_field(std::string_view s, int64_t low, int64_t high) {
    return model_number(s, low, high).value_or(0);
}

// Minutes left: 32768 or more (boards write large ones for no limit) is
// 32767; -32768 to 32767 as written; anything else 0.
inline int16_t model_minutes(std::string_view s) {
    const auto v = model_number(s, INT16_MIN, INT64_MAX);
    return v ? static_cast<int16_t>(std::min<int64_t>(*v, 32767)) : int16_t{0};
}

// A rate: the digits the line starts with, whatever follows them, a count
// kept at 65535 above that; 0 when the line starts with no digit.
inline uint32_t model_rate(std::string_view s) {
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return 0;
    s.remove_prefix(a);
    const auto v = model_number(s.substr(0, s.find_first_not_of("0123456789")), 0, INT64_MAX);
    return v ? static_cast<uint32_t>(std::min<int64_t>(*v, 65535)) : 0u;
}
