// The caller's screen model and its place on the line. A stream of the
// door's bytes goes into a CallerScreen in pieces, each piece rendered and
// fed to libvterm (tests/unit/vt_client.h): after every piece the terminal
// shows the model's picture. Then the model on the real line (a socket-pair
// caller): what the vt profile sends, what it never sends, and that TTY,
// AVATAR and ansi-bbs callers get the door's bytes exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "socket_pair.h"
#include "door/door_control.h"
#include "platform/link.h"
#include "term/caller_glyphs.h"
#include "term/caller_profile.h"
#include "term/caller_screen.h"
#include "term/fossil.h"
#include "term/output.h"
#include "vt_client.h"

using namespace std::string_literals;

namespace {

constexpr CallerCharset charsets[] = {CallerCharset::big5, CallerCharset::utf8};
const char* charset_name(CallerCharset cs) { return cs == CallerCharset::big5 ? "big5" : "utf8"; }

std::span<const uint8_t> span_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string render(CallerScreen& s, CallerCharset cs) {
    std::vector<uint8_t> out(caller_render_max_bytes);
    const std::size_t n = caller_screen_render(s, cs, out);
    return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)};
}

using Columns = std::array<CallerColumn, caller_rows * caller_cols>;

Columns shown_for(const CallerFrame& f, CallerCharset cs) {
    Columns want{};
    for (int row = 0; row < caller_rows; ++row)
        caller_row_columns(std::span<const ScreenCell>(f.cells.data() + row * caller_cols, caller_cols), cs,
                           std::span<CallerColumn>(want.data() + row * caller_cols, caller_cols));
    return want;
}

// The bottom-right cell is the one the renderer never writes: on a
// DOS-dialect terminal a character there scrolls the screen.
constexpr std::size_t corner = caller_rows * caller_cols - 1;

// The terminal shows the picture of `frame`, cursor included.
void expect_shows(vt_client::Client& client, const CallerFrame& frame, CallerCharset cs, const std::string& where) {
    Columns got{};
    std::string problems;
    client.columns(got, &problems);
    EXPECT_EQ(problems, "") << where;
    const Columns want = shown_for(frame, cs);
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i] == got[i] || i == corner) continue;
        ADD_FAILURE() << where << ": first difference at row " << i / caller_cols + 1 << " column "
                      << i % caller_cols + 1 << ": want U+" << std::hex << static_cast<uint32_t>(want[i].code)
                      << " attr " << int(want[i].attr) << ", got U+" << static_cast<uint32_t>(got[i].code) << " attr "
                      << int(got[i].attr);
        break;
    }
    EXPECT_EQ(client.cursor().row, frame.cursor_row) << where;
    EXPECT_EQ(client.cursor().col, frame.cursor_col) << where;
}

std::string numbered_lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
}

struct Stream {
    const char* name;
    std::vector<std::string> pieces;  // rendered after each
};

const Stream streams[] = {
    {"text_after_a_clear_starts_at_the_top",
     {"\x1b[0;0;40;37m\x1b[5;20Hold", "\x1b[2J", "new text", "\x1b[1;33mbright\x1b[0m plain"}},
    {"chinese_and_cp437_art",
     {"\x1b[2J\x1b[H\xc9\xcd\xcd\xcd\xbb\r\n\xba \xa4\xa4\xa4\xe5 \xba\r\n\xc8\xcd\xcd\xcd\xbc",
      "\x1b[3;1H\xfe 12/24/2026", "\x1b[10;10H\xb0\xb1\xb2\xdb\xdb"}},
    {"line_feeds_scroll_at_row_24", {"\x1b[2J", numbered_lines(30), "last"}},
    {"the_last_cell_repainted_without_a_scroll",
     {"\x1b[2J" + numbered_lines(23) + "row 24", "\x1b[24;80HZ", "\x1b[1;1H"}},
    {"the_notes_lead_in_and_end",
     {"\x1b[D\x0c \x1b[D\x05\x1b[2J", "\x1b[0;35m=-=-\x1b[1m=-=-\r\n", "\x1b[1;33m\xfe" "00:00:00\x1b[D\x01"}},
    {"control_bytes_as_glyphs", {"\x1b[2J\x01\x02\x03\x04\x06\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1c\x1d\x1e\x1f\x7f"}},
    {"a_sequence_cut_between_pieces", {"\x1b[2J\x1b", "[1", "0;2", "0HX\x1b[", "K"}},
    {"erase_and_colours", {"\x1b[2J\x1b[44m\x1b[2J\x1b[1;37mwhite on blue", "\x1b[1;5H\x1b[K"}},
};

class CallerScreenStream : public testing::TestWithParam<Stream> {};

TEST_P(CallerScreenStream, TerminalFollowsTheModelPieceByPiece) {
    for (CallerCharset cs : charsets) {
        CallerScreen screen;
        vt_client::Client client(cs);
        int n = 0;
        for (const std::string& piece : GetParam().pieces) {
            caller_screen_feed(screen, span_of(piece));
            const int row = n == 0 ? -1 : screen.sent.cursor_row;
            const int col = n == 0 ? -1 : screen.sent.cursor_col;
            const std::string bytes = render(screen, cs);
            EXPECT_EQ(vt_client::wire_problems(bytes, cs, row, col), "") << GetParam().name;
            client.feed(bytes);
            expect_shows(client, caller_screen_frame(screen), cs,
                         std::string(GetParam().name) + " " + charset_name(cs) + " after piece " +
                             std::to_string(++n));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, CallerScreenStream, testing::ValuesIn(streams),
                         [](const testing::TestParamInfo<Stream>& p) { return std::string(p.param.name); });

// Random pieces of the kinds of bytes the door's stream holds: text, Big5,
// CP437 graphics, control glyphs, moves (in and past the screen), colours,
// clears, erases, line ends, tabs, backspaces, bells, the bottom-right cell.
std::string random_piece(std::mt19937& rng) {
    static const char* const codes[] = {"\x1b[2J", "\x1b[K", "\x1b[0m", "\x1b[1;33;44m", "\x1b[0;36m", "\x1b[7m",
                                        "\x1b[5m", "\x1b[s", "\x1b[u", "\x1b[3A", "\x1b[2B", "\x1b[9C", "\x1b[4D",
                                        "\r\n", "\n", "\r", "\b", "\t", "\x07", "\x05", "\f", "\x1b[24;80H"};
    static const char* const big5[] = {"\xa4\xa4", "\xa4\xe5", "\xa1\xbd", "\xf9\xf9", "\xa2\x69"};
    std::string piece;
    const int parts = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int i = 0; i < parts; ++i) {
        switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
        case 0: piece += codes[std::uniform_int_distribution<std::size_t>(0, std::size(codes) - 1)(rng)]; break;
        case 1: piece += big5[std::uniform_int_distribution<std::size_t>(0, std::size(big5) - 1)(rng)]; break;
        case 2:
            piece += "\x1b[" + std::to_string(std::uniform_int_distribution<int>(0, 26)(rng)) + ";" +
                     std::to_string(std::uniform_int_distribution<int>(0, 82)(rng)) + "H";
            break;
        case 3: piece += static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xFF)(rng)); break;
        case 4: piece += static_cast<char>(std::uniform_int_distribution<int>(0x01, 0x1F)(rng)); break;
        default: piece += std::string(std::uniform_int_distribution<std::size_t>(1, 90)(rng), 'a' + i % 26); break;
        }
    }
    return piece;
}

// The cursor stays on the screen or the row just below it, and past the
// last column only while the bottom-right cell waits to scroll.
TEST(CallerScreenRandom, TerminalFollowsTheModelThroughRandomPieces) {
    for (CallerCharset cs : charsets) {
        std::mt19937 rng(20261224);
        CallerScreen screen;
        vt_client::Client client(cs);
        for (int n = 1; n <= 300; ++n) {
            caller_screen_feed(screen, span_of(random_piece(rng)));
            ASSERT_LE(screen.interp.row, caller_rows);  // row 24: just below the screen
            ASSERT_LE(screen.interp.col, caller_cols);
            if (screen.interp.col == caller_cols) {
                ASSERT_EQ(screen.interp.row, caller_rows - 1);
            }
            std::string bytes = render(screen, cs);
            bytes.erase(std::remove(bytes.begin(), bytes.end(), '\x07'), bytes.end());
            client.feed(bytes);
            expect_shows(client, caller_screen_frame(screen), cs,
                         std::string(charset_name(cs)) + " after random piece " + std::to_string(n));
            if (testing::Test::HasFailure()) return;
        }
    }
}

// ---- what a render costs ---------------------------------------------------

TEST(CallerScreenRender, FirstRenderIsWholeThenOnlyTheChange) {
    CallerScreen screen;
    caller_screen_feed(screen, span_of("\x1b[2J\x1b[Hhello"));
    const std::string first = render(screen, CallerCharset::big5);
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(render(screen, CallerCharset::big5), "") << "nothing changed, nothing sent";
    caller_screen_feed(screen, span_of("!"));
    const std::string key = render(screen, CallerCharset::big5);
    EXPECT_NE(key.find('!'), std::string::npos);
    EXPECT_EQ(key.find("\x1b[2J"), std::string::npos);
    EXPECT_LE(key.size(), 12u) << "one typed character costs its cell and a cursor move at most";
    caller_screen_forget_sent(screen);
    EXPECT_NE(render(screen, CallerCharset::big5).find("\x1b[2J"), std::string::npos);
}

TEST(CallerScreenRender, CursorMoveAloneSendsOnlyTheMove) {
    CallerScreen screen;
    caller_screen_feed(screen, span_of("\x1b[2Jabc"));
    render(screen, CallerCharset::utf8);
    caller_screen_feed(screen, span_of("\x1b[10;20H"));
    EXPECT_EQ(render(screen, CallerCharset::utf8), "\x1b[10;20H");
}

TEST(CallerScreenRender, BellsPassAfterThePictureAtMostEightAtATime) {
    CallerScreen screen;
    caller_screen_feed(screen, span_of("\x1b[2Jding\x07"));
    const std::string once = render(screen, CallerCharset::big5);
    ASSERT_FALSE(once.empty());
    EXPECT_EQ(once.back(), '\x07');
    EXPECT_EQ(std::count(once.begin(), once.end(), '\x07'), 1);
    caller_screen_feed(screen, span_of(std::string(20, '\x07')));
    EXPECT_EQ(render(screen, CallerCharset::big5), std::string(caller_bells_max, '\x07'));
    EXPECT_EQ(render(screen, CallerCharset::big5), "");
}

// A Big5 character sent a byte at a time (a caller's typing echoed as it
// comes): with only its first byte in, the terminal gets nothing for it and
// the cursor stays on its cell; whole, it goes out as the character.
TEST(CallerScreenRender, Big5CharacterHalfInGoesOutWhenWhole) {
    for (CallerCharset cs : charsets) {
        SCOPED_TRACE(charset_name(cs));
        CallerScreen screen;
        vt_client::Client client(cs);
        caller_screen_feed(screen, span_of("\x1b[2J\x1b[Hab"));
        client.feed(render(screen, cs));
        caller_screen_feed(screen, span_of("\xa4"));
        const std::string half = render(screen, cs);
        client.feed(half);
        EXPECT_EQ(half, "") << "neither its byte nor a look-alike, and the cursor where it was";
        EXPECT_EQ(client.cursor().col, 2);
        caller_screen_feed(screen, span_of("\xa4"));
        client.feed(render(screen, cs));
        Columns cols{};
        client.columns(cols);
        EXPECT_EQ(cols[2].code, U'\u4E2D');
        EXPECT_EQ(client.cursor().col, 4);
    }
}

TEST(CallerScreenRender, NoRoomNoBytes) {
    CallerScreen screen;
    caller_screen_feed(screen, span_of("abc"));
    std::vector<uint8_t> small(caller_render_max_bytes - 1, 0xAA);
    EXPECT_EQ(caller_screen_render(screen, CallerCharset::big5, small), 0u);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0xAA; }));
}

// ---- on the line ------------------------------------------------------------

struct OnTheLine : testing::Test {
    void TearDown() override {
        caller_profile = CallerProfile{};
        door.char_delay = 0;
    }
    static CallerLink& caller(CallerTerm term, CallerCharset cs, int8_t emulation) {
        caller_profile = CallerProfile{term, cs};
        return shared_caller(emulation);
    }
};

// The door's screen as the primitives build it, with the note's answerback
// request, a terminal query and a bell inside it.
void door_screen() {
    door_clear_screen(0x07);
    door_set_color(0x0B);
    door_puts("Lin Mei \xfe \xb3\xd1\xbe\x6c\xae\xc9\xb6\xa1: 60\n\r");
    door_goto(5, 10);
    door_puts("ask\x07\x05\x1b[6n\x1b[5n");
    door_putc('!');
}

TEST_F(OnTheLine, VtCallersGetThePictureNeverAQueryTheBellPasses) {
    for (CallerCharset cs : charsets) {
        CallerLink& c = caller(CallerTerm::vt, cs, emu_ansi);
        fossil_init(0, nullptr, nullptr);  // the line opened anew: the first picture is whole
        vt_client::Client client(cs);
        door_screen();
        const std::string got = c.received();
        client.feed(got);
        EXPECT_EQ(got.find('\x05'), std::string::npos) << charset_name(cs);
        EXPECT_EQ(got.find("\x1b[6n"), std::string::npos) << charset_name(cs);
        EXPECT_EQ(got.find("\x1b[5n"), std::string::npos) << charset_name(cs);
        EXPECT_EQ(std::count(got.begin(), got.end(), '\x07'), 1) << charset_name(cs);
        std::string quiet = got;
        quiet.erase(std::remove(quiet.begin(), quiet.end(), '\x07'), quiet.end());
        EXPECT_EQ(vt_client::wire_problems(quiet, cs), "") << charset_name(cs);
        Columns cols{};
        client.columns(cols);
        EXPECT_EQ(cols[0].code, U'L');
        EXPECT_EQ(cols[5 * caller_cols + 10].code, U'a');
        EXPECT_EQ(client.cursor().row, 5);
    }
}

TEST_F(OnTheLine, AnsiBbsTtyAndAvatarCallersGetTheDoorsBytes) {
    const std::string ansi_bytes =
        "\x1b[0;0;40;37m\x1b[2J\x1b[0;1;40;36mLin Mei \xfe \xb3\xd1\xbe\x6c\xae\xc9\xb6\xa1: 60\n\r\x1b[6;11H"
        "ask\x07\x05\x1b[6n\x1b[5n!"s;
    CallerLink& bbs = caller(CallerTerm::ansi_bbs, CallerCharset::big5, emu_ansi);
    door_screen();
    EXPECT_EQ(bbs.received(), ansi_bytes);
    // The vt profile leaves TTY and AVATAR callers alone.
    CallerLink& tty = caller(CallerTerm::vt, CallerCharset::big5, emu_tty);
    door_screen();
    EXPECT_EQ(tty.received(), "Lin Mei \xfe \xb3\xd1\xbe\x6c\xae\xc9\xb6\xa1: 60\n\rask\x07\x05\x1b[6n\x1b[5n!"s);
    CallerLink& avatar = caller(CallerTerm::vt, CallerCharset::utf8, emu_avatar);
    door_screen();
    EXPECT_EQ(avatar.received(),
              "\x16\x01\x07\x0c\x16\x01\x0bLin Mei \xfe \xb3\xd1\xbe\x6c\xae\xc9\xb6\xa1: 60\n\r\x16\x08\x06\x0b"
              "ask\x07\x05\x1b[6n\x1b[5n!"s);
}

// Paced text is gathered like any other: the picture costs the same bytes
// at any rate, each cell sent once.
TEST_F(OnTheLine, PacedBytesEachOnceAndThePictureWhole) {
    CallerLink& c = caller(CallerTerm::vt, CallerCharset::big5, emu_ansi);
    door_clear_screen(0x07);
    c.received();
    const std::string text = "paced text";
    door.char_delay = 1;
    door_puts(text.c_str());
    door.char_delay = 0;
    const std::string got = c.received();
    for (char ch : std::string("pacedtx"))
        EXPECT_EQ(std::count(got.begin(), got.end(), ch), std::count(text.begin(), text.end(), ch)) << ch;
}

int64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

// The composer's header at 2400 bps and at 9600: the same bytes, and at
// 2400 they take char_delay (4 ms) for each byte that goes out, since every
// byte drawn came from paced text.
TEST_F(OnTheLine, PacedPictureIsTheSameBytesAndTakesTheirPause) {
    const auto header = [] {
        door_clear_screen(0x07);
        door_set_color(0x03);
        door_puts("Lin Mei");
        door_set_color(0x0B);
        door_puts(" \xfe \xb3\xd1\xbe\x6c\xae\xc9\xb6\xa1: 60\n\r");
        door_set_color(0x01);
        door_puts("\xa2\xa4\xa2\xa4\xa2\xa4\xa2\xa4\xa2\xa4\n\r");
    };
    for (CallerCharset cs : charsets) {
        CallerLink& c = caller(CallerTerm::vt, cs, emu_ansi);
        door_clear_screen(0x07);
        door_puts("what was there before");
        c.received();
        header();
        const std::string fast = c.received();
        door_clear_screen(0x07);
        door_puts("what was there before");
        c.received();
        door.char_delay = 4;
        header();
        const int64_t start = now_us();
        const std::string slow = c.received();
        const int64_t took = now_us() - start;
        door.char_delay = 0;
        EXPECT_EQ(slow, fast) << charset_name(cs);
        EXPECT_GE(took, static_cast<int64_t>(slow.size()) * 4000) << charset_name(cs);
    }
}

TEST_F(OnTheLine, AfterAPurgeTheNextPictureIsWhole) {
    CallerLink& c = caller(CallerTerm::vt, CallerCharset::utf8, emu_ansi);
    door_clear_screen(0x07);
    door_puts("before the purge");
    c.received();
    door_puts(" and after");
    fossil_purge_output(0);
    const std::string got = c.received();
    EXPECT_NE(got.find("\x1b[2J"), std::string::npos);
    vt_client::Client client(CallerCharset::utf8);
    client.feed(got);
    Columns cols{};
    client.columns(cols);
    std::string row;
    for (int col = 0; col < 26; ++col) row += static_cast<char>(cols[col].code);
    EXPECT_EQ(row, "before the purge and after");
}

// The door's way out flushes everything, purges and releases the line: the
// last screen reached the caller once, and nothing goes out after it.
TEST_F(OnTheLine, APurgeAfterEverythingWentOutSendsNothingAgain) {
    CallerLink& c = caller(CallerTerm::vt, CallerCharset::utf8, emu_ansi);
    door_clear_screen(0x07);
    door_puts("the last words");
    const std::string last = c.received();
    EXPECT_NE(last.find("the last words"), std::string::npos);
    fossil_purge_output(0);
    EXPECT_EQ(c.received(), "");
}

// The DOS shell releases the line and opens it again: whatever the caller's
// terminal showed meanwhile, the picture goes out whole, and what the door
// wrote before the release went out before it.
TEST_F(OnTheLine, ALineOpenedAgainGetsTheWholePicture) {
    CallerLink& c = caller(CallerTerm::vt, CallerCharset::big5, emu_ansi);
    door_clear_screen(0x07);
    c.received();
    door_puts("before the shell");
    fossil_deinit(0);
    const std::string at_release = c.received();
    EXPECT_NE(at_release.find("before the shell"), std::string::npos);
    ASSERT_EQ(fossil_init(0, nullptr, nullptr), 1);
    door_puts("!");
    const std::string after = c.received();
    EXPECT_NE(after.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(after.find("before the shell!"), std::string::npos);
}

// A change of emulation under a run: the model's picture goes out first,
// then the bytes as they are.
TEST_F(OnTheLine, LeavingTheModelSendsItsPictureFirst) {
    CallerLink& c = caller(CallerTerm::vt, CallerCharset::big5, emu_ansi);
    door_clear_screen(0x07);
    door_puts("modelled");
    door.emulation = emu_tty;
    door_puts("raw");
    const std::string got = c.received();
    const auto modelled = got.find("modelled");
    ASSERT_NE(modelled, std::string::npos);
    EXPECT_EQ(got.substr(got.size() - 3), "raw");
    EXPECT_LT(modelled, got.size() - 3);
}

}  // namespace
