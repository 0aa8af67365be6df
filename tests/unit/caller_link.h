// A real caller on the door's link: one end of a socket pair is the door's
// line (MARIGOLD_LINK=fd:N), the test holds the other end. The door keeps
// its line for the life of the process, so a test program opens one caller
// (shared_caller) and its tests take turns on it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "door/door_control.h"
#include "platform/link.h"
#include "term/fossil.h"

struct CallerLink {
    int door_fd = -1;
    int caller_fd = -1;

    // Opens the driver on a fresh socket pair and makes the run remote.
    void open(int8_t emulation) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) abort();
        door_fd = sv[0];
        caller_fd = sv[1];
        setenv("MARIGOLD_LINK", ("fd:" + std::to_string(door_fd)).c_str(), 1);
        if (!fossil_init(0, nullptr, nullptr)) abort();
        make_remote(emulation);
    }
    // A remote run at a fast rate, with limits far away.
    static void make_remote(int8_t emulation) {
        door.link_mode = link_remote;
        door.com_port = 0;
        door.baud = 38400;
        door.emulation = emulation;
        door.time_limit = 1 << 30;
        door.idle_limit = 1 << 30;
    }
    ~CallerLink() {
        if (caller_fd >= 0) ::close(caller_fd);
    }
    void send(const std::string& bytes) const {
        ssize_t n = ::write(caller_fd, bytes.data(), bytes.size());
        (void)n;
    }
    // Everything the door has written so far (its buffer flushed first).
    std::string received() const {
        link_flush();
        std::string out;
        char buf[4096];
        while (poll_readable(50)) {
            ssize_t n = ::read(caller_fd, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    bool poll_readable(int ms) const {
        struct pollfd p = {caller_fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    void hang_up() {
        ::close(caller_fd);
        caller_fd = -1;
    }
};

// The test program's one caller; each call sets the emulation afresh and
// discards whatever the previous test left unread.
inline CallerLink& shared_caller(int8_t emulation) {
    static CallerLink* caller = nullptr;
    if (!caller) {
        caller = new CallerLink;
        caller->open(emulation);
    }
    CallerLink::make_remote(emulation);
    caller->received();
    return *caller;
}
