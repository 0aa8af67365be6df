// The caller's line against real peers: socket pairs, a pty and a TCP
// connection on 127.0.0.1.
#include "platform/link.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/events.h"
#include "socket_pair.h"

namespace {

std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Messages of a SOCK_SEQPACKET peer: one per write the door made.
std::vector<std::string> messages(int fd) {
    std::vector<std::string> got;
    std::vector<char> buf(1 << 17);
    for (;;) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n <= 0) break;
        got.emplace_back(buf.data(), static_cast<std::size_t>(n));
    }
    return got;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& p : parts) all += p;
    return all;
}

void set_link(const std::string& value) { setenv("MARIGOLD_LINK", value.c_str(), 1); }

// The door's end of a socket pair handed over as fd:N; the test is the caller.
class SocketLink : public testing::Test, protected SocketPair {
protected:
    void open_pair(int type) {
        ASSERT_TRUE(open_socket_pair(type));
        ASSERT_EQ(link_open(0), 1);
    }
    void SetUp() override { open_pair(SOCK_STREAM); }
    void TearDown() override {
        link_close();
        link_set_idle_hook(nullptr);
        close_socket_pair();
    }
};

TEST_F(SocketLink, PeekShowsTheNextByteAndReceiveTakesIt) {
    EXPECT_EQ(link_peek(), -1);
    EXPECT_EQ(link_receive(0), -1);
    ASSERT_EQ(send(peer, "AB", 2, 0), 2);
    EXPECT_EQ(link_peek(), 'A');
    EXPECT_EQ(link_peek(), 'A');
    EXPECT_EQ(link_receive(0), 'A');
    EXPECT_EQ(link_peek(), 'B');
    EXPECT_EQ(link_receive(0), 'B');
    EXPECT_EQ(link_peek(), -1);
}

// The line turns a UTF-8 caller's typing into Big5 only as the layer above
// tells it to, through the path it was handed: 中 is E4 B8 AD in UTF-8 and
// A4 A4 in Big5.
TEST_F(SocketLink, TypingBecomesBig5OnlyWhileThePathAboveSaysUtf8) {
    int utf8 = 0;
    const struct {
        bool handed;
        int says_utf8;
        std::string got;
    } cases[] = {
        {false, 0, "\xe4\xb8\xad"},
        {true, 0, "\xe4\xb8\xad"},
        {true, 1, "\xa4\xa4"},
    };
    for (const auto& c : cases) {
        LinkCallerPath path;
        if (c.handed) {
            path.types_utf8 = [](void* ctx) { return *static_cast<int*>(ctx); };
            path.ctx = &utf8;
        }
        link_set_caller_path(path);
        utf8 = c.says_utf8;
        ASSERT_EQ(send(peer, "\xe4\xb8\xad", 3, 0), 3);
        events_wait(-1);
        std::string got;
        for (int b = link_receive(0); b >= 0; b = link_receive(0)) got += static_cast<char>(b);
        EXPECT_EQ(got, c.got) << c.handed << c.says_utf8;
    }
    link_set_caller_path({});
}

TEST_F(SocketLink, ReceiveWaitsForAByteThatComesLater) {
    std::thread later([this] {
        pollfd p{peer, POLLOUT, 0};
        poll(&p, 1, 50);  // only to let the receive start waiting first
        send(peer, "\xb3", 1, 0);
    });
    const int got = link_receive(-1);
    later.join();
    EXPECT_EQ(got, 0xB3);  // a byte above 7Fh is not taken as "none"
}

TEST_F(SocketLink, PeerClosingIsCarrierLossAfterItsLastBytes) {
    EXPECT_EQ(link_carrier(), 1);
    EXPECT_GE(link_fd(), 0);
    ASSERT_EQ(send(peer, "z", 1, 0), 1);
    hang_up_peer();
    EXPECT_EQ(link_receive(0), 'z');
    EXPECT_EQ(link_carrier(), 0);
    EXPECT_EQ(link_fd(), -1);  // nothing left to wait on
    EXPECT_EQ(link_receive(-1), -1);
}

// Between two writes one look stands for the line: the carrier tests of a
// text being gathered answer from it, and the write finds a hang-up.
TEST_F(SocketLink, CarrierTestsWhileOutputGathersLookOncePerWrite) {
    EXPECT_EQ(link_carrier(), 1);
    hang_up_peer();
    link_put('x');
    EXPECT_EQ(link_carrier(), 1);
    link_put('y');
    EXPECT_EQ(link_carrier(), 1);
    EXPECT_EQ(link_flush(), 0);
    EXPECT_EQ(link_carrier(), 0);
}

// A key that a wait read with its look is acted on under that look, as
// gathered output is: the next carrier test answers from the record. A test
// with nothing taken or written since the one before looks again.
TEST_F(SocketLink, KeyReadByAWaitLetsTheNextCarrierTestGoByItsLook) {
    ASSERT_EQ(send(peer, "ab", 2, 0), 2);
    pollfd p{link_fd(), POLLIN | POLLRDHUP, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    link_after_wait(p.revents);  // the wait's look reads both keys
    EXPECT_EQ(link_carrier(), 1);
    hang_up_peer();
    EXPECT_EQ(link_receive(0), 'a');
    EXPECT_EQ(link_carrier(), 1);  // no look
    EXPECT_EQ(link_carrier(), 0);  // looks
    EXPECT_EQ(link_receive(0), 'b');  // what came before the hang-up is kept
}

TEST_F(SocketLink, WritingToAClosedPeerIsCarrierLossNotDeath) {
    signal(SIGPIPE, SIG_DFL);  // the socket path must not rely on SIGPIPE being ignored
    hang_up_peer();
    link_write(bytes_of("lost text"));
    EXPECT_EQ(link_flush(), 0);
    EXPECT_EQ(link_carrier(), 0);
    link_put('x');  // a gone caller's bytes are dropped, not piled up
    EXPECT_EQ(link_flush(), 0);
    signal(SIGPIPE, SIG_IGN);
}

TEST_F(SocketLink, ReleaseFlushesAndKeepsTheConnectionForTheNextOpen) {
    link_write(bytes_of("shell starts"));
    link_release();
    EXPECT_EQ(link_is_open(), 0);
    EXPECT_EQ(drain(peer), "shell starts");
    char probe;
    EXPECT_EQ(recv(peer, &probe, 1, MSG_DONTWAIT), -1);  // no end of stream seen
    EXPECT_EQ(errno, EAGAIN);

    ASSERT_EQ(link_open(0), 1);
    EXPECT_EQ(link_is_open(), 1);
    EXPECT_EQ(link_carrier(), 1);
    link_write(bytes_of("back"));
    EXPECT_EQ(link_flush(), 1);
    EXPECT_EQ(drain(peer), "back");
}

TEST_F(SocketLink, PurgeOutputDropsWhatWasNotYetFlushed) {
    link_write(bytes_of("never seen"));
    link_purge_output();
    link_put('k');
    EXPECT_EQ(link_flush(), 1);
    EXPECT_EQ(drain(peer), "k");
}

TEST_F(SocketLink, PurgeInputDropsReadAheadAndWaitingBytes) {
    ASSERT_EQ(send(peer, "old", 3, 0), 3);
    EXPECT_EQ(link_peek(), 'o');  // now in the read-ahead
    ASSERT_EQ(send(peer, "er", 2, 0), 2);
    link_purge_input();
    EXPECT_EQ(link_peek(), -1);
    ASSERT_EQ(send(peer, "n", 1, 0), 1);
    EXPECT_EQ(link_receive(0), 'n');
}

// A descriptor handed over may hold the board's keys; a connection the door
// made itself holds only its caller's (LinkTcp below).
TEST_F(SocketLink, AHandedOverLineIsNoCallOfItsOwn) { EXPECT_EQ(link_call_began_at_open(), 0); }

TEST_F(SocketLink, DescriptorIsCloseOnExec) {
    EXPECT_TRUE(fcntl(door_fd, F_GETFD) & FD_CLOEXEC);
}

// A stuck caller: the flush waits in poll() and runs the hook once a second
// until the caller reads again; the last flush gives up at its bound.
int hook_peer = -1;
int hook_calls = 0;
std::string hook_received;
void reading_hook() {
    ++hook_calls;
    hook_received += drain(hook_peer);
}

TEST_F(SocketLink, FlushWaitsForAStuckCallerRunningTheHook) {
    int small = 4096;
    setsockopt(door_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string big(20000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);

    hook_peer = peer;
    hook_calls = 0;
    hook_received.clear();
    link_set_idle_hook(reading_hook);
    link_write(bytes_of(big));
    EXPECT_EQ(link_flush(), 1);
    EXPECT_GE(hook_calls, 1);
    EXPECT_EQ(hook_received + drain(peer), big);  // every byte, in order
}

TEST_F(SocketLink, FinalFlushGivesUpOnACallerWhoTakesNothing) {
    int small = 4096;
    setsockopt(door_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    link_write(bytes_of(std::string(60000, 'q')));
    EXPECT_EQ(link_flush_final(50), 0);
    EXPECT_EQ(link_carrier(), 1);  // slow is not gone
}

// A packet socket keeps each write the door makes as one message.
class PacketLink : public SocketLink {
protected:
    void SetUp() override { open_pair(SOCK_SEQPACKET); }
};

TEST_F(PacketLink, FlushGathersEveryPutIntoOneWrite) {
    std::string screen;
    for (int row = 0; row < 24; ++row) {
        screen += "\x1b[1;33m";
        screen += std::string(80, static_cast<char>('A' + row));
        screen += "\r\n";
    }
    for (char c : screen.substr(0, 1000)) link_put(static_cast<uint8_t>(c));
    link_write(bytes_of(screen.substr(1000)));
    EXPECT_TRUE(messages(peer).empty());  // nothing leaves before the flush point
    EXPECT_EQ(link_flush(), 1);
    const auto got = messages(peer);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], screen);
    EXPECT_EQ(link_flush(), 1);  // an empty flush writes nothing
    EXPECT_TRUE(messages(peer).empty());
}

int64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

// A clock whose second moves on at every look, so that every pause of a
// paced flush is in a new second.
int32_t ticking_second = 0;
int32_t ticking_clock() { return ++ticking_second; }

// Output that owes a pause leaves after it, in steps of a share of it, every
// byte in order; the guards run meanwhile. What is left owes nothing.
TEST_F(PacketLink, PacedOutputLeavesInStepsAfterItsPauseRunningTheHook) {
    std::string text(120, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
    hook_calls = 0;
    hook_peer = -1;
    link_set_idle_hook(reading_hook);
    clock_set_source(ticking_clock);
    link_write(bytes_of(text));
    link_pace(240000);  // 2 ms a byte
    EXPECT_EQ(link_pause_owed_us(), 240000);
    const int64_t start = now_us();
    EXPECT_EQ(link_flush(), 1);
    const int64_t took = now_us() - start;
    clock_set_source(nullptr);
    EXPECT_GE(took, 240000);
    EXPECT_EQ(link_pause_owed_us(), 0);
    EXPECT_GE(hook_calls, 2);
    const auto got = messages(peer);
    EXPECT_GT(got.size(), 2u);
    EXPECT_EQ(joined(got), text);
    // Unpaced output after it goes out at once.
    link_write(bytes_of(text));
    EXPECT_EQ(link_flush(), 1);
    EXPECT_EQ(messages(peer), std::vector<std::string>{text});
}

// The last flush before the line is released, and a purge, owe nothing.
TEST_F(PacketLink, FinalFlushAndPurgeDropThePause) {
    link_write(bytes_of("bye"));
    link_pace(60000000);
    EXPECT_EQ(link_flush_final(1000), 1);
    EXPECT_EQ(messages(peer), std::vector<std::string>{"bye"});
    EXPECT_EQ(link_pause_owed_us(), 0);
    link_write(bytes_of("dropped"));
    link_pace(60000000);
    link_purge_output();
    EXPECT_EQ(link_pause_owed_us(), 0);
}

// An ending signal cuts a paced flush's pause short: the rest goes out at
// once, the door being on its way out.
TEST_F(PacketLink, EndingSignalCutsThePauseShort) {
    EXPECT_EXIT(
        {
            signals_install();
            link_write(bytes_of("the rest"));
            link_pace(60000000);  // a minute
            raise(SIGTERM);
            const int64_t start = now_us();
            const int done = link_flush();
            const bool quick = now_us() - start < 30000000;
            _exit(done == 1 && quick && joined(messages(peer)) == "the rest" ? 5 : 6);
        },
        testing::ExitedWithCode(5), "");
}

TEST(LinkNames, DescriptorsNamedByTheSetting) {
    struct Case {
        const char* value;
        int in, out;
    };
    const Case cases[] = {
        {"stdio", 0, 1},         {"fd:7", 7, 7},     {"fd:", -1, -1},
        {"fd:7x", -1, -1},       {"fd:-3", -1, -1},  {"tcp:127.0.0.1:23", -1, -1},
        {"serial", -1, -1},      {"/dev/ttyUSB0", -1, -1},
    };
    for (const Case& c : cases) {
        set_link(c.value);
        int in = 99, out = 99;
        link_named_descriptors(in, out);
        EXPECT_EQ(in, c.in) << c.value;
        EXPECT_EQ(out, c.out) << c.value;
    }
    unsetenv("MARIGOLD_LINK");
    int in = 99, out = 99;
    link_named_descriptors(in, out);
    EXPECT_EQ(in, -1);
    EXPECT_EQ(out, -1);
}

TEST(LinkNames, DeviceNamedByTheSetting) {
    struct Case {
        const char* value;
        int com_port;
        const char* device;  // nullptr: no device
    };
    const Case cases[] = {
        {"serial", 2, "/dev/ttyS2"},  {"serial", -1, nullptr},  {"serial", 256, nullptr},
        {"/dev/ttyUSB0", -1, "/dev/ttyUSB0"}, {"stdio", 0, nullptr}, {"fd:3", 0, nullptr},
        {"tcp:127.0.0.1:23", 0, nullptr},
    };
    for (const Case& c : cases) {
        set_link(c.value);
        Text<256> path;
        const int named = link_named_device(c.com_port, path);
        EXPECT_EQ(named, c.device ? 1 : 0) << c.value;
        if (c.device) {
            EXPECT_STREQ(path.c_str(), c.device) << c.value;
        }
    }
    unsetenv("MARIGOLD_LINK");
}


TEST(LinkOpen, NoLineMeansNoDriver) {
    const std::string refused = "tcp:127.0.0.1:" + std::to_string(unused_tcp_port());
    const char* values[] = {"", "fd:987", "fd:abc", "modem", "tcp:127.0.0.1", refused.c_str(),
                            "/nonexistent/ttyX", "/dev/null"};
    unsetenv("MARIGOLD_LINK");
    EXPECT_EQ(link_open(0), 0);
    for (const char* v : values) {
        set_link(v);
        EXPECT_EQ(link_open(0), 0) << v;
        EXPECT_EQ(link_is_open(), 0) << v;
        EXPECT_EQ(link_fd(), -1) << v;
        link_close();
    }
    unsetenv("MARIGOLD_LINK");
}

TEST(LinkTcp, ConnectsWithNoDelayAndKeepAlive) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    set_link("tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)));

    ASSERT_EQ(link_open(0), 1);
    EXPECT_EQ(link_call_began_at_open(), 1);
    const int caller = accept(listener, nullptr, nullptr);
    ASSERT_GE(caller, 0);
    const int fd = link_fd();
    int value = 0;
    socklen_t vlen = sizeof value;
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &vlen);
    EXPECT_NE(value, 0);
    getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &vlen);
    EXPECT_NE(value, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);

    link_write(bytes_of("\x1b[2Jhello"));
    EXPECT_EQ(link_flush(), 1);
    std::string got;
    while (got.size() < 9) {
        char buf[64];
        const ssize_t n = recv(caller, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "\x1b[2Jhello");
    ASSERT_EQ(send(caller, "k", 1, 0), 1);
    EXPECT_EQ(link_receive(5000), 'k');
    close(caller);
    EXPECT_EQ(link_receive(5000), -1);
    EXPECT_EQ(link_carrier(), 0);
    link_close();
    close(listener);
    unsetenv("MARIGOLD_LINK");
}

// A BBS hands the door a pty in cooked mode as standard input and output.
struct PtyModes {
    tcflag_t lflag, iflag, oflag;
};
PtyModes modes_of(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    return {t.c_lflag, t.c_iflag, t.c_oflag};
}

TEST(LinkStdio, PtyIsRawWhileOpenAndRestoredAfter) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const PtyModes before = modes_of(slave);
    const int saved_in = dup(0), saved_out = dup(1);
    dup2(slave, 0);
    dup2(slave, 1);
    set_link("stdio");

    const int opened = link_open(0);
    const PtyModes during = modes_of(slave);
    // 03h would be SIGINT and CR would become LF in cooked mode.
    const ssize_t typed = write(master, "\x03\r", 2);
    const int first = link_receive(2000);
    const int second = link_receive(2000);
    link_write(bytes_of("a\nb"));
    link_flush();
    link_restore_terminal();
    const PtyModes after = modes_of(slave);
    link_close();
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
    unsetenv("MARIGOLD_LINK");

    ASSERT_EQ(opened, 1);
    ASSERT_EQ(typed, 2);
    EXPECT_EQ(during.lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(during.iflag & (ICRNL | INLCR | IGNCR | IXON), 0u);
    EXPECT_EQ(during.oflag & OPOST, 0u);
    EXPECT_EQ(first, 0x03);
    EXPECT_EQ(second, '\r');
    std::string out;
    char buf[16];
    pollfd p{master, POLLIN, 0};
    while (out.size() < 3 && poll(&p, 1, 2000) > 0) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(out, "a\nb");  // no LF to CR LF on the way out
    EXPECT_EQ(after.lflag, before.lflag);
    EXPECT_EQ(after.iflag, before.iflag);
    EXPECT_EQ(after.oflag, before.oflag);
    close(master);
    close(slave);
}

// A serial device by path; a pty stands in for the port (it has no modem
// lines, so carrier comes from the line itself).
TEST(LinkSerial, DevicePathIsRawAndTakesTheFlowControlMask) {
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    set_link(name);
    ASSERT_EQ(link_open(0), 1);
    EXPECT_EQ(modes_of(slave).lflag & (ECHO | ICANON | ISIG), 0u);
    link_flow_control(9);
    EXPECT_EQ(modes_of(slave).iflag & (IXON | IXOFF), tcflag_t{IXON | IXOFF});
    link_flow_control(0);
    EXPECT_EQ(modes_of(slave).iflag & (IXON | IXOFF), 0u);
    // Text written before DTR drops is out on the line before the drop
    // (no flush point in between); without modem lines the line stays.
    link_write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("bye"), 3));
    link_set_dtr(0);
    char sent[8] = {};
    pollfd out{master, POLLIN, 0};
    ASSERT_GT(poll(&out, 1, 2000), 0);
    EXPECT_EQ(read(master, sent, sizeof sent), 3);
    EXPECT_STREQ(sent, "bye");
    EXPECT_EQ(link_carrier(), 1);
    ASSERT_EQ(write(master, "7", 1), 1);
    EXPECT_EQ(link_receive(2000), '7');
    link_close();
    close(master);
    close(slave);
    unsetenv("MARIGOLD_LINK");
}

// The console's guard sees a device line as it opens, while its modes are
// still as found, so that giving the console up leaves nothing changed.
TEST(LinkSerial, OpenCheckSeesTheLineBeforeItsModesChange) {
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    static int seen_fd;
    static tcflag_t seen_lflag;
    seen_fd = -1;
    seen_lflag = 0;
    link_set_open_check([](int fd) {
        seen_fd = fd;
        seen_lflag = modes_of(fd).lflag;
    });
    set_link(name);
    ASSERT_EQ(link_open(0), 1);
    EXPECT_EQ(seen_fd, link_fd());
    EXPECT_NE(seen_lflag & ICANON, 0u);
    link_set_open_check(nullptr);
    link_close();
    close(master);
    close(slave);
    unsetenv("MARIGOLD_LINK");
}

// On a socket, dropping DTR hangs the caller up as a modem would, after the
// text already written.
TEST_F(SocketLink, DroppingDtrOnASocketHangsUpAfterTheText) {
    link_write(bytes_of("bye"));
    link_set_dtr(0);
    EXPECT_EQ(link_carrier(), 0);
    char buf[16];
    EXPECT_EQ(recv(peer, buf, sizeof buf, 0), 3);
    EXPECT_EQ(recv(peer, buf, sizeof buf, 0), 0);  // then the end of the line
}

TEST_F(SocketLink, EndingSignalWakesAWaitForTheCaller) {
    EXPECT_EXIT(
        {
            signals_install();
            const pthread_t waiting = pthread_self();
            std::thread later([waiting] {
                pollfd none{-1, 0, 0};
                poll(&none, 1, 50);  // only to let the wait start first
                pthread_kill(waiting, SIGTERM);
            });
            const int got = link_receive(-1);
            later.join();
            _exit(got == -1 && signal_end_requested() ? 5 : 6);
        },
        testing::ExitedWithCode(5), "");
}

}  // namespace
