// Sysop chat with a caller on a socket and the sysop's keys from a pipe:
// the split screen on both sides, wrapping and scrolling in each window,
// the screens put back afterwards, and the caller hanging up.
//
// The keys of the two sides are fed from a second thread, step by step:
// after each step it sends a probe (a character and Backspace) from the
// same side and waits until the caller has received the probe's echo,
// which the door sends only once it has handled everything before it and
// is idle again (its output goes out when it waits). Only then does the
// next step go, so the order of the two sides' keys is fixed and no step
// is timed.
#include <gtest/gtest.h>
#include <vterm.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "door/door_control.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/link.h"
#include "platform/video.h"
#include "sysop/chat.h"
#include "sysop/status.h"
#include "term/caller_profile.h"
#include "term/fossil.h"
#include "term/output.h"
#include "socket_pair.h"

namespace {

int32_t fixed_now = 5'000'000;
int32_t fixed_clock() { return fixed_now; }

// The line stays open for the whole program (the link keeps its first
// connection), so one socket pair serves every test.
SocketPair line;

struct Cells {
    std::vector<ScreenCell> cells;
    static Cells take() { return Cells{std::vector<ScreenCell>(text_memory, text_memory + screen_cells)}; }
    std::string text(int row, int col = 0, int n = screen_cols) const {
        std::string s;
        for (int c = col; c < col + n; ++c) s += static_cast<char>(cells[row * screen_cols + c] & 0xFF);
        return s;
    }
    int attr(int row, int col) const { return cells[row * screen_cols + col] >> 8; }
};

void expect_same_screen(const Cells& got, const Cells& want) {
    for (int r = 0; r < screen_rows; ++r) {
        EXPECT_EQ(got.text(r), want.text(r)) << "row " << r;
        for (int c = 0; c < screen_cols; ++c) {
            if (got.attr(r, c) != want.attr(r, c)) {
                ADD_FAILURE() << "attribute at row " << r << " column " << c;
                break;
            }
        }
    }
}

std::string padded(const std::string& s) { return s + std::string(screen_cols - s.size(), ' '); }

// What the caller's terminal shows, through libvterm.
// A Big5 terminal's byte cells (each byte 80h-FFh one column), or with
// `utf8` a UTF-8 terminal, whose Chinese characters take two columns.
std::vector<std::string> caller_screen(const std::string& bytes, bool utf8 = false) {
    VTerm* vt = vterm_new(screen_rows, screen_cols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    std::string in;
    for (unsigned char b : bytes) {
        if (b == 0x18 || b == 0x19) b = '*';  // the header's arrows: controls to a terminal
        if (b >= 0x80 && !utf8) {
            in += static_cast<char>(0xC0 | b >> 6);
            in += static_cast<char>(0x80 | (b & 0x3F));
        } else {
            in += static_cast<char>(b);
        }
    }
    vterm_input_write(vt, in.data(), in.size());
    std::vector<std::string> rows;
    for (int r = 0; r < screen_rows; ++r) {
        std::string row;
        for (int c = 0; c < screen_cols; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
            const uint32_t ch = cell.chars[0];
            row += ch == 0 ? ' ' : (ch < 0x80 ? static_cast<char>(ch) : '?');
        }
        rows.push_back(row);
    }
    vterm_free(vt);
    return rows;
}

enum class Side { sysop, caller };
struct Step {
    Side side;
    std::string keys;
};

class ChatTest : public ::testing::Test {
protected:
    int key_pipe[2] = {-1, -1};
    std::string received;  // every byte the caller got

    static void SetUpTestSuite() {
        if (line.door_fd >= 0) return;  // every suite of the program shares the line
        ASSERT_TRUE(line.open_socket_pair(SOCK_STREAM));
    }

    void SetUp() override {
        door = DoorControl{};
        door_control_set_defaults();
        door.link_mode = link_remote;
        door.emulation = emu_ansi;
        door.baud = 38400;
        door.time_limit = 3600;
        door.idle_limit = 600;
        door.time_left = 60;  // what the minute tick computes from the limit
        clock_set_source(fixed_clock);
        door.start_time = door.last_activity = fixed_now;
        ASSERT_EQ(fossil_init(0, nullptr, nullptr), 1);
        ASSERT_EQ(pipe(key_pipe), 0);
        keyboard_open(key_pipe[0]);
        video_reset();
        con_reset();
        con_window(1, 1, 80, 24);
        door_clear_screen(0x07);
        door_printf_at(3, 5, 0x1E, "%s", "BEFORE CHAT");
        door_status_line(0);
        door_goto(7, 9);
        link_flush();
        received = drain(line.peer);
    }

    void TearDown() override {
        keyboard_set_charset(nullptr);
        caller_profile = CallerProfile{};
        keyboard_close();
        close(key_pipe[0]);
        close(key_pipe[1]);
        clock_set_source(nullptr);
        chat_active = 0;
    }


    static void send(Side side, const std::string& keys, int local_fd) {
        const int fd = side == Side::sysop ? local_fd : line.peer;
        ASSERT_EQ(write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    static std::size_t count_of(const std::string& s, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    }

    // Sends a step, then waits until the door has handled it (see the top).
    // Each probe is a character of its own and a Backspace, and counts as
    // answered once the caller has that character and then a "\b \b":
    // the door handles each side's keys in order, so every key sent before
    // has been handled too. A hotkey empties both inputs after it acts,
    // which may take a probe with it: after a while another one goes. A
    // probe's character and Backspace leave the window as it was. A safety
    // bound ends the wait if the door never answers; the test then fails on
    // the screens it finds.
    static constexpr char probe_chars[] = "~^`{}|@";
    bool answered(std::size_t mark, char probe) const {
        const std::size_t at = received.find(probe, mark);
        return at != std::string::npos && received.find("\b \b", at) != std::string::npos;
    }
    void run_step(const Step& step) {
        send(step.side, step.keys, key_pipe[1]);
        constexpr std::size_t probes = sizeof probe_chars - 1;
        for (std::size_t attempt = 0; attempt < probes; ++attempt) {
            const char probe = probe_chars[attempt];
            const std::size_t mark = received.size();
            send(step.side, std::string(1, probe) + "\b", key_pipe[1]);
            const auto patience = std::chrono::seconds(attempt + 1 == probes ? 10 : 1);
            const auto until = std::chrono::steady_clock::now() + patience;
            while (!answered(mark, probe) && std::chrono::steady_clock::now() < until)
                received += drain(line.peer, 20);
            if (answered(mark, probe)) return;
        }
    }

    // Runs the chat of the hotkey; `steps` go in order, `during` sees the
    // local screen after the last one (the door is idle in its wait then),
    // then the sysop's ESC ends the chat.
    Cells chat(const std::vector<Step>& steps) {
        Cells during;
        std::thread feeder([&] {
            for (const Step& s : steps) run_step(s);
            during = Cells::take();
            send(Side::sysop, "\x1b", key_pipe[1]);
        });
        door_chat(0, 0, 10, 79, 12, 0, 22, 79, 11, 0, door.chat_header_text);
        feeder.join();
        link_flush();
        received += drain(line.peer);
        return during;
    }
};

// The chat screen with the given lines in each window.
void expect_chat_screen(const Cells& s, const std::vector<std::string>& sysop_rows,
                        const std::vector<std::string>& caller_rows) {
    for (int r = 0; r <= 10; ++r) {
        const std::string want = r < static_cast<int>(sysop_rows.size()) ? sysop_rows[r] : "";
        EXPECT_EQ(s.text(r), padded(want)) << "sysop row " << r;
        for (int c = 0; c < screen_cols; ++c) ASSERT_EQ(s.attr(r, c), 0x1A) << r << "," << c;
    }
    EXPECT_EQ(s.text(11), std::string(door_texts::chat_header));
    for (int c = 0; c < screen_cols; ++c) ASSERT_EQ(s.attr(11, c), 0x4E) << c;
    for (int r = 12; r <= 22; ++r) {
        const int i = r - 12;
        const std::string want = i < static_cast<int>(caller_rows.size()) ? caller_rows[i] : "";
        EXPECT_EQ(s.text(r), padded(want)) << "caller row " << r;
        for (int c = 0; c < screen_cols; ++c) ASSERT_EQ(s.attr(r, c), 0x1B) << r << "," << c;
    }
    EXPECT_EQ(s.text(23), padded(""));
}

TEST_F(ChatTest, ShortExchangeOnBothScreensThenBothRestored) {
    const Cells before = Cells::take();
    std::string caller_during;
    const Cells during = chat({{Side::sysop, "Hello there"},
                               {Side::caller, "Hi sysop"},
                               {Side::sysop, "\rHow are you?"},
                               {Side::caller, "\rfine\x1b[Z!"}});  // the caller's ESC does nothing
    expect_chat_screen(during, {"Hello there", "How are you?"}, {"Hi sysop", "fine!"});

    // The caller saw the same windows; the header reached it byte for byte.
    EXPECT_NE(received.find(door_texts::chat_header), std::string::npos);
    // Both screens are back: the local one cell for cell with its status
    // line and cursor, the caller's with the text from before.
    const Cells after = Cells::take();
    expect_same_screen(after, before);
    EXPECT_EQ(bios_get_cursor().row, 7);
    EXPECT_EQ(bios_get_cursor().col, 9);
    EXPECT_EQ(chat_active, 0);
    const std::vector<std::string> caller_after = caller_screen(received);
    EXPECT_EQ(caller_after[3], padded("     BEFORE CHAT"));
    EXPECT_EQ(caller_after[0], padded(""));
    EXPECT_EQ(caller_after[12], padded(""));
}

TEST_F(ChatTest, CallerScreenMatchesLocalDuringChat) {
    std::string at_end;
    Cells during;
    std::thread feeder([&] {
        run_step({Side::sysop, "abc"});
        run_step({Side::caller, "xyz"});
        during = Cells::take();
        at_end = received;
        send(Side::sysop, "\x1b", key_pipe[1]);
    });
    door_chat(0, 0, 10, 79, 12, 0, 22, 79, 11, 0, door.chat_header_text);
    feeder.join();
    const std::vector<std::string> shown = caller_screen(at_end);
    for (int r : {0, 1, 10, 12, 13, 22}) EXPECT_EQ(shown[r], during.text(r)) << "row " << r;
    EXPECT_EQ(shown[0], padded("abc"));
    EXPECT_EQ(shown[12], padded("xyz"));
}

struct WrapCase {
    const char* name;
    Side side;
};

class ChatWrapTest : public ChatTest, public ::testing::WithParamInterface<WrapCase> {};

// Each window: the 81st character of a line starts the next row.
TEST_P(ChatWrapTest, LongLineWrapsByCharacter) {
    const Side side = GetParam().side;
    const std::string eighty(80, 'w');
    const Cells during = chat({{side, eighty + "Z"}});
    const std::vector<std::string> rows = {eighty, "Z"};
    if (side == Side::sysop) expect_chat_screen(during, rows, {});
    else expect_chat_screen(during, {}, rows);
}

// Each window is a page: past its bottom row the text goes on at the top,
// the last three lines of the old page stay until the writer reaches them.
TEST_P(ChatWrapTest, FullWindowContinuesAtTopKeepingThreeLines) {
    const Side side = GetParam().side;
    std::string first_page;
    for (int i = 0; i <= 10; ++i) first_page += "L" + std::to_string(i) + "\r";
    std::string second_page;
    for (int i = 0; i <= 5; ++i) second_page += "N" + std::to_string(i) + "\r";
    const Cells wrapped = chat({{side, first_page}});
    std::vector<std::string> kept(8, "");
    kept.insert(kept.end(), {"L8", "L9", "L10"});
    if (side == Side::sysop) expect_chat_screen(wrapped, kept, {});
    else expect_chat_screen(wrapped, {}, kept);

    // Six more lines: the cursor is on row 6, the kept rows still show.
    const Cells six = chat({{side, first_page + second_page}});
    std::vector<std::string> rows = {"N0", "N1", "N2", "N3", "N4", "N5", "", "", "L8", "L9", "L10"};
    if (side == Side::sysop) expect_chat_screen(six, rows, {});
    else expect_chat_screen(six, {}, rows);

    // The seventh brings the cursor to row 7: the kept rows are cleared.
    const Cells seven = chat({{side, first_page + second_page + "N6\r"}});
    rows = {"N0", "N1", "N2", "N3", "N4", "N5", "N6"};
    if (side == Side::sysop) expect_chat_screen(seven, rows, {});
    else expect_chat_screen(seven, {}, rows);
}

TEST_P(ChatWrapTest, CtrlRClearsOnlyItsOwnWindow) {
    const Side side = GetParam().side;
    const Side other = side == Side::sysop ? Side::caller : Side::sysop;
    const Cells during = chat({{side, "one\rtwo"}, {other, "kept"}, {side, "\x12top"}});
    if (side == Side::sysop) expect_chat_screen(during, {"top"}, {"kept"});
    else expect_chat_screen(during, {"kept"}, {"top"});
}

INSTANTIATE_TEST_SUITE_P(Windows, ChatWrapTest,
                         ::testing::Values(WrapCase{"sysop", Side::sysop}, WrapCase{"caller", Side::caller}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ChatTest, BackspaceAtLeftEdgeSendsNothing) {
    const Cells during = chat({{Side::sysop, "\b\bab\b\b\bc"}});
    expect_chat_screen(during, {"c"}, {});
    // The two backspaces of "ab" and nothing for those at the edge; the
    // step's first probe comes after them.
    const std::size_t probe_at = received.find(probe_chars[0]);
    ASSERT_NE(probe_at, std::string::npos);
    EXPECT_EQ(count_of(received.substr(0, probe_at), "\b \b"), 2u);
}

// A side whose terminal is UTF-8 (the caller's charset, the sysop's
// keyboard converting to Big5) types a Chinese character as one key press:
// Backspace takes the whole character, Left and Right step over it, and a
// character never starts in a line's last column, where its second half
// would begin the next line. A Big5 terminal sends those keys per byte and
// gets one byte erased or stepped over.
struct WholeCharacterCase {
    const char* name;
    Side side;
    bool utf8;
    std::string keys;
    std::vector<std::string> rows;  // of the typing side's window, in Big5
};

void PrintTo(const WholeCharacterCase& c, std::ostream* os) { *os << c.name; }

class ChatWholeCharacterTest : public ChatTest, public ::testing::WithParamInterface<WholeCharacterCase> {};

TEST_P(ChatWholeCharacterTest, WindowShowsWholeCharacters) {
    const WholeCharacterCase& c = GetParam();
    if (c.utf8 && c.side == Side::caller) caller_profile.charset = CallerCharset::utf8;
    if (c.utf8 && c.side == Side::sysop) keyboard_set_charset("BIG5");
    std::string at_end;
    Cells during;
    std::thread feeder([&] {
        run_step({c.side, c.keys});
        during = Cells::take();
        at_end = received;
        send(Side::sysop, "\x1b", key_pipe[1]);
    });
    door_chat(0, 0, 10, 79, 12, 0, 22, 79, 11, 0, door.chat_header_text);
    feeder.join();
    if (c.side == Side::sysop) expect_chat_screen(during, c.rows, {});
    else expect_chat_screen(during, {}, c.rows);
    // The caller's terminal shows the same cells (a Big5 byte, or a column
    // of a UTF-8 caller's Chinese character, as one '?').
    const int top = c.side == Side::sysop ? 0 : 12;
    const std::vector<std::string> shown = caller_screen(at_end, c.utf8 && c.side == Side::caller);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        std::string want = padded(c.rows[i]);
        for (char& ch : want) ch = static_cast<unsigned char>(ch) >= 0x80 ? '?' : ch;
        EXPECT_EQ(shown[top + i], want) << "row " << top + i;
    }
}

const std::string zhong = "\xA4\xA4";  // 中 in Big5
const std::string wen = "\xA4\xE5";    // 文
const std::string seventy_nine(79, 'w');

INSTANTIATE_TEST_SUITE_P(
    Sides, ChatWholeCharacterTest,
    ::testing::Values(
        WholeCharacterCase{"Utf8CallerBackspace", Side::caller, true, "ab\u4e2d\u6587\b", {"ab" + zhong}},
        WholeCharacterCase{"Utf8CallerBackspaceAfterCursorMove", Side::caller, true,
                           "\u4e2d\u6587x\x1b[D\b", {zhong + "  x"}},
        WholeCharacterCase{"Utf8SysopBackspace", Side::sysop, true, "ab\u4e2d\u6587\b\b", {"ab"}},
        WholeCharacterCase{"Big5CallerBackspaceTakesOneByte", Side::caller, false, "ab" + zhong + wen + "\b\b",
                           {"ab" + zhong}},
        WholeCharacterCase{"Utf8CallerLeftStepsOverTheWholeCharacter", Side::caller, true,
                           "\u4e2d\u6587\x1b[Dxy", {zhong + "xy"}},
        WholeCharacterCase{"Utf8SysopRightStepsOverTheWholeCharacter", Side::sysop, true,
                           "\u4e2d\u6587\x1b[H\x1b[Cxy", {zhong + "xy"}},
        WholeCharacterCase{"Big5CallerLeftStepsOneByte", Side::caller, false, zhong + wen + "\x1b[Dx",
                           {zhong + "\xA4x"}},
        WholeCharacterCase{"Utf8CallerCharacterAtLastColumn", Side::caller, true, seventy_nine + "\u4e2d",
                           {seventy_nine, zhong}},
        WholeCharacterCase{"Utf8SysopCharacterAtLastColumn", Side::sysop, true, seventy_nine + "\u4e2d",
                           {seventy_nine, zhong}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ChatTest, AltCInsideChatDoesNothing) {
    const Cells during = chat({{Side::sysop, "A"}, {Side::sysop, "\x1b" "c"}, {Side::sysop, "B"}});
    expect_chat_screen(during, {"AB"}, {});
    // One chat only: its screen was saved once and the old one comes back.
    EXPECT_EQ(Cells::take().text(3, 5, 11), "BEFORE CHAT");
    EXPECT_EQ(count_of(received, door_texts::chat_header), 1u);
}

TEST_F(ChatTest, PageKeyInsideChatChangesStatusLine) {
    chat({{Side::sysop, "\x1bOQ"}});  // F2
    EXPECT_EQ(door.status_page, 1);
}

TEST_F(ChatTest, HiddenStatusLineSavesAndRestoresAllRows) {
    door_status_line(9);
    video_write_cells(24, 0, 'S', 10, 0x07);
    const Cells before = Cells::take();
    chat({{Side::sysop, "x"}});
    expect_same_screen(Cells::take(), before);
}

TEST_F(ChatTest, CallerHangingUpEndsDoorWithCode1) {
    EXPECT_EXIT(
        {
            // A line of the child's own, closed by its caller at once.
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::exit(9);
            dup2(sv[0], line.door_fd);
            close(sv[1]);
            door_chat(0, 0, 10, 79, 12, 0, 22, 79, 11, 0, door.chat_header_text);
            std::exit(8);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
