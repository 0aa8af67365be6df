// Caller-side glyphs: the CP437 substitutes a Big5 client gets and the
// columns a row takes on either kind of client.
#include "term/caller_glyphs.h"

#include <array>
#include <string_view>

#include "platform/glyphs.h"
#include "platform/renderer.h"

namespace marigold {

namespace {

// ASCII look-alikes of the bytes that are not printable ASCII, by the shape
// of their CP437 glyph: lines as - = |, corners and crossings +, blocks and
// shades #, round things o, arrows ^ v < >, letters without their accents.
constexpr std::string_view lookalike_controls = " oo****o#o#oo***><|!PS-|^v><L-^v";  // 00h-1Fh
constexpr std::string_view lookalike_high =
    "CueaaaaceeeiiiAA"   // 80h
    "EaAooouuyOUcLYPf"   // 90h
    "aiounNao?--//!<>"   // A0h
    "###|++++++|+++++"   // B0h
    "++++-++++++++=++"   // C0h
    "+++++++++++#####"   // D0h
    "aBGnEoutOOOd8oen"   // E0h
    "=+><||/~o..vn2# ";  // F0h
static_assert(lookalike_controls.size() == 0x20 && lookalike_high.size() == 0x80);

constexpr std::array<char, 256> lookalikes = [] {
    std::array<char, 256> a{};
    for (int b = 0; b < 256; ++b) {
        if (b < 0x20)
            a[b] = lookalike_controls[b];
        else if (b < 0x7F)
            a[b] = static_cast<char>(b);
        else if (b == 0x7F)
            a[b] = '^';  // the house glyph
        else
            a[b] = lookalike_high[b - 0x80];
    }
    return a;
}();

struct Big5Form {
    uint8_t byte;
    uint16_t big5;
};

// Symbols drawn in the middle of their cell: with the blank after them they
// take the two columns of the Big5 character of the same (or nearly the
// same) shape.
constexpr Big5Form before_blank_forms[] = {
    {0x04, 0xA1BB},  // ♦ as ◆
    {0x07, 0xA145},  // • as ‧
    {0x09, 0xA1B3},  // ○
    {0x0B, 0xA1F1},  // ♂
    {0x0C, 0xA1F0},  // ♀
    {0x15, 0xA1B1},  // §
    {0x18, 0xA1F4},  // ↑
    {0x19, 0xA1F5},  // ↓
    {0x1A, 0xA1F7},  // →
    {0x1B, 0xA1F6},  // ←
    {0x1C, 0xA1E8},  // ∟
    {0x1E, 0xA1B6},  // ▲
    {0x1F, 0xA1BF},  // ▼
    {0x9B, 0xA246},  // ¢
    {0x9C, 0xA247},  // £
    {0x9D, 0xA244},  // ¥
    {0xE0, 0xA35C},  // α
    {0xE2, 0xA346},  // Γ
    {0xE3, 0xA36B},  // π
    {0xE4, 0xA355},  // Σ
    {0xE5, 0xA36D},  // σ
    {0xE6, 0xA367},  // µ as μ
    {0xE7, 0xA36E},  // τ
    {0xE8, 0xA358},  // Φ
    {0xE9, 0xA34B},  // Θ
    {0xEA, 0xA35B},  // Ω
    {0xEB, 0xA35F},  // δ
    {0xEC, 0xA1DB},  // ∞
    {0xED, 0xA370},  // φ
    {0xEE, 0xA360},  // ε
    {0xEF, 0xA1E4},  // ∩
    {0xF0, 0xA1DD},  // ≡
    {0xF1, 0xA1D3},  // ±
    {0xF2, 0xA1D9},  // ≥ as ≧
    {0xF3, 0xA1D8},  // ≤ as ≦
    {0xF6, 0xA1D2},  // ÷
    {0xF8, 0xA258},  // °
    {0xF9, 0xA150},  // ∙ as ·
    {0xFA, 0xA150},  // ·
    {0xFB, 0xA1D4},  // √
    {0xFE, 0xA1BD},  // ■
};

bool blank_byte(uint8_t b) { return b == 0x00 || b == 0x20 || b == 0xFF; }

uint8_t cell_byte(ScreenCell c) { return static_cast<uint8_t>(c & 0xFF); }
uint8_t cell_attr(ScreenCell c) { return static_cast<uint8_t>(c >> 8); }

CallerColumn narrow_column(char32_t u, uint8_t attr) {
    return u == U' ' ? caller_blank(attr) : CallerColumn{u, 0, attr, 1};
}

constexpr CallerColumn covered(uint8_t attr) { return CallerColumn{0, 0, attr, 0}; }

// A CP437 graphic at c on a Big5 client, with the blank after it when the
// two make one Big5 character: returns the columns used (1 or 2).
std::size_t big5_graphic(std::span<const ScreenCell> row, std::size_t c, std::span<CallerColumn> out) {
    const uint8_t byte = cell_byte(row[c]);
    const uint8_t attr = cell_attr(row[c]);
    uint16_t form = 0;
    if (c + 1 < row.size() && blank_byte(cell_byte(row[c + 1])) && (cell_attr(row[c + 1]) & 0x70) == (attr & 0x70))
        form = big5_form_before_blank(byte);
    if (form == 0) {
        out[c] = CallerColumn{static_cast<char32_t>(cp437_lookalike(byte)), 0, attr, 1};
        return 1;
    }
    out[c] = CallerColumn{big5_to_unicode(static_cast<uint8_t>(form >> 8), static_cast<uint8_t>(form & 0xFF)),
                          form, attr, 2};
    out[c + 1] = covered(attr);
    return 2;
}

// A Big5 pair at c: returns the columns used (always 2).
std::size_t big5_pair(std::span<const ScreenCell> row, std::size_t c, char32_t u, CallerCharset charset,
                      std::span<CallerColumn> out) {
    const uint8_t attr = cell_attr(row[c]);
    if (charset == CallerCharset::big5) {
        const auto code = static_cast<uint16_t>(cell_byte(row[c]) << 8 | cell_byte(row[c + 1]));
        out[c] = CallerColumn{u, code, attr, 2};
        out[c + 1] = covered(attr);
    } else if (always_wide(u)) {
        out[c] = CallerColumn{u, 0, attr, 2};
        out[c + 1] = covered(attr);
    } else {
        out[c] = narrow_column(u, attr);
        out[c + 1] = narrow_column(narrow_pair_fill(u), attr);
    }
    return 2;
}

}  // namespace

char cp437_lookalike(uint8_t byte) { return lookalikes[byte]; }

CallerColumn caller_blank(uint8_t attr) { return CallerColumn{U' ', 0, static_cast<uint8_t>((attr & 0x70) | 0x07), 1}; }

uint16_t big5_form_before_blank(uint8_t byte) {
    for (const Big5Form& f : before_blank_forms)
        if (f.byte == byte) return f.big5;
    return 0;
}

bool always_wide(char32_t u) {
    struct Range {
        char32_t first, last;
    };
    constexpr Range wide[] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
        {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F},
        {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD},
    };
    for (const Range& r : wide)
        if (u >= r.first && u <= r.last) return true;
    return false;
}

void caller_row_columns(std::span<const ScreenCell> row, CallerCharset charset, std::span<CallerColumn> out) {
    const std::size_t n = row.size() < out.size() ? row.size() : out.size();
    const std::span<const ScreenCell> cells = row.first(n);
    std::size_t c = 0;
    while (c < n) {
        const CellGlyph g = glyph_at(cells, c, LocalCharset::big5);
        const uint8_t byte = cell_byte(cells[c]);
        const uint8_t attr = cell_attr(cells[c]);
        if (g.width == 2) {
            c += big5_pair(cells, c, g.code, charset, out);
        } else if (blank_byte(byte)) {
            out[c++] = caller_blank(attr);
        } else if (byte > 0x20 && byte < 0x7F) {
            out[c++] = CallerColumn{byte, 0, attr, 1};
        } else if (charset == CallerCharset::big5) {
            c += big5_graphic(cells, c, out);
        } else {
            out[c++] = CallerColumn{cp437_to_unicode(byte), 0, attr, 1};
        }
    }
}

}  // namespace marigold
