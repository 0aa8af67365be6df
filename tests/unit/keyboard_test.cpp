// The sysop's keyboard: terminal byte sequences to PC key codes, first on
// the pure decoder, then through a real descriptor and the console calls.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/key_decode.h"
#include "platform/keyboard.h"

namespace {

// All keys of a byte string that the terminal has finished sending.
std::vector<uint16_t> decode_all(const std::string& s, bool complete = true) {
    std::vector<uint16_t> keys;
    std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    while (!rest.empty()) {
        const KeyDecode d = key_decode(rest, complete);
        // The decoder takes no bytes when it still waits for the rest of a sequence. The span
        // would then never shrink, so the loop has to stop here and leave those bytes undecoded.
        if (d.consumed == 0) break;
        // A key of 0 means bytes were used up without giving a key, as for NUL or a focus report.
        // They are left out of the result, but the span still moves past them.
        if (d.key != 0) keys.push_back(d.key);
        rest = rest.subspan(d.consumed);
    }
    return keys;
}

// One row is a byte string and all the keys it must give, in order. A byte string that contains
// NUL needs the constructor with a length, since the plain literal form would end at the NUL.
struct SequenceCase {
    const char* name;
    std::string bytes;
    std::vector<uint16_t> keys;
};

// Plain keys are their byte value; extended keys are the PC scan code times 256, so F1 with scan
// code 3Bh is 3B00h. Shift and Ctrl parameters are ignored: ESC [ 15;2 ~ gives the same 3F00h as
// F5 unshifted. Rows such as "\x1b" "c" split the literal because c is a hex digit and would
// otherwise become part of the \x escape. In the overlong row only the head is dropped; the tail
// comes out as typed keys.
const SequenceCase sequence_cases[] = {
    {"letter", "a", {'a'}},
    {"Enter", "\r", {0x0D}},
    {"Backspace", "\b", {0x08}},
    {"terminal's Backspace 7Fh", "\x7f", {0x08}},
    {"Tab", "\t", {0x09}},
    {"Big5 bytes pass", "\xa4\xa4", {0xA4, 0xA4}},
    {"NUL gives no key", std::string("\0a", 2), {'a'}},
    {"lone Escape", "\x1b", {0x1B}},
    {"two Escapes", "\x1b\x1b", {0x1B, 0x1B}},
    {"F1 xterm", "\x1bOP", {0x3B00}},
    {"F2 xterm", "\x1bOQ", {0x3C00}},
    {"F3 xterm", "\x1bOR", {0x3D00}},
    {"F4 xterm", "\x1bOS", {0x3E00}},
    {"F1 vt220", "\x1b[11~", {0x3B00}},
    {"F4 vt220", "\x1b[14~", {0x3E00}},
    {"F5", "\x1b[15~", {0x3F00}},
    {"F6", "\x1b[17~", {0x4000}},
    {"F7", "\x1b[18~", {0x4100}},
    {"F8", "\x1b[19~", {0x4200}},
    {"F9", "\x1b[20~", {0x4300}},
    {"F10", "\x1b[21~", {0x4400}},
    {"F1 linux console", "\x1b[[A", {0x3B00}},
    {"F5 linux console", "\x1b[[E", {0x3F00}},
    {"Shift-F5 gives F5", "\x1b[15;2~", {0x3F00}},
    {"Ctrl-F1 gives F1", "\x1b[1;5P", {0x3B00}},
    {"Up", "\x1b[A", {0x4800}},
    {"Down", "\x1b[B", {0x5000}},
    {"Right", "\x1b[C", {0x4D00}},
    {"Left", "\x1b[D", {0x4B00}},
    {"Up application mode", "\x1bOA", {0x4800}},
    {"Left application mode", "\x1bOD", {0x4B00}},
    {"Ctrl-Up gives Up", "\x1b[1;5A", {0x4800}},
    {"Home", "\x1b[H", {0x4700}},
    {"Home application mode", "\x1bOH", {0x4700}},
    {"Home vt220", "\x1b[1~", {0x4700}},
    {"Home rxvt", "\x1b[7~", {0x4700}},
    {"End", "\x1b[F", {0x4F00}},
    {"End vt220", "\x1b[4~", {0x4F00}},
    {"End rxvt", "\x1b[8~", {0x4F00}},
    {"Ins", "\x1b[2~", {0x5200}},
    {"Del", "\x1b[3~", {0x5300}},
    {"PgUp", "\x1b[5~", {0x4900}},
    {"PgDn", "\x1b[6~", {0x5100}},
    {"Ctrl-PgDn gives PgDn", "\x1b[6;5~", {0x5100}},
    {"Shift-Tab", "\x1b[Z", {0x0F00}},
    {"Alt-C", "\x1b" "c", {0x2E00}},
    {"Alt-H", "\x1bh", {0x2300}},
    {"Alt-J", "\x1bj", {0x2400}},
    {"Alt-K", "\x1bk", {0x2500}},
    {"Alt-L", "\x1bl", {0x2600}},
    {"Alt-Q", "\x1bq", {0x1000}},
    {"Alt-P", "\x1bp", {0x1900}},
    {"Alt-A", "\x1b" "a", {0x1E00}},
    {"Alt-Z", "\x1bz", {0x2C00}},
    {"Alt-M", "\x1bm", {0x3200}},
    {"Alt with Shift is the same key", "\x1b" "C", {0x2E00}},
    {"Alt-O alone", "\x1bO", {0x1800}},
    {"Alt-1", "\x1b" "1", {0x7800}},
    {"Alt-0", "\x1b" "0", {0x8100}},
    {"Escape then a sign", "\x1b-", {0x1B, '-'}},
    {"unknown sequence gives nothing", "\x1b[99~x", {'x'}},
    {"focus report gives nothing", "\x1b[Ix", {'x'}},
    {"keys back to back", "\x1b[A\x1bOPq\r", {0x4800, 0x3B00, 'q', 0x0D}},
    {"overlong sequence is dropped",
     "\x1b[1111111111111111111111111111111111111111~", {'1', '1', '1', '1', '1', '1', '1', '1', '1', '1',
                                                       '1', '1', '1', '1', '1', '1', '1', '1', '1', '1',
                                                       '1', '1', '1', '1', '1', '1', '~'}},
    {"unfinished sequence on a quiet line: Escape, then typed", "\x1b[1", {0x1B, '[', '1'}},
};

// Each row is decoded as complete, so a sequence that breaks off is settled at once: ESC [ 1 gives
// the three keys Escape, [ and 1 instead of waiting.
TEST(KeyDecode, SysopTerminalSequencesGivePcKeyCodes) {
    for (const SequenceCase& c : sequence_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_all(c.bytes), c.keys);
    }
}

// With complete false, every prefix must leave all its bytes in place, even a lone ESC, which
// would be the Escape key if the terminal were known to be quiet.
TEST(KeyDecode, AnUnfinishedSequenceWaitsWhileTheTerminalMaySendMore) {
    const char* const prefixes[] = {"\x1b", "\x1b[", "\x1b[1", "\x1b[15;", "\x1bO", "\x1b[["};
    for (const char* p : prefixes) {
        SCOPED_TRACE(testing::PrintToString(std::string(p)));
        const std::string s(p);
        const KeyDecode d = key_decode({reinterpret_cast<const uint8_t*>(s.data()), s.size()}, false);
        EXPECT_EQ(d.consumed, 0u);
    }
    // Finished keys ahead of the open sequence are not held back: a and b come out, then ESC [
    // takes no bytes and ends the loop.
    EXPECT_EQ(decode_all("ab\x1b[", false), (std::vector<uint16_t>{'a', 'b'}));
}

// A descriptor carrying real bytes, as the terminal would send them.
struct KeyboardPipe : testing::Test {
    // A value of -1 marks an end that is not open. TearDown closes only what is 0 or above, so a
    // test that closes an end itself must set it back to -1.
    int fds[2] = {-1, -1};
    void SetUp() override {
        ASSERT_EQ(pipe(fds), 0);
        keyboard_open(fds[0]);
    }
    void TearDown() override {
        // The keyboard gives up the descriptor before it is closed, so it never holds a number
        // that the system may hand out again.
        keyboard_close();
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    // A fatal assertion returns from the function it stands in, so it needs a void helper and ends
    // only this call, not the calling test.
    void send(const std::string& s) { ASSERT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size())); }
    std::vector<uint16_t> drain() {
        std::vector<uint16_t> keys;
        // One pump has to be enough to bring in everything already written; after that the loop
        // takes keys until 0, which stands for no key.
        keyboard_pump();
        while (uint16_t k = keyboard_next()) keys.push_back(k);
        return keys;
    }
};

TEST_F(KeyboardPipe, BytesFromTheDescriptorAreDecoded) {
    // The bytes are PgUp, x, Alt-C and the terminal's Backspace, sent in one write to show that
    // the pump separates keys that arrive together.
    send("\x1b[5~x\x1b" "c\x7f");
    EXPECT_EQ(drain(), (std::vector<uint16_t>{0x4900, 'x', 0x2E00, 0x08}));
    EXPECT_EQ(keyboard_pending(), 0);
}

TEST_F(KeyboardPipe, TypedUtf8ArrivesInTheLocalCharset) {
    keyboard_set_charset("BIG5");
    // 中文 in UTF-8, split inside a character, then bytes that are no UTF-8
    // (a Big5 terminal's own) and a character Big5 lacks.
    send("a\xe4\xb8");
    send("\xad\xe6\x96\x87" "\xa4\xa4" "\xf0\x9f\x98\x80" "b");
    // The split 中 still becomes A4h A4h and 文 becomes A4h E5h. The two bytes that are no UTF-8
    // pass unchanged as the next A4h A4h, and the emoji, which has no Big5 form, gives nothing
    // before b.
    EXPECT_EQ(drain(), (std::vector<uint16_t>{'a', 0xA4, 0xA4, 0xA4, 0xE5, 0xA4, 0xA4, 'b'}));
    keyboard_set_charset("IBM437");
    send("\xc3\xa9\xe2\x95\x90");  // é ═
    EXPECT_EQ(drain(), (std::vector<uint16_t>{0x82, 0xCD}));
    // Without a charset there is no conversion, so the two UTF-8 bytes of é arrive as two keys.
    keyboard_set_charset(nullptr);
    send("\xc3\xa9");
    EXPECT_EQ(drain(), (std::vector<uint16_t>{0xC3, 0xA9}));
}

TEST_F(KeyboardPipe, LoneEscapeIsDecidedWhenNothingFollows) {
    send("\x1b");
    EXPECT_EQ(drain(), (std::vector<uint16_t>{0x1B}));
}

TEST_F(KeyboardPipe, SequenceSplitAcrossTwoWritesIsOneKey) {
    // ESC [ 1 alone would be decoded as three keys if the pump gave up at once. It has to wait
    // longer than the 2 ms pause below for 5~ to complete F5.
    send("\x1b[1");
    // The rest comes a moment later, while the pump waits for it.
    std::thread rest([this] {
        usleep(2000);
        send("5~");
    });
    const auto keys = drain();
    // The thread must be joined before it goes out of scope, since destroying a joinable
    // std::thread ends the program.
    rest.join();
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x3F00}));
}

TEST_F(KeyboardPipe, ConsoleReadGivesZeroThenTheScanCodeForExtendedKeys) {
    // F1, A and Shift-Tab. An extended key takes two reads, 3B00h giving 0 and then 3Bh, so a
    // reader that gets 0 must read once more before it treats the next value as a key.
    send("\x1bOPA\x1b[Z");
    ASSERT_NE(con_key_ready(), 0);
    EXPECT_EQ(con_read_key(), 0);
    ASSERT_NE(con_key_ready(), 0) << "the scan code still waits";
    EXPECT_EQ(con_read_key(), 0x3B);
    EXPECT_EQ(con_read_key(), 'A');
    EXPECT_EQ(con_read_key(), 0);
    EXPECT_EQ(con_read_key(), 0x0F);
    EXPECT_EQ(con_key_ready(), 0);
}

TEST_F(KeyboardPipe, ClosedTerminalEndsTheKeyboard) {
    send("k");
    close(fds[1]);
    // Keeps TearDown from closing the same number a second time.
    fds[1] = -1;
    // The key written before the close must still be delivered; the end of input only takes effect
    // after the waiting bytes are read.
    EXPECT_EQ(drain(), (std::vector<uint16_t>{'k'}));
    EXPECT_EQ(keyboard_fd(), -1) << "nobody polls a dead descriptor";
    EXPECT_EQ(con_key_ready(), 0);
    EXPECT_EQ(con_read_key(), 0);
}

TEST(Keyboard, NoKeyboardNeverGivesAKey) {
    keyboard_open(-1);
    EXPECT_EQ(keyboard_fd(), -1);
    keyboard_pump();
    EXPECT_EQ(keyboard_next(), 0);
    EXPECT_EQ(con_key_ready(), 0);
    EXPECT_EQ(con_read_key(), 0);
}

// A pty in raw mode, as the sysop's terminal is while the door runs: what
// the sysop types arrives byte for byte.
TEST(Keyboard, KeysTypedOnARawTerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    // Raw mode turns off the line discipline's own handling: otherwise carriage return would
    // arrive as newline, Ctrl-C would raise a signal, and nothing could be read before a line was
    // finished.
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
    keyboard_open(slave);
    const std::string typed = "\r\x1b[1;5D\x03";
    ASSERT_EQ(write(master, typed.data(), typed.size()), ssize_t(typed.size()));
    std::vector<uint16_t> keys;
    // Delivery through the pty may lag behind the write, so the pump is tried up to 100 times with
    // 10 ms between, about a second, before the comparison fails on missing keys.
    for (int tries = 0; tries < 100 && keys.size() < 3; ++tries) {
        keyboard_pump();
        while (uint16_t k = keyboard_next()) keys.push_back(k);
        if (keys.size() < 3) usleep(10000);
    }
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x0D, 0x4B00, 0x03}));
    keyboard_close();
    close(slave);
    close(master);
}

}  // namespace
