// The activity log: the macro prefix through a fixed clock, the event lines
// the kit writes, the text stored as it is, and several processes appending
// to one log at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "board_dir.h"
#include "door/door_control.h"
#include "door/startup.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/session.h"
#include "sysop/chat.h"
#include "sysop/log.h"
#include "term/caller_profile.h"
#include "sysop/shell.h"

namespace {

constexpr int32_t t_1994_03_05_140709 = 762876429;
constexpr int32_t t_2000_12_31_235958 = 978307198;
constexpr int32_t t_2024_07_01_080000 = 1719820800;

int32_t fixed_now = t_1994_03_05_140709;
int32_t fixed_clock() { return fixed_now; }
// A clock that moves on one second every time it is read.
int32_t ticking_clock() { return fixed_now++; }

// "進入程式", "進入交談模式", "傳回 errorlevel", "時間用完, 結束程式", "不正常斷線, 結束程式"
const std::string entered = "\xb6i\xa4J\xb5{\xa6\xa1";
const std::string chat_started = "\xb6i\xa4J\xa5\xe6\xbd\xcd\xbc\xd2\xa6\xa1";
const std::string time_up = "\xae\xc9\xb6\xa1\xa5\xce\xa7\xb9, \xb5\xb2\xa7\xf4\xb5{\xa6\xa1";
const std::string carrier_lost = "\xa4\xa3\xa5\xbf\xb1`\xc2_\xbdu, \xb5\xb2\xa7\xf4\xb5{\xa6\xa1";
const std::string errorlevel = "\xb6\xc7\xa6^ errorlevel ";
// "跳至 DOS 下", "由 DOS 返回"
const std::string shell_left = "\xb8\xf5\xa6\xdc DOS \xa4U";
const std::string shell_back = "\xa5\xd1 DOS \xaa\xf0\xa6^";

class LogTest : public ::testing::Test {
protected:
    BoardDir board;
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
        door = DoorControl{};
        door_control_set_defaults();
        text_set(door.user_name, "Ann Lee");
        fixed_now = t_1994_03_05_140709;
        clock_set_source(fixed_clock);
    }
    void TearDown() override {
        door_log_close();
        clock_set_source(nullptr);
        keyboard_close();
    }
    // Opens the log without its start line, for tests of single lines.
    void open_quietly() {
        door.log_events = 0;
        ASSERT_EQ(door_log_open(), 1);
        door.log_events = 1;
    }
    std::string log() const { return board.read("MGOLD.LOG"); }
};

struct PrefixCase {
    const char* name;
    const char* prefix;
    int32_t when;
    const char* user;
    const char* expected;  // the expanded prefix
};

const PrefixCase prefix_cases[] = {
    {"default", "> \x03" "D-\x03M \x03H:\x03I:\x03S ", t_1994_03_05_140709, "Ann", "> 05-Mar 14:07:09 "},
    {"empty", "", t_1994_03_05_140709, "Ann", ""},
    {"roc_year_month_day", "\x03y/\x03m/\x03" "D", t_1994_03_05_140709, "Ann", "83/03/05"},
    {"year_1900_based", "\x03Y", t_1994_03_05_140709, "Ann", "94"},
    {"year_2000", "\x03Y \x03y", t_2000_12_31_235958, "Ann", "100 89"},
    {"year_2024", "\x03Y \x03y \x03M \x03m", t_2024_07_01_080000, "Ann", "124 113 Jul 07"},
    {"end_of_year", "\x03M \x03" "D \x03H:\x03I:\x03S", t_2000_12_31_235958, "Ann", "Dec 31 23:59:58"},
    {"caller_name_trimmed", "[\x06" "A]", t_1994_03_05_140709, "  Ann Lee  ", "[Ann Lee]"},
    {"caller_lead_then_other", "\x06" "B", t_1994_03_05_140709, "Ann", "B"},
    {"unknown_date_letters", "\x03Z\x03" "d|\x03h", t_1994_03_05_140709, "Ann", "0000|00"},
    {"date_lead_twice", "\x03\x03" "D", t_1994_03_05_140709, "Ann", "0005"},
    {"date_lead_then_caller", "\x03\x06" "A", t_1994_03_05_140709, "Ann", "00Ann"},
    {"caller_lead_twice", "\x06\x06" "A", t_1994_03_05_140709, "Ann", "Ann"},
    {"percent_is_not_a_format", "100% %s ", t_1994_03_05_140709, "Ann", "100% %s "},
};

class LogPrefixTest : public LogTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(LogPrefixTest, ExpandsPrefixBeforeText) {
    const PrefixCase& c = GetParam();
    text_set(door.log_prefix, c.prefix);
    text_set(door.user_name, c.user);
    fixed_now = c.when;
    open_quietly();
    ASSERT_EQ(door_log("%s", "text"), 1);
    EXPECT_EQ(log(), std::string(c.expected) + "text\r\n");
}

INSTANTIATE_TEST_SUITE_P(Templates, LogPrefixTest, ::testing::ValuesIn(prefix_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(LogTest, ClockIsReadOncePerLine) {
    text_set(door.log_prefix, "\x03S \x03S \x03I ");
    fixed_now = t_2000_12_31_235958 + 1;  // 23:59:59
    clock_set_source(ticking_clock);
    open_quietly();
    door_log("%s", "a");
    door_log("%s", "b");
    EXPECT_EQ(log(), "59 59 59 a\r\n00 00 00 b\r\n");
}

TEST_F(LogTest, TextIsStoredAsItIs) {
    text_set(door.log_prefix, "> ");
    open_quietly();
    // A chat line with the lead bytes in it, and a caller's percent sign.
    door_log("Sysop: %s", "a\x03" "Db\x06" "A c\x03");
    door_log("User : %s", "50% off");
    EXPECT_EQ(log(), "> Sysop: a\x03" "Db\x06" "A c\x03\r\n> User : 50% off\r\n");
}

TEST_F(LogTest, LeadByteAtEndOfPrefixActsOnNextPrefix) {
    text_set(door.log_prefix, "\x06");
    open_quietly();
    door_log("%s", "x");
    text_set(door.log_prefix, "A|");
    door_log("%s", "y");
    EXPECT_EQ(log(), "x\r\nAnn Lee|y\r\n");
}

TEST_F(LogTest, LongTextIsCutButKeepsItsLineEnd) {
    text_set(door.log_prefix, "> ");
    open_quietly();
    const std::string long_text(2000, 'x');
    door_log("%s", long_text.c_str());
    const std::string got = log();
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got.substr(got.size() - 2), "\r\n");
    EXPECT_EQ(got, "> " + std::string(511, 'x') + "\r\n");
}

TEST_F(LogTest, NothingBeforeOpen) {
    EXPECT_EQ(door_log("%s", "early"), 0);
    EXPECT_FALSE(board.exists("MGOLD.LOG"));
}

TEST_F(LogTest, OpenFailureLeavesLogClosed) {
    text_set(door.log_path, "no/such/dir/MGOLD.LOG");
    EXPECT_EQ(door_log_open(), 0);
    EXPECT_EQ(door.log_open, 0);
    EXPECT_EQ(door_log("%s", "x"), 0);
}

TEST_F(LogTest, OpenAppendsToExistingFile) {
    board.write("MGOLD.LOG", "old line\r\n");
    text_set(door.log_prefix, "");
    ASSERT_EQ(door_log_open(), 1);
    EXPECT_EQ(log(), "old line\r\nAnn Lee " + entered + "\r\n");
}

// A remote caller's start line is followed by the profile the door chose.
TEST_F(LogTest, RemoteStartSaysHowTheDoorSpeaksToTheCaller) {
    text_set(door.log_prefix, "");
    door.link_mode = link_remote;
    caller_profile = CallerProfile{CallerTerm::vt, CallerCharset::utf8};
    ASSERT_EQ(door_log_open(), 1);
    // "終端機 vt, 字集 utf8"
    EXPECT_EQ(log(), "Ann Lee " + entered + "\r\n\xb2\xd7\xba\xdd\xbe\xf7 vt, \xa6\x72\xb6\xb0 utf8\r\n");
    caller_profile = CallerProfile{};
}

TEST_F(LogTest, StartLineNeedsEvents) {
    door.log_events = 0;
    ASSERT_EQ(door_log_open(), 1);
    EXPECT_EQ(log(), "");
}

// The lines door_exit writes for each reason: the texts passed through
// "%s\n" leave an empty line after them.
class LogExitTest : public LogTest, public ::testing::WithParamInterface<int> {};

TEST_P(LogExitTest, ExitReasonLine) {
    const int reason = GetParam();
    const std::vector<std::string> expected = {
        std::string(log_normal_end_text) + "\r\n\r\n",
        carrier_lost + "\r\n\r\n",
        errorlevel + "2\r\n",
        time_up + "\r\n\r\n",
        errorlevel + "4\r\n",
    };
    text_set(door.log_prefix, "");
    door.clear_on_exit = 0;
    open_quietly();
    EXPECT_EXIT(door_exit(static_cast<int16_t>(reason), 0), ::testing::ExitedWithCode(reason), "");
    EXPECT_EQ(log(), expected[reason]);
}

INSTANTIATE_TEST_SUITE_P(Reasons, LogExitTest, ::testing::Values(0, 1, 2, 3, 4));

TEST_F(LogTest, NormalEndHasItsOwnText) {
    EXPECT_STRNE(log_normal_end_text, door.log_texts[4]);
    EXPECT_STRNE(log_normal_end_text, "");
}

// Chat writes its start line and the lines typed, and no line at its end.
TEST_F(LogTest, ChatLines) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string keys = "  hello  \r   \rbye\x1b";
    ASSERT_EQ(write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    close(fds[1]);
    keyboard_open(fds[0]);
    door.emulation = emu_ansi;
    door.last_activity = door.start_time = fixed_now;
    text_set(door.log_prefix, "");
    ASSERT_EQ(door_log_open(), 1);
    door_chat(0, 0, 10, 79, 12, 0, 22, 79, 11, 0, door.chat_header_text);
    EXPECT_EQ(log(), "Ann Lee " + entered + "\r\n" + chat_started + "\r\nSysop: hello\r\n");
    close(fds[0]);
}

// The shell's lines, through a real shell on a real terminal: a child
// process gets a new pty as its controlling terminal (the sysop's), starts
// the platform there so the door has a local console, and runs door_shell
// with a command interpreter that ends at once. The test holds the pty's
// other end and reads all that is drawn on it, so nothing blocks on a full
// terminal; the child's end is gone once the child and its shell are.
struct ShellLogCase {
    const char* name;
    bool log_open;
    uint8_t log_events;
    std::string expected;  // the log file afterwards
};
void PrintTo(const ShellLogCase& c, std::ostream* os) { *os << c.name; }

const ShellLogCase shell_log_cases[] = {
    {"events_on_logs_leaving_and_return", true, 1, shell_left + "\r\n" + shell_back + "\r\n"},
    {"events_off_logs_leaving_only", true, 0, shell_left + "\r\n"},
    {"log_closed_logs_nothing", false, 1, ""},
};

class ShellLogTest : public LogTest, public ::testing::WithParamInterface<ShellLogCase> {
protected:
    // Exit status of the child that ran door_shell; 11 when it found no console.
    int run_shell_on_pty(const std::string& shell) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
        const std::string slave_name = ptsname(master);
        const pid_t pid = fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            close(master);
            setsid();
            const int slave = open(slave_name.c_str(), O_RDWR);  // now the controlling terminal
            if (slave < 0) _exit(10);
            const winsize size{25, 80, 0, 0};
            ioctl(slave, TIOCSWINSZ, &size);
            setenv("MARIGOLD_CONSOLE", "tty", 1);
            unsetenv("MARIGOLD_LINK");
            setenv("TERM", "xterm", 1);
            setenv("SHELL", shell.c_str(), 1);
            platform_start();
            if (!platform_has_console()) _exit(11);
            door_shell();
            platform_end();
            _exit(0);
        }
        drain(master);
        close(master);
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Reads the terminal's output until its last other holder is gone.
    static void drain(int master) {
        char block[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            // A limit only against a child that hangs; it is never reached
            // when door_shell works.
            if (poll(&p, 1, 60'000) <= 0) return;
            if (read(master, block, sizeof block) <= 0) return;
        }
    }
};

TEST_P(ShellLogTest, ShellLinesFollowLogOpenAndEvents) {
    const ShellLogCase& c = GetParam();
    const std::string ran = (board.dir / "shell-ran").string();
    const std::string shell = (board.dir / "shell.sh").string();
    board.write("shell.sh", "#!/bin/sh\necho ran >> '" + ran + "'\nexit\n");
    ASSERT_EQ(chmod(shell.c_str(), 0755), 0);
    text_set(door.log_prefix, "");
    if (c.log_open) {
        door.log_events = 0;
        ASSERT_EQ(door_log_open(), 1);
    }
    door.log_events = c.log_events;
    door.link_mode = link_local;
    ASSERT_EQ(run_shell_on_pty(shell), 0);
    EXPECT_EQ(board.read("shell-ran"), "ran\n");  // the interpreter really ran
    EXPECT_EQ(log(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Events, ShellLogTest, ::testing::ValuesIn(shell_log_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Several nodes share one log: each line is one append and stays whole.
TEST_F(LogTest, ConcurrentAppendsNeverInterleave) {
    constexpr int writers = 6;
    constexpr int lines_each = 300;
    text_set(door.log_prefix, "\x06" "A ");
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            text_printf(door.user_name, "node%d", w);
            door.log_events = 0;
            if (!door_log_open()) _exit(3);
            const std::string body(200 + w * 30, static_cast<char>('a' + w));
            for (int i = 0; i < lines_each; ++i) door_log("%d %s", i, body.c_str());
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string all = log();
    std::vector<int> next(writers, 0);
    std::size_t pos = 0;
    int count = 0;
    while (pos < all.size()) {
        const std::size_t end = all.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << "a line without its end";
        const std::string line = all.substr(pos, end - pos);
        int w = -1, i = -1;
        ASSERT_EQ(sscanf(line.c_str(), "node%d %d", &w, &i), 2) << line;
        ASSERT_TRUE(w >= 0 && w < writers) << line;
        const std::string expected = "node" + std::to_string(w) + " " + std::to_string(next[w]) + " " +
                                     std::string(200 + w * 30, static_cast<char>('a' + w));
        ASSERT_EQ(line, expected);
        ++next[w];
        ++count;
        pos = end + 2;
    }
    EXPECT_EQ(count, writers * lines_each);
}

}  // namespace
