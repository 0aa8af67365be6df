// The local ANSI interpreter, fed byte strings: its own cursor, colour and
// state afterwards, and the cells it leaves in the text memory.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/video.h"
#include "term/ansi_interp.h"

using namespace std::string_literals;

namespace {

// The cast matters where char is signed: a byte such as A4h has to reach the interpreter as 164,
// not as a negative number. The view carries its length, so a NUL inside the input is fed like any
// other byte.
void feed(std::string_view bytes) {
    for (char c : bytes) ansi_put(static_cast<uint8_t>(c));
}

// A cell holds the character in its low byte and the attribute in its high byte. Rows and columns
// count from 0 here, while the sequences count from 1, and neither helper checks its range.
uint8_t cell_char(int row, int col) { return static_cast<uint8_t>(text_memory[row * screen_cols + col]); }
uint8_t cell_attr(int row, int col) { return static_cast<uint8_t>(text_memory[row * screen_cols + col] >> 8); }

// Cells of successive rows lie next to each other, so a count that runs past column 79 reads on
// into the next row.
std::string row_text(int row, int col, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(cell_char(row, col + i));
    return s;
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique
// within a suite, which binds the name field of each table row.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& p) { return p.param.name; }

// Screen, console and interpreter are globals that outlive a test, so each test has to start from
// a reset.
class AnsiInterp : public testing::Test {
protected:
    // Taking the bell at the end discards a ring still pending, so a test that counts rings sees
    // only its own.
    void SetUp() override {
        video_reset();
        con_reset();
        ansi_reset();
        video_take_bell();
    }
};

// ---------------------------------------------------------------- cursor

struct CursorCase {
    const char* name;
    // Unsigned 16-bit like the expected position, so moves beyond row or column 0 show up as
    // values near FFFFh.
    uint16_t row0, col0;
    std::string input;
    uint16_t row, col;
};

// Positions are the number less one, in 16 bits: "3;7H" gives 2,6 and "0;0H" gives FFFFh twice.
// Numbers are 16-bit too: 65539 becomes 3, hence row 2, and 65535 counts as -1, so moving up by it
// goes from row 10 to 11. Moves are not clamped: 5 left from column 2 is FFFDh. Text and tabs do
// wrap at column 80: "xyz" from column 78 puts z in column 0 of the next row and ends at column 1.
const CursorCase cursor_cases[] = {
    {"home_without_numbers", 5, 7, "\x1b[H", 0, 0},
    {"home_f_without_numbers", 5, 7, "\x1b[f", 0, 0},
    {"goto_row_and_col", 0, 0, "\x1b[3;7H", 2, 6},
    {"goto_f_row_and_col", 0, 0, "\x1b[12;40f", 11, 39},
    {"goto_row_only", 9, 9, "\x1b[5H", 4, 0},
    {"goto_zero_wraps_to_ffff", 3, 3, "\x1b[0;0H", 0xFFFF, 0xFFFF},
    {"goto_beyond_screen_kept", 0, 0, "\x1b[30;100H", 29, 99},
    {"goto_empty_first_field_is_no_numbers", 4, 4, "\x1b[;5H", 0, 0},
    {"goto_empty_middle_field_ends_list", 4, 4, "\x1b[3;;5H", 2, 0},
    {"goto_more_than_eight_numbers", 0, 0, "\x1b[1;2;3;4;5;6;7;8;9;10H", 0, 1},
    {"number_modulo_65536", 0, 0, "\x1b[65539H", 2, 0},
    {"up_one", 10, 10, "\x1b[A", 9, 10},
    {"up_three", 10, 10, "\x1b[3A", 7, 10},
    {"up_zero_moves_nothing", 10, 10, "\x1b[0A", 10, 10},
    {"up_past_top_wraps", 10, 10, "\x1b[12A", 0xFFFE, 10},
    {"up_negative_number_moves_down", 10, 10, "\x1b[65535A", 11, 10},
    {"down_one", 10, 10, "\x1b[B", 11, 10},
    {"down_past_bottom_not_clamped", 10, 10, "\x1b[30B", 40, 10},
    {"right_one", 10, 10, "\x1b[C", 10, 11},
    {"right_past_edge_no_wrap_check", 10, 10, "\x1b[100C", 10, 110},
    {"left_one", 10, 10, "\x1b[D", 10, 9},
    {"left_past_edge_wraps", 0, 2, "\x1b[5D", 0, 0xFFFD},
    {"save_then_restore", 3, 4, "\x1b[s\x1b[10;20H\x1b[u", 3, 4},
    {"restore_without_save_gives_origin", 6, 6, "\x1b[u", 0, 0},
    {"report_codes_consumed", 4, 5, "\x1b[6n\x1b[1;1R\x1b[0p\x1b[7h\x1b[7l", 4, 5},
    {"unlisted_bytes_collected_until_final", 0, 0, "\x1b[3xyzH", 2, 0},
    {"numbers_after_other_bytes", 0, 0, "\x1b[1x5;9H", 0, 4},
    {"clear_screen_keeps_cursor", 7, 9, "\x1b[2J", 7, 9},
    {"form_feed_keeps_cursor", 7, 9, "\f", 7, 9},
    {"backspace", 0, 5, "\b", 0, 4},
    {"backspace_at_left_edge", 2, 0, "\b", 2, 0},
    {"tab_from_zero", 0, 0, "\t", 0, 8},
    {"tab_from_seven", 0, 7, "\t", 0, 8},
    {"tab_from_eight", 0, 8, "\t", 0, 16},
    {"tab_at_75_wraps", 3, 75, "\t", 4, 0},
    {"line_feed_resets_column", 3, 30, "\n", 4, 0},
    {"line_feed_past_bottom_not_clamped", 24, 30, "\n\n", 26, 0},
    {"carriage_return", 3, 30, "\r", 3, 0},
    {"esc_esc_starts_one_sequence", 0, 0, "\x1b\x1b[5C", 0, 5},
    {"nul_ends_sequence_without_effect", 0, 0, "\x1b[5\0C"s, 0, 1},
    {"text_advances", 0, 0, "abc", 0, 3},
    {"text_wraps_at_column_80", 2, 78, "xyz", 3, 1},
    {"bell_advances_column", 0, 4, "\a", 0, 5},
};

class AnsiCursor : public AnsiInterp, public testing::WithParamInterface<CursorCase> {};

TEST_P(AnsiCursor, EndsAt) {
    const CursorCase& c = GetParam();
    // Only the interpreter's position is set; the console's cursor stays where the reset put it.
    // These cases therefore check the interpreter's fields and not the cells drawn.
    ansi.row = c.row0;
    ansi.col = c.col0;
    feed(c.input);
    EXPECT_EQ(ansi.row, c.row);
    EXPECT_EQ(ansi.col, c.col);
    // The sequence must be finished and the colour untouched, whichever way the cursor went.
    EXPECT_EQ(ansi.state, AnsiState::normal);
    EXPECT_EQ(ansi.attr, 0x07);
}

INSTANTIATE_TEST_SUITE_P(Codes, AnsiCursor, testing::ValuesIn(cursor_cases),
                         case_name<CursorCase>);

// ---------------------------------------------------------------- colour

struct ColorCase {
    const char* name;
    // Bits 0-2 are the foreground, 08h is bright, bits 4-6 are the background and 80h is blink.
    uint8_t attr0;
    std::string input;
    uint8_t attr;
};

// Colour numbers follow the ANSI order and attributes the PC order, so 31 (red) gives 4 and 34
// (blue) gives 1. Numbers apply left to right: "31;1;0;32" runs 04h, 0Ch, 07h, 02h. Number 4
// replaces the low three bits (7Eh to 79h), and 7 keeps only bright and blink, adding 70h (8Ch to
// F8h). In the nine-number case 8 leaves 00h; had the ninth, 31, counted, the result would be 04h.
const ColorCase color_cases[] = {
    {"no_numbers_change_nothing", 0x1E, "\x1b[m", 0x1E},
    {"reset", 0x1E, "\x1b[0m", 0x07},
    {"bright_yellow_on_blue", 0x07, "\x1b[1;33;44m", 0x1E},
    {"bright_set", 0x01, "\x1b[1m", 0x09},
    {"bright_cleared", 0x0F, "\x1b[2m", 0x07},
    {"four_is_blue_foreground", 0x07, "\x1b[4m", 0x01},
    {"four_keeps_background", 0x7E, "\x1b[4m", 0x79},
    {"blink", 0x07, "\x1b[5m", 0x87},
    {"seven_keeps_bright", 0x0C, "\x1b[7m", 0x78},
    {"seven_keeps_blink", 0x8C, "\x1b[7m", 0xF8},
    {"eight_is_black", 0x1E, "\x1b[8m", 0x00},
    {"fg_red", 0x07, "\x1b[31m", 0x04},
    {"fg_blue", 0x07, "\x1b[34m", 0x01},
    {"fg_cyan_keeps_upper_bits", 0xF8, "\x1b[36m", 0xFB},
    {"fg_black", 0x07, "\x1b[30m", 0x00},
    {"fg_white", 0x00, "\x1b[37m", 0x07},
    {"bg_red", 0x07, "\x1b[41m", 0x47},
    {"bg_keeps_bright_and_blink", 0x8F, "\x1b[42m", 0xAF},
    {"bg_yellow", 0x00, "\x1b[43m", 0x60},
    {"bg_white", 0x00, "\x1b[47m", 0x70},
    {"numbers_in_order", 0x07, "\x1b[31;1;0;32m", 0x02},
    {"unlisted_three", 0x1E, "\x1b[3m", 0x1E},
    {"unlisted_six", 0x1E, "\x1b[6m", 0x1E},
    {"unlisted_nine_to_29", 0x1E, "\x1b[9;22;29m", 0x1E},
    {"outside_table_38", 0x1E, "\x1b[38m", 0x1E},
    {"outside_table_39", 0x1E, "\x1b[39m", 0x1E},
    {"outside_table_48", 0x1E, "\x1b[48m", 0x1E},
    {"outside_table_49_and_up", 0x1E, "\x1b[49;90;107;255m", 0x1E},
    {"negative_number", 0x1E, "\x1b[65535m", 0x1E},
    {"number_modulo_65536", 0x07, "\x1b[65567m", 0x04},  // 65567 is 31 in 16 bits
    {"ninth_number_ignored", 0x07, "\x1b[1;2;3;4;5;6;7;8;31m", 0x00},
    {"eighth_number_kept", 0x07, "\x1b[0;0;0;0;0;0;0;31m", 0x04},
    {"empty_field_ends_list", 0x07, "\x1b[1;;31m", 0x0F},
    {"leading_semicolon_no_numbers", 0x07, "\x1b[;31m", 0x07},
    {"other_byte_ends_number", 0x07, "\x1b[1x34;41m", 0x49},
    {"other_byte_without_semicolon_stops", 0x07, "\x1b[1x34m", 0x0F},
    {"thirty_one_bytes_still_performed", 0x07, "\x1b["s + std::string(29, '0') + "31m", 0x04},
};

class AnsiColor : public AnsiInterp, public testing::WithParamInterface<ColorCase> {};

TEST_P(AnsiColor, Attribute) {
    const ColorCase& c = GetParam();
    ansi.attr = c.attr0;
    feed(c.input);
    // The cast to int makes a failure print a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(ansi.attr, c.attr) << std::hex << int(ansi.attr);
    EXPECT_EQ(ansi.state, AnsiState::normal);
    // A column still at 0 shows that no byte of the sequence was drawn as text.
    EXPECT_EQ(ansi.col, 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, AnsiColor, testing::ValuesIn(color_cases),
                         case_name<ColorCase>);

// The first sequence takes 07h through 0Fh and 0Eh to 1Eh, and the 0 before Y brings it back to
// 07h.
TEST_F(AnsiInterp, TextDrawnInCurrentColour) {
    feed("\x1b[1;33;44mX\x1b[0mY");
    EXPECT_EQ(text_memory[0], make_cell('X', 0x1E));
    EXPECT_EQ(text_memory[1], make_cell('Y', 0x07));
}

// ---------------------------------------------------------------- parsing

struct ParseCase {
    // The parameter text alone, without ESC [ and without the final letter.
    const char* text;
    std::vector<int16_t> numbers;
};

// An empty field ends the list, so "1;;5" yields just 1 and ";5" nothing. 40000 does not fit in 16
// signed bits and comes out as 40000 - 65536 = -25536.
const ParseCase parse_cases[] = {
    {"", {}},
    {"1;33;44", {1, 33, 44}},
    {"1;;5", {1}},
    {";5", {}},
    {"=7", {}},
    {"1x2;3", {1, 2, 3}},
    {"1;", {1}},
    {"40000", {-25536}},
    {"1;2;3;4;5;6;7;8;9;10;11", {1, 2, 3, 4, 5, 6, 7, 8}},
};

TEST(AnsiParseNumbers, AsTheInterpreterReadsThem) {
    for (const ParseCase& c : parse_cases) {
        // The array has room for the maximum and no more, so the eleven-number text also relies on
        // the parser stopping at eight.
        int16_t out[ansi_max_numbers] = {};
        int n = ansi_parse_numbers(c.text, out);
        EXPECT_EQ(std::vector<int16_t>(out, out + n), c.numbers) << "text: " << c.text;
    }
}

// ---------------------------------------------------------------- screen effects

TEST_F(AnsiInterp, ClearScreenUsesGreyAndKeepsPositionAndColour) {
    feed("\x1b[1;33;44mAB\x1b[2JC");
    EXPECT_EQ(text_memory[0], make_cell(' ', 0x07));
    EXPECT_EQ(text_memory[1], make_cell(' ', 0x07));
    // C lands in the third cell because the clear left the cursor after AB, and it still has the
    // colour set before the clear.
    EXPECT_EQ(text_memory[2], make_cell('C', 0x1E));
    EXPECT_EQ(text_memory[screen_cells - 1], make_cell(' ', 0x07));
    EXPECT_EQ(ansi.attr, 0x1E);
}

TEST_F(AnsiInterp, ClearScreenThenHomeStartsTopLeft) {
    // The clear does not move the cursor, so without ESC [ H the C would land in column 2.
    feed("AB\x1b[2J\x1b[HC");
    EXPECT_EQ(row_text(0, 0, 3), "C  ");
}

TEST_F(AnsiInterp, ClearOnlyWhenFirstByteIsTwo) {
    // "25" starts with 2 as well, so it clears; "J" and "0J" leave the screen.
    feed("AB\x1b[J\x1b[0J\x1b[1J");
    EXPECT_EQ(row_text(0, 0, 2), "AB");
    feed("\x1b[25J");
    EXPECT_EQ(row_text(0, 0, 2), "  ");
}

TEST_F(AnsiInterp, FormFeedClearsInGreyAndKeepsCursorAndColour) {
    feed("\x1b[31mAB\fC");
    EXPECT_EQ(text_memory[0], make_cell(' ', 0x07));
    EXPECT_EQ(text_memory[2], make_cell('C', 0x04));
}

TEST_F(AnsiInterp, ClearToEndOfLineWhateverTheNumbers) {
    for (const char* code : {"\x1b[K", "\x1b[2K", "\x1b[1K"}) {
        // The fixture resets once per test, not once per code. Without this call the blanks left
        // by the first code would let the later ones pass.
        SetUp();
        feed("ABCDEFG\r\nHIJ");
        // Column 3 is index 2, so A and B must survive. Background 44 turns 07h into 17h, and the
        // erased cells take that colour, unlike those of a screen clear.
        feed("\x1b[1;3H\x1b[44m");
        feed(code);
        EXPECT_EQ(row_text(0, 0, 3), "AB ") << code;
        EXPECT_EQ(text_memory[79], make_cell(' ', 0x17)) << code;
        EXPECT_EQ(cell_attr(0, 2), 0x17) << code;
        EXPECT_EQ(row_text(1, 0, 3), "HIJ") << code;
        EXPECT_EQ(ansi.col, 2) << code;
    }
}

TEST_F(AnsiInterp, ColumnsAndRowsFromPositioning) {
    // Y fills column 80 and wraps the cursor, which does not matter here because the next sequence
    // sets both row and column.
    feed("\x1b[3;5HX\x1b[1;80HY\x1b[25;1HZ");
    EXPECT_EQ(cell_char(2, 4), 'X');
    EXPECT_EQ(cell_char(0, 79), 'Y');
    EXPECT_EQ(cell_char(24, 0), 'Z');
}

TEST_F(AnsiInterp, RestoredCursorDrawsAtSavedPlace) {
    feed("\x1b[5;10H\x1b[s\x1b[20;1Hfar\x1b[uN");
    EXPECT_EQ(cell_char(4, 9), 'N');
    EXPECT_EQ(row_text(19, 0, 3), "far");
}

TEST_F(AnsiInterp, BellRingsAndDrawsNothing) {
    feed("a\ab");
    EXPECT_EQ(video_take_bell(), 1);
    // The bell draws no glyph but still uses a column: a is in 0, the bell passes over 1, and b is
    // in 2.
    EXPECT_EQ(row_text(0, 0, 3), "a b");
}

TEST_F(AnsiInterp, HighBytesDrawnOneColumnEach) {
    // "中文" in Big5, and a CP437 box corner and line
    feed("\xa4\xa4\xa4\xe5\xc9\xcd");
    EXPECT_EQ(row_text(0, 0, 6), "\xa4\xa4\xa4\xe5\xc9\xcd");
    // A two-byte Big5 character counts as two columns, as the interpreter works on bytes and not
    // on characters.
    EXPECT_EQ(ansi.col, 6);
}

TEST_F(AnsiInterp, ControlBytesOtherThanTheListedOnesAreDrawn) {
    feed("\x01\x0b\x1a\x7f");
    // These bytes, 1Ah and 7Fh among them, each fill a cell and have no control effect.
    EXPECT_EQ(row_text(0, 0, 4), "\x01\x0b\x1a\x7f");
}

TEST_F(AnsiInterp, EscFollowedByOtherByteDrawsThatByte) {
    feed("\x1bx\x1b\r");
    EXPECT_EQ(cell_char(0, 0), 'x');
    // The x had moved the column to 1, so 0 shows that a CR after ESC is still carried out as a
    // CR.
    EXPECT_EQ(ansi.col, 0);
    EXPECT_EQ(ansi.state, AnsiState::normal);
}

TEST_F(AnsiInterp, NulEndsSequenceAndNextByteIsText) {
    // The s suffix keeps the NUL and the C in the string; a plain literal would end at the NUL.
    // The unfinished 31 is dropped, so C stays in 07h.
    feed("\x1b[31\0C"s);
    EXPECT_EQ(text_memory[0], make_cell('C', 0x07));
}

// The collected bytes live in the interpreter between calls, so a sequence may be split at any
// byte.
TEST_F(AnsiInterp, SequenceLeftOpenCarriesOn) {
    feed("\x1b[3");
    EXPECT_EQ(ansi.state, AnsiState::collecting);
    feed("1mR");
    EXPECT_EQ(text_memory[0], make_cell('R', 0x04));
}

// ---------------------------------------------------------------- the cap

TEST_F(AnsiInterp, ThirtyThreeDigitsShowTheLastAndWhatFollows) {
    // The 32 ones fill the collected text and are dropped. The 7 after them is plain text, and so
    // is the m, which therefore changes no colour.
    feed("\x1b[" + std::string(32, '1') + "7Zm");
    EXPECT_EQ(row_text(0, 0, 4), "7Zm ");
    EXPECT_EQ(ansi.state, AnsiState::normal);
    EXPECT_EQ(ansi.attr, 0x07);
}

TEST_F(AnsiInterp, FinalLetterAfterThirtyTwoBytesIsText) {
    // Thirty zeros and "31" make 32 bytes, one more than the longest sequence in the colour table
    // that is still performed.
    feed("\x1b[" + std::string(30, '0') + "31m");
    EXPECT_EQ(cell_char(0, 0), 'm');
    EXPECT_EQ(ansi.attr, 0x07);
}

TEST_F(AnsiInterp, SixtyNumberColourSequenceAbandonedAtTheCap) {
    std::string numbers;
    // 59 pairs are 118 bytes. Less the 32 dropped and with "31m" added, 89 characters are drawn,
    // which ends at row 1, column 9.
    for (int i = 0; i < 59; ++i) numbers += "1;";
    feed("\x1b[" + numbers + "31m");
    // 32 bytes ("1;" sixteen times) are collected and dropped; the rest is text.
    const std::string rest = numbers.substr(32) + "31m";
    EXPECT_EQ(row_text(0, 0, 80), rest.substr(0, 80));
    EXPECT_EQ(ansi.attr, 0x07);
    EXPECT_EQ(ansi.row, rest.size() / 80);
    EXPECT_EQ(ansi.col, rest.size() % 80);
}

TEST_F(AnsiInterp, ThousandDigitsNeverOverrunTheCollectBuffer) {
    feed("\x1b[" + std::string(1000, '9') + "H");
    // 968 nines and the H are drawn: twelve full rows and nine more.
    EXPECT_EQ(ansi.row, 12);
    EXPECT_EQ(ansi.col, 9);
    // H is the 969th character drawn, 12 * 80 + 9, so it sits in column 8 with the cursor just
    // after it.
    EXPECT_EQ(cell_char(12, 8), 'H');
    EXPECT_EQ(ansi.state, AnsiState::normal);
}

TEST_F(AnsiInterp, SequenceAfterAnAbandonedOneStartsAfresh) {
    // Of the 40 semicolons 32 are dropped and 8 drawn. Q in its exact place shows that nothing of
    // them leaks into the next sequence's numbers.
    feed("\x1b[" + std::string(40, ';') + "\x1b[2;3HQ");
    EXPECT_EQ(cell_char(1, 2), 'Q');
}

// ---------------------------------------------------------------- edges

TEST_F(AnsiInterp, CornerCharacterScrollsAndStaysOnBottomRow) {
    // M is a marker on row index 10, well away from the corner; it ends on 8, as Z goes from 24 to
    // 22.
    feed("\x1b[11;1HM\x1b[25;80HZ");
    EXPECT_EQ(ansi.row, 24);
    EXPECT_EQ(ansi.col, 0);
    // Two scrolls: the console's own, for the character in its corner, and
    // the one for the line end written to standard output.
    EXPECT_EQ(cell_char(22, 79), 'Z');
    EXPECT_EQ(cell_char(8, 0), 'M');
}

// The console's cursor is the one the sysop sees: it goes where the
// interpreter's goes, so a file that ends in CR LF leaves it at the start
// of the next row (once it stayed after the last character drawn). A
// position off the screen leaves it where it was.
TEST_F(AnsiInterp, ConsoleCursorFollowsTheInterpreters) {
    struct Case {
        const char* name;
        std::string input;
        int x, y;  // the console cursor after the bytes, 1-based
    } cases[] = {
        {"text then cr lf", "welcome\r\n", 1, 2},
        {"text then bare lf", "ab\n", 1, 2},
        {"cr alone", "abc\r", 1, 1},
        {"backspace", "abc\b", 3, 1},
        {"tab", "ab\t", 9, 1},
        {"cursor placed", "ab\x1b[5;10H", 10, 5},
        {"cursor moved", "\x1b[3;3H\x1b[2B\x1b[4C", 7, 5},
        {"cursor restored", "\x1b[4;4H\x1b[s\x1b[9;9Hx\x1b[u", 4, 4},
        {"off the screen it stays", "ab\x1b[99;99H", 3, 1},
        {"colour moves nothing", "ab\x1b[1;33m", 3, 1},
    };
    // Every case starts from a full reset, for the bytes one by one and again for the block. The
    // console counts from 1: a tab after "ab" goes to index 8, which is x = 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video_reset();
        con_reset();
        ansi_reset();
        feed(c.input);
        EXPECT_EQ(con_where_x(), c.x);
        EXPECT_EQ(con_where_y(), c.y);
        // A block takes the same way as the bytes one by one.
        video_reset();
        con_reset();
        ansi_reset();
        ansi_write({reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size()});
        EXPECT_EQ(con_where_x(), c.x);
        EXPECT_EQ(con_where_y(), c.y);
    }
}

TEST_F(AnsiInterp, CharacterOffTheLeftEdgeGoesWhereTheConsoleStands) {
    feed("ab\x1b[5DX");
    // The column FFFDh is outside the window: X lands at the console cursor,
    // the column becomes FFFEh and the wrap check moves to the next row.
    EXPECT_EQ(row_text(0, 0, 3), "abX");
    EXPECT_EQ(ansi.row, 1);
    EXPECT_EQ(ansi.col, 0);
    // With the position back on the screen, text is drawn at the interpreter's own row and column
    // again.
    feed("Y");
    EXPECT_EQ(cell_char(1, 0), 'Y');
}

TEST_F(AnsiInterp, NothingWrittenOutsideTheScreenWhateverThePosition) {
    // Rows and columns far outside the screen draw at the console cursor only.
    ScreenCell before[screen_cells];
    std::copy(std::begin(text_memory), std::end(text_memory), before);
    // In "30000CC" the first C ends the sequence and the second is drawn, so the printable letters
    // are A, B, C and D.
    feed("\x1b[0;0HA\x1b[999;999HB\x1b[30000B\x1b[30000CC\n\n\n\nD");
    int changed = 0;
    for (int i = 0; i < screen_cells; ++i) changed += text_memory[i] != before[i];
    // One changed cell for each letter: a scroll, a letter drawn over another or a stray write
    // would give a different count.
    EXPECT_EQ(changed, 4);
}

TEST_F(AnsiInterp, WindowAboveStatusLineLeavesRow25Alone) {
    con_window(1, 1, 80, 24);
    // Row index 24 is the 25th row, just below the window. It is filled before the feed so that a
    // drawn X or an erase reaching it would break the run of S.
    video_write_cells(24, 0, 'S', 80, 0x70);
    feed("\x1b[25;1HX\x1b[25;40H\x1b[K");
    EXPECT_EQ(row_text(24, 0, 80), std::string(80, 'S'));
}

}  // namespace
