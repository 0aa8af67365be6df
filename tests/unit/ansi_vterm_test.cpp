// The local ANSI interpreter against libvterm, a terminal emulator that
// behaves like the callers' terminals: the same screen file goes to both on
// an 80 x 25 screen, and the two screens must agree cell by cell in
// character and colour.
//
// How libvterm is fed (the reference adapter below):
//  - Every byte 80h-FFh is written as the one-cell character of that code
//    point, in UTF-8. libvterm's 8-bit mode keeps only the low seven bits of
//    such bytes, so this is how it keeps a Big5 or CP437 byte as it is; the
//    fixtures hold no byte 80h-A0h, which would be a control character there.
//  - ESC [ s and ESC [ u become ESC 7 and ESC 8: libvterm takes ESC [ s for
//    its left/right margin setting (homing the cursor) and does not know
//    ESC [ u. ESC 7 / ESC 8 save the colour as well, so the fixtures keep the
//    colour the same between a save and its restore.
//  - No sequence holds more than 16 numbers: libvterm writes past its own
//    argument array beyond that. The interpreter's own cap is tested with far
//    longer sequences in ansi_interp_test.
//
// A blank's foreground is invisible, so blank cells are compared by
// character and background only.
//
// Where the door's interpreter deliberately differs from a terminal, the
// differences table at the end states each case and checks that the two
// screens really do differ, so the list stays true.
#include <gtest/gtest.h>
#include <vterm.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/video.h"
#include "term/ansi_interp.h"

using namespace std::string_literals;

namespace {

constexpr uint8_t pc_color[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct VTermDeleter {
    void operator()(VTerm* vt) const { vterm_free(vt); }
};
using VTermPtr = std::unique_ptr<VTerm, VTermDeleter>;

std::string read_fixture(const char* name) {
    std::ifstream in(std::string(PINWALL_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string reference_input(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (b >= 0x80) {
            out += static_cast<char>(0xC0 | b >> 6);
            out += static_cast<char>(0x80 | (b & 0x3F));
        } else if (b == 0x1B && bytes.substr(i + 1, 2) == "[s") {
            out += "\x1b"s + "7";
            i += 2;
        } else if (b == 0x1B && bytes.substr(i + 1, 2) == "[u") {
            out += "\x1b"s + "8";
            i += 2;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

struct Terminal {
    VTermPtr vt{vterm_new(screen_rows, screen_cols)};
    VTermScreen* screen = nullptr;
    Terminal() {
        vterm_set_utf8(vt.get(), 1);
        screen = vterm_obtain_screen(vt.get());
        vterm_screen_reset(screen, 1);
    }
    void write(std::string_view bytes) {
        const std::string in = reference_input(bytes);
        vterm_input_write(vt.get(), in.data(), in.size());
    }
    VTermPos cursor() {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt.get()), &pos);
        return pos;
    }
    // The cell as a PC cell: character, and the colours as a PC attribute.
    ScreenCell cell(int row, int col) {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
        int fg = 7, bg = 0;
        if (!VTERM_COLOR_IS_DEFAULT_FG(&c.fg) && VTERM_COLOR_IS_INDEXED(&c.fg)) fg = pc_color[c.fg.indexed.idx & 7];
        if (!VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && VTERM_COLOR_IS_INDEXED(&c.bg)) bg = pc_color[c.bg.indexed.idx & 7];
        const int attr = fg | (c.attrs.bold ? 0x08 : 0) | bg << 4 | (c.attrs.blink ? 0x80 : 0);
        const uint32_t ch = c.chars[0] == 0 ? ' ' : c.chars[0];
        return make_cell(static_cast<uint8_t>(ch <= 0xFF ? ch : '?'), static_cast<uint8_t>(attr));
    }
};

bool is_blank(ScreenCell c) { return (c & 0xFF) == ' '; }

bool same_cell(ScreenCell ours, ScreenCell theirs) {
    if (is_blank(ours) && is_blank(theirs)) return (ours & 0x7000) == (theirs & 0x7000);
    return ours == theirs;
}

void interpret(std::string_view bytes) {
    for (char c : bytes) ansi_put(static_cast<uint8_t>(c));
}

class AnsiVsTerminal : public testing::Test {
protected:
    void SetUp() override {
        video_reset();
        con_reset();
        ansi_reset();
    }
    // Feeds both; the number of cells that differ, with the first few listed.
    int run_both(std::string_view bytes, std::string* report = nullptr) {
        interpret(bytes);
        term.write(bytes);
        int differ = 0;
        std::ostringstream out;
        for (int r = 0; r < screen_rows; ++r)
            for (int c = 0; c < screen_cols; ++c) {
                const ScreenCell ours = text_memory[r * screen_cols + c];
                const ScreenCell theirs = term.cell(r, c);
                if (same_cell(ours, theirs)) continue;
                if (++differ <= 5)
                    out << std::hex << "(" << std::dec << r << "," << c << ") ours " << std::hex << ours
                        << " terminal " << theirs << "\n";
            }
        if (report != nullptr) *report = out.str();
        return differ;
    }
    Terminal term;
};

// ---------------------------------------------------------------- screen files

const char* const fixtures[] = {"welcome.ans", "menu.ans", "note.ans"};

class ScreenFileVsTerminal : public AnsiVsTerminal, public testing::WithParamInterface<const char*> {};

TEST_P(ScreenFileVsTerminal, SameCellsAndCursor) {
    const std::string file = read_fixture(GetParam());
    ASSERT_FALSE(file.empty()) << GetParam();
    for (char ch : file) {
        const auto b = static_cast<uint8_t>(ch);
        ASSERT_FALSE(b >= 0x80 && b <= 0xA0) << "fixture byte outside the compared range";
    }
    std::string report;
    EXPECT_EQ(run_both(file, &report), 0) << report;
    const VTermPos pos = term.cursor();
    EXPECT_EQ(ansi.row, pos.row);
    EXPECT_EQ(ansi.col, pos.col);
}

std::string fixture_name(const testing::TestParamInfo<const char*>& p) {
    std::string n = p.param;
    return n.substr(0, n.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScreenFileVsTerminal, testing::ValuesIn(fixtures), fixture_name);

// Small inputs inside the shared subset, one concern each, so a fault shows
// where it is.
struct Agreement {
    const char* name;
    std::string input;
};

const Agreement agreements[] = {
    {"text_and_crlf", "Hello\r\nworld\r\n  indented"},
    {"goto", "\x1b[5;10Ha\x1b[1;1Hb\x1b[25;79Hc\x1b[12fd"},
    {"moves", "\x1b[10;10H\x1b[3Aa\x1b[2Bb\x1b[4Cc\x1b[6Dd\x1b[Ae\x1b[Bf\x1b[Cg\x1b[Dh"},
    {"save_restore", "\x1b[3;3H\x1b[s\x1b[10;10Hx\x1b[uy"},
    {"colours", "\x1b[31ma\x1b[1mb\x1b[44mc\x1b[5md\x1b[0me\x1b[1;33;44mf\x1b[37;40mg"},
    {"all_foregrounds", "\x1b[30mk\x1b[31mr\x1b[32mg\x1b[33my\x1b[34mb\x1b[35mm\x1b[36mc\x1b[37mw"},
    {"all_backgrounds", "\x1b[40mk\x1b[41mr\x1b[42mg\x1b[43my\x1b[44mb\x1b[45mm\x1b[46mc\x1b[47mw"},
    {"clear_screen_then_home", "junk\x1b[2J\x1b[Hclean"},
    {"clear_to_end_of_line", "0123456789\x1b[1;4H\x1b[44m\x1b[K\x1b[0m\r\nabcdef\x1b[2;3H\x1b[0Kd"},
    {"tab_and_backspace", "a\tb\tc\x08X\r\n\tZ"},
    {"big5_and_boxes", "\xc9\xcd\xcd\xbb\r\n\xba\xa4\xa4\xba\r\n\xc8\xcd\xcd\xbc \xb0\xb1\xb2\xdb"},
    {"eight_numbers", "\x1b[0;1;0;31;0;32;1;34mQ"},
    {"report_and_mode_codes_consumed", "a\x1b[6nb\x1b[?7hc\x1b[4ld"},
};

void PrintTo(const Agreement& a, std::ostream* os) { *os << a.name; }

class SubsetVsTerminal : public AnsiVsTerminal, public testing::WithParamInterface<Agreement> {};

TEST_P(SubsetVsTerminal, SameCells) {
    std::string report;
    EXPECT_EQ(run_both(GetParam().input, &report), 0) << report;
}

template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& p) { return p.param.name; }

INSTANTIATE_TEST_SUITE_P(Codes, SubsetVsTerminal, testing::ValuesIn(agreements), case_name<Agreement>);

// ---------------------------------------------------------------- differences

// Each case is a place where the door shows a screen file as the DOS door
// always has, and a terminal shows it otherwise.
const Agreement differences[] = {
    // Form feed clears the local screen; a terminal takes it as a line feed.
    {"form_feed_clears", "ab\fc"},
    // A line feed also returns to column 0; a terminal keeps the column.
    {"line_feed_resets_column", "ab\ncd"},
    // Wrapping happens as the 80th column is drawn, so a full line followed
    // by CR LF leaves an empty row; a terminal defers the wrap.
    {"wrap_at_column_80_immediate", std::string(80, '=') + "\r\nnext"},
    // ESC [ 2 J clears in grey on black; a terminal clears in the current
    // background colour.
    {"clear_screen_in_grey", "\x1b[44m\x1b[2J"},
    // Moves are not clamped at the edges: the column wraps to FFFDh and the
    // next character is drawn where the console cursor stands.
    {"moves_not_clamped", "ab\x1b[5DX"},
    // A tab near the end of a row wraps to the next row; a terminal stops
    // at the last column.
    {"tab_wraps_at_end_of_row", "\x1b[1;77H\tX"},
    // Colour numbers 2, 4, 7 and 8 change colour bits (bright off, blue,
    // black on grey, black on black); a terminal has faint, underline,
    // reverse and concealed text.
    {"sgr_4_is_blue", "\x1b[4mX"},
    {"sgr_7_is_black_on_grey", "\x1b[31;7mX"},
    {"sgr_8_is_black_on_black", "\x1b[8mX"},
    // ESC [ m with no numbers changes nothing; a terminal resets the colour.
    {"sgr_without_numbers_keeps_colour", "\x1b[31mA\x1b[mB"},
    // Only eight numbers of one sequence count.
    {"ninth_number_ignored", "\x1b[0;0;0;0;0;0;0;0;1;31mQ"},
    // ESC [ K clears from the cursor to the end of the row whatever its
    // number; a terminal clears the start of the row (1) or the whole row (2).
    {"clear_line_1_is_to_end", "abcdef\x1b[1;3H\x1b[1K"},
    {"clear_line_2_is_to_end", "abcdef\x1b[1;3H\x1b[2K"},
    // A parameter text of 32 bytes is abandoned and the rest shown as text.
    {"parameter_cap", "\x1b[" + std::string(32, '0') + "1mX"},
    // ESC followed by another byte shows that byte; for a terminal it is an
    // escape code of its own.
    {"esc_other_byte_shown", "\x1b" "Dx"},
};

class DeliberateDifference : public AnsiVsTerminal, public testing::WithParamInterface<Agreement> {};

TEST_P(DeliberateDifference, ScreensDiffer) { EXPECT_GT(run_both(GetParam().input), 0); }

INSTANTIATE_TEST_SUITE_P(Cases, DeliberateDifference, testing::ValuesIn(differences), case_name<Agreement>);

}  // namespace
