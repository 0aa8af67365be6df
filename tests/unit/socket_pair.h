// A real caller on the door's line: one end of a socket pair is handed to
// the door as MARIGOLD_LINK=fd:N, the test holds the other end.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "door/door_control.h"
#include "platform/link.h"
#include "term/fossil.h"

// A loopback port that was bound and let go: nothing listens there now.
inline int unused_tcp_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// Everything the peer can read, waiting up to first_wait_ms for the first
// byte and no longer once something has come.
inline std::string drain(int fd, int first_wait_ms = 0) {
    std::string got;
    char buf[8192];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, got.empty() ? first_wait_ms : 0) > 0) {
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

struct SocketPair {
    int door_fd = -1;
    int peer = -1;

    bool open_socket_pair(int type) {
        int sv[2];
        if (socketpair(AF_UNIX, type, 0, sv) != 0) return false;
        door_fd = sv[0];
        peer = sv[1];
        setenv("MARIGOLD_LINK", ("fd:" + std::to_string(door_fd)).c_str(), 1);
        return true;
    }
    void hang_up_peer() {
        close(peer);
        peer = -1;
    }
    void close_socket_pair() {
        if (peer >= 0) close(peer);
        if (door_fd >= 0) close(door_fd);
        peer = door_fd = -1;
        unsetenv("MARIGOLD_LINK");
    }
};

// The caller of a remote run, on a line the driver has opened. The door
// keeps its line for the life of the process, so a test program opens one
// caller (shared_caller) and its tests take turns on it.
struct CallerLink : SocketPair {
    // Opens the driver on a fresh socket pair and makes the run remote.
    void open(int8_t emulation) {
        if (!open_socket_pair(SOCK_STREAM) || !fossil_init(0, nullptr, nullptr)) abort();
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
    void send(const std::string& bytes) const {
        ssize_t n = ::write(peer, bytes.data(), bytes.size());
        (void)n;
    }
    // Everything the door has written so far (its buffer flushed first).
    std::string received() const {
        link_flush();
        return drain(peer, 50);
    }
    bool poll_readable(int ms) const {
        pollfd p = {peer, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    void hang_up() { hang_up_peer(); }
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
