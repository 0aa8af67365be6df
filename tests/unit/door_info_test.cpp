/*
 * Checks how read_door_info fills the global door record from a DORINFO file of twelve lines, and
 * how it settles which file and directory to read. A test takes a good set of lines, changes what
 * it is about, has them joined and written to a BoardDir, then reads the file and looks at door.
 * As that record is shared and the reader both uses and changes its node and info_path, it is
 * reset before each new read. The last tests cover the message shown when no file is found and the
 * trimming of blanks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board_dir.h"
#include "door/door_control.h"
#include "door/door_info.h"
#include "platform/console.h"
#include "platform/video.h"

namespace {

// The last line gets a line end too. A test that wants a file without one cuts it off afterwards.
std::string info_file(std::vector<std::string> lines, const char* end = "\r\n") {
    std::string out;
    for (auto& l : lines) out += l + end;
    return out;
}

// The cases below replace lines by these 0-based positions: 3 is the port, 4 the rate, 9 the ANSI
// flag, 10 the security level and 11 the minutes. The sysop and the user each take two lines,
// which the reader joins with a blank.
std::vector<std::string> standard_lines() {
    return {"Test BBS", "Sysop", "Chen", "COM2", "2400 BAUD,N,8,1", " 0", "Lin", "Mei",
            "Taipei", "1", "100", "60"};
}

// The screen is reset along with the record because the test for a missing file reads its message
// straight from text_memory.
struct DoorInfoTest : ::testing::Test {
    BoardDir board;
    void SetUp() override {
        door = DoorControl{};
        video_reset();
        con_reset();
    }
};

}  // namespace

TEST_F(DoorInfoTest, ReadsTheTwelveLines) {
    board.write("DORINFO1.DEF", info_file(standard_lines()));
    ASSERT_EQ(read_door_info(door.info_path), 1);
    EXPECT_STREQ(door.bbs_name.c_str(), "Test BBS");
    EXPECT_STREQ(door.sysop_name.c_str(), "Sysop Chen");
    EXPECT_EQ(door.com_port, 1);
    EXPECT_EQ(door.baud, 2400);
    EXPECT_STREQ(door.user_name.c_str(), "Lin Mei");
    EXPECT_STREQ(door.user_location.c_str(), "Taipei");
    EXPECT_EQ(door.ansi_flag, 1);
    EXPECT_EQ(door.user_security, 100);
    EXPECT_EQ(door.time_left, 60);
    // No line of the file holds the node; the 1 comes from the name DORINFO1.DEF.
    EXPECT_EQ(door.node, 1);
}

// Every case is a good file with one line changed, so a wrong result belongs to that line.
TEST_F(DoorInfoTest, LineValues) {
    struct Case {
        int line;  // 0-based line to replace
        std::string text;
        // Runs after the read. The lambdas capture nothing and look at the global door at that
        // moment, not when the table is built.
        std::function<void()> check;
    };
    // Minutes are treated differently at their two ends: above 32767 they are held at 32767, but
    // below -32768 they read as 0. The ANSI flag and the security level have no such upper hold
    // and read 0 on either side. Texts are cut to their field: 39 characters for the board and the
    // sysop, 25 for the location.
    std::vector<Case> cases = {
        {3, "COM1", [] { EXPECT_EQ(door.com_port, 0); }},
        {3, "COM0", [] { EXPECT_EQ(door.com_port, 0); }},
        {3, "COM", [] { EXPECT_EQ(door.com_port, 0); }},
        {3, "COM9", [] { EXPECT_EQ(door.com_port, 8); }},
        {4, "0 BAUD", [] { EXPECT_EQ(door.baud, 0); }},
        {4, "38400", [] { EXPECT_EQ(door.baud, 38400); }},
        {4, "  19200 BAUD", [] { EXPECT_EQ(door.baud, 19200); }},
        {4, "70000", [] { EXPECT_EQ(door.baud, 65535); }},  // kept at the most, as 115200 is
        {4, "2400x BAUD", [] { EXPECT_EQ(door.baud, 2400); }},  // the number first, then any text
        {4, "38400,N,8,1", [] { EXPECT_EQ(door.baud, 38400); }},
        {4, "BAUD 2400", [] { EXPECT_EQ(door.baud, 0); }},  // no number first: as no line
        {4, "-2400", [] { EXPECT_EQ(door.baud, 0); }},
        {4, "LOCAL", [] { EXPECT_EQ(door.baud, 0); }},
        {9, "2", [] { EXPECT_EQ(door.ansi_flag, 2); }},
        {9, "0", [] { EXPECT_EQ(door.ansi_flag, 0); }},
        // A number outside its field, or with text after it, is no number:
        // the line reads as a missing one (0), never as its low bits.
        {9, "258", [] { EXPECT_EQ(door.ansi_flag, 0); }},
        {9, "1abc", [] { EXPECT_EQ(door.ansi_flag, 0); }},
        {9, " 1 ", [] { EXPECT_EQ(door.ansi_flag, 1); }},
        {10, "70000", [] { EXPECT_EQ(door.user_security, 0); }},
        {10, "-1", [] { EXPECT_EQ(door.user_security, 0); }},
        {10, "65535", [] { EXPECT_EQ(door.user_security, 65535); }},
        {11, "-5", [] { EXPECT_EQ(door.time_left, -5); }},
        // "Unlimited" as boards write it: the most the run counts, not a
        // negative number that ends the call at once.
        {11, "32767", [] { EXPECT_EQ(door.time_left, 32767); }},
        {11, "32768", [] { EXPECT_EQ(door.time_left, 32767); }},
        {11, "65596", [] { EXPECT_EQ(door.time_left, 32767); }},    // not its low 16 bits, 60
        {11, "4294967356", [] { EXPECT_EQ(door.time_left, 32767); }},  // nor its low 32
        {11, " +99999", [] { EXPECT_EQ(door.time_left, 32767); }},
        {11, "99999999999999999999999", [] { EXPECT_EQ(door.time_left, 32767); }},
        {11, " +99999 min", [] { EXPECT_EQ(door.time_left, 0); }},
        {11, "3abc", [] { EXPECT_EQ(door.time_left, 0); }},
        {11, "-32768", [] { EXPECT_EQ(door.time_left, -32768); }},
        {11, "-4294967293", [] { EXPECT_EQ(door.time_left, 0); }},  // not its low bits, 3
        {7, "", [] { EXPECT_STREQ(door.user_name.c_str(), "Lin "); }},
        {0, std::string(100, 'B'), [] { EXPECT_EQ(door.bbs_name.view(), std::string(39, 'B')); }},
        {8, std::string(200, 'L'),
         [] {
             EXPECT_EQ(door.user_location.len(), 25u);
             EXPECT_EQ(door.ansi_flag, 1);  // the long line did not shift the next ones
         }},
        {1, std::string(60, 'S'), [] { EXPECT_EQ(door.sysop_name.len(), 39u); }},
    };
    for (auto& c : cases) {
        // Only the first 20 characters go into the trace, as some of the texts are 100 or 200
        // long.
        SCOPED_TRACE("line " + std::to_string(c.line + 1) + ": " + c.text.substr(0, 20));
        door = DoorControl{};
        auto lines = standard_lines();
        lines[c.line] = c.text;
        board.write("DORINFO1.DEF", info_file(lines));
        ASSERT_EQ(read_door_info(door.info_path), 1);
        c.check();
    }
}

TEST_F(DoorInfoTest, LastLineWithoutLineEndAndShortFiles) {
    std::string text = info_file(standard_lines());
    text.resize(text.size() - 2);  // "60" without CR LF
    board.write("DORINFO1.DEF", text);
    ASSERT_EQ(read_door_info(door.info_path), 1);
    EXPECT_EQ(door.time_left, 60);

    door = DoorControl{};
    board.write("DORINFO1.DEF", info_file({"Only BBS", "Sysop", "Chen", "COM1", "9600"}, "\n"));
    ASSERT_EQ(read_door_info(door.info_path), 1);
    EXPECT_EQ(door.baud, 9600);
    // Both name lines are missing, yet the blank that joins them remains, so the name is one space
    // and not empty.
    EXPECT_STREQ(door.user_name.c_str(), " ");
    EXPECT_EQ(door.time_left, 0);
    EXPECT_EQ(door.user_security, 0);
}

TEST_F(DoorInfoTest, NodeFileAndFallback) {
    auto lines = standard_lines();
    lines[0] = "Node ten";
    board.write("DORINFOa.DEF", info_file(lines));
    board.write("DORINFO1.DEF", info_file(standard_lines()));

    // The node has to be set before the read, since it picks the file: 10 gives the letter a.
    // DORINFO1.DEF is present as well, so the name "Node ten" proves that the node's own file goes
    // first.
    door.node = 10;
    ASSERT_EQ(read_door_info(door.info_path), 1);
    EXPECT_STREQ(door.bbs_name.c_str(), "Node ten");
    EXPECT_EQ(door.node, 10);

    door = DoorControl{};  // node 0 has no file of its own
    ASSERT_EQ(read_door_info(door.info_path), 1);
    EXPECT_STREQ(door.bbs_name.c_str(), "Test BBS");
    // Falling back to DORINFO1.DEF also changes the node, from 0 to that file's 1.
    EXPECT_EQ(door.node, 1);
}

TEST_F(DoorInfoTest, InfoPathIsTakenOnlyAtFiftyNineCharacters) {
    auto lines = standard_lines();
    lines[0] = "In the directory";
    board.write("doors/DORINFO1.DEF", info_file(lines));
    board.write("DORINFO1.DEF", info_file(standard_lines()));

    std::string dir = "doors";
    // "doors" and 54 blanks make exactly 59 characters. The path is then accepted, its blanks are
    // trimmed and a backslash is added; the file is found under doors/ all the same.
    text_set(door.info_path, dir + std::string(59 - dir.size(), ' '));
    ASSERT_EQ(read_door_info(door.info_path), 1);
    EXPECT_STREQ(door.info_path.c_str(), "doors\\");
    EXPECT_STREQ(door.bbs_name.c_str(), "In the directory");

    door = DoorControl{};
    // One blank fewer, 5 + 53 = 58: the path is emptied and the file beside the directory is read
    // instead.
    text_set(door.info_path, dir + std::string(58 - dir.size(), ' '));
    ASSERT_EQ(read_door_info(door.info_path), 1);
    EXPECT_STREQ(door.info_path.c_str(), "");
    EXPECT_STREQ(door.bbs_name.c_str(), "Test BBS");

    // 59 characters and no blank to trim: the backslash still fits.
    door = DoorControl{};
    text_set(door.info_path, std::string(59, 'd'));
    // Called directly, as no such directory exists to read from. The field is full at 59, so the
    // backslash takes the place of the last d: 58 letters and the backslash.
    prepare_info_path(door.info_path);
    EXPECT_EQ(door.info_path.len(), 59u);
    EXPECT_EQ(door.info_path.view(), std::string(58, 'd') + "\\");
}

TEST_F(DoorInfoTest, MissingFileShowsTheNameTried) {
    EXPECT_EQ(read_door_info(door.info_path), 0);
    EXPECT_EQ(door.node, 1);
    std::string row;
    // A cell holds its character in the low byte, and a row is 80 cells, so index 80 is the start
    // of the second row. The message is 23 characters long.
    for (int c = 0; c < 80; ++c) row += static_cast<char>(text_memory[80 + c] & 0xFF);
    EXPECT_EQ(row.substr(0, 23), "Can't open DORINFO1.DEF");
}

// Only spaces are trimmed, at both ends; a tab stays, and so do the blanks between words.
TEST(TrimBlanks, Cases) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"   ", ""}, {"", ""}, {"abc", "abc"}, {"  a b  ", "a b"}, {"\ta ", "\ta"}, {" x", "x"},
    };
    for (const auto& c : cases) {
        // A copy that may be written to, because trim_blanks is not given a string literal. The
        // longest input is 7 characters, well within 16.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        EXPECT_STREQ(trim_blanks(buf), c.out) << '"' << c.in << '"';
    }
}
