// The status line on row 25 of the local screen, cell by cell, and the
// sysop's hotkeys: their order of comparison and their effects.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "door/door_control.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/glyphs.h"
#include "platform/sysinfo.h"
#include "platform/video.h"
#include "sysop/status.h"
#include "sysop/status_internal.h"

namespace {

// SetUp copies this into start_time and last_activity, so no time has passed on the test clock and
// the minutes left equal the limit: 45 * 60 seconds shows as 45.
int32_t fixed_now = 1'000'000;
int32_t fixed_clock() { return fixed_now; }

// The readable form of a text as the Big5 bytes the door holds.
std::string big5(const std::string& utf8) {
    iconv_t cd = iconv_open("BIG5", "UTF-8");
    // A UTF-8 character takes at least one byte and a Big5 one at most two, so twice the input
    // length always has room and iconv cannot stop for want of space.
    std::string out(utf8.size() * 2 + 8, '\0');
    // iconv wants a non-const pointer although it only reads the input; it moves the pointer
    // forward, which is why a separate variable is passed.
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* o = out.data();
    size_t out_left = out.size();
    const size_t r = iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    EXPECT_NE(r, static_cast<size_t>(-1)) << utf8;
    // iconv counts out_left down as it writes. For "說明", 6 bytes of UTF-8 give a buffer of 20; 16
    // are left over, so 4 bytes of Big5 stay.
    out.resize(out.size() - out_left);
    return out;
}

// An 80-column line of blanks with texts put at 1-based columns, each cut
// at the end of the line; later texts are written over earlier ones.
std::string line_with(const std::vector<std::pair<int, std::string>>& texts) {
    std::string line(screen_cols, ' ');
    // Columns count Big5 bytes, not characters, so the texts must be converted before they come
    // here. Column 66 is index 65.
    for (const auto& [col, text] : texts)
        for (std::size_t i = 0; i < text.size() && col - 1 + i < line.size(); ++i) line[col - 1 + i] = text[i];
    return line;
}

// A cell holds the character in its low byte and the attribute in its high byte. A Big5 character
// fills two neighbouring cells, one byte in each, so the result compares directly with big5().
std::string row_text(int row) {
    std::string s;
    for (int col = 0; col < screen_cols; ++col) s += static_cast<char>(video_read_cell(row, col) & 0xFF);
    return s;
}

std::vector<int> row_attrs(int row) {
    std::vector<int> a;
    for (int col = 0; col < screen_cols; ++col) a.push_back(video_read_cell(row, col) >> 8);
    return a;
}

std::string status_text() { return row_text(screen_rows - 1); }

bool console_reaches_row_25() {
    const int x = con_where_x(), y = con_where_y();
    con_goto(1, 25);
    const bool reached = con_where_y() == 25;
    con_goto(x, y);
    return reached;
}

// Gives each test the same caller, clock and empty screen, so that the expected lines can be
// written out in full. A change to a value in SetUp changes the texts in page_cases and in the
// tests that spell them out.
class StatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The door record is global, so it is emptied before the defaults are filled in; otherwise
        // the keys, pages or exit routine set by one test would reach the next.
        door = DoorControl{};
        door_control_set_defaults();
        video_reset();
        con_reset();
        con_window(1, 1, 80, 24);
        text_set(door.user_name, "Ann Lee");
        door.user_security = 20;
        door.time_left = 45;
        door.baud = 2400;
        door.node = 1;
        door.emulation = emu_ansi;
        text_set(door.user_location, "Taipei");
        text_set(door.user_birthday, "01-02-70");
        door.user_age = 54;
        const char* flags[4] = {"X-------", "--------", "XXXXXXXX", "-X-X-X-X"};
        for (int i = 0; i < 4; ++i) text_set(door.flag_text[i], flags[i]);
        text_set(door.first_call_date, "03-05-94");
        text_set(door.subscription_date, "12-31-99");
        // The 31-bit limit is 2,147,483,647; a signed 32-bit value would print this count as a
        // negative number.
        door.total_calls = 3'000'000'000u;  // past the 31-bit range: printed through long
        text_set(door.last_caller, "Bob");
        // Page 8 prints this as "1.31".
        door.kit_version = 131;
        clock_set_source(fixed_clock);
        door.start_time = door.last_activity = fixed_now;
        door.time_limit = 45 * 60;
    }
    // The clock source is shared by the whole process, so the fixed clock must not stay behind for
    // later tests.
    void TearDown() override { clock_set_source(nullptr); }
};

struct PageCase {
    int page;
    std::vector<std::pair<int, std::string>> texts;  // readable UTF-8 at 1-based columns
};

// Page 5 is left out because its number varies from run to run, and page 9 because it clears the
// line in another attribute; both have tests of their own. Page 6 has no texts, which means a
// blank line in the status colour.
const std::vector<PageCase>& page_cases() {
    static const std::vector<PageCase> cases = {
        {0, {{1, " 使用者:Ann Lee  等級:20     剩下:45   2400Bps  線號:1"}, {66, "[ANSI]"}, {72, " F8:說明"}}},
        {1, {{1, "  所在地:Taipei   生日:01-02-70   年齡:54"}}},
        {2, {{1, "  旗標:  A:[X-------]   B:[--------]   C:[XXXXXXXX]   D:[-X-X-X-X]"}}},
        {3, {{1, "  第一次上線:03-05-94   贊助到期日:12-31-99"}}},
        {4, {{1, "  總上線數: 3000000000   最後上線使用者: Bob    "}}},
        {6, {}},
        {7, {{1, " PgUp:加  PgDn:減  Alt: C)交談  J)DOS  H)切線  L)趕出  K)鍵盤"}}},
        {8, {{1, " Marigold  v"}, {13, "1.31"}}},
    };
    return cases;
}

TEST_F(StatusTest, EachPageExactCells) {
    for (const PageCase& c : page_cases()) {
        SCOPED_TRACE("page " + std::to_string(c.page));
        // Fills the line with a character and a colour that no page uses, so that a cell the page
        // fails to clear or to colour shows up in the comparison.
        video_write_cells(screen_rows - 1, 0, '#', screen_cols, 0x4F);
        door_status_line(static_cast<int16_t>(c.page));
        std::vector<std::pair<int, std::string>> expected;
        for (const auto& [col, text] : c.texts) expected.emplace_back(col, big5(text));
        EXPECT_EQ(status_text(), line_with(expected));
        EXPECT_EQ(row_attrs(screen_rows - 1), std::vector<int>(screen_cols, 0x31));
        EXPECT_EQ(door.status_page, c.page);
        EXPECT_FALSE(console_reaches_row_25());
    }
}

// The amount of free memory cannot be known beforehand, so only the heading, the unit and the
// range of the number are checked.
TEST_F(StatusTest, MemoryPageShowsFreeBytes) {
    door_status_line(5);
    const std::string head = big5("  剩下記憶體: ");
    const std::string text = status_text();
    ASSERT_EQ(text.substr(0, head.size()), head);
    unsigned long shown = 0;
    char unit[8] = {};
    // %7s leaves room for the closing zero in unit. Both fields must be read, or the checks below
    // would run on the starting values.
    ASSERT_EQ(std::sscanf(text.c_str() + head.size(), "%lu %7s", &shown, unit), 2);
    EXPECT_STREQ(unit, "bytes");
    EXPECT_GT(shown, 0u);
    EXPECT_LE(shown, 0xFFFFFFFFul);
}

TEST_F(StatusTest, EmulationTags) {
    // 7 is none of the three known emulations, and blanks are expected in place of a tag.
    const std::pair<int, const char*> tags[] = {{emu_tty, "[TTY]"}, {emu_ansi, "[ANSI]"}, {emu_avatar, "[AVA]"}, {7, "      "}};
    for (const auto& [emulation, tag] : tags) {
        door.emulation = static_cast<int8_t>(emulation);
        door_status_line(0);
        // The tag has columns 66 to 71. "[TTY]" and "[AVA]" are one shorter than "[ANSI]", so the
        // piece is cut to the tag's own length before comparing.
        EXPECT_EQ(status_text().substr(65, 6).substr(0, std::string(tag).size()), tag);
    }
}

TEST_F(StatusTest, LongCallerNameIsWrittenOverAtColumns66And72) {
    // 35 characters of name bring the whole text to 82 bytes, two more than the line holds. The
    // tag and the hint then cover columns 66 to 79, and column 80 still shows the long text's 80th
    // byte.
    text_set(door.user_name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678");
    door_status_line(0);
    const std::string full = big5(" 使用者:ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678  等級:20     剩下:45   2400Bps  線號:1");
    ASSERT_GT(full.size(), 80u);  // runs past the line's end
    EXPECT_EQ(status_text(), line_with({{1, full}, {66, "[ANSI]"}, {72, big5(" F8:說明")}}));
    EXPECT_EQ(row_attrs(screen_rows - 1), std::vector<int>(screen_cols, 0x31));
}

TEST_F(StatusTest, KeyboardMarkOnPage4) {
    // The mark appears when the flag is 0 and goes when it is 1, the reverse of what one might
    // expect from a flag.
    door.keyboard_flag = 0;
    door_status_line(4);
    EXPECT_EQ(status_text(), line_with({{1, big5("  總上線數: 3000000000   最後上線使用者: Bob   [鍵盤]")}}));
    door.keyboard_flag = 1;
    door_status_line(4);
    EXPECT_EQ(status_text(), line_with({{1, big5("  總上線數: 3000000000   最後上線使用者: Bob    ")}}));
}

TEST_F(StatusTest, Page10DrawsPage0WithoutClearing) {
    video_write_cells(screen_rows - 1, 0, '#', screen_cols, 0x31);
    door_status_line(10);
    EXPECT_EQ(door.status_page, 0);
    // Starts from the '#' filling, since page 10 writes over the old line. The user text takes
    // columns 1 to 54, the tag 66 to 71 and the hint 72 to 79, so '#' must survive in columns 55
    // to 65 and in column 80.
    std::string expected(screen_cols, '#');
    const std::string user = big5(" 使用者:Ann Lee  等級:20     剩下:45   2400Bps  線號:1");
    expected.replace(0, user.size(), user);
    expected.replace(65, 6, "[ANSI]");
    const std::string hint = big5(" F8:說明");
    expected.replace(71, hint.size(), hint);
    EXPECT_EQ(status_text(), expected);
}

TEST_F(StatusTest, Page9GivesLine25ToOrdinaryOutput) {
    door_status_line(0);
    door_status_line(9);
    // Page 9 leaves the line blank in attribute 0x07 instead of the status colour 0x31, and the
    // console can then move onto it.
    EXPECT_EQ(status_text(), std::string(screen_cols, ' '));
    EXPECT_EQ(row_attrs(screen_rows - 1), std::vector<int>(screen_cols, 0x07));
    EXPECT_TRUE(console_reaches_row_25());
    // Shown again: nothing at all happens.
    video_write_cells(screen_rows - 1, 0, 'Z', screen_cols, 0x1E);
    door_status_line(9);
    EXPECT_EQ(status_text(), std::string(screen_cols, 'Z'));
    EXPECT_TRUE(console_reaches_row_25());
    // Page 0 takes the line back.
    door_status_line(0);
    EXPECT_EQ(row_attrs(screen_rows - 1), std::vector<int>(screen_cols, 0x31));
    EXPECT_FALSE(console_reaches_row_25());
}

// The door may be writing in a colour of its own when a page is drawn (the
// minute refresh while a caller types in bright white): the pen it had is
// the pen it gets back, whichever page was drawn.
TEST_F(StatusTest, CursorAndPenComeBackAsTheyWere) {
    for (int16_t page : {0, 3, 10, 9, 1}) {
        SCOPED_TRACE(page);
        con_goto(17, 9);
        con_set_attr(0x1E);
        door_status_line(page);
        EXPECT_EQ(con_where_x(), 17);
        EXPECT_EQ(con_where_y(), 9);
        EXPECT_EQ(con_attr(), 0x1E);
        EXPECT_EQ(bios_get_cursor().row, 8);
        EXPECT_EQ(bios_get_cursor().col, 16);
    }
}

// The minute refresh between the two bytes of a Big5 character typed a
// byte at a time: the first byte is still the one waiting for its second.
TEST_F(StatusTest, ABig5CharacterHalfInStaysHalfIn) {
    con_goto(5, 3);
    con_put_char(0xA4);
    ASSERT_EQ(big5_half_pair(pc_screen, 2, 5), 2 * screen_cols + 4);
    door_status_line(10);
    EXPECT_EQ(big5_half_pair(pc_screen, bios_get_cursor().row, bios_get_cursor().col), 2 * screen_cols + 4);
}

TEST_F(StatusTest, UnknownPageLeavesLineCleared) {
    video_write_cells(screen_rows - 1, 0, '#', screen_cols, 0x07);
    door_status_line(12);
    EXPECT_EQ(status_text(), std::string(screen_cols, ' '));
    EXPECT_EQ(row_attrs(screen_rows - 1), std::vector<int>(screen_cols, 0x31));
}

TEST_F(StatusTest, IdentificationUnscramblesToItsText) {
    char id[32];
    // The 12 characters here are the first text of page 8, which is why the version number is
    // expected at column 13 there.
    status_kit_id(id, sizeof id);
    EXPECT_STREQ(id, " Marigold  v");
}

// --- hotkeys ---

using StatusKeyTest = StatusTest;

TEST_F(StatusKeyTest, PageKeysChoosePages) {
    for (int n = 0; n < 10; ++n) {
        // Starts each round from a page other than the wanted one, so a key that did nothing would
        // be noticed.
        door.status_page = n == 0 ? 5 : 0;
        // The high byte is the scan code, and F1 to F10 follow each other from 3Bh. F8 is 0x3B00 +
        // 7 * 0x100 = 0x4200 and gives page 7, the help page that the hint on page 0 names.
        EXPECT_EQ(door_sysop_key(static_cast<uint16_t>(0x3B00 + n * 0x100)), 1);
        EXPECT_EQ(door.status_page, n);
    }
}

TEST_F(StatusKeyTest, TimeKeysChangeLimitAndRedrawMinutesLeft) {
    // Begins on page 3 to show that a time key also switches to page 0, where the minutes are.
    door_status_line(3);
    EXPECT_EQ(door_sysop_key(0x4900), 1);  // PgUp
    EXPECT_EQ(door.time_limit, 46 * 60);
    EXPECT_EQ(door.time_left, 46);
    EXPECT_EQ(door.status_page, 0);
    EXPECT_NE(status_text().find(big5("剩下:46 ")), std::string::npos) << status_text();
    EXPECT_EQ(door_sysop_key(0x5100), 1);  // PgDn
    EXPECT_EQ(door_sysop_key(0x5100), 1);
    EXPECT_EQ(door.time_limit, 44 * 60);
    // The blank after the number is part of the search, so that 44 cannot match the start of a
    // longer number.
    EXPECT_NE(status_text().find(big5("剩下:44 ")), std::string::npos) << status_text();
}

TEST_F(StatusKeyTest, KeyboardKeyInvertsFlagAndShowsPage3) {
    door.keyboard_flag = 1;
    door_status_line(7);
    EXPECT_EQ(door_sysop_key(0x2500), 1);
    EXPECT_EQ(door.keyboard_flag, 0);
    EXPECT_EQ(door.status_page, 3);
    // Any value but 0 counts as set: 5 becomes 0 rather than some other non-zero value, and the
    // next press gives 1.
    door.keyboard_flag = 5;
    EXPECT_EQ(door_sysop_key(0x2500), 1);
    EXPECT_EQ(door.keyboard_flag, 0);
    EXPECT_EQ(door_sysop_key(0x2500), 1);
    EXPECT_EQ(door.keyboard_flag, 1);
}

TEST_F(StatusKeyTest, UnboundKeysAreNotTaken) {
    // Ordinary characters, keys with only a scan code, and 0 alike must give 0, which tells the
    // caller that the key was not used up.
    for (uint16_t key : {uint16_t{'a'}, uint16_t{13}, uint16_t{0x1E00}, uint16_t{0x4800}, uint16_t{0}}) {
        EXPECT_EQ(door_sysop_key(key), 0) << key;
    }
    EXPECT_EQ(door.time_limit, 45 * 60);
}

TEST_F(StatusKeyTest, ShellKeyWithoutConsoleIsTakenAndDoesNothing) {
    door_status_line(0);
    const std::string before = status_text();
    // The result is 1 even though no shell can start, so the key is not passed on as typing.
    EXPECT_EQ(door_sysop_key(0x2400), 1);
    EXPECT_EQ(status_text(), before);
}

// A death test runs in a child process whose door record the test cannot read afterwards. Printing
// the fields to stderr from the exit routine lets EXPECT_EXIT match them against its pattern.
void report_on_exit() {
    std::fprintf(stderr, "security=%u clear=%u\n", door.user_security, door.clear_on_exit);
}

TEST_F(StatusKeyTest, LockOutEndsWithCode2AndSecurity0) {
    // Cleared first so that the printed value tells the two keys apart: hanging up sets it to 1,
    // locking out leaves it at 0.
    door.clear_on_exit = 0;
    door.on_exit = report_on_exit;
    EXPECT_EXIT(door_sysop_key(0x2600), ::testing::ExitedWithCode(2), "security=0 clear=0");
}

TEST_F(StatusKeyTest, HangUpEndsWithCode2) {
    door.clear_on_exit = 0;
    door.on_exit = report_on_exit;
    EXPECT_EXIT(door_sysop_key(0x2300), ::testing::ExitedWithCode(2), "security=20 clear=1");
}

// Two slots bound to one key: the earlier one in the order of comparison acts.
TEST_F(StatusKeyTest, OrderOfComparison) {
    // Each step below binds the next pair to a fresh code, so earlier bindings do not interfere.
    // The limit going from 45 to 46 minutes shows that adding time is compared first.
    door.keys.key_plus_time = door.keys.key_minus_time = 0x1000;
    EXPECT_EQ(door_sysop_key(0x1000), 1);
    EXPECT_EQ(door.time_limit, 46 * 60);

    door.keys.key_minus_time = door.keys.key_shell = 0x1100;
    EXPECT_EQ(door_sysop_key(0x1100), 1);
    EXPECT_EQ(door.time_limit, 45 * 60);

    door.keys.key_shell = door.keys.key_lock_out = 0x1200;  // the shell acts (here: nothing)
    EXPECT_EQ(door_sysop_key(0x1200), 1);
    // Had the lock-out acted, the door would have ended here; the unchanged security level shows
    // that the shell took the key.
    EXPECT_EQ(door.user_security, 20);

    // The keyboard key shows page 3 and the page key would show page 5, so the page number tells
    // which was compared first.
    door.keys.key_keyboard = door.keys.key_page[5] = 0x1300;
    EXPECT_EQ(door_sysop_key(0x1300), 1);
    EXPECT_EQ(door.status_page, 3);
}

TEST_F(StatusKeyTest, LockOutComesBeforeHangUp) {
    door.keys.key_lock_out = door.keys.key_hang_up = 0x1400;
    door.clear_on_exit = 0;
    door.on_exit = report_on_exit;
    // Both keys end with code 2, so only the printed fields show that the lock-out ran.
    EXPECT_EXIT(door_sysop_key(0x1400), ::testing::ExitedWithCode(2), "security=0 clear=0");
}

TEST_F(StatusKeyTest, HangUpComesBeforeKeyboard) {
    door.keys.key_hang_up = door.keys.key_keyboard = 0x1500;
    door.clear_on_exit = 0;
    door.on_exit = report_on_exit;
    EXPECT_EXIT(door_sysop_key(0x1500), ::testing::ExitedWithCode(2), "security=20 clear=1");
}

}  // namespace
