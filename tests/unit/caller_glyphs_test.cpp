// What each CP437 graphic becomes on the caller's terminal, and how the
// cells of a row turn into its columns on Big5 and UTF-8 clients.
#include <gtest/gtest.h>
#include <vterm.h>

#include <clocale>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/glyphs.h"
#include "platform/renderer.h"
#include "term/caller_glyphs.h"

namespace {

struct Substitute {
    uint8_t byte;
    char32_t glyph;        // CP437 glyph: what the sysop and a UTF-8 caller see
    char lookalike;        // a Big5 caller, where no Big5 character fits
    char32_t before_blank; // a Big5 caller, the graphic followed by a blank; 0: look-alike and blank
};

// Every byte that is not printable ASCII or 00h.
constexpr Substitute substitutes[] = {
    {0x01, U'☺', 'o', 0}, {0x02, U'☻', 'o', 0}, {0x03, U'♥', '*', 0},
    {0x04, U'♦', '*', U'◆'}, {0x05, U'♣', '*', 0}, {0x06, U'♠', '*', 0},
    {0x07, U'•', 'o', U'‧'}, {0x08, U'◘', '#', 0}, {0x09, U'○', 'o', U'○'},
    {0x0A, U'◙', '#', 0}, {0x0B, U'♂', 'o', U'♂'}, {0x0C, U'♀', 'o', U'♀'},
    {0x0D, U'♪', '*', 0}, {0x0E, U'♫', '*', 0}, {0x0F, U'☼', '*', 0},
    {0x10, U'►', '>', 0}, {0x11, U'◄', '<', 0}, {0x12, U'↕', '|', 0},
    {0x13, U'‼', '!', 0}, {0x14, U'¶', 'P', 0}, {0x15, U'§', 'S', U'§'},
    {0x16, U'▬', '-', 0}, {0x17, U'↨', '|', 0}, {0x18, U'↑', '^', U'↑'},
    {0x19, U'↓', 'v', U'↓'}, {0x1A, U'→', '>', U'→'}, {0x1B, U'←', '<', U'←'},
    {0x1C, U'∟', 'L', U'∟'}, {0x1D, U'↔', '-', 0}, {0x1E, U'▲', '^', U'▲'},
    {0x1F, U'▼', 'v', U'▼'}, {0x7F, U'⌂', '^', 0}, {0x80, U'Ç', 'C', 0},
    {0x81, U'ü', 'u', 0}, {0x82, U'é', 'e', 0}, {0x83, U'â', 'a', 0},
    {0x84, U'ä', 'a', 0}, {0x85, U'à', 'a', 0}, {0x86, U'å', 'a', 0},
    {0x87, U'ç', 'c', 0}, {0x88, U'ê', 'e', 0}, {0x89, U'ë', 'e', 0},
    {0x8A, U'è', 'e', 0}, {0x8B, U'ï', 'i', 0}, {0x8C, U'î', 'i', 0},
    {0x8D, U'ì', 'i', 0}, {0x8E, U'Ä', 'A', 0}, {0x8F, U'Å', 'A', 0},
    {0x90, U'É', 'E', 0}, {0x91, U'æ', 'a', 0}, {0x92, U'Æ', 'A', 0},
    {0x93, U'ô', 'o', 0}, {0x94, U'ö', 'o', 0}, {0x95, U'ò', 'o', 0},
    {0x96, U'û', 'u', 0}, {0x97, U'ù', 'u', 0}, {0x98, U'ÿ', 'y', 0},
    {0x99, U'Ö', 'O', 0}, {0x9A, U'Ü', 'U', 0}, {0x9B, U'¢', 'c', U'￠'},
    {0x9C, U'£', 'L', U'￡'}, {0x9D, U'¥', 'Y', U'￥'}, {0x9E, U'₧', 'P', 0},
    {0x9F, U'ƒ', 'f', 0}, {0xA0, U'á', 'a', 0}, {0xA1, U'í', 'i', 0},
    {0xA2, U'ó', 'o', 0}, {0xA3, U'ú', 'u', 0}, {0xA4, U'ñ', 'n', 0},
    {0xA5, U'Ñ', 'N', 0}, {0xA6, U'ª', 'a', 0}, {0xA7, U'º', 'o', 0},
    {0xA8, U'¿', '?', 0}, {0xA9, U'⌐', '-', 0}, {0xAA, U'¬', '-', 0},
    {0xAB, U'½', '/', 0}, {0xAC, U'¼', '/', 0}, {0xAD, U'¡', '!', 0},
    {0xAE, U'«', '<', 0}, {0xAF, U'»', '>', 0}, {0xB0, U'░', '#', 0},
    {0xB1, U'▒', '#', 0}, {0xB2, U'▓', '#', 0}, {0xB3, U'│', '|', 0},
    {0xB4, U'┤', '+', 0}, {0xB5, U'╡', '+', 0}, {0xB6, U'╢', '+', 0},
    {0xB7, U'╖', '+', 0}, {0xB8, U'╕', '+', 0}, {0xB9, U'╣', '+', 0},
    {0xBA, U'║', '|', 0}, {0xBB, U'╗', '+', 0}, {0xBC, U'╝', '+', 0},
    {0xBD, U'╜', '+', 0}, {0xBE, U'╛', '+', 0}, {0xBF, U'┐', '+', 0},
    {0xC0, U'└', '+', 0}, {0xC1, U'┴', '+', 0}, {0xC2, U'┬', '+', 0},
    {0xC3, U'├', '+', 0}, {0xC4, U'─', '-', 0}, {0xC5, U'┼', '+', 0},
    {0xC6, U'╞', '+', 0}, {0xC7, U'╟', '+', 0}, {0xC8, U'╚', '+', 0},
    {0xC9, U'╔', '+', 0}, {0xCA, U'╩', '+', 0}, {0xCB, U'╦', '+', 0},
    {0xCC, U'╠', '+', 0}, {0xCD, U'═', '=', 0}, {0xCE, U'╬', '+', 0},
    {0xCF, U'╧', '+', 0}, {0xD0, U'╨', '+', 0}, {0xD1, U'╤', '+', 0},
    {0xD2, U'╥', '+', 0}, {0xD3, U'╙', '+', 0}, {0xD4, U'╘', '+', 0},
    {0xD5, U'╒', '+', 0}, {0xD6, U'╓', '+', 0}, {0xD7, U'╫', '+', 0},
    {0xD8, U'╪', '+', 0}, {0xD9, U'┘', '+', 0}, {0xDA, U'┌', '+', 0},
    {0xDB, U'█', '#', 0}, {0xDC, U'▄', '#', 0}, {0xDD, U'▌', '#', 0},
    {0xDE, U'▐', '#', 0}, {0xDF, U'▀', '#', 0}, {0xE0, U'α', 'a', U'α'},
    {0xE1, U'ß', 'B', 0}, {0xE2, U'Γ', 'G', U'Γ'}, {0xE3, U'π', 'n', U'π'},
    {0xE4, U'Σ', 'E', U'Σ'}, {0xE5, U'σ', 'o', U'σ'}, {0xE6, U'µ', 'u', U'μ'},
    {0xE7, U'τ', 't', U'τ'}, {0xE8, U'Φ', 'O', U'Φ'}, {0xE9, U'Θ', 'O', U'Θ'},
    {0xEA, U'Ω', 'O', U'Ω'}, {0xEB, U'δ', 'd', U'δ'}, {0xEC, U'∞', '8', U'∞'},
    {0xED, U'φ', 'o', U'φ'}, {0xEE, U'ε', 'e', U'ε'}, {0xEF, U'∩', 'n', U'∩'},
    {0xF0, U'≡', '=', U'≡'}, {0xF1, U'±', '+', U'±'}, {0xF2, U'≥', '>', U'≧'},
    {0xF3, U'≤', '<', U'≦'}, {0xF4, U'⌠', '|', 0}, {0xF5, U'⌡', '|', 0},
    {0xF6, U'÷', '/', U'÷'}, {0xF7, U'≈', '~', 0}, {0xF8, U'°', 'o', U'°'},
    {0xF9, U'∙', '.', U'·'}, {0xFA, U'·', '.', U'·'}, {0xFB, U'√', 'v', U'√'},
    {0xFC, U'ⁿ', 'n', 0}, {0xFD, U'²', '2', 0}, {0xFE, U'■', '#', U'■'},
    {0xFF, U'\u00A0', ' ', 0},
};

constexpr uint8_t attr = 0x1E;

std::vector<CallerColumn> columns(std::vector<ScreenCell> row, CallerCharset cs) {
    std::vector<CallerColumn> out(row.size());
    caller_row_columns(row, cs, out);
    return out;
}

ScreenCell cell(uint8_t ch, uint8_t a = attr) { return make_cell(ch, a); }

// Written out here rather than taken from caller_blank, which this checks.
constexpr CallerColumn blank(uint8_t a) { return CallerColumn{U' ', 0, static_cast<uint8_t>((a & 0x70) | 0x07), 1}; }

TEST(CallerGlyphs, EveryGraphicOnBothClients) {
    for (const Substitute& s : substitutes) {
        SCOPED_TRACE(testing::Message() << "byte " << std::hex << int(s.byte));
        const bool nbsp = s.byte == 0xFF;
        EXPECT_EQ(cp437_to_unicode(s.byte), s.glyph);
        EXPECT_EQ(cp437_lookalike(s.byte), s.lookalike);
        // Alone, before a digit (which no Big5 character takes as its second byte).
        const CallerColumn alone_big5 = nbsp ? blank(attr) : CallerColumn{static_cast<char32_t>(s.lookalike), 0, attr, 1};
        EXPECT_EQ(columns({cell(s.byte), cell('1')}, CallerCharset::big5)[0], alone_big5);
        const CallerColumn alone_utf8 = nbsp ? blank(attr) : CallerColumn{s.glyph, 0, attr, 1};
        EXPECT_EQ(columns({cell(s.byte), cell('1')}, CallerCharset::utf8)[0], alone_utf8);
        // Followed by a blank.
        const auto big5 = columns({cell(s.byte), cell(' ')}, CallerCharset::big5);
        if (s.before_blank != 0) {
            const uint16_t code = big5_form_before_blank(s.byte);
            EXPECT_EQ(big5_to_unicode(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF)), s.before_blank);
            EXPECT_EQ(big5[0], (CallerColumn{s.before_blank, code, attr, 2}));
            EXPECT_EQ(big5[1], (CallerColumn{0, 0, attr, 0}));
        } else {
            EXPECT_EQ(big5[0], alone_big5);
            EXPECT_EQ(big5[1], blank(attr));
        }
        EXPECT_EQ(columns({cell(s.byte), cell(' ')}, CallerCharset::utf8)[1], blank(attr));
    }
}

TEST(CallerGlyphs, ASymbolTakesTheBlankOnlyInItsOwnBackground) {
    const auto other_background = columns({cell(0xFE, 0x1E), cell(' ', 0x2E)}, CallerCharset::big5);
    EXPECT_EQ(other_background[0], (CallerColumn{U'#', 0, 0x1E, 1}));
    EXPECT_EQ(other_background[1], blank(0x2E));
    // Only the background of a blank shows, so its foreground does not matter.
    const auto same_background = columns({cell(0xFE, 0x1E), cell(0x00, 0x1A)}, CallerCharset::big5);
    EXPECT_EQ(same_background[0], (CallerColumn{U'■', 0xA1BD, 0x1E, 2}));
}

TEST(CallerGlyphs, Big5PairsAsOnTheSysopScreen) {
    // 中 (A4A4), Big5's own ═ (A2A4) and ■ (A1BD), a pair iconv lacks (FE FE),
    // and a lead byte before a digit.
    const std::vector<ScreenCell> row = {cell(0xA4), cell(0xA4), cell(0xA2), cell(0xA4), cell(0xA1), cell(0xBD),
                                         cell(0xFE), cell(0xFE), cell(0xA4), cell('1')};
    const auto big5 = columns(row, CallerCharset::big5);
    const std::vector<CallerColumn> want_big5 = {
        {U'中', 0xA4A4, attr, 2}, {0, 0, attr, 0}, {U'═', 0xA2A4, attr, 2}, {0, 0, attr, 0},
        {U'■', 0xA1BD, attr, 2},  {0, 0, attr, 0}, {U'#', 0, attr, 1},      {U'#', 0, attr, 1},
        {U'n', 0, attr, 1},       {U'1', 0, attr, 1}};
    EXPECT_EQ(big5, want_big5);
    // A UTF-8 terminal draws Big5's box and block characters one column
    // wide: the second column continues the line, or is blank (after ■).
    const auto utf8 = columns(row, CallerCharset::utf8);
    const std::vector<CallerColumn> want_utf8 = {
        {U'中', 0, attr, 2}, {0, 0, attr, 0},   {U'═', 0, attr, 1}, {U'═', 0, attr, 1}, {U'■', 0, attr, 1},
        blank(attr),         {U'■', 0, attr, 1}, {U'■', 0, attr, 1}, {U'ñ', 0, attr, 1}, {U'1', 0, attr, 1}};
    EXPECT_EQ(utf8, want_utf8);
}

// The renderer trusts always_wide to know which characters every terminal
// draws two columns wide, and every other one to be one column wide on a
// terminal without East Asian habits (none is zero-width); glibc's wcwidth
// and libvterm must agree on every character a caller can be sent.
TEST(CallerGlyphs, WideMeansWideForGlibcAndLibvterm) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    std::vector<char32_t> sent;
    for (int b = 1; b < 256; ++b) sent.push_back(cp437_to_unicode(static_cast<unsigned char>(b)));
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (char32_t u = big5_to_unicode(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail))) sent.push_back(u);
    VTerm* vt = vterm_new(2, 10);
    vterm_set_utf8(vt, 1);
    VTermState* state = vterm_obtain_state(vt);
    vterm_state_reset(state, 1);
    int disagreements = 0;
    for (char32_t u : sent) {
        const int glibc = wcwidth(static_cast<wchar_t>(u));
        vterm_state_reset(state, 1);
        vterm_input_write(vt, "\x1b[H", 3);
        char b[4];
        const std::size_t n = utf8_encode(u, b);
        vterm_input_write(vt, b, n);
        VTermPos pos{};
        vterm_state_get_cursorpos(state, &pos);
        const int width = always_wide(u) ? 2 : 1;
        if (glibc != width || pos.col != width) {
            if (++disagreements <= 5)
                ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(u) << ": width by always_wide " << width << ", glibc "
                              << glibc << ", libvterm " << pos.col;
        }
    }
    vterm_free(vt);
    EXPECT_EQ(disagreements, 0);
}

}  // namespace
