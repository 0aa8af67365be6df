// Waiting for input: what wakes events_wait, and that output goes out first.
#include "platform/events.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/keyboard.h"
#include "platform/link.h"

namespace {

void pause_briefly() {
    pollfd none{-1, 0, 0};
    poll(&none, 1, 50);  // only to let the wait start first
}

class Waiting : public testing::Test {
protected:
    void SetUp() override {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        door_fd = sv[0];
        peer = sv[1];
        setenv("MARIGOLD_LINK", ("fd:" + std::to_string(door_fd)).c_str(), 1);
        ASSERT_EQ(link_open(0), 1);
    }
    void TearDown() override {
        link_close();
        close(peer);
        close(door_fd);
        unsetenv("MARIGOLD_LINK");
    }
    int door_fd = -1;
    int peer = -1;
};

TEST_F(Waiting, OutputReachesTheCallerBeforeTheWait) {
    const uint8_t prompt[] = {'N', 'a', 'm', 'e', '?'};
    link_write(prompt);
    events_wait(0);
    char got[8] = {};
    EXPECT_EQ(recv(peer, got, sizeof got, MSG_DONTWAIT), 5);
    EXPECT_EQ(std::string(got), "Name?");
}

TEST_F(Waiting, ACallerByteEndsTheWait) {
    std::thread caller([this] {
        pause_briefly();
        send(peer, "k", 1, 0);
    });
    events_wait(-1);  // without the byte this would never return
    caller.join();
    EXPECT_EQ(link_peek(), 'k');
}

TEST_F(Waiting, BytesAlreadyReadAheadDoNotWait) {
    ASSERT_EQ(send(peer, "ab", 2, 0), 2);
    ASSERT_EQ(link_receive(0), 'a');  // 'b' now sits in the read-ahead
    events_wait(-1);
    EXPECT_EQ(link_receive(0), 'b');
}

TEST_F(Waiting, ASysopKeyEndsTheWaitAndIsDecoded) {
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    keyboard_open(keys[0]);
    std::thread sysop([&keys] {
        pause_briefly();
        const ssize_t n = write(keys[1], "q", 1);
        (void)n;
    });
    events_wait(-1);
    sysop.join();
    EXPECT_EQ(keyboard_pending(), 1);
    EXPECT_EQ(keyboard_next(), 'q');
    keyboard_close();
    close(keys[0]);
    close(keys[1]);
}

// The signal may land on any thread; the pipe its handler writes to still
// wakes the waiting one.
TEST_F(Waiting, AnEndingSignalEndsTheWait) {
    EXPECT_EXIT(
        {
            signals_install();
            std::thread bbs([] {
                pause_briefly();
                kill(getpid(), SIGTERM);
            });
            events_wait(-1);
            bbs.join();
            _exit(signal_end_requested() ? 5 : 6);
        },
        testing::ExitedWithCode(5), "");
}

}  // namespace
