// DOOR32.SYS and DOOR.SYS, the choice of door file and its directory, and
// the caller's line a DOOR32.SYS handle gives.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_dir.h"
#include "door/door32_sys.h"
#include "door/door_control.h"
#include "door/door_info.h"
#include "platform/console.h"
#include "platform/link.h"
#include "platform/video.h"

namespace {

// The end string follows the last line as well, so a joined file closes with a line end. Tests
// pass CR LF or LF here to get the same lines in both forms.
std::string lines_of(const std::vector<std::string>& lines, const char* end) {
    std::string out;
    for (const auto& l : lines) out += l + end;
    return out;
}

// Gives the eleven lines in file order. Tests that replace one line rely on the 0-based positions:
// 7 is the security level, 8 the minutes, 9 the emulation and 10 the node.
std::vector<std::string> door32(const std::string& comm, const std::string& handle,
                                const std::string& rate = "38400") {
    return {comm, handle, rate, "Mystic 1.12", "7", "Ada Caller", "Ada", "100", "30", "1", "3"};
}

// The 52 lines of a DOOR.SYS with the ones the door reads filled in.
std::vector<std::string> door_sys(const std::string& port = "COM1:", const std::string& graphics = "GR") {
    // An index is the line number less one. Lines not filled below stay empty, which keeps the
    // later ones at their places.
    std::vector<std::string> l(52, "");
    l[0] = port;
    // The rate the door takes is this second line: DoorSysValues changes it alone and leaves the
    // fifth at 38400, and the baud follows.
    l[1] = "38400";
    l[2] = "8";
    l[3] = "3";
    l[4] = "38400";
    l[9] = "Ada Caller";
    l[10] = "Taipei";
    l[14] = "100";
    // Not where the minutes come from: when a later test spoils only index 18, time_left reads 0
    // although this 1800 still stands.
    l[17] = "1800";
    l[18] = "30";
    l[19] = graphics;
    l[20] = "24";
    l[34] = "Sam Sysop";
    l[35] = "Ada";
    return l;
}

// A connected pair whose door_end plays the descriptor a board hands over. It owns both ends, so
// it has to outlive each read of a door file that names it: the handle is examined during the
// read, and a closed one fails the start.
struct Socket {
    int door_end = -1, other_end = -1;
    Socket() {
        int sv[2];
        // GoogleTest's fatal assertions return from the function and cannot be used in a
        // constructor, hence the abort. The pair is made without SOCK_CLOEXEC; with that flag the
        // reader takes a socket for the door's own and refuses it.
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
        door_end = sv[0];
        other_end = sv[1];
    }
    ~Socket() {
        close(door_end);
        close(other_end);
    }
};

// Everything the reader touches is global: the door record, the screen, the link's fallback and
// three environment variables. The fixture puts these back around each test so that the order of
// tests does not matter.
struct DoorFilesTest : ::testing::Test {
    BoardDir board;
    // The variables are cleared first because the shell that runs the tests may have set them: a
    // link would win over the handle in the file, and a node or directory would change which file
    // is picked.
    void SetUp() override {
        door = DoorControl{};
        video_reset();
        con_reset();
        for (const char* v : {"MARIGOLD_LINK", "MARIGOLD_NODE", "MARIGOLD_NODE_DIR"}) unsetenv(v);
        link_set_fallback(nullptr);
    }
    // Runs even when an ASSERT has left the test early, so a variable set halfway through a test
    // does not reach the next one.
    void TearDown() override {
        for (const char* v : {"MARIGOLD_LINK", "MARIGOLD_NODE", "MARIGOLD_NODE_DIR"}) unsetenv(v);
        link_set_fallback(nullptr);
    }
    // A null setting becomes an empty string, since building a std::string from null is undefined.
    // An expected "" therefore means that no line was chosen.
    std::string setting() const { return link_setting() ? link_setting() : ""; }
};

}  // namespace

// The parameter is the line end. Both tests on this class run once with each value, every time on
// a new fixture.
class Door32LineEnds : public DoorFilesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Door32LineEnds, ElevenLinesAndTheSocketBecomesTheLine) {
    Socket s;
    board.write("DOOR32.SYS", lines_of(door32("2", std::to_string(s.door_end)), GetParam()));
    // The path is empty here, so the reader looks for the file itself. A fatal check, because the
    // field checks below say nothing if no file was read.
    ASSERT_EQ(read_door_info(door.info_path), 1);
    EXPECT_EQ(door.baud, 38400);
    EXPECT_STREQ(door.bbs_name.c_str(), "Mystic 1.12");
    EXPECT_EQ(door.user_record_number, 7);
    EXPECT_STREQ(door.user_name.c_str(), "Ada Caller");
    EXPECT_STREQ(door.user_handle.c_str(), "Ada");
    EXPECT_EQ(door.user_security, 100);
    EXPECT_EQ(door.time_left, 30);
    EXPECT_EQ(door.ansi_flag, 1);
    EXPECT_EQ(door.node, 3);
    // The handle has become the fallback link, written as "fd:" and the descriptor number. It
    // shows through link_setting because MARIGOLD_LINK is unset.
    EXPECT_EQ(setting(), "fd:" + std::to_string(s.door_end));
    EXPECT_STREQ(door_info_name.c_str(), "DOOR32.SYS");
}

TEST_P(Door32LineEnds, FiftyTwoLineDoorSys) {
    board.write("DOOR.SYS", lines_of(door_sys(), GetParam()));
    ASSERT_EQ(read_door_info(door.info_path), 1);
    // Ports are held from 0, so "COM1:" gives 0. A local caller has port 0 too; the baud, 0 for a
    // local caller, tells them apart.
    EXPECT_EQ(door.com_port, 0);
    EXPECT_EQ(door.baud, 38400);
    EXPECT_EQ(door.node, 3);
    EXPECT_STREQ(door.user_name.c_str(), "Ada Caller");
    EXPECT_STREQ(door.user_location.c_str(), "Taipei");
    EXPECT_EQ(door.user_security, 100);
    EXPECT_EQ(door.time_left, 30);
    EXPECT_EQ(door.ansi_flag, 1);
    EXPECT_STREQ(door.sysop_name.c_str(), "Sam Sysop");
    EXPECT_STREQ(door.user_handle.c_str(), "Ada");
    EXPECT_EQ(setting(), "");  // DOOR.SYS names no line of its own
}

// GoogleTest allows only letters, digits and underscores in a parameter's name, so the line end
// itself cannot serve. Its first character picks the name: '\r' gives crlf, '\n' gives lf.
INSTANTIATE_TEST_SUITE_P(LineEnds, Door32LineEnds, ::testing::Values("\r\n", "\n"),
                         [](const auto& p) { return std::string(p.param[0] == '\r' ? "crlf" : "lf"); });

// The port's number less one is stored, in either letter case and with or without the colon:
// "com3" gives 2. Graphics counts as ANSI only for GR, blanks and case aside; "7E" and "NG" give
// 0.
TEST_F(DoorFilesTest, DoorSysValues) {
    struct Case {
        std::string port, rate, graphics;
        int com_port;
        unsigned baud;
        int ansi;
    };
    const Case cases[] = {
        {"COM2:", "2400", "GR", 1, 2400, 1},
        {"COM0:", "38400", "GR", 0, 0, 1},   // a local caller whatever the rate
        {"COM1:", "115200", "gr", 0, 65535, 1},  // above 16 bits: the highest rate held
        {"COM1:", "9600", "NG", 0, 9600, 0},
        {"COM1:", "9600", "7E", 0, 9600, 0},
        {"com3", "-5", " GR ", 2, 0, 1},
        {"", "9600", "", 0, 0, 0},  // no port line: local
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port + " " + c.rate + " " + c.graphics);
        // Starts every case from an unfilled record, so that a value left by the case before
        // cannot pass for one read now.
        door = DoorControl{};
        auto l = door_sys(c.port, c.graphics);
        l[1] = c.rate;
        board.write("DOOR.SYS", lines_of(l, "\r\n"));
        ASSERT_EQ(read_door_info(door.info_path), 1);
        EXPECT_EQ(door.com_port, c.com_port);
        EXPECT_EQ(door.baud, c.baud);
        EXPECT_EQ(door.ansi_flag, c.ansi);
    }
}

TEST_F(DoorFilesTest, MissingLinesReadAsEmpty) {
    board.write("door.sys", "COM1:\r\n19200\r\n8\r\n");
    ASSERT_EQ(read_door_info(door.info_path), 1);
    EXPECT_EQ(door.baud, 19200);
    EXPECT_EQ(door.node, 0);
    EXPECT_STREQ(door.user_name.c_str(), "");
    EXPECT_EQ(door.time_left, 0);
    EXPECT_EQ(door.ansi_flag, 0);

    // door.sys is still in the directory. DOOR32.SYS is picked before it, which the baud confirms:
    // 0 from this file, where the older one would give 19200.
    board.write("door32.sys", "0\n");
    door = DoorControl{};
    ASSERT_EQ(read_door_info(door.info_path), 1);
    EXPECT_EQ(door.baud, 0);
    EXPECT_STREQ(door.user_name.c_str(), "");
    EXPECT_EQ(setting(), "");
}

// The comm type decides first whether there is a caller, and only then does the rate count. Type 0
// gives baud 0 and no line even with 38400 in the file; type 2 with rate 0 is given 38400, since a
// baud of 0 would mean a local caller.
TEST_F(DoorFilesTest, Door32RateAndCommType) {
    Socket s;
    const std::string fd = std::to_string(s.door_end);
    struct Case {
        std::string comm, rate;
        unsigned baud;
        std::string line;
    };
    const Case cases[] = {
        {"0", "38400", 0, ""},            // local: no line, whatever the rate
        {"2", "0", 38400, "fd:" + fd},    // a socket without a rate is still a caller
        {"2", "115200", 65535, "fd:" + fd},
        {"2", "2400", 2400, "fd:" + fd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comm + " " + c.rate);
        door = DoorControl{};
        // The fallback lives outside the door record, so resetting door does not clear it. Without
        // this line a descriptor set by one case would still show in the next.
        link_set_fallback(nullptr);
        // The handle is a good socket in the type 0 case too, so the empty setting there comes
        // from the comm type alone.
        board.write("DOOR32.SYS", lines_of(door32(c.comm, fd, c.rate), "\r\n"));
        ASSERT_EQ(read_door_info(door.info_path), 1);
        EXPECT_EQ(door.baud, c.baud);
        EXPECT_EQ(setting(), c.line);
    }
}

// Comm type 1 asks for a terminal, and the slave side of a pseudo-terminal passes for a serial
// port without any hardware.
TEST_F(DoorFilesTest, SerialHandleOnATerminal) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process. grantpt and unlockpt have to come before the slave is opened.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    board.write("DOOR32.SYS", lines_of(door32("1", std::to_string(slave)), "\n"));
    EXPECT_EQ(read_door_info(door.info_path), 1);
    EXPECT_EQ(setting(), "fd:" + std::to_string(slave));
    close(slave);
    close(master);
}

// A handle must be open, of the kind its comm type names, and inherited. Each case breaks one of
// these rules or gives an unknown type; the read then returns 0 and leaves no link set.
TEST_F(DoorFilesTest, BadHandlesAndCommTypesFailTheStart) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    board.write("plain", "x");
    const int file_fd = open((board.dir / "plain").c_str(), O_RDONLY);
    // A socket of the door's own (close-on-exec, so no board can have
    // handed it over), as the console or a wake-up pipe would be.
    int own[2];
    // Apart from SOCK_CLOEXEC this pair is made just like the one in Socket, so a refusal can only
    // come from that flag.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, own), 0);
    struct Case {
        std::string comm, handle;
    };
    const Case cases[] = {
        {"2", "987"},                              // not open
        {"2", std::to_string(pipe_fds[0])},        // a pipe
        {"2", std::to_string(own[0])},             // the door's own
        {"1", std::to_string(file_fd)},            // a file
        {"2", "-1"},
        {"2", ""},                                 // handle line missing: 0, standard input (/dev/null here)
        {"5", "0"},                                // no such comm type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comm + " handle " + c.handle);
        door = DoorControl{};
        board.write("DOOR32.SYS", lines_of(door32(c.comm, c.handle), "\r\n"));
        // An empty handle line reads as descriptor 0, and the standard input of a test run may be
        // a terminal, a pipe or a socket. Putting /dev/null there makes the result the same
        // everywhere.
        const int saved_stdin = dup(0);
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        // Must not be an ASSERT: returning here would skip the dup2 below and leave /dev/null as
        // standard input for the tests that follow.
        EXPECT_EQ(read_door_info(door.info_path), 0);
        dup2(saved_stdin, 0);
        close(saved_stdin);
        close(null_fd);
        EXPECT_EQ(setting(), "");
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    close(file_fd);
    close(own[0]);
    close(own[1]);
}

// A comm type or handle that only wraps round to a usable one (its value
// modulo 2^32, or the digits before some text) is no number: the start
// stops, it is never taken as that line.
TEST_F(DoorFilesTest, CommTypesAndHandlesThatWrapStopTheStart) {
    Socket s;
    // Held in 64 bits because the cases add and subtract 2^32, which an int cannot hold.
    const long long fd = s.door_end;
    struct Case {
        std::string comm, handle;
    };
    // The last case is the negative form of the same wrap: -4294967294 + 4294967296 = 2, the type
    // for a socket. In every case one of the two lines is good, so the other alone stops the
    // start.
    const Case cases[] = {
        {"2", std::to_string(fd + (1LL << 32))},   // 4294967299 for descriptor 3
        {"2", std::to_string(fd - (1LL << 32))},   // -4294967293 for descriptor 3
        {"2", std::to_string(fd) + "abc"},
        {"2", "abc"},
        {"4294967298", std::to_string(fd)},        // comm type 2 modulo 2^32
        {"2x", std::to_string(fd)},
        {"-4294967294", std::to_string(fd)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comm + " handle " + c.handle);
        door = DoorControl{};
        link_set_fallback(nullptr);
        board.write("DOOR32.SYS", lines_of(door32(c.comm, c.handle), "\r\n"));
        EXPECT_EQ(read_door_info(door.info_path), 0);
        EXPECT_EQ(setting(), "");
    }
    // The same socket written plainly is the line.
    board.write("DOOR32.SYS", lines_of(door32(" 2 ", " " + std::to_string(fd) + " "), "\r\n"));
    // Blanks around a number are allowed. This also shows that the socket was usable all along,
    // and that the cases above failed on their text.
    EXPECT_EQ(read_door_info(door.info_path), 1);
    EXPECT_EQ(setting(), "fd:" + std::to_string(fd));
}

// Every other number of DOOR32.SYS and DOOR.SYS: out of its field's range or
// with text after it, the line reads as a missing one.
TEST_F(DoorFilesTest, OtherNumbersOutOfRangeReadAsMissingLines) {
    // Each case replaces one line and lists all four results, so a bad number is seen to clear its
    // own field and leave the others alone.
    struct Case {
        bool door32;
        int line;  // 0-based
        std::string text;
        int16_t node;
        uint16_t security;
        int16_t minutes;
        uint8_t ansi;
    };
    // The values are chosen so that their low bits look right: 65537 - 65536 = 1, 65636 - 65536 =
    // 100, 257 - 256 = 1, 4294967396 - 4294967296 = 100 and -4294967266 + 4294967296 = 30. A
    // reader that cut them to the field's width would pass them as good. 32767 is the highest node
    // and is kept.
    const Case cases[] = {
        {true, 10, "65537", 0, 100, 30, 1},       // not node 1
        {true, 10, "3abc", 0, 100, 30, 1},
        {true, 10, "-1", 0, 100, 30, 1},
        {true, 10, "32767", 32767, 100, 30, 1},
        {true, 7, "65636", 3, 0, 30, 1},          // not security 100
        {true, 7, "100 ", 3, 100, 30, 1},
        {true, 8, "30 minutes", 3, 100, 0, 1},
        {true, 9, "257", 3, 100, 30, 0},          // not emulation 1
        {false, 3, "65539", 0, 100, 30, 1},
        {false, 14, "4294967396", 2, 0, 30, 1},   // not security 100
        {false, 18, "-4294967266", 2, 100, 0, 1}, // not 30 minutes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.door32 ? "DOOR32.SYS line " : "DOOR.SYS line ") + std::to_string(c.line + 1) + ": " + c.text);
        door = DoorControl{};
        // DOOR32.SYS wins over DOOR.SYS, so one left by an earlier case would be read in place of
        // the DOOR.SYS under test. Removing a file that is not there does no harm.
        std::remove((board.dir / "DOOR32.SYS").c_str());
        std::remove((board.dir / "DOOR.SYS").c_str());
        // Comm type 0 needs no descriptor, so these cases can run without a socket.
        auto l = c.door32 ? door32("0", "0") : door_sys();
        // Node 2 differs from the 3 that door_sys and door32 give, which shows which file was
        // read. It has to be set before the case's own text, as one case replaces this very line.
        if (!c.door32) l[3] = "2";
        l[c.line] = c.text;
        board.write(c.door32 ? "DOOR32.SYS" : "DOOR.SYS", lines_of(l, "\r\n"));
        ASSERT_EQ(read_door_info(door.info_path), 1);
        EXPECT_EQ(door.node, c.node);
        EXPECT_EQ(door.user_security, c.security);
        EXPECT_EQ(door.time_left, c.minutes);
        EXPECT_EQ(door.ansi_flag, c.ansi);
    }
    // DOOR.SYS ports: a number to 127, the colon optional; anything else is
    // no port, a caller at the local keyboard.
    struct Port {
        const char* line;
        int com_port;
        unsigned baud;
    };
    // COM129 and "COM1x:" end at port 0 like COM1, but with baud 0 instead of 38400; that is how a
    // refused port differs from the first one. The last case above removed DOOR32.SYS, so DOOR.SYS
    // is the file read here.
    const Port ports[] = {{"COM2:", 1, 38400},  {"COM2", 1, 38400},   {"COM1: ", 0, 38400},
                          {"COM127:", 126, 38400}, {"COM129:", 0, 0}, {"COM1x:", 0, 0}};
    for (const Port& p : ports) {
        SCOPED_TRACE(p.line);
        door = DoorControl{};
        board.write("DOOR.SYS", lines_of(door_sys(p.line), "\r\n"));
        ASSERT_EQ(read_door_info(door.info_path), 1);
        EXPECT_EQ(door.com_port, p.com_port);
        EXPECT_EQ(door.baud, p.baud);
    }
}

// Handle 987 fails the start when it is the only line on offer. With MARIGOLD_LINK set the same
// file is accepted, and the setting is the variable's text.
TEST_F(DoorFilesTest, SysopsLineWinsOverTheHandle) {
    setenv("MARIGOLD_LINK", "tcp:127.0.0.1:1", 1);
    board.write("DOOR32.SYS", lines_of(door32("2", "987"), "\r\n"));
    EXPECT_EQ(read_door_info(door.info_path), 1);
    EXPECT_EQ(setting(), "tcp:127.0.0.1:1");
}

// DORINFO files come first, then DOOR32.SYS, then DOOR.SYS. Letter case does not matter in the
// search, and door_info_name keeps the spelling found on disk.
TEST_F(DoorFilesTest, PickOrderAndCase) {
    Socket s;
    // Holds no node number: for a DORINFO file the node comes from its name, 1 or 0 in the cases
    // below, while the other two files carry node 3 in a line.
    const std::string dorinfo = "BBS\r\nA\r\nB\r\nCOM1\r\n0\r\n\r\nC\r\nD\r\nE\r\n1\r\n10\r\n20\r\n";
    const std::string door32_text = lines_of(door32("2", std::to_string(s.door_end)), "\r\n");
    const std::string door_sys_text = lines_of(door_sys(), "\r\n");
    struct Case {
        std::vector<std::pair<std::string, const std::string*>> files;
        std::string picked;
        int node;
    };
    const Case cases[] = {
        {{{"DORINFO1.DEF", &dorinfo}, {"DOOR32.SYS", &door32_text}, {"DOOR.SYS", &door_sys_text}},
         "DORINFO1.DEF", 1},
        {{{"dorinfo0.def", &dorinfo}, {"DOOR32.SYS", &door32_text}}, "dorinfo0.def", 0},  // node 0's own
        {{{"Door32.Sys", &door32_text}, {"DOOR.SYS", &door_sys_text}}, "Door32.Sys", 3},
        {{{"door.sys", &door_sys_text}}, "door.sys", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picked);
        // A new directory for each case: a DORINFO1.DEF left from the first would win over the
        // DOOR32.SYS and DOOR.SYS of the later ones.
        BoardDir fresh;
        for (const auto& [name, text] : c.files) fresh.write(name, *text);
        door = DoorControl{};
        ASSERT_EQ(read_door_info(door.info_path), 1);
        EXPECT_EQ(std::string(door_info_name.c_str()), c.picked);
        EXPECT_EQ(door.node, c.node);
    }
}

// The node is 1 even though the start failed, because the search for node 0 goes on to
// DORINFO1.DEF and takes that file's number with it.
TEST_F(DoorFilesTest, NoDoorFileNamesWhatWasTried) {
    EXPECT_EQ(read_door_info(door.info_path), 0);
    EXPECT_EQ(door.node, 1);
}

// Nodes from 10 up use letters in the file name: 10 is a, so 12 is c. A bad value stops the start
// although DORINFO1.DEF is there to read; it does not fall back to the shared file. 40000 is above
// the highest node, 32767, and " 3" fails here although blanks are allowed inside door files.
TEST_F(DoorFilesTest, NodeNumberFromTheEnvironment) {
    board.write("DORINFO1.DEF", "ONE\r\n");
    board.write("DORINFOc.DEF", "TWELVE\r\n");
    setenv("MARIGOLD_NODE", "12", 1);
    ASSERT_EQ(read_door_info(door.info_path), 1);
    EXPECT_STREQ(door.bbs_name.c_str(), "TWELVE");
    EXPECT_EQ(door.node, 12);
    for (const char* bad : {"x", "-1", "40000", "3a", " 3"}) {
        SCOPED_TRACE(bad);
        setenv("MARIGOLD_NODE", bad, 1);
        door = DoorControl{};
        EXPECT_EQ(read_door_info(door.info_path), 0);
    }
}

TEST_F(DoorFilesTest, NodeDirectoryOfAnyLength) {
    // Deeper than the 59 characters an application's info path holds, and
    // deeper than 255.
    std::string deep = "nodes";
    while (deep.size() < 300) deep += "/node-directory-of-the-board";
    // deep is now 313 characters: 5 for "nodes" and eleven pieces of 28, as ten pieces reach only
    // 285. The two files differ in their first line, so bbs_name tells which directory was read.
    board.write(deep + "/DORINFO1.DEF", "NODE BBS\r\n");
    board.write("DORINFO1.DEF", "SHARED DIR\r\n");
    // With or without a slash at its end, the directory is reported with exactly one.
    for (const std::string& suffix : {std::string(""), std::string("/")}) {
        const std::string dir = (board.dir / deep).string() + suffix;
        setenv("MARIGOLD_NODE_DIR", dir.c_str(), 1);
        door = DoorControl{};
        ASSERT_EQ(read_door_info(door.info_path), 1);
        EXPECT_STREQ(door.bbs_name.c_str(), "NODE BBS");
        EXPECT_EQ(std::string(door_node_dir()), (board.dir / deep).string() + "/");
        EXPECT_EQ(std::string(door_info_name.c_str()), (board.dir / deep / "DORINFO1.DEF").string());
    }
    // The variable is looked up again at each read, so once it is gone the plain directory is used
    // and door_node_dir is empty.
    unsetenv("MARIGOLD_NODE_DIR");
    door = DoorControl{};
    ASSERT_EQ(read_door_info(door.info_path), 1);
    EXPECT_STREQ(door.bbs_name.c_str(), "SHARED DIR");
    EXPECT_STREQ(door_node_dir(), "");

    // Longer than any path: refused, never cut to another directory.
    setenv("MARIGOLD_NODE_DIR", ("/" + std::string(5000, 'n')).c_str(), 1);
    // A good DORINFO1.DEF still lies in the board's directory, so the 0 shows that a refused node
    // directory ends the search.
    EXPECT_EQ(read_door_info(door.info_path), 0);
}

// Leading blanks are skipped, then digits are read up to the first other character: "38400,N,8,1"
// gives 38400. Text after the number is allowed here, unlike in the other numeric lines. Anything
// above 65535 is held there, and a minus sign or a letter in front gives 0.
TEST_F(DoorFilesTest, RateLines) {
    struct Case {
        const char* text;
        unsigned rate;
    };
    const Case cases[] = {{"38400", 38400}, {" 115200 BAUD", 65535}, {"99999999999999", 65535},
                          {"-300", 0},      {"", 0},                 {"abc", 0},
                          {"38400,N,8,1", 38400}, {"38400BAUD", 38400}, {"BAUD 2400", 0}};
    for (const Case& c : cases) EXPECT_EQ(door_file_rate(c.text), c.rate) << c.text;
}
