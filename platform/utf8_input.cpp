#include "platform/utf8_input.h"

#include <cstdlib>
#include <cstring>

#include <iconv.h>

namespace marigold {

namespace {

const auto no_converter = reinterpret_cast<iconv_t>(-1);

// One converter for the process, opened at first use. Every character is
// converted on its own from the initial state, so it keeps nothing between
// calls; a system without the Big5 table drops every non-ASCII character.
iconv_t big5_converter() {
    static const iconv_t cd = iconv_open("BIG5", "UTF-8");
    return cd;
}

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The code point of a whole, well-formed sequence, or 0 for an overlong
// form or a surrogate.
char32_t code_point(std::span<const uint8_t> bytes) {
    const std::size_t n = bytes.size();
    char32_t c = bytes[0] & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (bytes[i] & 0x3F);
    constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return c;
}

// The Private Use Area converts to vendor codes that no Big5 client shows.
bool is_private_use(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// The Big5 form of one whole character into out (room for 2 bytes); 0
// when Big5 has none.
std::size_t big5_of(std::span<const uint8_t> bytes, uint8_t* out) {
    const char32_t c = code_point(bytes);
    if (c == 0 || is_private_use(c)) return 0;
    const iconv_t cd = big5_converter();
    if (cd == no_converter) return 0;
    std::array<char, 4> in{};
    std::memcpy(in.data(), bytes.data(), bytes.size());
    char* in_p = in.data();
    std::size_t in_left = bytes.size();
    std::array<char, 8> big5{};
    char* out_p = big5.data();
    std::size_t out_left = big5.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) return 0;
    const auto len = static_cast<std::size_t>(out_p - big5.data());
    if (len != 2) return 0;  // a Big5 character is a pair
    std::memcpy(out, big5.data(), len);
    return len;
}

using Completed = std::array<uint8_t, 2>;

// Takes one byte; returns how many bytes of `got` it completed (0, 1 or 2).
std::size_t take_byte(Utf8Input& s, uint8_t b, Completed& got) {
    if (s.pending_len > 0) {
        if (is_continuation(b)) {
            s.pending[s.pending_len++] = b;
            if (s.pending_len < s.char_len) return 0;
            const Utf8Input whole = s;
            s = Utf8Input{};
            return big5_of(std::span<const uint8_t>(whole.pending.data(), whole.pending_len), got.data());
        }
        s = Utf8Input{};  // a broken character is dropped; b starts afresh
    }
    if (b < 0x80) {
        got[0] = b;
        return 1;
    }
    const std::size_t len = utf8_length(b);
    if (len == 0) return 0;
    s.pending[0] = b;
    s.pending_len = 1;
    s.char_len = len;
    return 0;
}

// Feeds in[0..n) and writes the output from out on; in may lie one byte
// right of out in the same buffer, since each byte is read before the
// output it completes is written and that output ends at or before it.
std::size_t convert(Utf8Input& state, const uint8_t* in, std::size_t n, uint8_t* out, std::size_t room) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Completed got{};
        const std::size_t len = take_byte(state, in[i], got);
        if (written + len > room) break;  // never with the room asked for
        std::memcpy(out + written, got.data(), len);
        written += len;
    }
    return written;
}

}  // namespace

std::size_t utf8_length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

std::size_t utf8_input_convert(Utf8Input& state, std::span<const uint8_t> in, std::span<uint8_t> out) {
    return convert(state, in.data(), in.size(), out.data(), out.size());
}

std::size_t utf8_input_convert_in_place(Utf8Input& state, std::span<uint8_t> buf, std::size_t n) {
    if (buf.size() < n + 1) std::abort();  // the caller keeps one byte spare
    // Moved one place right, every byte is read before the output reaches
    // it: the output never runs more than one byte ahead of the input.
    std::memmove(buf.data() + 1, buf.data(), n);
    return convert(state, buf.data() + 1, n, buf.data(), buf.size());
}

}  // namespace marigold
