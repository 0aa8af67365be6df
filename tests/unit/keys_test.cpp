// Caller and local key input: the caller-key decoder on byte strings, and the
// key functions over a real socket link and a local keyboard pipe.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "door/door_control.h"
#include "input/keys.h"
#include "input/keys_internal.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "term/fossil.h"

namespace {

// ---------------------------------------------------------------------------
// The decoder on byte strings

struct ByteQueue {
    std::string bytes;
    // Index of the next unread byte, shared by both readers: decode_all takes the first byte of
    // each key, queue_next the ones the decoder asks for after it.
    std::size_t pos = 0;
    std::vector<int> waits;  // timeout asked for by each read after the first byte
};

// Stands in for the caller's line. It returns at once and notes the timeout it was given, so tests
// can check how long the decoder would have waited without spending that time.
int queue_next(void* ctx, int timeout_ms) {
    auto* q = static_cast<ByteQueue*>(ctx);
    q->waits.push_back(timeout_ms);
    // -1 tells the decoder that no byte came within the timeout.
    if (q->pos >= q->bytes.size()) return -1;
    // The cast keeps bytes above 7Fh positive; a signed FFh would otherwise look like the -1 for
    // no byte.
    return static_cast<uint8_t>(q->bytes[q->pos++]);
}

// Every key the caller's bytes give, read as remote_key reads them.
std::vector<uint16_t> decode_all(int emulation, const std::string& bytes,
                                 CallerTerm term = CallerTerm::ansi_bbs) {
    ByteQueue q{bytes, 0, {}};
    std::vector<uint16_t> keys;
    // One round gives one result. Bytes that the decoder did not take begin the next key: "a", ESC
    // [ A, "b" goes round three times and gives 'a', UP, 'b'. A byte that is no key is stored as
    // 0, not left out.
    while (q.pos < q.bytes.size()) {
        const auto first = static_cast<uint8_t>(q.bytes[q.pos++]);
        keys.push_back(caller_key_decode(first, emulation, term, CallerByteSource{queue_next, &q}));
    }
    return keys;
}

struct DecodeCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores only and
    // must be unique in its table.
    const char* name;
    int emulation;
    std::string bytes;
    std::vector<uint16_t> keys;
};

// A key without a character is its scan code times 256, so UP is 48h * 100h = 4800h. Keys with a
// character are that byte alone, which keeps the two kinds apart.
constexpr uint16_t ESC = 0x1B, UP = 0x4800, DOWN = 0x5000, RIGHT = 0x4D00, LEFT = 0x4B00,
                   HOME = 0x4700, END = 0x4F00, DEL = 0x7F;

// ESC [ opens a control sequence; ss3 below opens with ESC O, which terminals use for cursor keys
// in application mode.
std::string csi(const std::string& rest) { return "\x1b[" + rest; }
std::string ss3(const std::string& rest) { return "\x1bO" + rest; }

// A sequence the decoder does not know gives a single ESC and its other bytes vanish. Many of
// these rows end in "z" to show that the sequence was taken whole and the next typed key still
// arrives. Parameters on a cursor key are ignored, so ESC [ 1 ; 5 A is UP. Without ANSI emulation
// nothing is combined and each byte is its own key.
const DecodeCase decode_cases[] = {
    {"lone_esc", emu_ansi, "\x1b", {ESC}},
    {"cursor_up", emu_ansi, csi("A"), {UP}},
    {"cursor_up_lower_case", emu_ansi, csi("a"), {UP}},
    {"cursor_letters", emu_ansi, csi("B") + csi("C") + csi("D") + csi("H") + csi("K"),
     {DOWN, RIGHT, LEFT, HOME, END}},
    {"cursor_letters_lower_case", emu_ansi, csi("b") + csi("c") + csi("d") + csi("h") + csi("k"),
     {DOWN, RIGHT, LEFT, HOME, END}},
    {"unknown_letter_dropped", emu_ansi, csi("Q") + "x", {ESC, 'x'}},
    {"esc_then_other_byte_dropped", emu_ansi, "\x1bxy", {ESC, 'y'}},
    {"esc_esc", emu_ansi, "\x1b\x1b", {ESC}},
    {"typed_text_around_a_key", emu_ansi, "a" + csi("A") + "b", {'a', UP, 'b'}},
    {"big5_bytes_pass", emu_ansi, "\xa4\xa4", {0xA4, 0xA4}},
    {"nul_is_no_key", emu_ansi, std::string("\0", 1), {0}},
    {"tty_separate_keys", emu_tty, csi("A"), {ESC, '[', 'A'}},
    {"avatar_separate_keys", emu_avatar, csi("A"), {ESC, '[', 'A'}},
    {"avatar_lone_esc", emu_avatar, "\x1b", {ESC}},
    // Arrows and Home/End of clients that send application cursor keys.
    {"ss3_arrows", emu_ansi, ss3("A") + ss3("B") + ss3("C") + ss3("D"), {UP, DOWN, RIGHT, LEFT}},
    {"ss3_home_end", emu_ansi, ss3("H") + ss3("F") + ss3("K"), {HOME, END, END}},
    {"csi_home_end", emu_ansi, csi("H") + csi("F"), {HOME, END}},
    {"end_f_is_upper_case_only", emu_ansi, csi("f") + ss3("f") + csi("1;5f") + "z", {ESC, ESC, ESC, 'z'}},
    {"editing_keys", emu_ansi,
     csi("1~") + csi("2~") + csi("3~") + csi("4~") + csi("5~") + csi("6~") + csi("7~") + csi("8~"),
     {HOME, ESC, DEL, END, ESC, ESC, HOME, END}},
    {"modified_arrows_are_plain", emu_ansi, csi("1;5A") + csi("1;2D") + ss3("5C"), {UP, LEFT, RIGHT}},
    {"modified_delete", emu_ansi, csi("3;5~"), {DEL}},
    {"function_keys_are_one_esc", emu_ansi, csi("15~") + csi("24~") + csi("11~") + "z", {ESC, ESC, ESC, 'z'}},
    {"ss3_function_key", emu_ansi, ss3("P") + "z", {ESC, 'z'}},
    {"private_marker", emu_ansi, csi("?1A") + "z", {ESC, 'z'}},
    {"intermediate_byte", emu_ansi, csi(" A") + "z", {ESC, 'z'}},
    {"control_byte_breaks_sequence", emu_ansi, csi("1\r") + "z", {ESC, 'z'}},
    {"csi_alone", emu_ansi, csi(""), {ESC}},
    {"ss3_alone", emu_ansi, ss3(""), {ESC}},
    {"csi_unfinished_parameters", emu_ansi, csi("1;5"), {ESC}},
    {"huge_parameter", emu_ansi, csi("99999999999999~") + "z", {ESC, 'z'}},
    // An over-long sequence is dropped whole, not typed.
    {"eighty_digits", emu_ansi, csi(std::string(80, '9') + "A") + "z", {ESC, 'z'}},
    {"eighty_parameters", emu_ansi, csi(std::string(200, ';') + "A") + "z", {ESC, 'z'}},
};

// GoogleTest finds this by argument lookup and prints the row's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class CallerKeyDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(CallerKeyDecode, GivesItsKeysAndNoTypedBytes) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decode_all(c.emulation, c.bytes), c.keys);
}

INSTANTIATE_TEST_SUITE_P(Sequences, CallerKeyDecode, testing::ValuesIn(decode_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// The keys whose bytes differ between the terminal dialects: a VT terminal's
// Backspace sends 7Fh and its Delete ESC [ 3 ~; a DOS-dialect terminal's
// Delete sends 7Fh. TTY and AVATAR callers' bytes stay keys as they are.
struct DialectCase {
    const char* name;
    // Matters under ANSI emulation only: the AVATAR row with a VT terminal gets its bytes back as
    // sent.
    CallerTerm term;
    int emulation;
    std::string bytes;
    std::vector<uint16_t> keys;
};

// DELETE is the extended key 53h * 100h and differs from DEL, the plain byte 7Fh. Which of the two
// a caller's Delete gives depends on the terminal.
constexpr uint16_t BS = 0x08, DELETE = 0x5300;

// The same bytes are read under both dialects. 7Fh gives BS on a VT terminal and DEL on an
// ansi_bbs one; ESC [ 3 ~ gives DELETE on the first and DEL on the second.
const DialectCase dialect_cases[] = {
    {"vt_7f_is_backspace", CallerTerm::vt, emu_ansi, "a\x7f\x08", {'a', BS, BS}},
    {"vt_delete_key", CallerTerm::vt, emu_ansi, csi("3~") + csi("3;5~"), {DELETE, DELETE}},
    {"vt_other_keys_as_ever", CallerTerm::vt, emu_ansi, csi("A") + csi("1~") + csi("4~") + "\x1b",
     {UP, HOME, END, ESC}},
    {"ansi_bbs_7f_is_delete", CallerTerm::ansi_bbs, emu_ansi, "\x7f\x08", {DEL, BS}},
    {"ansi_bbs_delete_key_is_7f", CallerTerm::ansi_bbs, emu_ansi, csi("3~"), {DEL}},
    {"vt_avatar_bytes_as_typed", CallerTerm::vt, emu_avatar, "\x7f" + csi("3~"), {DEL, ESC, '[', '3', '~'}},
};

void PrintTo(const DialectCase& c, std::ostream* os) { *os << c.name; }

class CallerKeyDialect : public testing::TestWithParam<DialectCase> {};

TEST_P(CallerKeyDialect, GivesTheKeyTheTerminalMeant) {
    const DialectCase& c = GetParam();
    EXPECT_EQ(decode_all(c.emulation, c.bytes, c.term), c.keys);
}

INSTANTIATE_TEST_SUITE_P(Dialects, CallerKeyDialect, testing::ValuesIn(dialect_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// With nothing behind the ESC the decoder asks once with a timeout of 0, so a caller who presses
// the Esc key gets an answer without delay.
TEST(CallerKeyDecodeWaits, LoneEscDoesNotWaitForMore) {
    ByteQueue q{"", 0, {}};
    EXPECT_EQ(caller_key_decode(0x1B, emu_ansi, CallerTerm::ansi_bbs, CallerByteSource{queue_next, &q}), ESC);
    ASSERT_EQ(q.waits.size(), 1u);
    EXPECT_EQ(q.waits[0], 0);
}

// Once "[" has followed the ESC, more is expected, so the decoder does wait, but for a limited
// time, and then reports ESC.
TEST(CallerKeyDecodeWaits, UnfinishedSequenceWaitsBoundedThenGivesUp) {
    ByteQueue q{"[", 0, {}};
    EXPECT_EQ(caller_key_decode(0x1B, emu_ansi, CallerTerm::ansi_bbs, CallerByteSource{queue_next, &q}), ESC);
    ASSERT_EQ(q.waits.size(), 2u);  // "[" was already there; the byte after it is awaited once
    EXPECT_GT(q.waits[1], 0);
    EXPECT_LE(q.waits[1], 2000);
}

// A hundred digits without a final letter. Reads with a timeout above 0 are counted and may be 20
// at most; the rest of an overlong sequence is taken with a timeout of 0.
TEST(CallerKeyDecodeWaits, OverlongSequenceWaitsOnlyForBytesAlreadyThere) {
    ByteQueue q{"[" + std::string(100, '1'), 0, {}};
    EXPECT_EQ(caller_key_decode(0x1B, emu_ansi, CallerTerm::ansi_bbs, CallerByteSource{queue_next, &q}), ESC);
    int waiting_reads = 0;
    for (int w : q.waits) waiting_reads += w > 0 ? 1 : 0;
    EXPECT_LE(waiting_reads, 20);  // a trickling caller holds the door a bounded while
}

// ---------------------------------------------------------------------------
// Over a real link

// One caller line for the whole program: the link, once connected, stays
// with the process, so every test talks over the same socket pair and starts
// with its input purged. Tests that hang the caller up are death tests and
// do it in their own process.
struct SocketLink {
    int door_end = -1;
    int caller_end = -1;
};

SocketLink& shared_link() {
    // The lambda runs on the first call only, and later calls get the same pair of sockets.
    static SocketLink link = [] {
        SocketLink l;
        int sv[2];
        // There is no test to fail inside a static's initialiser, so the program stops here.
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
        l.door_end = sv[0];
        l.caller_end = sv[1];
        // Names the socket by its descriptor number, such as "fd:5", for the link to open. It must
        // be in the environment before the first fossil_init.
        const std::string setting = "fd:" + std::to_string(l.door_end);
        setenv("MARIGOLD_LINK", setting.c_str(), 1);
        return l;
    }();
    return link;
}

class LinkKeys : public testing::Test {
protected:
    void SetUp() override {
        // Comes first, as the call also sets the environment that fossil_init needs. It is a copy:
        // close_caller marks the end as closed in this fixture alone.
        link = shared_link();
        // `door` is global, so the limits, hotkeys and emulation that one test changes would
        // otherwise carry over to the next.
        door_control_set_defaults();
        door.com_port = 0;
        ASSERT_EQ(fossil_init(door.com_port, nullptr, nullptr), 1);
        door.link_mode = link_remote;
        door.emulation = emu_ansi;
        door.time_limit = 3600;
        door.idle_limit = 180;
        door.status_page = 9;  // nothing drawn
        door.start_time = clock_now();
        // Both clocks start together, so neither the idle limit nor the time limit is near when a
        // test begins.
        door.last_activity = door.start_time;
        // Must come after link_mode is set to remote: in a local run the flush empties the
        // keyboard only, and bytes the last test left on the line would stay.
        door_flush_input();
    }
    void TearDown() override {
        // The profile lies outside `door`, so resetting the defaults in SetUp is not relied on to
        // clear it.
        caller_profile = {};
        keyboard_close();
        // The pipe exists only in tests that called sysop_types.
        if (sysop_terminal >= 0) close(sysop_terminal);
        door.link_mode = link_local;
    }
    void caller_sends(const std::string& bytes) {
        ASSERT_EQ(write(link.caller_end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Only in a death test: the child that hangs up runs as a process of its
    // own ("threadsafe" style re-runs the test), so it holds the only caller end.
    void close_caller() {
        if (link.caller_end >= 0) close(link.caller_end);
        // Marks the descriptor as gone, so a second call does not close a number that may
        // meanwhile belong to another file.
        link.caller_end = -1;
    }
    std::vector<uint16_t> remote_keys() {
        std::vector<uint16_t> keys;
        while (fossil_peek(door.com_port) != fossil_nothing) keys.push_back(remote_key(door.com_port));
        return keys;
    }
    // The sysop's terminal as a pipe into the local keyboard.
    void sysop_types(const std::string& bytes) {
        // The first call makes the pipe and hands its read end to the keyboard; later calls write
        // into the same pipe, so keys keep their order.
        if (sysop_terminal < 0) {
            int p[2];
            ASSERT_EQ(pipe(p), 0);
            keyboard_open(p[0]);
            sysop_terminal = p[1];
        }
        ASSERT_EQ(write(sysop_terminal, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    SocketLink link;
    int sysop_terminal = -1;
};

TEST_F(LinkKeys, RemoteKeyDecodesWhatTheCallerSends) {
    // Three cursor keys in different forms, a function key that comes out as ESC, a letter, and
    // ESC followed by "x", where the "x" is dropped: six keys in all.
    caller_sends(csi("A") + ss3("B") + csi("1;5C") + csi("15~") + "h" + "\x1b" "x");
    EXPECT_EQ(remote_keys(), (std::vector<uint16_t>{UP, DOWN, RIGHT, ESC, 'h', ESC}));
}

TEST_F(LinkKeys, AvatarCallerGetsEveryByte) {
    door.emulation = emu_avatar;
    caller_sends(csi("A"));
    EXPECT_EQ(remote_keys(), (std::vector<uint16_t>{ESC, '[', 'A'}));
}

TEST_F(LinkKeys, NothingWaitingIsNoKey) {
    // Returns 0 at once; waiting for a key is the work of door_get_key.
    EXPECT_EQ(remote_key(door.com_port), 0);
}

TEST_F(LinkKeys, LocalRunReadsNoCallerKeys) {
    caller_sends("h");
    // Switched after the byte was sent, so it is waiting on the line and remote_key still has to
    // leave it alone.
    door.link_mode = link_local;
    EXPECT_EQ(remote_key(door.com_port), 0);
}

TEST_F(LinkKeys, EscBracketAloneGivesEscAfterItsWait) {
    caller_sends(csi(""));
    // The wait for the rest runs out, and the "[" is dropped with it. The "h" sent afterwards is
    // then a key of its own, not the end of the old sequence.
    EXPECT_EQ(remote_key(door.com_port), ESC);
    caller_sends("h");
    EXPECT_EQ(remote_key(door.com_port), 'h');
}

TEST_F(LinkKeys, SequenceCompletedInALaterPacketIsOneKey) {
    caller_sends(csi("1;"));
    std::thread late([this] {
        // Long enough for the decoder to have started on the first half, and short enough to fall
        // within its wait for the next byte.
        usleep(100 * 1000);
        caller_sends("5A");
    });
    EXPECT_EQ(remote_key(door.com_port), UP);
    // The thread uses the fixture, so it must end before the test does.
    late.join();
}

TEST_F(LinkKeys, CarrierLostInsideASequenceEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The sequence stops after "1", so the lost carrier is met by a read inside the decoder and
    // not by the wait for a first byte. The exit code tells this end from the others.
    EXPECT_EXIT(
        {
            caller_sends(csi("1"));
            close_caller();
            remote_key(door.com_port);
        },
        testing::ExitedWithCode(exit_carrier_lost), "");
}

TEST_F(LinkKeys, GetKeySkipsNulAndRestartsTheIdleMeasure) {
    // 100 back is still under the idle limit of 180, so the guard does not end the run before the
    // key is read.
    door.last_activity = door.start_time - 100;
    // The length is given because the string starts with a NUL, which would otherwise end it at
    // once.
    caller_sends(std::string("\0h", 2));
    EXPECT_EQ(door_get_key(1), 'h');
    EXPECT_GE(door.last_activity, door.start_time);
}

TEST_F(LinkKeys, GetKeyWaitsForALateKey) {
    std::thread late([this] {
        usleep(200 * 1000);
        caller_sends(csi("D"));
    });
    EXPECT_EQ(door_get_key(1), LEFT);
    late.join();
}

// With 2, door_get_key makes one pass and returns 0 when it finds nothing. With 1 it waits for a
// key; with 0 it makes one pass and also empties the input when there is no key.
TEST_F(LinkKeys, GetKeyOnePassFindsNothing) {
    EXPECT_EQ(door_get_key(2), 0);
}

TEST_F(LinkKeys, CallerClosingWhileTheDoorWaitsEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            close_caller();
            door_get_key(1);
        },
        testing::ExitedWithCode(exit_carrier_lost), "");
}

TEST_F(LinkKeys, ChoiceReturnsTheKeyAsTypedAndSkipsOthers) {
    // The cursor keys, "x", "1" and the NUL are not in the set and are passed over. The "h"
    // matches "H" but is returned in the case it was typed.
    caller_sends(csi("A") + csi("B") + "x1" + std::string("\0", 1) + "h");
    EXPECT_EQ(door_get_choice("HBWR"), 'h');
}

// The other way round: an upper-case key against a lower-case set, again returned as typed.
TEST_F(LinkKeys, ChoiceWithLowerCaseSet) {
    caller_sends("qW");
    EXPECT_EQ(door_get_choice("hbwr"), 'W');
}

// A Chinese character typed on a UTF-8 terminal is no menu key, although
// the trail of its Big5 pair (卜 is A4h 52h) reads as "R".
TEST_F(LinkKeys, ChoiceSkipsAWholeChineseCharacterFromAUtf8Terminal) {
    caller_profile = {CallerTerm::vt, CallerCharset::utf8};
    caller_sends("\xe5\x8d\x9c" "w");
    EXPECT_EQ(door_get_choice("HBWR"), 'w');
}

// Its pair stays one key press: the trail is the next key.
TEST_F(LinkKeys, AUtf8CallersPairArrivesAsLeadThenTrail) {
    caller_profile = {CallerTerm::vt, CallerCharset::utf8};
    caller_sends("\xe5\x8d\x9c");
    EXPECT_EQ(door_get_key(1), 0xA4);
    EXPECT_TRUE(door_key_whole_character());
    // True only between the two halves, so code that has the lead knows to fetch the trail before
    // it treats the key press as complete.
    EXPECT_TRUE(door_key_pair_follows());
    EXPECT_EQ(door_get_key(1), 0x52);
    EXPECT_FALSE(door_key_pair_follows());
}

TEST_F(LinkKeys, ASysopsPairStaysOneKeyPressWhileTheCallerTypes) {
    // The keyboard's charset is not part of `door` and TearDown leaves it alone, which is why the
    // test resets it at its end.
    keyboard_set_charset("BIG5");
    sysop_types("\xe5\x8d\x9c");
    EXPECT_EQ(door_get_key(1), 0xA4);
    EXPECT_TRUE(door_key_pair_follows());
    // A caller's key normally goes before one of the sysop's. Here it arrives between the two
    // halves and has to wait, or the pair would be torn apart.
    caller_sends("x");
    EXPECT_EQ(door_get_key(1), 0x52);
    EXPECT_EQ(door_get_key(1), 'x');
    keyboard_set_charset(nullptr);
}

// The same two bytes as in the UTF-8 test, but sent by the caller one by one. The door did not
// make the pair itself, so neither flag is set and the trail is an ordinary next key.
TEST_F(LinkKeys, ABig5CallersBytesAreSeparateKeys) {
    caller_sends("\xa4\x52");
    EXPECT_EQ(door_get_key(1), 0xA4);
    EXPECT_FALSE(door_key_whole_character());
    EXPECT_FALSE(door_key_pair_follows());
    EXPECT_EQ(door_get_key(1), 0x52);
}

TEST_F(LinkKeys, FlushDropsWaitingCallerBytes) {
    caller_sends("abc");
    // "abc" has to be gone while "z", sent after the flush, must arrive, so the flush may not
    // reach beyond what was waiting.
    door_flush_input();
    caller_sends("z");
    EXPECT_EQ(door_get_key(1), 'z');
}

TEST_F(LinkKeys, OnePassWithWaitZeroEmptiesTheInputWhenNoKeyIsFound) {
    // The NUL comes first and is no key, so the pass finds nothing and throws away "abc" as well.
    // The later "z" is the next key.
    caller_sends(std::string("\0", 1) + "abc");
    EXPECT_EQ(door_get_key(0), 0);
    caller_sends("z");
    EXPECT_EQ(door_get_key(1), 'z');
}

// Input is emptied only when the pass comes back without a key; here the first key is found, so
// "b" is still there for the second call.
TEST_F(LinkKeys, OnePassWithWaitZeroKeepsTheRestWhenAKeyIsFound) {
    caller_sends("ab");
    EXPECT_EQ(door_get_key(0), 'a');
    EXPECT_EQ(door_get_key(0), 'b');
}

// ---------------------------------------------------------------------------
// The local keyboard beside the caller

TEST_F(LinkKeys, LocalExtendedKeyIsItsScanCodeTimes256) {
    sysop_types("\x1bOP" "a");  // F1, then a plain key
    // F1 has scan code 3Bh, and 3Bh * 100h is 3B00h.
    EXPECT_EQ(local_key(), 0x3B00);
    EXPECT_EQ(local_key(), 'a');
    EXPECT_EQ(local_key(), 0);
}

TEST_F(LinkKeys, OnlyLocalKeysReachTheHotkeys) {
    door.status_page = 0;
    // Entry 3 of key_page holds the key that brings up status page 3.
    door.keys.key_page[3] = UP;  // a hotkey a caller's cursor key also gives
    caller_sends(csi("A"));
    EXPECT_EQ(door_get_key(1), UP);
    // The caller's UP is delivered as a key and the page stays as it was, so a caller cannot work
    // the sysop's hotkeys.
    EXPECT_EQ(door.status_page, 0);
    sysop_types("\x1b[A");
    EXPECT_EQ(door_get_key(2), UP);  // one pass: the hotkey acted on
    EXPECT_EQ(door.status_page, 3);
}

TEST_F(LinkKeys, WaitingGetKeyActsOnAHotkeyAndWaitsOn) {
    door.status_page = 0;
    door.keys.key_page[3] = UP;
    sysop_types("\x1b[A");
    std::thread late([this] {
        // Late enough for the hotkey to be handled first. The call may not return for it, so the
        // key it brings back is the caller's "x".
        usleep(300 * 1000);
        caller_sends("x");
    });
    EXPECT_EQ(door_get_key(1), 'x');
    EXPECT_EQ(door.status_page, 3);
    late.join();
}

// The key that loses is not dropped: the sysop's "s" comes with the next call.
TEST_F(LinkKeys, CallerWinsWhenBothSidesHaveAKey) {
    caller_sends("c");
    sysop_types("s");
    EXPECT_EQ(door_get_key(1), 'c');
    EXPECT_EQ(door_get_key(1), 's');
}

TEST_F(LinkKeys, LocalFlushEmptiesOnlyTheKeyboard) {
    caller_sends("a");
    sysop_types("bc");
    door.link_mode = link_local;
    door_flush_input();
    EXPECT_EQ(con_key_ready(), 0);
    door.link_mode = link_remote;
    // The caller's byte outlived the local flush and can be read once the link is remote again.
    EXPECT_EQ(door_get_key(2), 'a');
}

TEST_F(LinkKeys, RemoteFlushEmptiesBothSides) {
    caller_sends("a");
    sysop_types("b");
    door_flush_input();
    EXPECT_EQ(con_key_ready(), 0);
    EXPECT_EQ(fossil_peek(door.com_port), fossil_nothing);
}

// ---------------------------------------------------------------------------
// The event wait: keys and the door's own descriptors

// Pipes of the door's own; the write ends stand for other nodes.
struct DoorPipes {
    // Handed to door_wait_event as a pair, in this order. The position matters when both are
    // ready.
    int read_end[2] = {-1, -1};
    int write_end[2] = {-1, -1};
    DoorPipes() {
        for (int i = 0; i < 2; ++i) {
            int p[2];
            if (pipe(p) != 0) std::abort();
            read_end[i] = p[0];
            write_end[i] = p[1];
        }
    }
    // Closes what is still open. A writer closed by close_writer is marked -1 and skipped, as its
    // number may have been given to another file since.
    ~DoorPipes() {
        for (int i = 0; i < 2; ++i) {
            close(read_end[i]);
            if (write_end[i] >= 0) close(write_end[i]);
        }
    }
    // With its last writer gone the read end is at its end, which a poll reports as ready although
    // there is no data.
    void close_writer(int i) {
        close(write_end[i]);
        write_end[i] = -1;
    }
};

struct EventCase {
    const char* name;
    const char* caller;       // bytes the caller has sent
    std::vector<int> ready;   // pipes written to (index)
    std::vector<int> ended;   // pipes whose writer has gone
    int16_t kind;
    uint16_t key;
    int pipe;                 // index of the pipe reported, -1 for none
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

// LinkKeys is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add testing::Test as a base a second time.
class EventWait : public LinkKeys, public testing::WithParamInterface<EventCase> {};

// Keys go before descriptors, and of two ready descriptors the first in the array is reported,
// whatever order they were written in. The fields that do not belong to the reported kind are 0
// for the key and -1 for the descriptor.
const EventCase event_cases[] = {
    {"nothing_in_one_pass", "", {}, {}, event_timeout, 0, -1},
    {"a_descriptor_with_data", "", {1}, {}, event_readable, 0, 1},
    {"a_descriptor_at_its_end", "", {}, {0}, event_readable, 0, 0},
    {"the_first_descriptor_of_two", "", {1, 0}, {}, event_readable, 0, 0},
    {"a_key_before_a_descriptor", "k", {0}, {}, event_key, 'k', -1},
    {"a_cursor_key_decoded_whole", "\x1b[D", {}, {}, event_key, LEFT, -1},
};

TEST_P(EventWait, OnePassReportsWhatIsThere) {
    const EventCase& c = GetParam();
    DoorPipes pipes;
    for (int i : c.ready) ASSERT_EQ(write(pipes.write_end[i], "x", 1), 1);
    for (int i : c.ended) pipes.close_writer(i);
    caller_sends(c.caller);
    // A timeout of 0 makes a single pass, so everything has to be in place before the call.
    const DoorEvent got = door_wait_event(pipes.read_end, 0);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.key, c.key);
    // The event carries the descriptor itself, while the table holds an index because the numbers
    // are known only at run time.
    EXPECT_EQ(got.fd, c.pipe < 0 ? -1 : pipes.read_end[c.pipe]);
}

INSTANTIATE_TEST_SUITE_P(Table, EventWait, testing::ValuesIn(event_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(LinkKeys, EventWaitSleepsUntilADescriptorOfTheDoorIsWritten) {
    DoorPipes pipes;
    std::thread other_node([&] {
        usleep(200 * 1000);
        ASSERT_EQ(write(pipes.write_end[1], "x", 1), 1);
    });
    const DoorEvent got = door_wait_event(pipes.read_end, -1);  // without the write: never back
    // Joined before `pipes` goes out of scope, as the thread writes into it.
    other_node.join();
    EXPECT_EQ(got.kind, event_readable);
    EXPECT_EQ(got.fd, pipes.read_end[1]);
}

TEST_F(LinkKeys, EventWaitEndsAtItsTimeoutAndAKeyStillWakesIt) {
    DoorPipes pipes;
    // A quiet wait with a limit of 100 comes back as a timeout; the -1 used further down sets no
    // limit, so there only the late key can end it.
    EXPECT_EQ(door_wait_event(pipes.read_end, 100).kind, event_timeout);
    std::thread late([this] {
        usleep(200 * 1000);
        caller_sends("q");
    });
    const DoorEvent got = door_wait_event(pipes.read_end, -1);
    late.join();
    EXPECT_EQ(got.kind, event_key);
    EXPECT_EQ(got.key, 'q');
}

// The sysop's hotkey changes the status page but is not reported as an event. The wait goes on
// until the pipe is written to 300 ms later.
TEST_F(LinkKeys, EventWaitActsOnAHotkeyAndWaitsOn) {
    door.status_page = 0;
    door.keys.key_page[3] = UP;
    sysop_types("\x1b[A");
    DoorPipes pipes;
    std::thread other_node([&] {
        usleep(300 * 1000);
        ASSERT_EQ(write(pipes.write_end[0], "x", 1), 1);
    });
    const DoorEvent got = door_wait_event(pipes.read_end, -1);
    other_node.join();
    EXPECT_EQ(got.kind, event_readable);
    EXPECT_EQ(door.status_page, 3);
}

// The guards run inside the event wait as in the key wait: a caller idle
// too long, or out of time, ends the run while the descriptors are quiet.
TEST_F(LinkKeys, EventWaitRunsTheGuards) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DoorPipes pipes;
    EXPECT_EXIT(
        {
            door.last_activity = clock_now() - door.idle_limit - 1;
            door_wait_event(pipes.read_end, -1);
        },
        testing::ExitedWithCode(exit_idle), "");
    EXPECT_EXIT(
        {
            door.start_time = clock_now() - door.time_limit - 1;
            door_wait_event(pipes.read_end, -1);
        },
        testing::ExitedWithCode(exit_time_up), "");
}

}  // namespace
