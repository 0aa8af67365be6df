// Screen files: which version is chosen, what the caller receives over a
// real link (a socket pair), and what the local screen shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "door/door_control.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/link.h"
#include "platform/video.h"
#include "term/ansi_interp.h"
#include "term/fossil.h"
#include "term/screen_file.h"
#include "socket_pair.h"

using namespace std::string_literals;

namespace {

// Stays -1 until the first suite has made the socket pair. It is then shared by the whole program
// and is not closed between tests.
int caller_fd = -1;  // the caller's end of the link

class ScreenFile : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // ScreenVersion derives from this class, so this function runs once for each of the two
        // suites.
        if (caller_fd >= 0) return;  // one link for every suite of this program
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        caller_fd = sv[0];
        // The program's end of the pair is handed over by number in the environment, so the
        // variable must be set before fossil_init opens the link.
        setenv("MARIGOLD_LINK", ("fd:" + std::to_string(sv[1])).c_str(), 1);
        ASSERT_EQ(fossil_init(0, nullptr, nullptr), 1);
    }

    void SetUp() override {
        // mkdtemp writes the final name over the Xs, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/screenfileXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        reset_screens();
        door.link_mode = link_remote;
        door.com_port = 0;
        door.char_delay = 0;
        door.emulation = emu_ansi;
        door.start_time = clock_now();
        door.last_activity = clock_now();
        received();  // nothing left over from an earlier test
    }

    // Video, console and interpreter each keep a position of their own, so all three go back
    // together. Tests that show several files also call it between passes.
    static void reset_screens() {
        video_reset();
        con_reset();
        ansi_reset();
    }

    void TearDown() override {
        // rmdir removes only an empty directory, so the files go first. A name made more than once
        // is listed more than once; the later unlink fails and that is ignored.
        for (const std::string& f : made) unlink(f.c_str());
        rmdir(dir.c_str());
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    void make(const std::string& name, const std::string& bytes) {
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before the code under test opens it. Making a name again replaces its contents.
        std::ofstream(path(name), std::ios::binary) << bytes;
        made.push_back(path(name));
    }

    // Everything the caller has been sent so far.
    static std::string received() {
        // Bytes may still wait in the link's buffer, so they are pushed out before the socket is
        // read. Reading takes them away: the next call returns only what was sent since.
        link_flush();
        return drain(caller_fd);
    }

    static std::string row_text(int row, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(text_memory[row * screen_cols + i] & 0xFF);
        return s;
    }

    std::string dir;
    std::vector<std::string> made;
};

// ---------------------------------------------------------------- version

struct VersionCase {
    const char* name;
    Emulation emulation;
    std::vector<const char*> present;  // extensions that exist
    const char* shown;                 // extension sent, nullptr for none
};

// The order is .AVT, .ANS, .ASC for AVATAR, .ANS, .ASC for ANSI and .ASC alone for TTY. A caller
// falls back to a simpler version but is not given a richer one: ANSI with only .AVT present gets
// nothing.
const VersionCase version_cases[] = {
    {"avatar_all_three", emu_avatar, {".AVT", ".ANS", ".ASC"}, ".AVT"},
    {"avatar_ans_and_asc", emu_avatar, {".ANS", ".ASC"}, ".ANS"},
    {"avatar_only_asc", emu_avatar, {".ASC"}, ".ASC"},
    {"avatar_none", emu_avatar, {}, nullptr},
    {"ansi_all_three", emu_ansi, {".AVT", ".ANS", ".ASC"}, ".ANS"},
    {"ansi_avt_and_asc", emu_ansi, {".AVT", ".ASC"}, ".ASC"},
    {"ansi_only_avt", emu_ansi, {".AVT"}, nullptr},
    {"tty_all_three", emu_tty, {".AVT", ".ANS", ".ASC"}, ".ASC"},
    {"tty_without_asc", emu_tty, {".AVT", ".ANS"}, nullptr},
    {"lower_case_names_found", emu_ansi, {".ans", ".asc"}, ".ans"},
};

// googletest finds this through the type's namespace and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class ScreenVersion : public ScreenFile, public testing::WithParamInterface<VersionCase> {};

TEST_P(ScreenVersion, ChosenByEmulation) {
    const VersionCase& c = GetParam();
    // The s suffix makes this a comparison of text and not of pointers. Only in that case are the
    // files named in lower case, while the request below stays in capitals.
    const std::string base = c.name == "lower_case_names_found"s ? "pwltop" : "PWLTOP";
    // The text holds its own extension, so the received bytes tell which version was sent.
    for (const char* ext : c.present) make(base + ext, "screen"s + ext + "\r\n");
    door.emulation = c.emulation;
    const int shown = door_send_file(path("PWLTOP").c_str());
    EXPECT_EQ(shown, c.shown != nullptr);
    EXPECT_EQ(received(), c.shown != nullptr ? "screen"s + c.shown + "\r\n" : "");
    if (c.shown == nullptr) {
        EXPECT_EQ(row_text(0, 6), "      ");  // nothing shown locally
    }
}

// googletest allows only letters, digits and underscores here, which is why the names in the table
// use underscores.
std::string version_name(const testing::TestParamInfo<VersionCase>& p) { return p.param.name; }

INSTANTIATE_TEST_SUITE_P(Files, ScreenVersion, testing::ValuesIn(version_cases), version_name);

TEST_F(ScreenFile, NameWithDotOpenedUnchangedInEveryEmulation) {
    make("NOTE.TXT", "the note");
    // A decoy: it would be sent to an ANSI caller if an extension were added to a name that
    // already has one.
    make("NOTE.TXT.ANS", "wrong");
    for (Emulation e : {emu_tty, emu_ansi, emu_avatar}) {
        door.emulation = e;
        EXPECT_EQ(door_send_file(path("NOTE.TXT").c_str()), 1);
        EXPECT_EQ(received(), "the note") << int(e);
    }
}

TEST_F(ScreenFile, MissingFileSendsAndShowsNothing) {
    door.emulation = emu_ansi;
    EXPECT_EQ(door_send_file(path("NOPE.ANS").c_str()), 0);
    EXPECT_EQ(door_send_file(dir.c_str()), 0);  // a directory is no screen file
    EXPECT_EQ(received(), "");
    // The console counts from 1, so 1, 1 is the untouched home position.
    EXPECT_EQ(con_where_x(), 1);
    EXPECT_EQ(con_where_y(), 1);
}

// ---------------------------------------------------------------- bytes

std::string every_byte(std::size_t n) {
    std::string s;
    // Since 7 is odd, the sequence 3, 10, 17 and so on takes each of the 256 values once before it
    // repeats, control codes and 1Ah included.
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

TEST_F(ScreenFile, CallerGetsEveryByteWhateverTheSize) {
    door.emulation = emu_avatar;
    // The sizes lie just below, on and just above 1024, with 5000 for a file of several such
    // lengths.
    for (std::size_t size : {std::size_t{1}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025}, std::size_t{5000}}) {
        const std::string bytes = every_byte(size);
        make("BLOCK.AVT", bytes);
        EXPECT_EQ(door_send_file(path("BLOCK.AVT").c_str()), 1);
        EXPECT_EQ(received(), bytes) << size;
    }
}

TEST_F(ScreenFile, PacedCallerGetsTheSameBytes) {
    // A screen file is not paced: the whole file leaves at the flush.
    door.char_delay = 1;
    const std::string bytes = every_byte(100);
    make("PACED.ANS", bytes);
    EXPECT_EQ(door_send_file(path("PACED.ANS").c_str()), 1);
    EXPECT_EQ(received(), bytes);
}

TEST_F(ScreenFile, LocalRunSendsNothing) {
    door.link_mode = link_local;
    make("LOCAL.ANS", "only here");
    EXPECT_EQ(door_send_file(path("LOCAL.ANS").c_str()), 1);
    EXPECT_EQ(received(), "");
    EXPECT_EQ(row_text(0, 9), "only here");
}

TEST_F(ScreenFile, EndOfFileByteMidFileIsShownAndSent) {
    // 1Ah is the old DOS end-of-file mark. The literal is split because C and D are hex digits and
    // would be read into the escape.
    const std::string bytes = "AB\x1a" "CD";
    for (Emulation e : {emu_tty, emu_ansi}) {
        reset_screens();
        door.emulation = e;
        // The name has a dot, so TTY opens this same file as well.
        make("EOF.ANS", bytes);
        EXPECT_EQ(door_send_file(path("EOF.ANS").c_str()), 1);
        EXPECT_EQ(received(), bytes);
        EXPECT_EQ(row_text(0, 5), bytes);
    }
}

// ---------------------------------------------------------------- local side

TEST_F(ScreenFile, AnsiFileInterpretedLocally) {
    door.emulation = emu_ansi;
    make("COL.ANS", "\x1b[2;3H\x1b[1;33;44mHi");
    door_send_file(path("COL.ANS").c_str());
    // Codes count from 1 and cells from 0, so 2;3 is row 1, column 2. Bright 8 plus yellow 6 gives
    // E, on blue, 1: 0x1E.
    EXPECT_EQ(text_memory[1 * screen_cols + 2], make_cell('H', 0x1E));
    EXPECT_EQ(text_memory[1 * screen_cols + 3], make_cell('i', 0x1E));
}

TEST_F(ScreenFile, TtyShowsEscapeBytesAsCharacters) {
    door.emulation = emu_tty;
    make("RAW.ASC", "\x1b[1mA\r\nB");
    door_send_file(path("RAW.ASC").c_str());
    // ESC takes a cell like the other bytes, so the row holds five characters. CR and LF still
    // move the cursor, which puts B on the next row.
    EXPECT_EQ(row_text(0, 5), "\x1b[1mA");
    EXPECT_EQ(row_text(1, 1), "B");
}

TEST_F(ScreenFile, AvatarFileUnderstoodAsAnsiLocally) {
    // 0Ch clears; the AVATAR colour code ^V ^A 1Eh is drawn as characters.
    door.emulation = emu_avatar;
    // Something for the 0Ch to clear: a blank in row 5 afterwards proves that it acted locally.
    video_write_cells(5, 0, 'x', 10, 0x07);
    make("AV.AVT", "\x0c\x16\x01\x1eZ");
    door_send_file(path("AV.AVT").c_str());
    EXPECT_EQ(row_text(0, 4), "\x16\x01\x1eZ");
    EXPECT_EQ(row_text(5, 1), " ");
}

TEST_F(ScreenFile, InterpreterCursorResetAfterFileButColourAndConsoleStay) {
    door.emulation = emu_ansi;
    make("A.ANS", "\x1b[5;10H\x1b[31mtext");
    door_send_file(path("A.ANS").c_str());
    // Only the interpreter goes home. The console cursor stays behind the text: column 10 plus
    // four letters is 14, in row 5.
    EXPECT_EQ(ansi.row, 0);
    EXPECT_EQ(ansi.col, 0);
    EXPECT_EQ(ansi.attr, 0x04);
    EXPECT_EQ(con_where_x(), 14);
    EXPECT_EQ(con_where_y(), 5);
    make("B.ANS", "next");
    door_send_file(path("B.ANS").c_str());
    // The second file therefore starts in the first cell, still in the red, 0x04, that the first
    // one set.
    EXPECT_EQ(text_memory[0], make_cell('n', 0x04));
}

TEST_F(ScreenFile, SequenceOpenAtEndOfFileCarriesIntoNext) {
    door.emulation = emu_ansi;
    make("OPEN.ANS", "\x1b[3");
    make("CLOSE.ANS", "2mG");
    door_send_file(path("OPEN.ANS").c_str());
    door_send_file(path("CLOSE.ANS").c_str());
    // The two pieces join into ESC [ 32 m, green, which is PC colour 2. The cursor reset between
    // the files must not drop the half-read sequence.
    EXPECT_EQ(text_memory[0], make_cell('G', 0x02));
}

TEST_F(ScreenFile, ScreenFileByteShowsAndSends) {
    door.emulation = emu_ansi;
    screen_file_byte('Q');
    screen_file_byte(0xA4);
    EXPECT_EQ(received(), "Q\xa4");
    EXPECT_EQ(row_text(0, 2), "Q\xa4");
}

// ---------------------------------------------------------------- names

TEST_F(ScreenFile, LongestBaseNameStillGetsItsExtension) {
    // The 75 characters include the temporary directory and its slash; the extension makes 79.
    const std::string base = path("") + std::string(75 - path("").size(), 'N');
    ASSERT_EQ(base.size(), 75u);
    make(base.substr(dir.size() + 1) + ".ANS", "fits");
    EXPECT_EQ(door_send_file(base.c_str()), 1);
    EXPECT_EQ(received(), "fits");
}

TEST_F(ScreenFile, OverlongBaseNameIsCutBeforeTheExtension) {
    const std::string base = path("") + std::string(75 - path("").size(), 'N');
    make(base.substr(dir.size() + 1) + ".ANS", "cut");
    // 275 characters are cut to the first 75 before .ANS is added, so the file made above is
    // found.
    EXPECT_EQ(door_send_file((base + std::string(200, 'X')).c_str()), 1);
    EXPECT_EQ(received(), "cut");
}

TEST_F(ScreenFile, OverlongNameWithDotIsCutAndNotFound) {
    const std::string name = path("") + std::string(300, 'L') + ".ANS";
    EXPECT_EQ(door_send_file(name.c_str()), 0);
    // An empty name and a null one must both come back as not found.
    EXPECT_EQ(door_send_file(""), 0);
    EXPECT_EQ(door_send_file(nullptr), 0);
    EXPECT_EQ(received(), "");
}

// ---------------------------------------------------------------- menu

TEST_F(ScreenFile, MenuWithMissingFileStillWaitsForKey) {
    // The key is written first because door_menu waits for one and nothing else would supply it.
    // The small w matches the W in the list.
    ASSERT_EQ(write(caller_fd, "w", 1), 1);
    EXPECT_EQ(door_menu(path("NOMENU").c_str(), "HBWR", 0) & 0xFF, 'w');
    EXPECT_EQ(received(), "");
}

TEST_F(ScreenFile, MenuShowsThenTakesOnlyAListedKey) {
    make("PWLTOP.ANS", "[R]ead [W]rite");
    ASSERT_EQ(write(caller_fd, "xq1r", 4), 4);
    // x, q and 1 are not listed and are passed over; r matches R and comes back as typed. The mask
    // keeps the character byte of the result.
    EXPECT_EQ(door_menu(path("PWLTOP").c_str(), "HBWR", 1) & 0xFF, 'r');
    // No key is echoed, neither the refused ones nor the chosen one.
    EXPECT_EQ(received(), "[R]ead [W]rite");
}

}  // namespace
