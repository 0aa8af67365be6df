// The caller screen equals the sysop's. The note door runs for real in a
// child process on the sample board, its line one end of a socket pair; the
// test is the caller at the other end and types the door through its
// screens. Each time the door stands waiting for a key, the child hands over
// rows 1 to 24 of its local screen (the text memory) and its cursor; the
// bytes the caller has received by then go into libvterm at 80 x 24 as a
// VT client with that character set reads them, and the two pictures must
// agree cell by cell in character and colour, each CP437 graphic shown as
// its substitute (term/caller_glyphs.h). (That ansi-bbs, TTY and AVATAR
// callers get the door's bytes exactly is caller_screen_test's.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/note_door.h"
#include "board_dir.h"
#include "door/door_control.h"
#include "door/startup.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/video.h"
#include "socket_pair.h"
#include "sysop/chat.h"
#include "term/caller_glyphs.h"
#include "term/caller_profile.h"
#include "vt_client.h"

namespace {

// What the child hands over: the top 24 rows of its screen and its cursor.
struct Snapshot {
    std::array<ScreenCell, caller_rows * caller_cols> cells{};
    uint8_t cursor_row = 0, cursor_col = 0;
    uint8_t at_exit = 0;
};
static_assert(sizeof(Snapshot) < PIPE_BUF, "one snapshot is one atomic pipe write");

// ---- the child: the door, and the watcher at its waits -------------------

int snapshot_fd = -1;
Snapshot last_sent;
bool sent_any = false;

Snapshot take_snapshot(uint8_t at_exit) {
    Snapshot s;
    std::copy_n(text_memory, s.cells.size(), s.cells.begin());
    s.cursor_row = bios_get_cursor().row;
    s.cursor_col = bios_get_cursor().col;
    s.at_exit = at_exit;
    return s;
}

void send_snapshot(const Snapshot& s) {
    if (write(snapshot_fd, &s, sizeof s) != static_cast<ssize_t>(sizeof s)) _exit(99);
}

// The door waits again and again (once a second) on the same screen; only a
// changed screen is handed over, so each one the test reads is new.
void watch_wait() {
    if (std::filesystem::exists("CHAT") && !chat_active) {
        std::filesystem::remove("CHAT");
        door_chat(0, 0, 10, 79, 12, 0, 22, 79, 11, 0, door.chat_header_text);
        return;
    }
    Snapshot s = take_snapshot(0);
    if (sent_any && std::memcmp(&s, &last_sent, sizeof s) == 0) return;
    last_sent = s;
    sent_any = true;
    send_snapshot(s);
}

void snapshot_at_exit() { send_snapshot(take_snapshot(1)); }

// The run clock jumps 100 seconds ahead once the test asks for the time to
// be up: past a one-minute call, short of the idle limit.
int32_t test_clock() {
    const auto now = static_cast<int32_t>(time(nullptr));
    return std::filesystem::exists("TIMEUP") ? now + 100 : now;
}

[[noreturn]] void run_door_child(int line_fd, int pipe_fd, const char* term, const char* charset) {
    snapshot_fd = pipe_fd;
    setenv("MARIGOLD_LINK", ("fd:" + std::to_string(line_fd)).c_str(), 1);
    setenv("MARIGOLD_CALLER_TERM", term, 1);
    setenv("MARIGOLD_CALLER_CHARSET", charset, 1);
    setenv("MARIGOLD_TELNET", "off", 1);
    setenv("MARIGOLD_CONSOLE", "none", 1);
    caller_profile.term = std::string(term) == "vt" ? CallerTerm::vt : CallerTerm::ansi_bbs;
    caller_profile.charset = std::string(charset) == "utf8" ? CallerCharset::utf8 : CallerCharset::big5;
    clock_set_source(test_clock);
    events_set_wait_watcher(watch_wait);
    std::atexit(snapshot_at_exit);
    run_note_door();
}

// ---- the test: the caller ---------------------------------------------------

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct DoorRun {
    BoardDir board;
    int caller_fd = -1;
    int snapshots_fd = -1;
    pid_t child = -1;
    std::string received;  // every byte so far

    DoorRun(const char* term, const char* charset, int minutes = 60) {
        for (const auto& e : std::filesystem::directory_iterator(std::string(PINWALL_SOURCE_DIR) + "/examples/board"))
            board.write(e.path().filename().string(), read_file(e.path()));
        // A caller at 38400 bits per second with ANSI.
        board.write("DORINFO1.DEF",
                    "Pinwall Demo BBS\r\nSysop\r\nChen\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\nLin\r\nMei\r\n"
                    "Taipei\r\n1\r\n100\r\n" + std::to_string(minutes) + "\r\n");
        int sv[2];
        int pp[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0 || pipe(pp) != 0) std::abort();
        child = fork();
        if (child == 0) {
            close(sv[1]);
            close(pp[0]);
            run_door_child(sv[0], pp[1], term, charset);
        }
        close(sv[0]);
        close(pp[1]);
        caller_fd = sv[1];
        snapshots_fd = pp[0];
    }
    ~DoorRun() {
        if (caller_fd >= 0) close(caller_fd);
        if (snapshots_fd >= 0) close(snapshots_fd);
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    void type(const std::string& keys) const {
        if (!keys.empty() && write(caller_fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            ADD_FAILURE() << "the door's line took no keys";
    }
    // The next screen the door stops at, and every byte it sent before. The
    // line is read all along, so the door never waits on a full socket.
    bool next(Snapshot& s, std::string& fresh) {
        fresh.clear();
        for (;;) {
            pollfd p[2] = {{snapshots_fd, POLLIN, 0}, {caller_fd, POLLIN, 0}};
            if (poll(p, 2, 10000) <= 0) return false;
            if (p[1].revents & POLLIN) fresh += drain(caller_fd);
            if (p[0].revents & POLLIN) break;
            if (p[0].revents != 0) return false;  // the door has gone
        }
        if (read(snapshots_fd, &s, sizeof s) != static_cast<ssize_t>(sizeof s)) return false;
        fresh += drain(caller_fd);
        received += fresh;
        return true;
    }
};

struct Step {
    const char* screen;
    std::string big5_keys;  // what a Big5 caller types to reach the screen
    std::string utf8_keys;  // the same typed on a UTF-8 terminal
    bool cursor_too = false;   // the door's cursor stands where the caller's does
    const char* touch = nullptr;  // a file the child acts on (TIMEUP, CHAT)
    bool ends_run = false;        // the screen is the last, left as the door ends
};

Step same(const char* screen, std::string keys, bool cursor_too = false) {
    return Step{screen, keys, keys, cursor_too};
}

// "中文" and "中文字" in both encodings.
const std::string big5_zhongwen = "\xa4\xa4\xa4\xe5";
const std::string utf8_zhongwen = "\xe4\xb8\xad\xe6\x96\x87";
const std::string big5_zi = "\xa6\x72";
const std::string utf8_zi = "\xe5\xad\x97";

std::vector<Step> main_flow() {
    return {
        same("welcome", ""),
        same("menu", " "),
        same("composer empty", "W", true),
        {"heading typed, ASCII and Chinese", "Hi " + big5_zhongwen + "\r", "Hi " + utf8_zhongwen + "\r", true},
        {"line typed", "abc " + big5_zhongwen + big5_zi, "abc " + utf8_zhongwen + utf8_zi, true},
        same("after Backspace as 08h", "\x08", true),
        same("after Backspace as 7Fh", "\x7f", true),
        same("after Delete", "\x1b[D\x1b[D\x1b[3~", true),
        same("save question", std::string(9, '\r')),
        same("colour menu", "Y"),
        same("menu after saving", "2"),
        same("note read back", "R"),
        same("menu after the note", " "),
        same("hang-up question", "H"),
        same("menu after no", "N"),
        same("goodbye", "B"),
    };
}

std::string row_text(const std::array<CallerColumn, caller_rows * caller_cols>& cols, int row) {
    std::string s;
    for (int c = 0; c < caller_cols; ++c) {
        const char32_t u = cols[row * caller_cols + c].code;
        vt_client::append_utf8(s, u == 0 ? U'.' : u);
    }
    return s;
}

// Rows 1 to 24 of the local screen against the caller's terminal.
void expect_same_picture(const Snapshot& s, vt_client::Client& client, CallerCharset charset,
                         const std::string& where) {
    std::array<CallerColumn, caller_rows * caller_cols> want{}, got{};
    for (int row = 0; row < caller_rows; ++row) {
        caller_row_columns(std::span<const ScreenCell>(s.cells.data() + row * caller_cols, caller_cols), charset,
                           std::span<CallerColumn>(want.data() + row * caller_cols, caller_cols));
    }
    std::string problems;
    client.columns(got, &problems);
    EXPECT_EQ(problems, "") << where;
    int shown = 0;
    for (int row = 0; row < caller_rows; ++row) {
        for (int col = 0; col < caller_cols; ++col) {
            const CallerColumn& w = want[row * caller_cols + col];
            const CallerColumn& g = got[row * caller_cols + col];
            // The renderer never writes the bottom-right cell: on a
            // DOS-dialect terminal a character there scrolls the screen.
            if (w == g || (row == caller_rows - 1 && col == caller_cols - 1)) continue;
            ADD_FAILURE() << where << ": row " << row + 1 << " column " << col + 1 << ": sysop U+" << std::hex
                          << static_cast<uint32_t>(w.code) << " attr " << int(w.attr) << ", caller U+"
                          << static_cast<uint32_t>(g.code) << " attr " << int(g.attr) << std::dec
                          << "\n  sysop : " << row_text(want, row) << "\n  caller: " << row_text(got, row);
            if (++shown == 5) return;
            break;  // one report per row
        }
    }
}

struct Profile {
    const char* name;
    CallerCharset charset;
};

class CallerView : public testing::TestWithParam<Profile> {
protected:
    const char* charset_name() const { return GetParam().charset == CallerCharset::utf8 ? "utf8" : "big5"; }
    const std::string& keys(const Step& st) const {
        return GetParam().charset == CallerCharset::utf8 ? st.utf8_keys : st.big5_keys;
    }

    // Types each step and compares the screens it reaches.
    void walk(DoorRun& run, const std::vector<Step>& steps) {
        vt_client::Client client(GetParam().charset);
        for (const Step& st : steps) {
            if (st.touch != nullptr) run.board.write(st.touch, "");
            run.type(keys(st));
            Snapshot s;
            std::string fresh;
            ASSERT_TRUE(run.next(s, fresh)) << "the door did not stop at a changed screen after: " << st.screen;
            std::string quiet;
            for (char ch : fresh) {
                if (ch != '\x07') quiet += ch;
            }
            // From where the last step left the terminal's cursor.
            const VTermPos from = client.cursor();
            EXPECT_EQ(vt_client::wire_problems(quiet, GetParam().charset, from.row, from.col).substr(0, 400), "")
                << st.screen;
            EXPECT_EQ(s.at_exit != 0, st.ends_run) << st.screen;
            client.feed(fresh);
            expect_same_picture(s, client, GetParam().charset, st.screen);
            if (st.cursor_too) {
                const VTermPos pos = client.cursor();
                EXPECT_EQ(pos.row, s.cursor_row) << st.screen;
                EXPECT_EQ(pos.col, s.cursor_col) << st.screen;
            }
        }
    }
};

TEST_P(CallerView, EveryScreenOfTheNoteDoor) {
    DoorRun run("vt", charset_name());
    walk(run, main_flow());
    EXPECT_EQ(run.received.find('\x05'), std::string::npos) << "an answerback request reached the caller";
}

TEST_P(CallerView, TimeUpInTheComposer) {
    DoorRun run("vt", charset_name(), 1);
    walk(run, {same("welcome", ""), same("menu", " "), same("composer", "W"),
               Step{"time up", "", "", false, "TIMEUP", true}});
    int status = 0;
    ASSERT_EQ(waitpid(run.child, &status, 0), run.child);
    run.child = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exit_time_up) << "the run ended otherwise";
}

TEST_P(CallerView, Chat) {
    DoorRun run("vt", charset_name());
    walk(run, {same("welcome", ""), same("menu", " "), Step{"chat opened", "", "", false, "CHAT"},
               same("caller typing in chat", "hello\rthere")});
}

INSTANTIATE_TEST_SUITE_P(Charsets, CallerView,
                         testing::Values(Profile{"big5", CallerCharset::big5}, Profile{"utf8", CallerCharset::utf8}),
                         [](const testing::TestParamInfo<Profile>& p) { return std::string(p.param.name); });

}  // namespace
