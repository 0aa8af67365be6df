// Line input and the field editor, driven for real: the caller's keys go in
// over a socket link (cursor keys as ESC [ sequences), the sysop's keys over a
// keyboard pipe, and every byte the door sends back to the caller in ANSI
// emulation is compared with what the field must show.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "door/door_control.h"
#include "input/keys.h"
#include "input/line_edit.h"
#include "input/line_edit_internal.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/link.h"
#include "term/caller_profile.h"
#include "term/fossil.h"
#include "term/local_screen.h"
#include "socket_pair.h"

namespace {

// Codes below 100h are the byte itself, so these go out unchanged through the default branch of
// both encoders. In the next group the low byte is zero and the code sits in the high byte, which
// is why each of those keys needs an escape sequence.
constexpr uint16_t BS = 8, TAB = 9, ENTER = 13, ESC = 27, DEL = 127;
constexpr uint16_t SHIFT_TAB = 0x0F00, HOME = 0x4700, UP = 0x4800, LEFT = 0x4B00, RIGHT = 0x4D00,
                   END = 0x4F00, DOWN = 0x5000, INSERT = 0x5200, DELETE = 0x5300, F11 = 0x8500;

// Who types a case's keys: the caller over the link or the sysop locally
// (Insert, Delete, Shift-Tab and F11 exist only on the local keyboard).
enum class Side { caller, sysop };

// The default branch keeps only the low byte, so a key above FFh without a case here would go out
// as a NUL: INSERT, 5200h, would become 00h. Tests that need Insert, Shift-Tab, F11 or the DELETE
// code therefore type on the sysop's side.
std::string caller_bytes(uint16_t key) {
    switch (key) {
        case UP: return "\x1b[A";
        case DOWN: return "\x1b[B";
        case RIGHT: return "\x1b[C";
        case LEFT: return "\x1b[D";
        case HOME: return "\x1b[H";
        // End differs between the sides: the caller's is ESC [ K, the sysop's below is ESC [ F.
        // Keep the two tables apart for that reason, although the other cursor keys agree.
        case END: return "\x1b[K";
        // The caller's decoder drops the byte right after a lone ESC, so an
        // ESC that is not the last key carries a byte that nobody types.
        case ESC: return "\x1b\x01";
        default: return std::string(1, static_cast<char>(key));
    }
}

// ESC has no case here and goes out as a bare 1Bh wherever it stands, without the filler byte that
// the caller's side carries.
std::string sysop_bytes(uint16_t key) {
    switch (key) {
        case UP: return "\x1b[A";
        case DOWN: return "\x1b[B";
        case RIGHT: return "\x1b[C";
        case LEFT: return "\x1b[D";
        case HOME: return "\x1b[H";
        case END: return "\x1b[F";
        case INSERT: return "\x1b[2~";
        case DELETE: return "\x1b[3~";
        case SHIFT_TAB: return "\x1b[Z";
        case F11: return "\x1b[23~";
        default: return std::string(1, static_cast<char>(key));
    }
}

// Turns a key list into the bytes that one side's terminal would send. For the caller, {'a', ESC,
// UP} gives 61h, 1Bh 01h, 1Bh '[' 'A', while {'a', ESC} ends in the bare 1Bh, because a filler
// after the last key would be left for the next reader.
std::string encode(Side side, const std::vector<uint16_t>& keys) {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (side == Side::caller && keys[i] == ESC && i + 1 == keys.size())
            out += "\x1b";  // a final ESC arrives alone
        else
            out += side == Side::caller ? caller_bytes(keys[i]) : sysop_bytes(keys[i]);
    }
    return out;
}

// Where char is signed, a byte above 7Fh is widened with its sign, so A4h becomes FFA4h here. That
// matches no key code in the encoders, and their cast back to char gives A4h again, so Big5 bytes
// survive the round trip.
std::vector<uint16_t> typed(const std::string& s) { return {s.begin(), s.end()}; }
// Takes the left list by value and appends to that copy, so key lists can be chained in the case
// tables without altering either operand.
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------------------
// What the caller's terminal receives. Fields sit at row 5, column 10 in
// attribute 1Fh while editing and 07h when done, unless a case says otherwise.

constexpr int row = 5, col = 10;
// The high digit of an attribute is the background and the low digit the foreground, with 8 in the
// low digit meaning bright. 1Fh is bright white on blue, 07h is white on black.
constexpr uint8_t edit_attr = 0x1F, done_attr = 0x07;
// This is attribute 1Fh as the door spells it: reset, 1 for bright, 44 for the blue background, 37
// for white. Blue is colour 1 in the attribute but 4 in ANSI. The string must change together with
// edit_attr, as the two are compared only through the bytes sent.
const std::string edit_color = "\x1b[0;1;44;37m";
const std::string done_color = "\x1b[0;0;40;37m";

// Rows and columns are 0-based in the door's calls and 1-based in the terminal's sequence, so
// go(5, 10) is ESC [ 6 ; 11 H.
std::string go(int r, int c) { return "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H"; }
// The cursor placed on cell k of the field.
std::string at(int k) { return go(row, col + k); }
// Cells from k onward in the edit colour.
std::string cells(int k, const std::string& s) { return at(k) + edit_color + s; }
// A redraw of the whole window. The string has to cover every cell of the field, with fill after
// the text, since a shorter one would not match what the door sends.
std::string win(const std::string& s) { return cells(0, s); }
// One typed byte drawn at cell k, as opposed to a redraw. In insert mode a win() usually follows
// it, because the rest of the text has moved; in overwrite mode the next thing sent is the cursor
// placement.
std::string echo(int k, char ch) { return cells(k, std::string(1, ch)); }
// The drawing made when the field ends. It starts from the first byte of the text even if the
// window was scrolled, and blanks replace the fill: "ab" in ten cells ends as "ab" and eight
// spaces, and "abcdef" in five cells as "abcde".
std::string done(const std::string& s) { return at(0) + done_color + s; }
// The cases pass '.' as the fill, so n dots stand for n empty cells.
std::string dots(int n) { return std::string(n, '.'); }

// One run of the editor: how the field is set up, which keys are typed, and what must hold
// afterwards. The keys have to end the field by themselves, with Enter, a leaving key, ESC under
// its option or an automatic end, since nothing more is typed once the editor runs.
struct FieldCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its table.
    const char* name;
    std::string start;
    // With a mask given, a width of 0 takes the width from the mask: "##/##" opens a field of five
    // cells.
    int width;
    // The most bytes the text may hold. It may exceed the width, and then the window scrolls; 0
    // together with a mask means the length of the mask.
    int max_len;
    const char* mask;
    const char* templ;
    uint16_t options;
    Side side;
    std::vector<uint16_t> keys;
    // expected
    std::string text;
    int16_t result;
    // Normally col + index - window_start. When an automatic end fills the last cell the index
    // moves on but the cursor does not: "abc" in three cells ends with index 3 and the cursor at
    // col + 2.
    int cursor_column;  // on the screen, 0-based
    // Index of the text byte shown in the field's first cell. Typing "abcdef" into five cells
    // leaves it at 2: the cursor needs a cell after the 'f', so the window holds "cdef" and one
    // fill.
    int window_start;
    int index;
    // Every byte the caller receives, in order. Because it is compared whole, an extra redraw or
    // cursor move fails a case even when the final picture would look the same.
    std::string sent;
};

// ---------------------------------------------------------------------------

class EditorLink : public testing::Test {
protected:
    // The -1 values matter when SetUp stops at a failed assertion: TearDown still runs then, and
    // close(-1) merely returns an error instead of closing some unrelated descriptor.
    int door_end = -1, caller_end = -1;
    int kb_read = -1, kb_write = -1;

    // Gives each test its own link and keyboard and puts the global door state into a known
    // condition. The door fields are assigned after door_control_set_defaults, so that the values
    // chosen here are the ones that stand.
    void SetUp() override {
        int sv[2];
        // The two ends form one two-way stream. The door works on door_end as if it were the
        // caller's line, and the test plays the caller's terminal on caller_end.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        door_end = sv[0];
        caller_end = sv[1];
        const std::string link = "fd:" + std::to_string(door_end);
        // The link is named in the environment before fossil_init opens the port. The final 1
        // makes setenv replace the value left by the test before, whose descriptor has been
        // closed.
        setenv("MARIGOLD_LINK", link.c_str(), 1);
        int kb[2];
        ASSERT_EQ(pipe(kb), 0);
        kb_read = kb[0];
        kb_write = kb[1];
        // The sysop's keys reach the door through the read end of the pipe, so what a test writes
        // to kb_write arrives like typing on the local keyboard.
        keyboard_open(kb_read);
        door_control_set_defaults();
        door.com_port = 0;
        ASSERT_EQ(fossil_init(door.com_port, nullptr, nullptr), 1);
        door.link_mode = link_remote;
        door.emulation = emu_ansi;
        door.baud = 38400;
        // Both limits are large and both clocks below start at the same moment, so that time
        // running out does not get mixed into what a test observes.
        door.time_limit = 100000;
        door.idle_limit = 100000;
        door.status_page = 9;
        door.start_time = clock_now();
        door.last_activity = door.start_time;
        // The watcher is a function with a context pointer, and the editor hands it its state
        // while it runs. Fixtures and tests that need another watcher replace this one after SetUp
        // has installed it.
        edit_watcher = {keep_last, &trace};
    }
    // Undoes the global state, which outlives the fixture. The watcher goes first because it
    // points into this object, which is destroyed after the test. The port and the keyboard are
    // shut down before the descriptors they use are closed.
    void TearDown() override {
        edit_watcher = {};
        // Tests that choose a terminal dialect or a character set leave it in globals; without
        // these two resets the next test would read its keys under the wrong profile.
        caller_profile = {};
        keyboard_set_charset(nullptr);
        fossil_deinit(door.com_port);
        keyboard_close();
        close(kb_write);
        close(kb_read);
        close(caller_end);
        close(door_end);
        door.link_mode = link_local;
    }

    // Writes raw bytes in a single call, before the editor starts; they wait in the socket or pipe
    // until it reads them. A short write counts as a failure, since a lost Enter would leave the
    // field open. The assertion leaves only this helper, not the test that called it.
    void send_bytes(Side side, const std::string& bytes) {
        const int fd = side == Side::caller ? caller_end : kb_write;
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Like send_bytes, but for key codes, which encode() first turns into the byte sequences of
    // the side that types them.
    void send_keys(Side side, const std::vector<uint16_t>& keys) {
        const std::string bytes = encode(side, keys);
        const int fd = side == Side::caller ? caller_end : kb_write;
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Everything the door has sent to the caller so far.
    std::string received() {
        // Output may still be held on the door's side, so it is pushed out before the socket is
        // read. Reading also consumes it: a second call returns only what was sent since the
        // first, which tests use both to separate two runs and to discard output.
        link_flush();
        return drain(caller_end);
    }

    // Every key sent has been used: none is left waiting on either side.
    void expect_keys_used_up() {
        // The caller's side is asked by a peek. For the sysop the keyboard is pumped first, so
        // that bytes still lying in the pipe are counted as well and not only those already taken
        // in.
        EXPECT_EQ(fossil_peek(door.com_port), fossil_nothing);
        keyboard_pump();
        EXPECT_EQ(keyboard_pending(), 0);
    }

    // Each call overwrites the one before, so after the field has ended the fixture holds the last
    // state reported. The tests read only its numbers: cursor column, window start and index.
    static void keep_last(const EditState& s, void* ctx) { *static_cast<EditState*>(ctx) = s; }
    // The editor's state when the field ended (or was last seen).
    EditState trace{};
};

// Two bases are needed: EditorLink supplies the link and the keyboard, WithParamInterface supplies
// the case. TestWithParam would bring in a second testing::Test base.
class FieldEditor : public EditorLink, public testing::WithParamInterface<FieldCase> {};

// Runs one case from end to end. The checks are EXPECTs, so one run reports text, result, cursor,
// window and bytes sent together, and a wrong redraw can be told from a wrong edit.
TEST_P(FieldEditor, EditsAndShowsTheField) {
    const FieldCase& c = GetParam();
    char buffer[256] = {};
    // The buffer starts zeroed and strncpy leaves its last byte alone, so the text is terminated
    // whatever length the case starts with.
    std::strncpy(buffer, c.start.c_str(), sizeof buffer - 1);
    send_keys(c.side, c.keys);

    const int16_t result = door_edit_field(row, col, c.width, c.max_len, buffer, c.mask, c.templ, '.',
                                           edit_attr, done_attr, c.options);

    EXPECT_EQ(std::string(buffer), c.text);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(trace.cursor_column, c.cursor_column);
    EXPECT_EQ(trace.window_start, c.window_start);
    EXPECT_EQ(trace.index, c.index);
    EXPECT_EQ(received(), c.sent);
    expect_keys_used_up();
}

// How to read the expected bytes: each case opens with win() and at(0), then every key adds its
// part. A plain insert adds echo, win, at; Home and End add win, at; an erase redraws only from
// the cursor on; an ignored key usually adds just one at(). A literal placed by a mask or template
// has its own echo and win, with no at() before the key that follows it. done() closes the case
// unless the options suppress the final drawing.
const FieldCase field_cases[] = {
    // --- typing, insert and overwrite ---
    {"typing_in_insert_mode_redraws_the_window", "", 10, 10, nullptr, nullptr, 0, Side::caller,
     typed("ab\r"), "ab", edit_accepted, col + 2, 0, 2,
     win(dots(10)) + at(0) + echo(0, 'a') + win("a" + dots(9)) + at(1) + echo(1, 'b') +
         win("ab" + dots(8)) + at(2) + done("ab        ")},
    {"insert_pushes_the_rest_right", "abc", 10, 10, nullptr, nullptr, 0, Side::caller,
     std::vector<uint16_t>{RIGHT} + typed("X\r"), "aXbc", edit_accepted, col + 2, 0, 2,
     win("abc" + dots(7)) + at(0) + at(1) + echo(1, 'X') + win("aXbc" + dots(6)) + at(2) +
         done("aXbc      ")},
    {"overwrite_echoes_the_typed_byte_alone", "abc", 10, 10, nullptr, nullptr, 0, Side::sysop,
     std::vector<uint16_t>{INSERT} + typed("XY\r"), "XYc", edit_accepted, col + 2, 0, 2,
     win("abc" + dots(7)) + at(0) + at(0) + echo(0, 'X') + at(1) + echo(1, 'Y') + at(2) +
         done("XYc       ")},
    {"overwrite_past_the_end_lengthens_the_text", "ab", 10, 10, nullptr, nullptr, 0, Side::sysop,
     std::vector<uint16_t>{INSERT, END} + typed("c\r"), "abc", edit_accepted, col + 3, 0, 3,
     win("ab" + dots(8)) + at(0) + at(0) + win("ab" + dots(8)) + at(2) + echo(2, 'c') + at(3) +
         done("abc       ")},
    // --- cursor keys ---
    {"home_end_left_right_place_the_index", "abcd", 10, 10, nullptr, nullptr, 0, Side::caller,
     std::vector<uint16_t>{END, LEFT, LEFT, HOME, RIGHT} + typed("Z\r"), "aZbcd", edit_accepted,
     col + 2, 0, 2,
     win("abcd" + dots(6)) + at(0) + win("abcd" + dots(6)) + at(4) + at(3) + at(2) +
         win("abcd" + dots(6)) + at(0) + at(1) + echo(1, 'Z') + win("aZbcd" + dots(5)) + at(2) +
         done("aZbcd     ")},
    {"right_stops_at_the_end_of_the_text", "ab", 10, 10, nullptr, nullptr, 0, Side::caller,
     std::vector<uint16_t>{RIGHT, RIGHT, RIGHT, ENTER}, "ab", edit_accepted, col + 2, 0, 2,
     win("ab" + dots(8)) + at(0) + at(1) + at(2) + at(2) + done("ab        ")},
    {"left_at_the_start_stays", "ab", 10, 10, nullptr, nullptr, 0, Side::caller,
     std::vector<uint16_t>{LEFT, ENTER}, "ab", edit_accepted, col, 0, 0,
     win("ab" + dots(8)) + at(0) + win("ab" + dots(8)) + at(0) + done("ab        ")},
    {"end_of_a_full_text_stands_on_its_last_byte", "abc", 10, 3, nullptr, nullptr, 0, Side::caller,
     std::vector<uint16_t>{END, ENTER}, "abc", edit_accepted, col + 2, 0, 2,
     win("abc" + dots(7)) + at(0) + win("abc" + dots(7)) + at(2) + done("abc       ")},
    // --- erasing ---
    {"backspace_erases_before_the_cursor", "abcd", 10, 10, nullptr, nullptr, 0, Side::caller,
     std::vector<uint16_t>{END, BS, LEFT, BS, ENTER}, "ac", edit_accepted, col + 1, 0, 1,
     win("abcd" + dots(6)) + at(0) + win("abcd" + dots(6)) + at(4) + cells(3, dots(7)) + at(3) +
         at(2) + cells(1, "c" + dots(8)) + at(1) + done("ac        ")},
    {"backspace_at_the_first_position_does_nothing", "abc", 10, 10, nullptr, nullptr, 0,
     Side::caller, std::vector<uint16_t>{BS, ENTER}, "abc", edit_accepted, col, 0, 0,
     win("abc" + dots(7)) + at(0) + at(0) + done("abc       ")},
    {"backspace_on_an_empty_text_redraws_only", "", 10, 10, nullptr, nullptr, 0, Side::caller,
     std::vector<uint16_t>{BS, ENTER}, "", edit_accepted, col, 0, 0,
     win(dots(10)) + at(0) + cells(0, dots(10)) + at(0) + done(std::string(10, ' '))},
    {"delete_removes_at_the_cursor_and_not_at_the_end", "abc", 10, 10, nullptr, nullptr, 0,
     Side::sysop, std::vector<uint16_t>{DELETE, END, DELETE, ENTER}, "bc", edit_accepted, col + 2, 0,
     2,
     win("abc" + dots(7)) + at(0) + cells(0, "bc" + dots(8)) + at(0) + win("bc" + dots(8)) + at(2) +
         cells(2, dots(8)) + at(2) + done("bc        ")},
    {"del_byte_from_the_caller_deletes_at_the_cursor", "abc", 10, 10, nullptr, nullptr, 0,
     Side::caller, std::vector<uint16_t>{RIGHT, DEL, ENTER}, "ac", edit_accepted, col + 1, 0, 1,
     win("abc" + dots(7)) + at(0) + at(1) + cells(1, "c" + dots(8)) + at(1) + done("ac        ")},
    // --- horizontal scrolling ---
    {"typing_past_the_window_scrolls_right", "", 5, 10, nullptr, nullptr, 0, Side::caller,
     typed("abcdef\r"), "abcdef", edit_accepted, col + 4, 2, 6,
     win(dots(5)) + at(0) + echo(0, 'a') + win("a....") + at(1) + echo(1, 'b') + win("ab...") +
         at(2) + echo(2, 'c') + win("abc..") + at(3) + echo(3, 'd') + win("abcd.") + at(4) +
         echo(4, 'e') + win("bcde.") + at(4) + echo(4, 'f') + win("cdef.") + at(4) + done("abcde")},
    {"right_scrolls_at_the_window_edge", "abcdef", 5, 10, nullptr, nullptr, 0, Side::caller,
     std::vector<uint16_t>{RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, ENTER}, "abcdef",
     edit_accepted, col + 4, 2, 6,
     win("abcde") + at(0) + at(1) + at(2) + at(3) + at(4) + win("bcdef") + at(4) + win("cdef.") +
         at(4) + at(4) + done("abcde")},
    {"left_scrolls_back_at_the_field_start", "abcdef", 5, 10, nullptr, nullptr, 0, Side::caller,
     std::vector<uint16_t>{END, LEFT, LEFT, LEFT, LEFT, LEFT, LEFT, ENTER}, "abcdef", edit_accepted,
     col, 0, 0,
     win("abcde") + at(0) + win("cdef.") + at(4) + at(3) + at(2) + at(1) + at(0) + win("bcdef") +
         at(0) + win("abcde") + at(0) + done("abcde")},
    {"backspace_at_the_window_start_scrolls_left", "abcdef", 5, 10, nullptr, nullptr, 0,
     Side::caller,
     std::vector<uint16_t>{END, LEFT, LEFT, LEFT, LEFT, BS, ENTER}, "acdef", edit_accepted, col, 1, 1,
     win("abcde") + at(0) + win("cdef.") + at(4) + at(3) + at(2) + at(1) + at(0) + cells(0, "cdef.") +
         at(0) + done("acdef")},
    // --- options ---
    {"no_final_draw", "", 10, 10, nullptr, nullptr, edit_no_final_draw, Side::caller, typed("a\r"),
     "a", edit_accepted, col + 1, 0, 1, win(dots(10)) + at(0) + echo(0, 'a') + win("a" + dots(9)) + at(1)},
    {"tab_leaves_to_the_next_field", "ab", 10, 10, nullptr, nullptr, edit_leave_on_move,
     Side::caller, typed("c\t"), "cab", edit_next, col + 1, 0, 1,
     win("ab" + dots(8)) + at(0) + echo(0, 'c') + win("cab" + dots(7)) + at(1) + done("cab       ")},
    {"down_leaves_to_the_next_field", "ab", 10, 10, nullptr, nullptr, edit_leave_on_move,
     Side::caller, std::vector<uint16_t>{DOWN}, "ab", edit_next, col, 0, 0,
     win("ab" + dots(8)) + at(0) + done("ab        ")},
    {"up_leaves_to_the_previous_field", "ab", 10, 10, nullptr, nullptr, edit_leave_on_move,
     Side::caller, std::vector<uint16_t>{UP}, "ab", edit_previous, col, 0, 0,
     win("ab" + dots(8)) + at(0) + done("ab        ")},
    {"shift_tab_leaves_to_the_previous_field", "ab", 10, 10, nullptr, nullptr, edit_leave_on_move,
     Side::sysop, std::vector<uint16_t>{SHIFT_TAB}, "ab", edit_previous, col, 0, 0,
     win("ab" + dots(8)) + at(0) + done("ab        ")},
    {"leave_keys_are_ignored_without_the_option", "ab", 10, 10, nullptr, nullptr, 0, Side::caller,
     std::vector<uint16_t>{TAB, UP, DOWN, ENTER}, "ab", edit_accepted, col, 0, 0,
     win("ab" + dots(8)) + at(0) + at(0) + at(0) + at(0) + done("ab        ")},
    {"hidden_shows_fill_for_text_and_blanks_for_empty_cells", "", 5, 5, nullptr, nullptr,
     edit_hidden, Side::caller, typed("ab\r"), "ab", edit_accepted, col + 2, 0, 2,
     win("     ") + at(0) + echo(0, '.') + win(".    ") + at(1) + echo(1, '.') + win("..   ") + at(2)},
    {"esc_cancels_and_keeps_the_old_text", "old", 10, 10, nullptr, nullptr, edit_esc_cancels,
     Side::caller, std::vector<uint16_t>{'x', ESC}, "old", edit_cancelled, col + 1, 0, 1,
     win("old" + dots(7)) + at(0) + echo(0, 'x') + win("xold" + dots(6)) + at(1) +
         done("old       ")},
    {"esc_is_ignored_without_the_option", "old", 10, 10, nullptr, nullptr, 0, Side::caller,
     std::vector<uint16_t>{ESC, ENTER}, "old", edit_accepted, col, 0, 0,
     win("old" + dots(7)) + at(0) + at(0) + done("old       ")},
    {"must_fill_ignores_enter_until_full", "", 3, 3, nullptr, nullptr, edit_must_fill, Side::caller,
     typed("a\rbc\r"), "abc", edit_accepted, col + 2, 0, 2,
     win("...") + at(0) + echo(0, 'a') + win("a..") + at(1) + at(1) + echo(1, 'b') + win("ab.") +
         at(2) + echo(2, 'c') + win("abc") + at(2) + done("abc")},
    {"auto_enter_ends_at_the_maximum", "", 3, 3, nullptr, nullptr, edit_auto_enter, Side::caller,
     typed("abc"), "abc", edit_accepted, col + 2, 0, 3,
     win("...") + at(0) + echo(0, 'a') + win("a..") + at(1) + echo(1, 'b') + win("ab.") + at(2) +
         echo(2, 'c') + done("abc")},
    {"clear_first_in_insert_mode_keeps_the_typed_byte_alone", "hello", 10, 10, nullptr, nullptr,
     edit_clear_first, Side::caller, typed("xy\r"), "xy", edit_accepted, col + 2, 0, 2,
     win("hello" + dots(5)) + at(0) + echo(0, 'x') + win("x" + dots(9)) + at(1) + echo(1, 'y') +
         win("xy" + dots(8)) + at(2) + done("xy        ")},
    {"clear_first_in_overwrite_mode", "hello", 10, 10, nullptr, nullptr, edit_clear_first,
     Side::sysop, std::vector<uint16_t>{INSERT} + typed("xy\r"), "xy", edit_accepted, col + 2, 0, 2,
     win("hello" + dots(5)) + at(0) + at(0) + echo(0, 'x') + win("x" + dots(9)) + at(1) +
         echo(1, 'y') + at(2) + done("xy        ")},
    {"clear_first_after_moving_starts_at_the_field_start", "hello", 10, 10, nullptr, nullptr,
     edit_clear_first, Side::caller, std::vector<uint16_t>{RIGHT, RIGHT} + typed("x\r"), "x",
     edit_accepted, col + 1, 0, 1,
     win("hello" + dots(5)) + at(0) + at(1) + at(2) + echo(0, 'x') + win("x" + dots(9)) + at(1) +
         done("x         ")},
    {"validation_keeps_a_short_text_open", "", 0, 0, "##", nullptr, edit_validate, Side::caller,
     typed("1\r2\r"), "12", edit_accepted, col + 1, 0, 1,
     win("..") + at(0) + echo(0, '1') + win("1.") + at(1) + at(1) + echo(1, '2') + win("12") + at(1) +
         done("12")},
    {"validation_with_template_requires_its_characters", "12x34", 0, 0, "##?##", "  -  ",
     edit_validate, Side::caller, std::vector<uint16_t>{ENTER, RIGHT, RIGHT, DEL, DEL, DEL} + typed("-34\r"),
     "12-34", edit_accepted, col + 4, 0, 4,
     win("12x34") + at(0) + at(0) + at(1) + at(2) + cells(2, "34.") + at(2) + cells(2, "4..") +
         at(2) + cells(2, "...") + at(2) +
         // '-' at 2: the template places it, then '-' is refused at 3
         echo(2, '-') + win("12-..") + at(3) + echo(3, '3') + win("12-3.") + at(4) + echo(4, '4') +
         win("12-34") + at(4) + done("12-34")},
    {"automatic_end_that_fails_validation_goes_on_typing", "x", 0, 0, "##", nullptr,
     edit_validate | edit_auto_enter, Side::caller, typed("5\x7f" "6"), "56", edit_accepted, col + 1,
     0, 2,
     win("x.") + at(0) + echo(0, '5') + win("5x") + at(1) + cells(1, ".") + at(1) + echo(1, '6') +
         done("56")},
    {"ignores_extended_keys_that_are_no_editor_key", "ab", 10, 10, nullptr, nullptr, 0, Side::sysop,
     std::vector<uint16_t>{F11, ENTER}, "ab", edit_accepted, col, 0, 0,
     win("ab" + dots(8)) + at(0) + at(0) + done("ab        ")},
    // --- masks and templates ---
    {"mask_places_its_literal", "", 0, 0, "##/##", nullptr, 0, Side::caller, typed("a1234\r"),
     "12/34", edit_accepted, col + 4, 0, 4,
     win(".....") + at(0) + at(0) + echo(0, '1') + win("1....") + at(1) + echo(1, '2') +
         win("12...") + at(2) + echo(2, '/') + win("12/..") + echo(3, '3') + win("12/3.") + at(4) +
         echo(4, '4') + win("12/34") + at(4) + done("12/34")},
    {"literal_at_the_end_leaves_no_place_for_the_key", "", 0, 0, "##-", nullptr, 0, Side::caller,
     typed("123\r"), "12-", edit_accepted, col + 2, 0, 2,
     win("...") + at(0) + echo(0, '1') + win("1..") + at(1) + echo(1, '2') + win("12.") + at(2) +
         echo(2, '-') + win("12-") + at(2) + done("12-")},
    {"mask_m_capitalises_words", "", 0, 0, "MMMMM", nullptr, 0, Side::sysop, typed("aB cD\r"),
     "Ab Cd", edit_accepted, col + 4, 0, 4,
     win(".....") + at(0) + echo(0, 'A') + win("A....") + at(1) + echo(1, 'b') + win("Ab...") +
         at(2) + echo(2, ' ') + win("Ab ..") + at(3) + echo(3, 'C') + win("Ab C.") + at(4) +
         echo(4, 'd') + win("Ab Cd") + at(4) + done("Ab Cd")},
    {"mask_stores_converted_letters", "", 0, 0, "UL#", nullptr, 0, Side::caller, typed("ab1\r"),
     "Ab1", edit_accepted, col + 2, 0, 2,
     win("...") + at(0) + echo(0, 'A') + win("A..") + at(1) + echo(1, 'b') + win("Ab.") + at(2) +
         echo(2, '1') + win("Ab1") + at(2) + done("Ab1")},
    {"template_places_its_characters", "", 5, 5, nullptr, "  -  ", 0, Side::caller,
     typed("1234\r"), "12-34", edit_accepted, col + 4, 0, 4,
     win(".....") + at(0) + echo(0, '1') + win("1....") + at(1) + echo(1, '2') + win("12...") +
         at(2) + echo(2, '-') + win("12-..") + echo(3, '3') + win("12-3.") + at(4) + echo(4, '4') +
         win("12-34") + at(4) + done("12-34")},
};

// The generator names each test after its case, so a failure shows which row broke and a single
// row can be run with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, FieldEditor, testing::ValuesIn(field_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Fields that do not run, and fields cut to fit.

TEST_F(EditorLink, TtyEmulationDoesNotRunTheEditor) {
    // Set after SetUp, which chose ANSI. No key is sent, so the field has to return without
    // waiting for input, and the empty output shows that not even the cursor was placed.
    door.emulation = emu_tty;
    char buffer[16] = "keep";
    EXPECT_EQ(door_edit_field(row, col, 10, 10, buffer, nullptr, nullptr, '.', edit_attr, done_attr, 0),
              edit_none);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(received(), "");
}

// A width of 10 does not stand in for the missing maximum. Only a mask can do that, and here there
// is none.
TEST_F(EditorLink, MaximumZeroWithoutMaskDoesNotRunTheEditor) {
    char buffer[16] = "keep";
    EXPECT_EQ(door_edit_field(row, col, 10, 0, buffer, nullptr, nullptr, '.', edit_attr, done_attr, 0),
              edit_none);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(received(), "");
}

TEST_F(EditorLink, PrefilledTextLongerThanTheMaximumIsCut) {
    const std::string eighty(80, 'x');
    char buffer[81];
    // Copies 81 bytes, the 80 letters and their NUL, so the prefilled text is six bytes longer
    // than the maximum of 74.
    std::memcpy(buffer, eighty.c_str(), 81);
    send_keys(Side::caller, {ENTER});
    // The attributes are decimal here: 27 is 1Bh, bright cyan on blue, and 3 is cyan on black.
    // That is why the expected colours below end in 36 and not 37.
    EXPECT_EQ(door_edit_field(6, 4, 74, 74, buffer, nullptr, nullptr, ' ', 27, 3, 0), edit_accepted);
    EXPECT_EQ(std::string(buffer), std::string(74, 'x'));
    const std::string shown(74, 'x');
    // The full sequence for Enter on an untouched field: the window, the cursor placed on cell 0,
    // then the final drawing with its own cursor placement. The 74 cells are full, so no fill or
    // blank appears.
    EXPECT_EQ(received(), go(6, 4) + "\x1b[0;1;44;36m" + shown + go(6, 4) + go(6, 4) +
                              "\x1b[0;0;40;36m" + shown);
}

// The composer's line: width 74, maximum 74, leave on move and automatic end.
TEST_F(EditorLink, ComposerLineEndsAtTheSeventyFourthByteWithoutScrolling) {
    // 40 letters, one two-byte Big5 character and 32 letters make 74 bytes. The character lies in
    // the middle of the line, so it must pass through like any other bytes.
    const std::string line = std::string(40, 'a') + "\xa4\xa4" + std::string(32, 'b');  // Big5 中
    ASSERT_EQ(line.size(), 74u);
    // The leading ESC has to be ignored, because edit_esc_cancels is not among the options. No
    // Enter is sent: the 74th byte must end the field by itself.
    send_keys(Side::caller, std::vector<uint16_t>{ESC} + typed(line));
    char buffer[75] = {};
    EXPECT_EQ(door_edit_field(6, 4, 74, 74, buffer, nullptr, nullptr, ' ', 27, 3,
                              edit_leave_on_move | edit_auto_enter),
              edit_accepted);
    EXPECT_EQ(std::string(buffer), line);
    EXPECT_EQ(trace.window_start, 0);
    const std::string sent = received();
    // After the 74th echo comes the final drawing, with no redraw between.
    const std::string last_echo = go(6, 77) + "\x1b[0;1;44;36m" + "b";
    const std::string final_draw = go(6, 4) + "\x1b[0;0;40;36m" + line;
    // Compares only the tail of the output. Anything sent between the last echo and the final
    // drawing would shift the tail and fail the comparison.
    EXPECT_EQ(sent.substr(sent.size() - last_echo.size() - final_draw.size()), last_echo + final_draw);
    expect_keys_used_up();
}

// A field 20 cells wide at column 75 has only 80 - 75 = 5 cells left. After 15 bytes the index is
// 15 and the cursor stands in the fifth cell, column 79, so the window starts at 15 - 4 = 11.
TEST_F(EditorLink, WindowIsCutAtTheRightEdgeOfTheScreen) {
    char buffer[31] = {};
    send_keys(Side::caller, typed(std::string(15, 'k') + "\r"));
    EXPECT_EQ(door_edit_field(row, 75, 20, 30, buffer, nullptr, nullptr, '.', edit_attr, done_attr, 0),
              edit_accepted);
    EXPECT_EQ(std::string(buffer), std::string(15, 'k'));
    EXPECT_EQ(trace.cursor_column, 79);
    EXPECT_EQ(trace.window_start, 11);
    // Drawn in five cells from column 75, never wider.
    EXPECT_NE(received().find(go(row, 75) + done_color + "kkkkk"), std::string::npos);
}

// A maximum of 300 is asked for, but the editor works with at most 254 bytes. The text then fills
// buffer[0] to buffer[253], the NUL goes to buffer[254], and buffer[255] must be left alone.
TEST_F(EditorLink, MaximumIsCutToTheWorkText) {
    std::vector<char> buffer(400, '\0');
    buffer[255] = 'G';  // guard byte after the longest text and its NUL
    send_keys(Side::caller, typed(std::string(300, 'm')));
    EXPECT_EQ(door_edit_field(row, 0, 80, 300, buffer.data(), nullptr, nullptr, '.', edit_attr,
                              done_attr, edit_auto_enter),
              edit_accepted);
    EXPECT_EQ(std::strlen(buffer.data()), 254u);
    EXPECT_EQ(buffer[255], 'G');
    // The output is read off and dropped; this test is about the stored text and the keys that
    // remain.
    received();
    // 46 bytes were typed after the field ended; they wait for the next reader.
    int left = 0;
    // The peek leaves the byte in place and fossil_receive_char takes it, so each pass counts one
    // byte: 300 typed less 254 stored leaves 46.
    while (fossil_peek(door.com_port) != fossil_nothing) {
        fossil_receive_char(door.com_port);
        ++left;
    }
    EXPECT_EQ(left, 46);
}

// ---------------------------------------------------------------------------
// What holds after every key, whatever the keys: the window starts inside the
// text, the index lies in the text and the text within its maximum, and the
// local screen's cells show the text window.

struct InvariantCheck {
    // Broken rules are collected as text rather than reported inside the callback, so the test can
    // add which run produced them before they are raised.
    std::vector<std::string> faults;
    // Number of states seen. It dates each fault, and expect_no_fault uses it to make sure that
    // the watcher was called at all.
    int states = 0;

    // Has the watcher's signature; ctx is the InvariantCheck whose address was stored in
    // edit_watcher. It looks at the state and at the local screen together, so the screen must
    // already be drawn when the editor reports.
    static void seen(const EditState& s, void* ctx) {
        auto& check = *static_cast<InvariantCheck*>(ctx);
        ++check.states;
        const std::string at = " (state " + std::to_string(check.states) + ")";
        // A start equal to the length is allowed. In a one-cell field that holds "a" with the
        // cursor after it, index and start are both 1, and the window shows nothing but fill.
        if (s.window_start < 0 || s.window_start > s.length)
            check.faults.push_back("window start " + std::to_string(s.window_start) + " outside length " +
                                   std::to_string(s.length) + at);
        if (s.index < 0 || s.index > s.length)
            check.faults.push_back("index " + std::to_string(s.index) + " outside length " +
                                   std::to_string(s.length) + at);
        if (s.length > s.max_len) check.faults.push_back("length past the maximum" + at);
        // strlen stops at the first NUL, so this catches both a missing terminator and a NUL
        // stored inside the text.
        if (std::strlen(s.text) != static_cast<std::size_t>(s.length))
            check.faults.push_back("text not ended at its length" + at);
        // edit_cell_shown gives the byte that the state calls for in cell k, and screen_read_char
        // gives what is really on the screen. Comparing the whole width also catches stale bytes
        // behind the end of a shortened text.
        std::string shown, want;
        for (int k = 0; k < s.width; ++k) {
            shown += static_cast<char>(screen_read_char(s.row, s.col + k));
            want += static_cast<char>(edit_cell_shown(s, k));
        }
        if (shown != want) check.faults.push_back("screen shows '" + shown + "', window is '" + want + "'" + at);
    }
};

class EditorInvariants : public EditorLink {
protected:
    InvariantCheck check;
    void SetUp() override {
        EditorLink::SetUp();
        // Has to come after EditorLink::SetUp, which installs keep_last. In these tests trace
        // therefore keeps its initial zeros and must not be used for checks.
        edit_watcher = {InvariantCheck::seen, &check};
    }
    // Without the count, a watcher that was never called would leave an empty fault list and the
    // test would pass without having checked anything.
    void expect_no_fault() {
        EXPECT_GT(check.states, 0);
        for (const std::string& f : check.faults) ADD_FAILURE() << f;
    }
};

// Two cells over a four-letter mask of literals: the window has to move while the text fills, and
// come back as the text shrinks to one byte. A window start still at 2 would then lie past the end
// of the text.
TEST_F(EditorInvariants, WindowStartNeverPassesTheEndOfTheText) {
    char buffer[8] = {};
    send_keys(Side::caller, typed("xxx\x7f\x7f\x7f\r"));
    EXPECT_EQ(door_edit_field(row, col, 2, 0, buffer, "))))", nullptr, '.', edit_attr, done_attr,
                              edit_no_final_draw),
              edit_accepted);
    EXPECT_EQ(std::string(buffer), ")");
    expect_no_fault();
}

TEST_F(EditorInvariants, WindowEndingAtTheLastColumnOfTheBottomRowDoesNotScroll) {
    // The door's window leaves the screen's last row to the status line.
    con_window(1, 1, 80, 24);
    // Marks the top row. If drawing in the bottom right cell made the console scroll, the row of M
    // would move away and the check at the end would see it.
    screen_write_cells(0, 0, 'M', 80, 0x07);
    char buffer[16] = {};
    // Ten letters fill the field and the cursor stands on 'j'. Left moves it to 'i', Backspace
    // removes 'h', Home and Delete remove 'a', and End with 'k' appends: "bcdefgijk". The field
    // covers columns 70 to 79, so both typing and redraws touch the last column.
    send_keys(Side::sysop, typed("abcdefghij") + std::vector<uint16_t>{LEFT, BS, HOME, DELETE, END} +
                               typed("k\r"));
    EXPECT_EQ(door_edit_field(23, 70, 10, 10, buffer, nullptr, nullptr, '.', edit_attr, done_attr, 0),
              edit_accepted);
    // The console window is global and the fixture does not restore it, so the test has to do so
    // itself.
    con_reset();
    EXPECT_EQ(std::string(buffer), "bcdefgijk");
    char top[81];
    screen_read_text(0, 0, 80, top);
    EXPECT_EQ(std::string(top), std::string(80, 'M'));
    expect_no_fault();
}

TEST_F(EditorInvariants, InsertIntoAFieldThatBecomesFullIsShownBeforeItEnds) {
    char buffer[8] = "abc";
    // End goes to index 3 and Left to 2, so 'X' lands before the 'c' and fills the fourth place,
    // which ends the field. With no final drawing, only the redraw after the insert can show the
    // 'c' in its new cell.
    send_keys(Side::caller, std::vector<uint16_t>{END, LEFT} + typed("X"));
    EXPECT_EQ(door_edit_field(row, col, 4, 4, buffer, nullptr, nullptr, '.', edit_attr, done_attr,
                              edit_auto_enter | edit_no_final_draw),
              edit_accepted);
    EXPECT_EQ(std::string(buffer), "abXc");
    char shown[5];
    screen_read_text(row, col, 4, shown);
    EXPECT_EQ(std::string(shown), "abXc");
    expect_no_fault();
}

TEST_F(EditorInvariants, ControlBytesTypedAreNoText) {
    // 04h and two digits would draw as a colour change, 0Ah would break the
    // row; a prefilled one shows and stays as a blank.
    char buffer[16] = "p\x04q";
    // The literals are split after \x04 because a hex escape takes in every hex digit that
    // follows; unsplit, "\x04" and "1Fb" would be read as one escape. Of the bytes typed after
    // End, a, 1, F, b and c are stored, and 04h, 0Ah, 01h and 1Fh are dropped.
    send_keys(Side::caller, std::vector<uint16_t>{END} + typed("a\x04" "1Fb\x0a\x01\x1f" "c\r"));
    EXPECT_EQ(door_edit_field(row, col, 10, 10, buffer, nullptr, nullptr, '.', edit_attr, done_attr, 0),
              edit_accepted);
    EXPECT_EQ(std::string(buffer), "p qa1Fbc");
    const std::string sent = received();
    // ESC is left out of the search because the cursor and colour sequences contain it.
    EXPECT_EQ(sent.find_first_of(std::string("\x01\x04\x0a\x1f", 4)), std::string::npos);
    EXPECT_NE(sent.find(done("p qa1Fbc  ")), std::string::npos);
    expect_no_fault();
}

// Position 1 of the mask is the literal 04h, which is stored as a blank, so "123" becomes "1 23".
// The 0Ah at position 3 of the template counts as a blank too, meaning an open position, and the
// '3' is stored there.
TEST_F(EditorInvariants, MaskAndTemplateLiteralsBelow20hAreBlanks) {
    char buffer[8] = {};
    send_keys(Side::caller, typed("123\r"));
    EXPECT_EQ(door_edit_field(row, col, 0, 0, buffer, "#\x04##", "   \x0a", '.', edit_attr, done_attr, 0),
              edit_accepted);
    EXPECT_EQ(std::string(buffer), "1 23");
    EXPECT_EQ(received().find_first_of(std::string("\x04\x0a", 2)), std::string::npos);
    expect_no_fault();
}

// Cancelling treats the two copies differently: the caller's buffer keeps its 04h byte for byte,
// while the final drawing and the local screen show a blank in that cell.
TEST_F(EditorInvariants, CancelledFieldShowsAPrefilledControlByteAsABlank) {
    char buffer[16] = "a\x04" "1Fb";
    send_keys(Side::caller, {ESC});
    EXPECT_EQ(door_edit_field(row, col, 8, 8, buffer, nullptr, nullptr, '.', edit_attr, done_attr,
                              edit_esc_cancels),
              edit_cancelled);
    EXPECT_EQ(std::string(buffer), "a\x04" "1Fb");  // the caller's text is the caller's
    const std::string sent = received();
    EXPECT_EQ(sent.find('\x04'), std::string::npos);
    EXPECT_NE(sent.find(done("a 1Fb   ")), std::string::npos);
    char shown[9];
    screen_read_text(row, col, 8, shown);
    EXPECT_EQ(std::string(shown), "a 1Fb   ");
    expect_no_fault();
}

// Validation reads the mask only as far as a text can reach.
TEST_F(EditorInvariants, MaskLongerThanTheLongestTextValidatesAFullText) {
    std::vector<char> buffer(300, '\0');
    // The closing ESC is a way out: if the full text failed validation, the field would stay open,
    // and ESC would end it as cancelled instead of leaving the test waiting for a key. When
    // validation succeeds the ESC stays unread.
    send_keys(Side::caller, typed(std::string(254, '7')) + std::vector<uint16_t>{ESC});
    // The temporary holding the 300-letter mask lives until the end of this whole expression, so
    // the pointer stays valid during the call.
    EXPECT_EQ(door_edit_field(row, 0, 80, 0, buffer.data(), std::string(300, '#').c_str(), nullptr, '.',
                              edit_attr, done_attr, edit_validate | edit_auto_enter | edit_esc_cancels),
              edit_accepted);
    EXPECT_EQ(std::string(buffer.data()), std::string(254, '7'));
    expect_no_fault();
}

// Key streams drawn at random (fixed seeds) over fields of every shape.
TEST_F(EditorInvariants, AnyKeyStreamKeepsTheInvariants) {
    struct Shape {
        int row, col, width, max_len;
        const char* mask;
        const char* templ;
    };
    // The shapes cover a maximum above, equal to and below the width, a field in the bottom right
    // corner, one cut by the right edge, a one-cell field, and masks with and without a template.
    const Shape shapes[] = {
        {5, 10, 2, 0, "))))", nullptr}, {23, 70, 10, 12, nullptr, nullptr}, {5, 10, 4, 4, nullptr, nullptr},
        {5, 10, 10, 5, nullptr, nullptr}, {5, 10, 3, 8, "##/##-XX", nullptr}, {5, 10, 0, 0, "M?M?", "  - "},
        {5, 75, 20, 30, nullptr, nullptr}, {5, 10, 1, 3, nullptr, nullptr},
    };
    // Enter is missing here because it is appended as the last key of each stream. Lead bytes,
    // control bytes and both erase keys are included, since these are the ones that change the
    // text in other ways than plain typing.
    const std::vector<uint16_t> key_set = {'a', 'b', ' ', '1', 0xA4, 0x04, 0x0A, BS, DEL, HOME, END,
                                           LEFT, RIGHT, INSERT, DELETE};
    // edit_must_fill and edit_validate are left out on purpose of the loop: with them the closing
    // Enter could be refused, and the field would wait for keys that do not come.
    const uint16_t option_set[] = {edit_no_final_draw, edit_hidden, edit_auto_enter, edit_clear_first};
    uint32_t seed = 12345;
    // A linear congruential generator whose state is kept in 32 bits. The upper half is used
    // because the low bits repeat after short periods. From 12345 the first draw is 54236, and
    // 54236 % 3 is 2, so stream 0 does not get the first option.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // 400 streams over eight shapes give each shape 50 runs. The generator is not reseeded, so a
    // stream depends on all those before it and has to be reproduced by running from the start.
    for (int stream = 0; stream < 400; ++stream) {
        const Shape& shape = shapes[stream % std::size(shapes)];
        uint16_t options = 0;
        for (uint16_t o : option_set)
            if (next(3) == 0) options |= o;
        std::vector<uint16_t> keys;
        const uint32_t count = 1 + next(30);
        for (uint32_t i = 0; i < count; ++i) keys.push_back(key_set[next(key_set.size())]);
        keys.push_back(ENTER);
        char buffer[64] = {};
        // Up to eleven bytes of "pqrpqr..." are prefilled. For the shapes with a small maximum
        // this is more than fits, so cutting the start text is tried as well.
        const uint32_t prefill = next(12);
        for (uint32_t i = 0; i < prefill; ++i) buffer[i] = static_cast<char>('p' + i % 3);
        // Sent from the sysop's side because Insert and Delete have an encoding only there.
        send_keys(Side::sysop, keys);
        door_edit_field(shape.row, shape.col, shape.width, shape.max_len, buffer, shape.mask, shape.templ,
                        '.', edit_attr, done_attr, options);
        // An automatic end can leave keys unread; they are thrown away so that the next stream
        // starts with its own. The output is drained for a similar reason: a socket holds only so
        // much unread data.
        door_flush_input();
        received();
        // The faults accumulate in one list for all streams, so the loop stops at the first bad
        // one and names it. expect_no_fault then prints the details.
        if (!check.faults.empty()) {
            ADD_FAILURE() << "stream " << stream << ", options " << options;
            break;
        }
    }
    expect_no_fault();
}

// ---------------------------------------------------------------------------
// The mask letters on their own.

struct MaskCase {
    char letter;
    const char* accepted;  // each stored as typed unless `stores` says otherwise
    const char* refused;
    // Runs parallel to `accepted`: for 'L' the pair "aZ" and "az" means that 'a' stays as it is
    // and 'Z' is stored as 'z'.
    const char* stores;    // what each accepted byte is stored as, or null
};

// Several refused bytes are the near neighbours of a set, such as 'g' and 'G' for H, or 1Fh and
// 80h for '*', whose set runs from the blank to 7Fh. An empty string means there is nothing to
// refuse in the loop.
const MaskCase mask_cases[] = {
    {'#', "0579", "a /.-", nullptr},
    {'%', "09 ", "a.-", nullptr},
    {'9', "09.-+", "a /", nullptr},
    {'?', "a0 ~\x01\xa4", "", nullptr},
    {'*', " ~\x7f" "a", "\x1f\x80\xa4", nullptr},
    {'A', "azAZ ", "09.\xa4", nullptr},
    {'D', "09-/", "a .+", nullptr},
    {'H', "09afAF", "gG .", nullptr},
    {'L', "aZ", "0 .", "az"},
    {'U', "aZ", "0 .", "AZ"},
    {'X', "aZ09 ", ".-\xa4", nullptr},
    {'Y', "YNyn", "xa1 ", nullptr},
    {'/', "a1 .", "", nullptr},  // a literal takes anything
};

class MaskLetter : public testing::TestWithParam<MaskCase> {};

// field_mask_check returns the byte to store, or 0 for a refusal. Converted letters and refusals
// can therefore be checked through the same return value.
TEST_P(MaskLetter, AcceptsItsSetAndRefusesTheRest) {
    const MaskCase& c = GetParam();
    const char mask[] = {c.letter, '\0'};
    for (std::size_t i = 0; c.accepted[i]; ++i) {
        // Without the cast to an unsigned byte, A4h would be widened to FFA4h where char is
        // signed, and the check would see a code above a byte instead of the byte meant.
        const auto ch = static_cast<uint8_t>(c.accepted[i]);
        const auto want = static_cast<uint8_t>(c.stores ? c.stores[i] : c.accepted[i]);
        EXPECT_EQ(field_mask_check("", mask, 0, ch), want) << "byte " << int(ch);
    }
    for (std::size_t i = 0; c.refused[i]; ++i) {
        const auto ch = static_cast<uint8_t>(c.refused[i]);
        EXPECT_EQ(field_mask_check("", mask, 0, ch), 0) << "byte " << int(ch);
    }
    // The end of a text is refused by every letter, 9 and D among them.
    EXPECT_EQ(field_mask_check("", mask, 0, 0), 0);
    // Codes above a byte are not in any set.
    if (c.letter != '?' && c.letter != '/') {
        // The low byte of 4B30h is '0', which '#' and several other letters accept. A check that
        // cut the code down to a byte would let this extended key through as a digit.
        EXPECT_EQ(field_mask_check("", mask, 0, 0x4B30), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Letters, MaskLetter, testing::ValuesIn(mask_cases),
                         [](const auto& p) {
                             const char l = p.param.letter;
                             // A test name cannot contain '#' or '%', so the letter's decimal code
                             // is used: '#' becomes letter_35.
                             return std::string("letter_") + std::to_string(int(l));
                         });

// M is the letter that needs the text typed so far: it looks at the byte before the position. At
// position 1 after "W" an 'O' becomes 'o', at position 2 after "a " an 'x' becomes 'X', and a
// digit is left as it is.
TEST(MaskLetterM, UpperCaseAtTheStartAndAfterABlankOnly) {
    EXPECT_EQ(field_mask_check("", "MM", 0, 'w'), 'W');
    EXPECT_EQ(field_mask_check("W", "MM", 1, 'O'), 'o');
    EXPECT_EQ(field_mask_check("a ", "MMM", 2, 'x'), 'X');
    EXPECT_EQ(field_mask_check("a", "MM", 1, '1'), '1');
}

TEST(MaskLetterBounds, PositionsOutsideTheMaskTakeAnything) {
    // The mask has one letter, so position 1 is just past its end and -1 just before it. The 'a'
    // would be refused by '#' itself, so getting it back shows that no mask letter was consulted.
    EXPECT_EQ(field_mask_check("", "#", 1, 'a'), 'a');
    EXPECT_EQ(field_mask_check("", "#", -1, 'a'), 'a');
}

// ---------------------------------------------------------------------------
// Plain line input.

struct LineCase {
    const char* name;
    // The most bytes stored, then the range of bytes accepted. With '0' and '9' the '/' and ':' in
    // "a1/2:9" are refused; they are the codes directly below and above the digits.
    int max, lo, hi;
    int emulation;
    std::vector<uint16_t> keys;
    std::string text;
    // The line's echo. An erased byte is sent as backspace, blank, backspace, and neither refused
    // bytes nor the closing Enter add anything.
    std::string sent;
};

// Worked through, "abc", 08h, 7Fh, "d": the two erase keys each remove one byte, leaving "a", and
// 'd' makes "ad"; the echo is "abc", two rub-outs and "d". On an empty line an erase key sends
// nothing, so the cursor does not move left of the input.
const LineCase line_cases[] = {
    {"fourteen_byte_limit", 14, 32, 255, emu_ansi, typed("abcdefghijklmnop\r"), "abcdefghijklmn",
     "abcdefghijklmn"},
    {"backspace_and_del_erase", 14, 32, 255, emu_ansi, typed("abc\b\x7f" "d\r"), "ad",
     "abc\b \b\b \bd"},
    {"backspace_on_empty_sends_nothing", 14, 32, 255, emu_ansi, typed("\b\x7fx\r"), "x", "x"},
    {"range_bounds_the_bytes", 14, '0', '9', emu_ansi, typed("a1/2:9\r"), "129", "129"},
    {"esc_and_cursor_keys_are_ignored", 14, 32, 255, emu_ansi,
     std::vector<uint16_t>{'a', ESC, UP, LEFT, 'b', ENTER}, "ab", "ab"},
    {"big5_bytes_are_stored_as_typed", 14, 32, 255, emu_ansi, typed("\xa4\xa4\xa4\xe5\r"),
     "\xa4\xa4\xa4\xe5", "\xa4\xa4\xa4\xe5"},  // 中文
    {"works_in_tty_emulation", 14, 32, 255, emu_tty, typed("hi\b!\r"), "h!", "hi\b \b!"},
    {"maximum_zero_stores_nothing", 0, 32, 255, emu_ansi, typed("abc\r"), "", ""},
};

class LineInput : public EditorLink, public testing::WithParamInterface<LineCase> {};

TEST_P(LineInput, StoresAndEchoesTheLine) {
    const LineCase& c = GetParam();
    door.emulation = static_cast<int8_t>(c.emulation);
    // Room for max bytes, the NUL and one guard byte 'G'. With a maximum of 0 that is two bytes:
    // the NUL must land in the first and the guard stay in the second.
    std::vector<char> buf(static_cast<std::size_t>(c.max) + 2, 'G');
    send_keys(Side::caller, c.keys);
    // The function returns the key that ended the line, 13 for Enter.
    EXPECT_EQ(door_input_line(buf.data(), c.max, c.lo, c.hi), 13);
    EXPECT_EQ(std::string(buf.data()), c.text);
    EXPECT_EQ(buf.back(), 'G');  // nothing past max bytes and the NUL
    EXPECT_EQ(received(), c.sent);
    expect_keys_used_up();
}

INSTANTIATE_TEST_SUITE_P(Cases, LineInput, testing::ValuesIn(line_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Input by the caller's terminal: a VT terminal's Backspace is 7Fh and its
// Delete ESC [ 3 ~, a DOS-dialect terminal's Delete is 7Fh; a UTF-8
// terminal's typing is stored as Big5, and its Backspace, Delete, Left and
// Right (one per character) act on whole Big5 characters, as do the sysop's
// on a UTF-8 terminal. Big5 terminals send one per byte.

const std::string zhong_utf8 = "\xe4\xb8\xad", wen_utf8 = "\xe6\x96\x87";  // 中 文
const std::string zhong_big5 = "\xa4\xa4", wen_big5 = "\xa4\xe5";

// Selects which of the two input functions a case runs, so that both can be held to the same rules
// for characters and erase keys.
enum class Editor { line, field };

// The input is given as raw bytes and not as key codes, because the meaning of the same byte under
// different terminals is exactly what is tested.
struct ProfileCase {
    const char* name;
    CallerTerm term;
    CallerCharset charset;
    Side side;
    Editor editor;
    // Used by the field editor only; line input starts empty and leaves this value unread.
    std::string start;  // the field's text at the start
    std::string bytes;  // as the terminal sends them
    std::string text;   // stored
};

const std::string bs_vt = "\x7f", del_vt = "\x1b[3~", left = "\x1b[D", right = "\x1b[C", home = "\x1b[H";

// The same bytes can have different results. 7Fh after Right in "abc" gives "bc" under vt, where
// it is Backspace, and "ac" under ansi_bbs, where it is Delete. Two Left keys sent together cross
// two Chinese characters for a UTF-8 caller but one for a Big5 caller, whose terminal sends a key
// per byte.
const ProfileCase profile_cases[] = {
    // 7Fh and ESC [ 3 ~ by dialect
    {"vt_7f_is_backspace_in_line_input", CallerTerm::vt, CallerCharset::big5, Side::caller, Editor::line,
     "", "abc" + bs_vt + "d\r", "abd"},
    {"vt_7f_is_backspace_in_the_field", CallerTerm::vt, CallerCharset::big5, Side::caller, Editor::field,
     "abc", home + right + bs_vt + "\r", "bc"},
    {"vt_delete_key_deletes_at_the_cursor", CallerTerm::vt, CallerCharset::big5, Side::caller,
     Editor::field, "abc", right + del_vt + "\r", "ac"},
    {"vt_delete_key_is_no_text_in_line_input", CallerTerm::vt, CallerCharset::big5, Side::caller,
     Editor::line, "", "ab" + del_vt + "c\r", "abc"},
    {"ansi_bbs_7f_deletes_at_the_cursor", CallerTerm::ansi_bbs, CallerCharset::big5, Side::caller,
     Editor::field, "abc", right + "\x7f\r", "ac"},
    {"ansi_bbs_7f_erases_in_line_input", CallerTerm::ansi_bbs, CallerCharset::big5, Side::caller,
     Editor::line, "", "abc\x7f\r", "ab"},
    // UTF-8 typing stored as Big5
    {"utf8_chinese_stored_as_big5_in_line_input", CallerTerm::vt, CallerCharset::utf8, Side::caller,
     Editor::line, "", "a" + zhong_utf8 + wen_utf8 + "\r", "a" + zhong_big5 + wen_big5},
    {"utf8_chinese_stored_as_big5_in_the_field", CallerTerm::vt, CallerCharset::utf8, Side::caller,
     Editor::field, "", zhong_utf8 + "b" + wen_utf8 + "\r", zhong_big5 + "b" + wen_big5},
    {"utf8_character_without_big5_form_dropped", CallerTerm::vt, CallerCharset::utf8, Side::caller,
     Editor::line, "", "a\xc3\xa9" "b\xf0\x9f\x98\x80" "c\r", "abc"},
    {"utf8_invalid_bytes_dropped", CallerTerm::vt, CallerCharset::utf8, Side::caller, Editor::field, "",
     "a\xa4\xa4\x80" "b\r", "ab"},
    // whole characters for UTF-8 terminals
    {"utf8_backspace_erases_a_chinese_character_in_line_input", CallerTerm::vt, CallerCharset::utf8,
     Side::caller, Editor::line, "", "a" + zhong_utf8 + wen_utf8 + bs_vt + "\r", "a" + zhong_big5},
    {"utf8_backspace_erases_a_chinese_character_in_the_field", CallerTerm::vt, CallerCharset::utf8,
     Side::caller, Editor::field, "", zhong_utf8 + wen_utf8 + bs_vt + "\r", zhong_big5},
    {"utf8_backspace_after_ascii_erases_one_byte", CallerTerm::vt, CallerCharset::utf8, Side::caller,
     Editor::field, "", zhong_utf8 + "ab" + bs_vt + "\r", zhong_big5 + "a"},
    {"utf8_left_and_right_step_over_characters", CallerTerm::vt, CallerCharset::utf8, Side::caller,
     Editor::field, "", zhong_utf8 + wen_utf8 + left + left + "x" + right + "y\r",
     "x" + zhong_big5 + "y" + wen_big5},
    {"utf8_delete_removes_a_whole_character", CallerTerm::vt, CallerCharset::utf8, Side::caller,
     Editor::field, zhong_big5 + "a" + wen_big5, home + del_vt + right + del_vt + "\r", "a"},
    {"utf8_on_a_dos_dialect_terminal_7f_deletes_a_character", CallerTerm::ansi_bbs, CallerCharset::utf8,
     Side::caller, Editor::field, zhong_big5 + wen_big5, "\x7f\r", wen_big5},
    // Big5 terminals: two keys for a character sent at once are that
    // character; one (luit's) is the whole character too, never half of it
    {"big5_two_backspaces_erase_a_character_and_one_more_the_next", CallerTerm::vt, CallerCharset::big5,
     Side::caller, Editor::field, "", zhong_big5 + wen_big5 + bs_vt + bs_vt + bs_vt + "\r", ""},
    {"big5_two_backspaces_erase_one_character", CallerTerm::vt, CallerCharset::big5, Side::caller,
     Editor::field, "", "a" + zhong_big5 + wen_big5 + bs_vt + bs_vt + "\r", "a" + zhong_big5},
    {"big5_one_backspace_erases_a_whole_character", CallerTerm::vt, CallerCharset::big5, Side::caller,
     Editor::field, "", "a" + zhong_big5 + wen_big5 + bs_vt + "b\r", "a" + zhong_big5 + "b"},
    {"big5_one_backspace_in_line_input", CallerTerm::vt, CallerCharset::big5, Side::caller, Editor::line,
     "", "a" + zhong_big5 + wen_big5 + bs_vt + "b\r", "a" + zhong_big5 + "b"},
    {"big5_two_backspaces_in_line_input", CallerTerm::vt, CallerCharset::big5, Side::caller, Editor::line,
     "", zhong_big5 + wen_big5 + bs_vt + bs_vt + "\r", zhong_big5},
    {"big5_backspaces_over_ascii_erase_a_byte_each", CallerTerm::vt, CallerCharset::big5, Side::caller,
     Editor::field, "", zhong_big5 + "ab" + bs_vt + bs_vt + "\r", zhong_big5},
    {"big5_left_steps_over_a_whole_character", CallerTerm::vt, CallerCharset::big5, Side::caller,
     Editor::field, zhong_big5, "\x1b[K" + left + "x\r", "x" + zhong_big5},
    {"big5_two_lefts_step_over_one_character", CallerTerm::vt, CallerCharset::big5, Side::caller,
     Editor::field, zhong_big5 + wen_big5, "\x1b[K" + left + left + "x\r", zhong_big5 + "x" + wen_big5},
    {"big5_one_delete_removes_a_whole_character", CallerTerm::vt, CallerCharset::big5, Side::caller,
     Editor::field, zhong_big5 + wen_big5, home + del_vt + "x\r", "x" + wen_big5},
    {"big5_two_deletes_remove_one_character", CallerTerm::vt, CallerCharset::big5, Side::caller,
     Editor::field, zhong_big5 + wen_big5, home + del_vt + del_vt + "\r", wen_big5},
    {"big5_dos_dialect_delete_removes_a_whole_character", CallerTerm::ansi_bbs, CallerCharset::big5,
     Side::caller, Editor::field, zhong_big5 + wen_big5, "\x7fx\r", "x" + wen_big5},
    // the sysop's UTF-8 terminal (its Backspace sends 7Fh, which gives 08h)
    {"sysop_utf8_backspace_erases_a_chinese_character", CallerTerm::ansi_bbs, CallerCharset::big5,
     Side::sysop, Editor::field, "", "a" + zhong_utf8 + wen_utf8 + "\x7f\r", "a" + zhong_big5},
    {"sysop_utf8_backspace_in_line_input", CallerTerm::ansi_bbs, CallerCharset::big5, Side::sysop,
     Editor::line, "", zhong_utf8 + "\x7f" "b\r", "b"},
};

// GoogleTest prints the parameter of a failing test; this overload makes it print the case name
// instead of the raw bytes of the struct.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class ProfileInput : public EditorLink, public testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileInput, StoresWhatTheTerminalMeant) {
    const ProfileCase& c = GetParam();
    caller_profile = {c.term, c.charset};
    // The caller's profile does not govern the sysop's typing. This setting does: the UTF-8 bytes
    // of the keyboard are then stored as Big5.
    if (c.side == Side::sysop) keyboard_set_charset("BIG5");
    send_bytes(c.side, c.bytes);
    char buffer[64] = {};
    if (c.editor == Editor::line) {
        // The upper limit must be 255, since both bytes of these Big5 characters lie above 7Fh and
        // a range ending at 126 would refuse them.
        EXPECT_EQ(door_input_line(buffer, 20, 32, 255), 13);
    } else {
        std::strncpy(buffer, c.start.c_str(), sizeof buffer - 1);
        EXPECT_EQ(door_edit_field(row, col, 10, 10, buffer, nullptr, nullptr, '.', edit_attr, done_attr, 0),
                  edit_accepted);
    }
    EXPECT_EQ(std::string(buffer), c.text);
    received();
    // Also shows that no part of an escape sequence or of a multi-byte character is left behind as
    // a key.
    expect_keys_used_up();
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileInput, testing::ValuesIn(profile_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// The same note line from a UTF-8 and from a Big5 terminal: the same bytes,
// and the same echo on both screens. (A TTY caller gets the door's own bytes
// under every profile, so the echo is seen here as the door writes it; an
// ANSI caller under vt gets the picture of it, compared in caller_view_test.)
TEST_F(EditorLink, Utf8CallerTypingChineseStoresWhatABig5CallerStores) {
    door.emulation = emu_tty;
    const std::string utf8 = "Hi " + zhong_utf8 + wen_utf8 + "!";
    const std::string big5 = "Hi " + zhong_big5 + wen_big5 + "!";
    std::string texts[2], echoes[2];
    for (int i = 0; i < 2; ++i) {
        caller_profile = {CallerTerm::vt, i == 0 ? CallerCharset::utf8 : CallerCharset::big5};
        // Both passes share one link. Each line is read up to its Enter and received() empties the
        // output, so the second pass starts clean and its echo is collected separately.
        send_bytes(Side::caller, (i == 0 ? utf8 : big5) + "\r");
        char buffer[32] = {};
        ASSERT_EQ(door_input_line(buffer, 20, 32, 255), 13);
        texts[i] = buffer;
        echoes[i] = received();
    }
    EXPECT_EQ(texts[0], big5);
    EXPECT_EQ(texts[1], big5);
    EXPECT_EQ(echoes[0], echoes[1]);
}

// One Backspace from a UTF-8 terminal rubs out both cells of the character.
TEST_F(EditorLink, Utf8BackspaceRubsOutBothCellsOfAChineseCharacter) {
    door.emulation = emu_tty;  // the door's own bytes, as above
    caller_profile = {CallerTerm::vt, CallerCharset::utf8};
    send_bytes(Side::caller, "a" + zhong_utf8 + "\x7f\x7f\r");
    char buffer[16] = {};
    ASSERT_EQ(door_input_line(buffer, 10, 32, 255), 13);
    EXPECT_EQ(std::string(buffer), "");
    // The first 7Fh removes the character's two bytes and sends one rub-out for each, since a
    // Chinese character covers two cells. The second removes the 'a' with a single one.
    EXPECT_EQ(received(), "a" + zhong_big5 + "\b \b\b \b" + "\b \b");
}

// A character cut between two reads of the line still arrives whole.
TEST_F(EditorLink, Utf8CharacterSplitBetweenReadsArrivesWhole) {
    caller_profile = {CallerTerm::vt, CallerCharset::utf8};
    send_bytes(Side::caller, "x\xe4");
    // Reading the 'x' makes the door take in E4h behind it, the first of three bytes. The peek
    // after B8h must report nothing, as an unfinished character is not yet a key; only ADh
    // completes it. The 'x' has been consumed here, so the line holds just the character.
    EXPECT_EQ(fossil_receive_char(door.com_port), 'x');
    send_bytes(Side::caller, "\xb8");
    EXPECT_EQ(fossil_peek(door.com_port), fossil_nothing);
    send_bytes(Side::caller, "\xad\r");
    char buffer[16] = {};
    ASSERT_EQ(door_input_line(buffer, 10, 32, 255), 13);
    EXPECT_EQ(std::string(buffer), zhong_big5);
}

// A Big5 pair typed as one character is stored whole or not at all, and an
// automatic end never falls between its bytes (the trail would begin the
// next field).
struct PairCase {
    const char* name;
    Side side;
    Editor editor;
    std::string start;
    // Counted in bytes, not characters: with a maximum of 4, 'a' and one Chinese character take 3,
    // and a second character needs 2 where 1 is left, so it is dropped whole.
    int max;
    uint16_t options;
    std::string bytes;
    std::string text;
    std::string left_over;  // bytes still waiting after the input ended
};

// In the insert case, 'x' before "ab" and a pair would need five bytes where four fit. Cutting at
// four would keep the lead byte alone, so the whole pair goes and "xab" remains. In the overwrite
// case the pair replaces 'a' and 'b', giving the pair and "c", and the field ends only after the
// second byte.
const PairCase pair_cases[] = {
    {"line_input_drops_a_character_that_does_not_fit", Side::caller, Editor::line, "", 4, 0,
     "a" + zhong_utf8 + wen_utf8 + "\r", "a" + zhong_big5, ""},
    {"field_drops_a_character_that_does_not_fit", Side::caller, Editor::field, "", 3, 0,
     "ab" + zhong_utf8 + "\r", "ab", ""},
    {"automatic_end_after_a_dropped_character", Side::caller, Editor::field, "", 3, edit_auto_enter,
     "ab" + zhong_utf8 + "c" + "z", "abc", "z"},
    {"insert_into_a_nearly_full_field_drops_it", Side::caller, Editor::field, "", 4, 0,
     "abc" + left + zhong_utf8 + "\r", "abc", ""},
    // an insert into a full field pushes the last character off whole
    {"insert_pushes_a_last_pair_off_whole", Side::caller, Editor::field, "ab" + zhong_big5, 4, 0,
     home + "x\r", "xab", ""},
    // overwriting in a full field: the lead alone would end it
    {"automatic_end_waits_for_the_trail", Side::sysop, Editor::field, "abc", 3, edit_auto_enter,
     "\x1b[2~" + home + zhong_utf8, zhong_big5 + "c", ""},
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class WholeCharacters : public EditorLink, public testing::WithParamInterface<PairCase> {};

TEST_P(WholeCharacters, APairIsStoredWholeOrNotAtAll) {
    const PairCase& c = GetParam();
    // Both sides are set to type UTF-8 whichever one the case uses, so one test body serves the
    // caller's and the sysop's cases.
    caller_profile = {CallerTerm::vt, CallerCharset::utf8};
    keyboard_set_charset("BIG5");
    send_bytes(c.side, c.bytes);
    char buffer[16] = {};
    std::strncpy(buffer, c.start.c_str(), sizeof buffer - 1);
    if (c.editor == Editor::line)
        EXPECT_EQ(door_input_line(buffer, c.max, 32, 255), 13);
    else
        EXPECT_EQ(door_edit_field(row, col, 10, c.max, buffer, nullptr, nullptr, '.', edit_attr, done_attr,
                                  c.options),
                  edit_accepted);
    EXPECT_EQ(std::string(buffer), c.text);
    std::string left_over;
    // Collects what the caller typed beyond the end of the input. For "abcz" typed around a
    // dropped character this is "z": the automatic end came at the third stored byte.
    while (fossil_peek(door.com_port) != fossil_nothing)
        left_over += static_cast<char>(fossil_receive_char(door.com_port));
    EXPECT_EQ(left_over, c.left_over);
    keyboard_pump();
    EXPECT_EQ(keyboard_pending(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeCharacters, testing::ValuesIn(pair_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// A Big5 terminal types a pair into a full line byte by byte: the lead
// pushes the last pair off whole, so the line is not full before the trail.
TEST_F(EditorLink, Big5PairInsertedIntoAFullLineEndsItWhole) {
    caller_profile = {CallerTerm::ansi_bbs, CallerCharset::big5};
    char buffer[8] = "ab\xa4\xa4";  // ab中
    // Home, then the two bytes of the character. The lead goes before "ab" and pushes the old pair
    // off, leaving three bytes, so the field is still open for the trail. That makes four, and the
    // automatic end follows with the character whole.
    send_bytes(Side::caller, "\x1b[H" + wen_big5);
    EXPECT_EQ(door_edit_field(row, col, 4, 4, buffer, nullptr, nullptr, '.', edit_attr, done_attr,
                              edit_auto_enter),
              edit_accepted);
    EXPECT_EQ(std::string(buffer), wen_big5 + "ab");
    received();
    expect_keys_used_up();
}


// ---------------------------------------------------------------------------
// Fields whose window once drew outside the field or showed a byte the text
// no longer held, each found by fuzzing: the same input is kept under the
// case's name in fuzz/regressions/field_editor/. A label stands left of the
// field. After every key no cell outside the field changes (the label is
// kept) and the cursor stands on the cell of its index; when the keys are
// used up the field's cells and the cursor are as given.

struct WindowCase {
    const char* name;
    bool utf8_keyboard;  // the sysop's terminal types UTF-8
    int row, col, width, max_len;
    // Width and maximum follow the rules of FieldCase: a maximum of 0 takes the mask's length, and
    // a width that passes the right edge is cut, so 40 cells at column 79 become one.
    const char* mask;
    const char* templ;
    uint8_t fill, edit_attr;
    uint16_t options;
    std::string start;
    std::string bytes;  // the sysop's keys as the terminal sends them
    std::string cells;  // the field's cells after them
    int cursor_column;
};

// The expected cursor column must lie inside the field as cut to the screen. For two cells at
// column 10 the last possible one is 11, and for a one-cell field it is the field's own column.
const WindowCase window_cases[] = {
    // "11" places the mask's blank twice; after Insert the pair lands on
    // the end of the full field and its trail was echoed left of the window.
    {"narrow_fixed_field_pair_at_the_end", true, 12, 10, 1, 0, "\x10V", "", 0x0C, 0x1F, 0, "",
     "11\x1b[2~\xe1\x5b", " ", 10},
    // Right on the last byte of a full fixed field moved the index past the
    // window; the "a" then showed one cell left of where the text held it.
    {"right_at_the_end_of_a_full_fixed_field", false, 5, 10, 2, 0, "[H", "", 0x00, 0x00, 0, "",
     "\x1b[2~3\x1b[C\x08" "a", "[a", 11},
    // One cell at the last column: the literals typed scroll the window
    // right, Backspace scrolls it back, and the cell showed a byte erased.
    {"backspace_scrolls_a_one_cell_field_left", false, 5, 79, 40, 0, "2\x7f[[", "\x07", 'b', 0x00,
     edit_must_fill, "\x9fU", "[\x7f", "[", 79},
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

// Compares the whole screen with a copy taken before the field was opened, after every key.
// Looking only at the field would miss a byte drawn beside it.
struct ScreenWatch {
    // 25 rows of 80 cells, row after row, so the cell at (r, c) is before[r * 80 + c]. The
    // snapshot loop in the test must fill it in that same order.
    std::vector<ScreenCell> before;  // the whole screen before the field
    std::vector<std::string> faults;
    int keys = -1;      // the first state seen is the window as first drawn
    std::string cells;  // the field's cells at the last key
    int cursor_column = -1;
    int screen_cursor_column = -1;  // where the cursor stood for the ending key

    static void seen(const EditState& s, void* ctx) {
        auto& w = *static_cast<ScreenWatch*>(ctx);
        // The ending key is reported too, but for it only the real screen cursor is read.
        // Returning here keeps `cells` and `cursor_column` as they were after the last editing
        // key. A cursor on another row is recorded as -1 and so fails the comparison.
        if (s.ended) {
            uint16_t start_line, end_line, cursor_row, cursor_col;
            screen_cursor(&start_line, &end_line, &cursor_row, &cursor_col, 0);
            w.screen_cursor_column = cursor_row == s.row ? cursor_col : -1;
            return;
        }
        const std::string at = " after key " + std::to_string(++w.keys);
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                const bool in_field = r == s.row && c >= s.col && c < s.col + s.width;
                // Compares character and attribute together, so even a '-' redrawn in another
                // colour counts as a change.
                if (!in_field && screen_read_cell(r, c) != w.before[r * 80 + c])
                    w.faults.push_back("cell " + std::to_string(r) + "," + std::to_string(c) +
                                       " outside the field changed" + at);
            }
        // Ties the three numbers together. With the field at column 10, index 1 and window start
        // 0, the cursor has to be at 11; any other value means that typing would appear beside the
        // byte it changes.
        if (s.cursor_column != s.col + s.index - s.window_start)
            w.faults.push_back("cursor at column " + std::to_string(s.cursor_column) + ", index " +
                               std::to_string(s.index) + " at column " +
                               std::to_string(s.col + s.index - s.window_start) + at);
        w.cells.clear();
        for (int k = 0; k < s.width; ++k) w.cells += static_cast<char>(screen_read_char(s.row, s.col + k));
        w.cursor_column = s.cursor_column;
    }
};

class WindowFaults : public EditorLink, public testing::WithParamInterface<WindowCase> {};

TEST_P(WindowFaults, FieldDrawsInsideItsWindowOnly) {
    const WindowCase& c = GetParam();
    if (c.utf8_keyboard) keyboard_set_charset("BIG5");
    // Fills the row with dashes in 07h and puts a ':' in 4Eh directly left of the field. Neither
    // looks like an empty cell, so a blank or a fill drawn one cell too far shows up.
    screen_write_cells(c.row, 0, '-', 80, 0x07);
    screen_write_cells(c.row, c.col - 1, ':', 1, 0x4E);  // the label's last cell
    ScreenWatch watch;
    // Taken after the label is drawn and before the field opens; earlier, the label itself would
    // count as a change.
    for (int r = 0; r < 25; ++r)
        for (int col_ = 0; col_ < 80; ++col_) watch.before.push_back(screen_read_cell(r, col_));
    // `watch` is local to this test, and the pointer to it stays in the global watcher until
    // TearDown clears it. No field may be opened between the end of the body and that point.
    edit_watcher = {ScreenWatch::seen, &watch};
    // ESC ends the field, alone after every other key.
    send_bytes(Side::sysop, c.bytes + "\x1b");
    char buffer[16] = {};
    std::strncpy(buffer, c.start.c_str(), sizeof buffer - 1);

    // edit_esc_cancels is added to the options of the case so that the final ESC ends every field,
    // including one with edit_must_fill that would refuse Enter.
    EXPECT_EQ(door_edit_field(c.row, c.col, c.width, c.max_len, buffer, c.mask, c.templ, c.fill, c.edit_attr,
                              0x07, c.options | edit_esc_cancels),
              edit_cancelled);
    for (const std::string& f : watch.faults) ADD_FAILURE() << f;
    EXPECT_EQ(watch.cells, c.cells);
    EXPECT_EQ(watch.cursor_column, c.cursor_column);
    // The column from the editor's state and the real cursor on the local screen are checked
    // separately, as one can be right while the other is not.
    EXPECT_EQ(watch.screen_cursor_column, c.cursor_column);
    received();
    expect_keys_used_up();
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowFaults, testing::ValuesIn(window_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
