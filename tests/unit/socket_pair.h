// The door's end of a socket pair handed over as MARIGOLD_LINK=fd:N, and
// the test holding the caller's end.
#pragma once

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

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
