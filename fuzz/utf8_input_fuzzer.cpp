// A UTF-8 caller's typing on its way to Big5, in any bytes and any reads.
//
// What must stay true:
// - the output does not depend on how the bytes were split into reads, nor
//   on whether a read is converted in place;
// - a read never gives more than one byte over its own length, and the
//   whole stream never more bytes than it had;
// - the output is ASCII and whole Big5 pairs only, so no stray high byte
//   reaches a key;
// - every ASCII byte typed comes out, in order, and each Big5 pair stands
//   for a whole, well-formed UTF-8 character typed at that place: the output
//   is the typed characters in Big5, with some left out.
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/utf8_input.h"

namespace {

std::string convert_in_pieces(std::span<const uint8_t> stream, std::span<const uint8_t> cuts, bool in_place) {
    Utf8Input state;
    std::string out;
    std::size_t at = 0;
    auto convert = [&](std::size_t n) {
        std::vector<uint8_t> buf(stream.begin() + at, stream.begin() + at + n);
        buf.push_back(0);  // the spare byte
        std::size_t got;
        if (in_place) {
            got = utf8_input_convert_in_place(state, buf, n);
        } else {
            std::vector<uint8_t> dst(n + 1);
            got = utf8_input_convert(state, stream.subspan(at, n), dst);
            std::copy(dst.begin(), dst.begin() + got, buf.begin());
        }
        FUZZ_CHECK(got <= n + 1);
        out.append(reinterpret_cast<const char*>(buf.data()), got);
        at += n;
    };
    for (uint8_t cut : cuts) convert(std::min<std::size_t>(cut % 8, stream.size() - at));
    convert(stream.size() - at);
    return out;
}

// The well-formed characters of a byte string, one string each.
std::vector<std::string> characters(std::string_view s) {
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        bool whole = n > 0 && i + n <= s.size();
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; whole && k < n; ++k) {
            const auto t = static_cast<uint8_t>(s[i + k]);
            whole = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (whole && (c < smallest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) whole = false;
        if (!whole) {
            ++i;
            continue;
        }
        chars.emplace_back(s.substr(i, n));
        i += n;
    }
    return chars;
}

bool is_big5_lead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
bool is_big5_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }

// Big5's form of one typed character, by the system's own table.
std::string big5_of(const std::string& c) {
    static const iconv_t cd = iconv_open("BIG5", "UTF-8");
    FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1));
    std::string in = c;
    char out[8];
    char* in_p = in.data();
    char* out_p = out;
    std::size_t in_left = in.size(), out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) return {};
    return std::string(out, static_cast<std::size_t>(out_p - out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::span<const uint8_t> cuts = in.take(in.byte() % 32);
    const std::span<const uint8_t> stream = in.rest();

    const std::string whole = convert_in_pieces(stream, {}, false);
    FUZZ_CHECK(convert_in_pieces(stream, cuts, false) == whole);
    FUZZ_CHECK(convert_in_pieces(stream, cuts, true) == whole);
    FUZZ_CHECK(whole.size() <= stream.size());

    // The output as characters: ASCII bytes and Big5 pairs.
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const auto b = static_cast<uint8_t>(whole[i]);
        if (b < 0x80) {
            shown.emplace_back(1, whole[i]);
            continue;
        }
        FUZZ_CHECK(is_big5_lead(b) && i + 1 < whole.size() && is_big5_trail(static_cast<uint8_t>(whole[i + 1])));
        shown.push_back(whole.substr(i, 2));
        ++i;
    }
    const std::vector<std::string> typed = characters(as_text(stream));
    std::size_t t = 0;
    for (const std::string& c : shown) {
        while (t < typed.size() && (typed[t].size() == 1 ? typed[t] : big5_of(typed[t])) != c) {
            FUZZ_CHECK(typed[t].size() > 1);  // an ASCII byte is never left out
            ++t;
        }
        FUZZ_CHECK(t < typed.size());
        ++t;
    }
    for (; t < typed.size(); ++t) FUZZ_CHECK(typed[t].size() > 1);
    return 0;
}
