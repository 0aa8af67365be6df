// The sysop screen's glyphs: the CP437 table and the Big5 pairing of cells.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <iconv.h>

#include "platform/glyphs.h"
#include "platform/renderer.h"

namespace {

// glibc's own IBM437 table, an independent source for bytes 80h-FFh.
char32_t glibc_cp437(unsigned char b) {
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char in[1] = {static_cast<char>(b)};
    unsigned char out[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = 4;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return 0;
    return out[0] | out[1] << 8 | out[2] << 16 | char32_t(out[3]) << 24;
}

TEST(Cp437, HighHalfMatchesTheSystemsCodePage) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char32_t want = glibc_cp437(static_cast<unsigned char>(b));
        ASSERT_NE(want, 0u) << "iconv knows IBM437";
        EXPECT_EQ(cp437_to_unicode(static_cast<unsigned char>(b)), want) << "byte " << std::hex << b;
    }
}

TEST(Cp437, PrintableAsciiIsItself) {
    for (int b = 0x20; b <= 0x7E; ++b) EXPECT_EQ(cp437_to_unicode(static_cast<unsigned char>(b)), char32_t(b));
}

TEST(Cp437, ControlBytesArePictures) {
    const std::pair<unsigned char, char32_t> cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'},
        {0x0D, U'\u266A'}, {0x10, U'\u25BA'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
        {0x7F, U'\u2302'},
    };
    for (auto [b, u] : cases) EXPECT_EQ(cp437_to_unicode(b), u) << int{b};
    // Every byte but 00h (a blank) has a glyph of its own.
    std::set<char32_t> seen;
    for (int b = 1; b <= 0xFF; ++b) {
        const char32_t u = cp437_to_unicode(static_cast<unsigned char>(b));
        EXPECT_GE(u, 0x20u) << b;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 255u);
}

TEST(Big5, ValidPairsConvertAndOthersDoNot) {
    struct Case {
        uint8_t lead, trail;
        char32_t want;
    };
    const Case cases[] = {
        {0xA4, 0xA4, U'\u4E2D'},  // 中
        {0xA4, 0xE5, U'\u6587'},  // 文
        {0xA4, 0x40, U'\u4E00'},  // 一, trail in the low range
        {0xA4, 0x20, 0},          // trail out of range
        {0xA4, 0x7F, 0},
        {0xA4, 0xA0, 0},
        {0xA4, 0xFF, 0},
        {0x80, 0xA4, 0},          // lead out of range
        {0xFF, 0xA4, 0},
        {0x41, 0x42, 0},
        {0xFE, 0xFE, 0},          // the right shape, but no character
        {0xC8, 0xCD, 0},          // converts only to the Private Use Area
    };
    for (const Case& c : cases) {
        EXPECT_EQ(big5_to_unicode(c.lead, c.trail), c.want) << std::hex << int{c.lead} << " " << int{c.trail};
        EXPECT_EQ(big5_to_unicode(c.lead, c.trail), c.want) << "the remembered answer is the same";
    }
}

std::vector<ScreenCell> row_of(const std::string& bytes, uint8_t attr = 0x07) {
    std::vector<ScreenCell> row;
    for (char b : bytes) row.push_back(make_cell(static_cast<uint8_t>(b), attr));
    return row;
}

std::vector<CellGlyph> glyphs_of(const std::vector<ScreenCell>& row, LocalCharset cs) {
    std::vector<CellGlyph> out(row.size(), CellGlyph{0xDEAD, 9});
    glyphs_for_row(row, cs, out);
    return out;
}

// Widths per cell: 1 a CP437 cell, 2 the first cell of a Chinese character,
// 0 the cell it covers.
TEST(Big5, PairsFormLeftToRightWithinTheRow) {
    struct Case {
        const char* name;
        std::string bytes;
        LocalCharset charset;
        std::vector<int> widths;
        std::vector<char32_t> codes;
    };
    const Case cases[] = {
        {"two characters between letters", "A\xa4\xa4\xa4\xe5" "B", LocalCharset::big5, {1, 2, 0, 2, 0, 1},
         {U'A', U'\u4E2D', 0, U'\u6587', 0, U'B'}},
        {"an odd lead byte left over", "\xa4\xa4\xa4", LocalCharset::big5, {2, 0, 1}, {U'\u4E2D', 0, U'\u00F1'}},
        {"lead in the last cell of the row", "xx\xa4", LocalCharset::big5, {1, 1, 1}, {U'x', U'x', U'\u00F1'}},
        {"invalid trail leaves both as CP437", "\xb3 \xb3", LocalCharset::big5, {1, 1, 1},
         {U'\u2502', U' ', U'\u2502'}},
        {"pair starts one cell later", "\xfe\xa4\xa4", LocalCharset::big5, {1, 2, 0},
         {U'\u25A0', U'\u4E2D', 0}},
        {"cp437 charset never pairs", "\xa4\xa4\xc4\xc4", LocalCharset::cp437, {1, 1, 1, 1},
         {U'\u00F1', U'\u00F1', U'\u2500', U'\u2500'}},
        {"control bytes are pictures", std::string("\x01\x00", 2), LocalCharset::big5, {1, 1},
         {U'\u263A', U' '}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = glyphs_of(row_of(c.bytes), c.charset);
        ASSERT_EQ(g.size(), c.widths.size());
        for (size_t i = 0; i < g.size(); ++i) {
            EXPECT_EQ(g[i].width, c.widths[i]) << "cell " << i;
            EXPECT_EQ(g[i].code, c.codes[i]) << "cell " << i;
        }
    }
}

// A row's glyphs worked out from any cell that nothing covers are the same
// as those of the whole row: redrawing part of a row starts there.
TEST(Big5, GlyphAtAnUncoveredCellMatchesTheWholeRow) {
    const std::string rows[] = {"A\xa4\xa4\xa4\xe5" "B", "\xa4\xa4\xa4", "\xfe\xa4\xa4\xf9\xdd",
                                "x\xa4\xa4\xa4\xa4\xa4"};
    for (const std::string& bytes : rows) {
        const auto row = row_of(bytes);
        const auto whole = glyphs_of(row, LocalCharset::big5);
        for (size_t c = 0; c < row.size(); ++c) {
            if (whole[c].width == 0) continue;
            const CellGlyph g = glyph_at(row, c, LocalCharset::big5);
            EXPECT_EQ(g.code, whole[c].code) << bytes << " cell " << c;
            EXPECT_EQ(g.width, whole[c].width) << bytes << " cell " << c;
        }
        const CellGlyph past = glyph_at(row, row.size(), LocalCharset::big5);
        EXPECT_EQ(past.code, U' ');
        EXPECT_EQ(past.width, 1);
    }
    // Where a pair covers a cell, that cell read alone may start another.
    EXPECT_EQ(glyph_at(row_of("\xa4\xa4\xa4"), 1, LocalCharset::big5).width, 2);
    EXPECT_EQ(glyph_at(row_of("\xa4\xa4"), 0, LocalCharset::cp437).width, 1);
}

TEST(Big5, NarrowBoxCharactersAreContinuedInTheirSecondCell) {
    const std::pair<char32_t, char32_t> cases[] = {
        {U'\u2550', U'\u2550'},  // ═ goes on as ═
        {U'\u2554', U'\u2550'},  // ╔ opens to the right: ═
        {U'\u2557', U' '},       // ╗ closes: nothing to its right
        {U'\u2551', U' '},       // ║
        {U'\u2500', U'\u2500'},  // ─
        {U'\u250C', U'\u2500'},  // ┌
        {U'\u2593', U'\u2593'},  // ▓
        {U'\u2581', U'\u2581'},  // ▁ and the other lower blocks go on
        {U'\u25A0', U' '},       // ■ is a symbol, not a block
        {U'\u20AC', U' '},       // €
    };
    for (auto [u, fill] : cases) EXPECT_EQ(narrow_pair_fill(u), fill) << std::hex << uint32_t(u);
    // The Big5 box characters themselves pair like any other character.
    EXPECT_EQ(big5_to_unicode(0xF9, 0xF9), U'\u2550');
    EXPECT_EQ(big5_to_unicode(0xF9, 0xDD), U'\u2554');
}

TEST(Big5, ShortOutputIsNeverWrittenPast) {
    const auto row = row_of("abcdef");
    std::vector<CellGlyph> out(3, CellGlyph{0, 9});
    glyphs_for_row(row, LocalCharset::big5, std::span<CellGlyph>(out.data(), 2));
    EXPECT_EQ(out[1].code, U'b');
    EXPECT_EQ(out[2].width, 9) << "untouched";
}

}  // namespace

// A Big5 character is half in while its lead byte is the cell written last,
// the cursor right after it; a byte that pairs with the one before it is a
// second byte, and a byte below 81h is no lead.
TEST(Big5, HalfInIsTheLoneLeadWrittenLastBeforeTheCursor) {
    struct Case {
        const char* name;
        std::string row;  // bytes from column 0, each written in turn
        int cursor_col;
        int held;  // column, -1 for none
    } cases[] = {
        {"lead after ascii", "ab\xa4", 3, 2},
        {"lead after a whole pair", "\xa4\xa4\xa4", 3, 2},
        {"second byte of a pair", "a\xa4\xa4", 3, -1},
        {"cursor moved on", "ab\xa4", 5, -1},
        {"cursor moved back", "ab\xa4", 2, -1},
        {"ascii last", "\xa4\xa4" "a", 3, -1},
        {"ff is no lead", "a\xff", 2, -1},
        {"80h is no lead", "a\x80", 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextScreen s;
        video_reset(s, 25);
        for (std::size_t i = 0; i < c.row.size(); ++i)
            video_write_cells(s, 3, static_cast<int>(i), static_cast<uint8_t>(c.row[i]), 1, 0x07);
        EXPECT_EQ(big5_half_pair(s, 3, c.cursor_col), c.held < 0 ? -1 : 3 * screen_cols + c.held);
    }
    // Nothing written yet, and a clear after the lead: nothing is half in.
    TextScreen s;
    video_reset(s, 25);
    EXPECT_EQ(big5_half_pair(s, 0, 1), -1);
}

TEST(Utf8, EncodesEachLengthAtItsEdges) {
    const std::pair<char32_t, std::string> cases[] = {
        {U'A', "A"},           {0x7F, "\x7f"},           {0x80, "\xc2\x80"},         {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"}, {U'中', "\xe4\xb8\xad"}, {0xFFFF, "\xef\xbf\xbf"},   {0x10000, "\xf0\x90\x80\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
    };
    for (const auto& [u, bytes] : cases) {
        char out[4];
        const std::size_t n = utf8_encode(u, out);
        EXPECT_EQ(std::string(out, n), bytes) << std::hex << uint32_t(u);
    }
}
