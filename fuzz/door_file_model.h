// How a door file's lines read, written out on their own terms for the
// door-file targets to compare the door's reading with: DOS text mode (CR
// dropped, 1Ah ends the file), each line cut at 79 characters and at a NUL,
// texts cut to their fields, numbers read as a 16-bit machine reads them.
#pragma once

#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// Blanks, a sign, digits; the value modulo 2^32.
inline uint32_t model_number(std::string_view s) {
    std::size_t i = s.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0;
    bool negative = false;
    if (s[i] == '-' || s[i] == '+') negative = s[i++] == '-';
    uint32_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + static_cast<uint32_t>(s[i] - '0');
    return negative ? 0u - v : v;
}

// Minutes left: a count above 32767 (boards write large ones for no limit)
// is 32767; anything else is the number's low 16 bits.
inline int16_t model_minutes(std::string_view s) {
    std::size_t i = s.find_first_not_of(' ');
    if (i != std::string_view::npos && s[i] == '+') ++i;
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
        if (v > 32767) return 32767;
    }
    return static_cast<int16_t>(model_number(s));
}

// A rate line of today's boards: its digits, kept at 65535 above that.
inline uint32_t model_rate(std::string_view s) {
    uint64_t v = 0;
    std::size_t i = s.find_first_not_of(' ');
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(s[i] - '0'), 65535);
    return static_cast<uint32_t>(v);
}
