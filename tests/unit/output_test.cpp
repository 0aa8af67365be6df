/*
 * Checks the door's output from both ends: the bytes a caller receives, and the cells and cursor
 * of the local screen. The code builders are tested without a caller. For the primitives, the
 * fixture first resets the shared door settings, screen and console; a test then picks an
 * emulation through shared_caller, runs a primitive, and compares received() with text_memory.
 * Rows and columns given to the primitives count from zero, while ANSI codes and the console's
 * cursor position count from one.
 */
#include <gtest/gtest.h>

#include <string>

#include "socket_pair.h"
#include "door/door_control.h"
#include "platform/console.h"
#include "platform/video.h"
#include "term/ansi_interp.h"
#include "term/output.h"

namespace {

// Takes the length from the code, not from a closing NUL, because the colour code for attribute 0
// ends in a zero byte.
std::string avatar(AvatarCode c) { return {c.bytes, c.len}; }

// Reads the low byte of each cell, the character; the high byte is the attribute. Nothing stops
// the range at column 79, so a larger n runs on into the next row.
std::string row_text(int row, int from, int n) {
    std::string s;
    for (int c = from; c < from + n; ++c) s += static_cast<char>(text_memory[row * 80 + c] & 0xFF);
    return s;
}
uint8_t attr_at(int row, int col) { return static_cast<uint8_t>(text_memory[row * 80 + col] >> 8); }

// A terminal that reads each colour code after some other colour shows the
// colour the code was built from: blink without bright once came out as
// "5;0", whose 0 took the blink back.
TEST(Codes, EveryColourCodeShowsItsOwnColour) {
    // A screen, console and interpreter of the test's own, chained in that order, so the shared
    // ones play no part.
    TextScreen screen;
    Console console;
    AnsiInterp terminal;
    video_reset(screen, 24);
    con_reset(console, screen);
    ansi_reset(terminal, console, AnsiRules{true, 23});
    for (int attr = 0; attr < 256; ++attr) {
        // The colour shown before is the complement, so every attribute bit has to change: 80h,
        // blink alone, is read after 7Fh, where bright must go off and blink come on.
        std::string code = ansi_color(static_cast<uint8_t>(0xFF - attr));  // one result buffer: copy first
        code += ansi_color(static_cast<uint8_t>(attr));
        // The carriage return brings the cursor back, so each pass overwrites the same cell 0,0.
        code += "x\r";
        ansi_write(terminal, {reinterpret_cast<const uint8_t*>(code.data()), code.size()});
        // The + 1 steps over the ESC, so a failure message shows the code as text instead of
        // changing the colour of the terminal it is printed on.
        EXPECT_EQ(video_read_cell(screen, 0, 0) >> 8, attr) << ansi_color(static_cast<uint8_t>(attr)) + 1;
    }
}

struct OutputTest : ::testing::Test {
    void SetUp() override {
        door = DoorControl{};
        door_control_set_defaults();
        door.direct_video = 1;  // as after start-up: cells go straight to the screen
        video_reset();
        con_reset();
    }
};

}  // namespace

TEST(Codes, AnsiAndAvatarBuilders) {
    EXPECT_STREQ(ansi_clear_screen(), "\x1b[2J");
    EXPECT_STREQ(ansi_clear_eol(), "\x1b[K");
    EXPECT_STREQ(ansi_goto(5, 20), "\x1b[5;20H");
    // 300 - 256 = 44 and 257 - 256 = 1.
    EXPECT_STREQ(ansi_goto(300, 257), "\x1b[44;1H");  // modulo 256
    // The attribute numbers blue 1 and red 4, ANSI the other way round: 1Fh has background 1, sent
    // as 44, and 0Ch has foreground 4, sent as 31. A 0 never follows a 5 or a 1, as it would reset
    // them; 8Eh needs both and so has no 0.
    struct Colour {
        uint8_t attr;
        const char* code;
    } colours[] = {
        {0x07, "\x1b[0;0;40;37m"}, {0x1F, "\x1b[0;1;44;37m"}, {0x0C, "\x1b[0;1;40;31m"},
        {0x8E, "\x1b[5;1;40;33m"}, {0x70, "\x1b[0;0;47;30m"}, {0x4E, "\x1b[0;1;41;33m"},
        {0x87, "\x1b[0;5;40;37m"}, {0xF1, "\x1b[0;5;47;34m"},
    };
    for (const auto& c : colours) EXPECT_STREQ(ansi_color(c.attr), c.code) << int(c.attr);

    EXPECT_EQ(avatar(avatar_clear_screen()), "\x0c");
    EXPECT_EQ(avatar(avatar_clear_eol()), "\x16\x07");
    EXPECT_EQ(avatar(avatar_goto(5, 20)), "\x16\x08\x05\x14");
    EXPECT_EQ(avatar(avatar_color(0x00)), std::string("\x16\x01\x00", 3));
    EXPECT_EQ(avatar(avatar_color(0x1F)), "\x16\x01\x1f");
}

TEST_F(OutputTest, EachPrimitiveInEachEmulation) {
    // An empty string means that nothing is sent: TTY drops clears, moves and colours, while text
    // is the same in all three emulations.
    struct Case {
        const char* name;
        void (*act)();
        std::string tty, ansi, avt;
    } cases[] = {
        {"clear", [] { door_clear_screen(0x1F); }, "", "\x1b[0;1;44;37m\x1b[2J", "\x16\x01\x1f\x0c"},
        {"goto", [] { door_goto(4, 19); }, "", "\x1b[5;20H", "\x16\x08\x05\x14"},
        {"eol", [] { door_clear_eol(); }, "", "\x1b[K", "\x16\x07"},
        {"colour 0", [] { door_set_color(0); }, "", "\x1b[0;0;40;30m", std::string("\x16\x01\x00", 3)},
        {"puts %", [] { door_puts("100% sure"); }, "100% sure", "100% sure", "100% sure"},
        {"putc", [] { door_putc(0xA4); }, "\xa4", "\xa4", "\xa4"},
        {"repeat", [] { door_repeat_char('=', 3); }, "===", "===", "==="},
        {"repeat 256", [] { door_repeat_char('=', 256); }, "", "", ""},
        {"repeat NUL", [] { door_repeat_char(0, 5); }, "", "", ""},
        {"printf", [] { door_printf("%s-%d", "\xa4\xa4", 7); }, "\xa4\xa4-7", "\xa4\xa4-7", "\xa4\xa4-7"},
        {"block", [] { door_write_block(reinterpret_cast<const uint8_t*>("a\0b"), 3, 1); },
         std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        for (int8_t emu : {emu_tty, emu_ansi, emu_avatar}) {
            SCOPED_TRACE(std::string(c.name) + " emulation " + std::to_string(emu));
            CallerLink& link = shared_caller(emu);
            c.act();
            EXPECT_EQ(link.received(), emu == emu_tty ? c.tty : emu == emu_ansi ? c.ansi : c.avt);
        }
    }
}

TEST_F(OutputTest, LocalRunSendsNothing) {
    CallerLink& caller = shared_caller(emu_ansi);
    // Set after shared_caller, so that a caller is there to receive anything sent by mistake.
    door.link_mode = link_local;
    door_clear_screen(7);
    door_goto(3, 3);
    door_puts("hello");
    door_putc('x');
    door_printf_at(1, 1, 7, "abc");
    EXPECT_EQ(caller.received(), "");
    EXPECT_EQ(row_text(3, 3, 6), "hellox");
}

TEST_F(OutputTest, TtyLeavesPositionAndColourAlone) {
    CallerLink& caller = shared_caller(emu_tty);
    con_set_attr(0x07);
    door_goto(10, 10);
    door_set_color(0x4E);
    door_puts("ab");
    EXPECT_EQ(caller.received(), "ab");
    // Column 3 is two characters on from column 1: the goto to 10,10 had no effect on the local
    // cursor either.
    EXPECT_EQ(con_where_x(), 3);
    EXPECT_EQ(con_where_y(), 1);
    EXPECT_EQ(row_text(0, 0, 2), "ab");
    EXPECT_EQ(attr_at(0, 0), 0x07);
}

// A caller's terminal starts the next line at a line feed; the local screen
// shows the door's writes the same way, whichever primitive wrote them,
// while the caller gets the bytes as they were.
TEST_F(OutputTest, LineFeedStartsTheNextRowLocally) {
    struct Case {
        const char* name;
        void (*act)();
        std::string sent;
    } cases[] = {
        {"puts", [] { door_puts("abc\n"); }, "abc\n"},
        {"putc", [] { door_puts("abc"); door_putc('\n'); }, "abc\n"},
        {"printf", [] { door_printf("%s\n", "abc"); }, "abc\n"},
        {"block", [] { door_write_block(reinterpret_cast<const uint8_t*>("abc\n"), 4, 1); }, "abc\n"},
        {"lf cr", [] { door_puts("abc\n\r"); }, "abc\n\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallerLink& link = shared_caller(emu_ansi);
        video_reset();
        con_reset();
        door_goto(4, 10);
        // Discards the bytes of the goto, so the next received() holds only what the case sends.
        link.received();
        c.act();
        EXPECT_EQ(link.received(), c.sent);
        EXPECT_EQ(row_text(4, 10, 3), "abc");
        EXPECT_EQ(con_where_x(), 1);
        // Row 4 from zero is row 5 here, and the line feed moves one down. In the "lf cr" case the
        // return finds the cursor already in column 1.
        EXPECT_EQ(con_where_y(), 6);
    }
}

TEST_F(OutputTest, PrintAtWithColourCodes) {
    CallerLink& caller = shared_caller(emu_ansi);
    door_printf_at(3, 10, 7, "%s", "\x04" "1EHi");
    // The goto and the colour argument go out first; the 04h code in the text, with its two hex
    // digits 1E, then becomes a second colour code and takes no cell.
    EXPECT_EQ(caller.received(), "\x1b[4;11H\x1b[0;0;40;37m\x1b[0;1;44;33mHi");
    EXPECT_EQ(row_text(3, 10, 2), "Hi");
    EXPECT_EQ(attr_at(3, 10), 0x1E);
    EXPECT_EQ(attr_at(3, 11), 0x1E);
    // The cells do not move the cursor: it stays where the goto put it.
    EXPECT_EQ(con_where_x(), 11);
    EXPECT_EQ(con_where_y(), 4);

    // A second 04h right after a code is written as a character; lower-case
    // letters count as digits; a cut-off code ends the text.
    door_printf_at(5, 0, 7, "%s", "\x04" "1e\x04" "X\x04" "2");
    // The first code sets 1Eh and draws nothing, so the second 04h lands in column 0 and the X in
    // column 1.
    EXPECT_EQ(row_text(5, 0, 2), "\x04X");
    EXPECT_EQ(attr_at(5, 0), 0x1E);
    // The cut-off code leaves no trace: neither its 04h nor its 2 is drawn.
    EXPECT_EQ(text_memory[5 * 80 + 2] & 0xFF, ' ');
}

TEST_F(OutputTest, PrintAtWrapsToTheNextRowAndStopsAtTheScreenEnd) {
    CallerLink& caller = shared_caller(emu_tty);
    door_printf_at(0, 78, 0x1F, "%s", "abcd");
    EXPECT_EQ(row_text(0, 78, 2), "ab");
    EXPECT_EQ(row_text(1, 0, 2), "cd");
    EXPECT_EQ(attr_at(1, 1), 0x1F);  // TTY: the local screen still shows the colour
    EXPECT_EQ(caller.received(), "abcd");

    std::string long_text(600, 'z');
    door_printf_at(24, 70, 7, "%s", long_text.c_str());  // formatted text is cut at 511
    // Only ten cells remain from row 24, column 70. The local text ends there, but the caller is
    // still sent all 511 bytes.
    EXPECT_EQ(row_text(24, 70, 10), std::string(10, 'z'));
    EXPECT_EQ(caller.received().size(), 511u);
}
