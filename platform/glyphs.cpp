// CP437 glyphs and Big5 pairs for the sysop's screen.
#include "platform/glyphs.h"

#include <array>
#include <cstddef>
#include <string_view>

#include <iconv.h>

namespace marigold {

namespace {

// The IBM PC's character set as the screen shows it: the control bytes and
// 7Fh are drawn as pictures, 80h-FFh are the accented letters, box drawing,
// blocks, Greek and mathematical signs. Byte 00h is a blank cell.
constexpr std::array<char32_t, 256> cp437 = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',  // 00
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',  // 10
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~',
    U'\u2302',                                                                                // 7F
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',  // 80
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',  // 90
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',  // A0
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',  // B0
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',  // C0
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',  // D0
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',  // E0
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',  // F0
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

constexpr uint8_t big5_lead_first = 0x81;
constexpr std::size_t big5_pairs = (0xFF - big5_lead_first) * 256;
constexpr char32_t not_looked_up = 0xFFFFFFFF;

bool big5_shape(uint8_t lead, uint8_t trail) {
    if (lead < big5_lead_first || lead == 0xFF) return false;
    return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE);
}

char32_t convert_big5(uint8_t lead, uint8_t trail) {
    static iconv_t cd = iconv_open("UTF-32LE", "BIG5");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char out[8] = {};
    char* in_ptr = in;
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t in_left = sizeof in;
    std::size_t out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    // One whole character in, exactly one code point out.
    if (r == static_cast<std::size_t>(-1) || in_left != 0 || out_left != 4) return 0;
    const char32_t u = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
    // The vendor extensions land in the Private Use Area, which no terminal
    // font draws; those pairs stay CP437 cells.
    const bool private_use = u >= 0xE000 && u <= 0xF8FF;
    return (u < 0x80 || private_use) ? 0 : u;
}

}  // namespace

char32_t cp437_to_unicode(unsigned char b) { return cp437[b]; }

// Conversions are remembered: a screen full of Chinese asks iconv once per
// distinct character.
char32_t big5_to_unicode(uint8_t lead, uint8_t trail) {
    if (!big5_shape(lead, trail)) return 0;
    static std::array<char32_t, big5_pairs> known = [] {
        std::array<char32_t, big5_pairs> a{};
        a.fill(not_looked_up);
        return a;
    }();
    char32_t& slot = known[(lead - big5_lead_first) * 256 + trail];
    if (slot == not_looked_up) slot = convert_big5(lead, trail);
    return slot;
}

CellGlyph glyph_at(std::span<const ScreenCell> row, std::size_t c, LocalCharset charset) {
    if (c >= row.size()) return CellGlyph{U' ', 1};
    const auto ch = static_cast<uint8_t>(row[c] & 0xFF);
    // Most cells are not lead bytes: the pair is looked up only for those.
    if (charset == LocalCharset::big5 && ch >= big5_lead_first && c + 1 < row.size()) {
        const char32_t u = big5_to_unicode(ch, static_cast<uint8_t>(row[c + 1] & 0xFF));
        if (u != 0) return CellGlyph{u, 2};
    }
    return CellGlyph{cp437[ch], 1};
}

int big5_half_pair(const TextScreen& s, int cursor_row, int cursor_col) {
    const int at = s.last_written;
    if (at < 0 || at >= s.rows * screen_cols) return -1;
    const int row = at / screen_cols, col = at % screen_cols;
    if (cursor_row != row || cursor_col != col + 1 || col + 1 >= screen_cols) return -1;
    const auto lead = static_cast<uint8_t>(s.cells[at] & 0xFF);
    if (lead < big5_lead_first || lead == 0xFF) return -1;
    // Pairs are read from the row's start: the byte may be a second one.
    const std::span<const ScreenCell> cells{s.cells + row * screen_cols, screen_cols};
    int c = 0;
    while (c < col) c += glyph_at(cells, static_cast<std::size_t>(c), LocalCharset::big5).width;
    return c == col ? at : -1;
}

void glyphs_for_row(std::span<const ScreenCell> row, LocalCharset charset, std::span<CellGlyph> out) {
    const std::size_t n = row.size() < out.size() ? row.size() : out.size();
    const std::span<const ScreenCell> cells = row.first(n);
    for (std::size_t c = 0; c < n; ++c) {
        out[c] = glyph_at(cells, c, charset);
        if (out[c].width == 2) out[++c] = CellGlyph{0, 0};
    }
}

std::size_t utf8_encode(char32_t u, char (&out)[4]) {
    const std::size_t n = u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
    constexpr unsigned char lead[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
    for (std::size_t i = n - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (u & 0x3F));
        u >>= 6;
    }
    out[0] = static_cast<char>(lead[n] | u);
    return n;
}

char32_t narrow_pair_fill(char32_t u) {
    // Box characters whose right arm is a single line, and a double one.
    constexpr std::u32string_view single_right = U"─┌└├┬┴┼╓╙╟╥╨╫╭╰";
    constexpr std::u32string_view double_right = U"═╔╚╠╦╩╬╒╘╞╤╧╪";
    // Blocks that fill their cell sideways; a symbol such as ■ stands alone.
    constexpr std::u32string_view blocks = U"░▒▓█▀▔▁▂▃▄▅▆▇";
    if (single_right.find(u) != std::u32string_view::npos) return U'─';
    if (double_right.find(u) != std::u32string_view::npos) return U'═';
    if (blocks.find(u) != std::u32string_view::npos) return u;
    return U' ';
}

}  // namespace marigold
