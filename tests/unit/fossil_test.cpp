// The serial driver calls and the paced send, over a real socket pair.
#include "term/fossil.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "door/door_control.h"
#include "platform/clock.h"
#include "platform/link.h"
#include "socket_pair.h"
#include "term/caller_profile.h"

namespace {

constexpr int port = 0;
// Differs from the codes the death tests expect of an ended run, 1, 3 and 4, and from 99, which a
// child uses when the init fails.
constexpr int returned = 7;  // exit code of a death-test child whose send came back

// On a SOCK_SEQPACKET pair each recv takes exactly one message, so the count is the number of
// writes the other end made. Counting uses the messages up, so a second call sees just what came
// later. The loop stops when nothing waits or the peer has closed.
int messages_waiting(int fd) {
    int count = 0;
    char buf[4096];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) ++count;
    return count;
}

// A clock that stands still makes the elapsed seconds in the PacedTime cases exact, so a limit can
// be placed one second either side of them.
int32_t fixed_now() { return 100000; }

class Fossil : public testing::Test, protected SocketPair {
protected:
    // A failed assertion here leaves this helper, not its caller. gtest then skips the test body
    // because the fatal failure happened during SetUp.
    void open_pair(int type) {
        ASSERT_TRUE(open_socket_pair(type));
        ASSERT_EQ(fossil_init(port, nullptr, nullptr), 1);
    }
    void SetUp() override {
        // `door` is a global shared by all tests, so it is reset before the link is opened. 38400
        // keeps the time and inactivity limits out of the paced send, which looks at them below
        // 9600.
        door = DoorControl{};
        door.link_mode = link_remote;
        door.baud = 38400;
        open_pair(SOCK_STREAM);
    }
    void TearDown() override {
        link_close();
        clock_set_source(nullptr);
        close_socket_pair();
    }
};

TEST_F(Fossil, CarrierBitGivesRemoteAndItsLossGivesLocal) {
    EXPECT_EQ(fossil_status(port) & 0x80, 0x80);
    EXPECT_EQ(fossil_carrier(port), link_remote);
    hang_up_peer();
    EXPECT_EQ(fossil_status(port) & 0x80, 0);
    EXPECT_EQ(fossil_carrier(port), link_local);
}

TEST_F(Fossil, PeekGivesFFFFWhenNothingWaits) {
    EXPECT_EQ(fossil_peek(port), fossil_nothing);
    // FFh has to come back as 00FFh, distinct from the nothing value. The peek leaves the byte in
    // place for the receive, and the last peek shows that the receive took it.
    ASSERT_EQ(send(peer, "\xff", 1, 0), 1);
    EXPECT_EQ(fossil_peek(port), 0x00FF);  // the byte FFh is not "nothing"
    EXPECT_EQ(fossil_receive_char(port), 0x00FF);
    EXPECT_EQ(fossil_peek(port), fossil_nothing);
}

TEST_F(Fossil, ReceiveGivesFFFFOnceTheCallerHasGone) {
    hang_up_peer();
    EXPECT_EQ(fossil_receive_char(port), fossil_nothing);
}

TEST_F(Fossil, PurgeInputEmptiesTheReadAhead) {
    ASSERT_EQ(send(peer, "xyz", 3, 0), 3);
    // Shows that input has arrived before the purge. If the purge dropped just this one character,
    // the peek after it would give 'y'.
    ASSERT_EQ(fossil_peek(port), 'x');
    fossil_purge_input(port);
    EXPECT_EQ(fossil_peek(port), fossil_nothing);
}

TEST_F(Fossil, BlockAndCharactersReachTheCallerInOrder) {
    const uint8_t block[] = {'\x1b', '[', '2', 'J', 0x00, 0xB3, 0xAF};
    fossil_send_char(port, 'a');
    EXPECT_EQ(fossil_write_block(port, block, sizeof block), sizeof block);
    fossil_send_char(port, 'z');
    link_flush();
    // The block contains a zero byte, so the expected string needs its explicit length: 1 + 7 + 1
    // = 9.
    EXPECT_EQ(drain(peer), std::string("a\x1b[2J\0\xb3\xafz", 9));
}

TEST_F(Fossil, DeinitKeepsTheCallerAndInitAgainWorks) {
    // Left unflushed on purpose: 's' must survive the deinit and the second init, and leave ahead
    // of 't'.
    fossil_send_char(port, 's');
    fossil_deinit(port);
    EXPECT_EQ(fossil_carrier(port), link_remote);
    uint8_t info[2] = {0, 0};
    ASSERT_EQ(fossil_init(port, nullptr, info), 1);
    EXPECT_NE(info[0], 0);  // highest function: at least the block write (19h)
    EXPECT_GE(info[0], 0x19);
    fossil_send_char(port, 't');
    link_flush();
    EXPECT_EQ(drain(peer), "st");
}

// Between two writes one look stands for the line whichever way the bytes
// go: into the buffer as they are, or into the VT caller's screen until the
// flush renders it. The write finds the hang-up.
TEST_F(Fossil, CarrierTestsBetweenWritesLookOnceUnderEveryProfile) {
    door.emulation = emu_ansi;
    // ansi-bbs last: its first byte takes the bytes off the model again.
    for (CallerTerm term : {CallerTerm::vt, CallerTerm::ansi_bbs}) {
        SCOPED_TRACE(caller_term_name(term));
        caller_profile = CallerProfile{term, CallerCharset::big5};
        fossil_purge_output(port);
        ASSERT_EQ(fossil_carrier(port), link_remote);
        hang_up_peer();
        fossil_send_char(port, 'x');
        EXPECT_EQ(fossil_carrier(port), link_remote);
        fossil_send_char(port, 'y');
        EXPECT_EQ(fossil_carrier(port), link_remote);
        EXPECT_EQ(link_flush(), 0);
        EXPECT_EQ(fossil_carrier(port), link_local);
        link_close();
        close_socket_pair();
        open_pair(SOCK_STREAM);
    }
    caller_profile = CallerProfile{};
}

// Uses no fixture, so no link is set up. The AAh and BBh markers would reveal any write to the
// info bytes.
TEST(FossilInit, NoDriverReturnsZeroAndStoresNothing) {
    unsetenv("MARIGOLD_LINK");
    uint8_t info[2] = {0xAA, 0xBB};
    EXPECT_EQ(fossil_init(port, nullptr, info), 0);
    EXPECT_EQ(info[0], 0xAA);
    EXPECT_EQ(info[1], 0xBB);
}

// Paced text waits for the flush point like any other output, and then
// leaves at its pace, char_delay a byte, in several writes; without pacing
// the same text leaves in one.
class PacketFossil : public Fossil {
protected:
    // Replaces the base SetUp instead of calling it, so that one pair is opened, of the type that
    // keeps message boundaries.
    void SetUp() override {
        door = DoorControl{};
        door.link_mode = link_remote;
        door.baud = 38400;
        open_pair(SOCK_SEQPACKET);
    }
};

std::vector<std::string> messages(int fd) {
    std::vector<std::string> got;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.emplace_back(buf, static_cast<std::size_t>(n));
    return got;
}

int64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

TEST_F(PacketFossil, PacedTextWaitsForTheFlushAndLeavesAtItsPace) {
    const std::string text = "a paced text of exactly fifty bytes, for the pace.";
    ASSERT_EQ(text.size(), 50u);
    door.char_delay = 4;
    door_send_paced(port, text.c_str());
    EXPECT_TRUE(messages(peer).empty());
    const int64_t start = now_us();
    EXPECT_EQ(link_flush(), 1);
    EXPECT_GE(now_us() - start, 50 * 4000);
    const auto paced = messages(peer);
    EXPECT_GT(paced.size(), 1u);
    std::string joined;
    for (const std::string& m : paced) joined += m;
    EXPECT_EQ(joined, text);

    door.char_delay = 0;
    door_send_paced(port, text.c_str());
    EXPECT_TRUE(messages(peer).empty());
    link_flush();
    EXPECT_EQ(messages(peer), std::vector<std::string>{text});
}

// Unpaced output (single characters, screen file blocks) waits for the
// flush point at any rate, and leaves in one write.
TEST_F(PacketFossil, CharactersAndBlocksWaitForTheFlushAtASlowRate) {
    door.baud = 2400;
    door.char_delay = 4;
    const uint8_t block[] = {'b', 'c', 'd'};
    fossil_send_char(port, 'a');
    fossil_write_block(port, block, sizeof block);
    fossil_send_char(port, 'e');
    EXPECT_EQ(messages_waiting(peer), 0);
    link_flush();
    char got[16] = {};
    EXPECT_EQ(recv(peer, got, sizeof got, MSG_DONTWAIT), 5);
    EXPECT_EQ(std::string(got), "abcde");  // in one message: one write
    EXPECT_EQ(messages_waiting(peer), 0);
}

// Carrier is tested before bytes 1, 4, 7 ... only. The text is gathered, so
// a loss can only come about inside it when it overflows the output buffer:
// that flush goes to a file that takes `room` bytes, a write past them
// fails, which is carrier loss, and the next test due ends the run with
// reason 1. The byte that overflows the buffer is in the piece of three that
// starts at the last multiple of three below link_output_size.
constexpr std::size_t overflow_piece = link_output_size / 3 * 3;
constexpr std::size_t next_test = overflow_piece + 3;

struct PacedCarrierCase {
    std::size_t room;
    std::size_t length;
    int exit_code;
};

void PrintTo(const PacedCarrierCase& c, std::ostream* os) {
    *os << "room " << c.room << ", " << c.length << " bytes -> exit " << c.exit_code;
}

class PacedCarrier : public testing::TestWithParam<PacedCarrierCase> {};

TEST_P(PacedCarrier, EndsAtTheFirstTestAfterTheLoss) {
    const PacedCarrierCase c = GetParam();
    std::string text(c.length, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    char path[] = "/tmp/paced-carrier-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);  // a write past the size limit fails instead
            rlimit room = {};
            room.rlim_cur = static_cast<rlim_t>(c.room);
            room.rlim_max = RLIM_INFINITY;
            setrlimit(RLIMIT_FSIZE, &room);
            dup2(sv[0], 0);
            dup2(file, 1);
            setenv("MARIGOLD_LINK", "stdio", 1);
            door = DoorControl{};
            door.baud = 38400;
            door.link_mode = link_remote;
            if (!fossil_init(port, nullptr, nullptr)) _exit(99);
            door_send_paced(port, text.c_str());
            _exit(returned);
        },
        testing::ExitedWithCode(c.exit_code), "");
    // What the overflow flushed, as far as the file took it.
    const std::size_t flushed = c.length > link_output_size ? link_output_size : 0;
    std::string got(link_output_size, '\0');
    const ssize_t n = pread(file, got.data(), got.size(), 0);
    got.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    EXPECT_EQ(got, text.substr(0, std::min(c.room, flushed)));
    close(file);
    close(sv[0]);
    close(sv[1]);
    unlink(path);
}

INSTANTIATE_TEST_SUITE_P(
    BytesOneFourSeven, PacedCarrier,
    testing::Values(PacedCarrierCase{0, 7, returned},                     // gathered: nothing written yet
                    PacedCarrierCase{0, next_test, returned},             // lost at the overflow, no test after it
                    PacedCarrierCase{0, next_test + 1, 1},                // the test after it
                    PacedCarrierCase{100, next_test + 1, 1},
                    PacedCarrierCase{link_output_size, next_test + 1, returned},  // the overflow went out
                    PacedCarrierCase{0, next_test + 3, 1}));

// Empty text has no byte 1 and so no carrier test, and the send returns even though the caller is
// gone.
TEST_F(Fossil, CarrierAlreadyLostEndsBeforeTheFirstByteButNotForEmptyText) {
    hang_up_peer();
    EXPECT_EXIT(
        {
            door_send_paced(port, "");
            _exit(returned);
        },
        testing::ExitedWithCode(returned), "");
    EXPECT_EXIT(
        {
            door_send_paced(port, "x");
            _exit(returned);
        },
        testing::ExitedWithCode(1), "");
}

// Below 9600 the time limit, then inactivity, are tested before any byte.
struct PacedTimeCase {
    uint16_t baud;
    bool time_used_up;
    bool idle_too_long;
    const char* text;
    int exit_code;
};

void PrintTo(const PacedTimeCase& c, std::ostream* os) {
    *os << c.baud << " bps, time up " << c.time_used_up << ", idle " << c.idle_too_long << ", \""
        << c.text << "\" -> exit " << c.exit_code;
}

// Fossil already derives from testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class PacedTime : public Fossil, public testing::WithParamInterface<PacedTimeCase> {};

TEST_P(PacedTime, LimitsAreTestedOnlyOnSlowLines) {
    const PacedTimeCase c = GetParam();
    // A limit is met when the elapsed time equals it: 600 seconds have passed since the start, so
    // 600 ends the run and 601 does not. Inactivity works the same way with 180 and 181.
    EXPECT_EXIT(
        {
            clock_set_source(fixed_now);
            door.baud = c.baud;
            door.start_time = fixed_now() - 600;
            door.time_limit = c.time_used_up ? 600 : 601;
            door.last_activity = fixed_now() - 180;
            door.idle_limit = c.idle_too_long ? 180 : 181;
            door_send_paced(port, c.text);
            _exit(returned);
        },
        testing::ExitedWithCode(c.exit_code), "");
}

// 9599 and 9600 sit on either side of the threshold, and a rate of 0 counts as slow. Unlike the
// carrier test, the time limit applies to an empty text too.
INSTANTIATE_TEST_SUITE_P(
    SlowLines, PacedTime,
    testing::Values(PacedTimeCase{2400, true, false, "x", 3},
                    PacedTimeCase{2400, false, true, "x", 4},
                    PacedTimeCase{2400, true, true, "x", 3},  // time before inactivity
                    PacedTimeCase{2400, true, false, "", 3},  // even for an empty text
                    PacedTimeCase{0, false, true, "x", 4},
                    PacedTimeCase{9599, false, true, "x", 4},
                    PacedTimeCase{2400, false, false, "x", returned},
                    PacedTimeCase{9600, true, true, "x", returned},
                    PacedTimeCase{57600, true, true, "x", returned}));

}  // namespace
