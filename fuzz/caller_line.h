// The caller's line for the input targets: one end of a socket pair is the
// door's line (MARIGOLD_LINK=fd:N), opened once for the process as a door
// keeps its line; the target holds the other end, types the caller's keys
// into it and reads back what the door sends.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "door/door_control.h"
#include "fuzz/fuzz_support.h"
#include "platform/link.h"
#include "platform/video.h"
#include "term/ansi_interp.h"
#include "term/caller_profile.h"
#include "term/fossil.h"

inline int caller_line_fd() {
    static const int fd = [] {
        int sv[2];
        FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0);
        setenv("MARIGOLD_LINK", ("fd:" + std::to_string(sv[0])).c_str(), 1);
        setenv("MARIGOLD_TELNET", "off", 1);
        FUZZ_CHECK(fossil_init(0, nullptr, nullptr) == 1);
        FUZZ_CHECK(fcntl(sv[1], F_SETFL, O_NONBLOCK) == 0);
        return sv[1];
    }();
    return fd;
}

// Everything the door has sent since the last call (its buffer flushed first).
inline std::string caller_line_received() {
    link_flush();
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(caller_line_fd(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// Keys a caller types at most when nothing reads the door's answers until the
// end: the door sends each key's echo on its own as it waits for the next
// key, and a socket pair holds only a few hundred small sends unread.
constexpr std::size_t caller_line_max_unread_keys = 128;

// A remote run on a DOS-dialect ANSI terminal with `keys` then `ending`
// waiting on the line, and nothing left over from an earlier input.
inline void caller_line_start(std::span<const uint8_t> keys, const std::string& ending) {
    const int fd = caller_line_fd();
    caller_line_received();
    fossil_purge_input(0);
    door.link_mode = link_remote;
    door.com_port = 0;
    door.baud = 38400;
    caller_profile = CallerProfile{};
    FUZZ_CHECK(keys.size() <= fuzz_max_keys);
    std::string bytes(as_text(keys));
    bytes += ending;
    FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
}

// The caller's terminal, as the bytes on the line draw it.
struct CallerScreen {
    TextScreen screen;
    Console console;
    AnsiInterp interp;

    void reset() {
        video_reset(screen, screen_rows);
        con_reset(console, screen);
        ansi_reset(interp, console, AnsiRules{true, screen_rows - 1});
    }
    void play(const std::string& bytes) {
        ansi_write(interp, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    }
};
