// The door's DOS-dialect stream converted for a UTF-8 terminal.
//
// Input: two bytes of cut points, then the stream.
//
// What must stay true:
// - the output is the same wherever the stream is cut into writes;
// - it is UTF-8 throughout, and no write needs more room than stated;
// - no byte below 40h can be a trail, so every control byte, digit and
//   other such byte of the codes comes out as it is, in order (the blank
//   aside, which also stands for FFh and after a box character's first cell).
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "term/utf8_stream.h"

namespace {

std::string convert(Utf8Stream& s, std::span<const uint8_t> in) {
    std::vector<uint8_t> out(utf8_stream_out_max(in.size()));
    const std::size_t n = utf8_stream_convert(s, in, out);
    FUZZ_CHECK(n <= out.size());
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::string low_bytes(std::string_view s) {
    std::string out;
    for (char c : s)
        if (static_cast<uint8_t>(c) < 0x40 && c != ' ') out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const uint8_t cut1 = in.byte(), cut2 = in.byte();
    const std::span<const uint8_t> stream = in.rest();
    // A lead or a sequence at the very end waits for more; an 'x' after it
    // ends either (a trail, a final byte, or no part of a sequence).
    std::vector<uint8_t> whole(stream.begin(), stream.end());
    whole.push_back('x');
    Utf8Stream one;
    const std::string all = convert(one, whole);
    FUZZ_CHECK(one.held_len == 0);
    FUZZ_CHECK(valid_utf8(all));
    FUZZ_CHECK(low_bytes(all) == low_bytes(as_text(whole)));

    const std::size_t a = std::min<std::size_t>(cut1, whole.size());
    const std::size_t b = std::min<std::size_t>(a + cut2, whole.size());
    Utf8Stream parts;
    std::string pieces = convert(parts, std::span<const uint8_t>(whole).first(a));
    pieces += convert(parts, std::span<const uint8_t>(whole).subspan(a, b - a));
    pieces += convert(parts, std::span<const uint8_t>(whole).subspan(b));
    FUZZ_CHECK(pieces == all);
    return 0;
}
