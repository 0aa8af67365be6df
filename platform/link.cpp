// The caller's line: one or two descriptors (input and output), a read-ahead
// buffer for peeking and an output buffer that goes out in whole writes.
//
// Descriptors the door opened itself (tcp, serial) are non-blocking for good.
// Inherited ones (stdio, fd:N) share their open file with the BBS, so their
// O_NONBLOCK flag is never left changed: sockets use MSG_DONTWAIT, anything
// else has the flag set only for the length of one read or write.
#include "platform/link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/telnet.h"
#include "platform/text.h"
#include "platform/utf8_input.h"

namespace {

// Bytes read from the caller and not yet taken; one read's worth.
constexpr std::size_t read_ahead_size = 4096;
// Bytes a purge of input reads and drops at most, so that a caller who
// floods the line cannot keep the purge going.
constexpr std::size_t purge_input_limit = 65536;
// A connection to a BBS that listens for its doors is local or near.
constexpr int connect_timeout_ms = 10000;
// Release (the DOS shell) and hang-up let written text out for this long.
constexpr int release_flush_ms = 2000;
// A flush caught by an ending signal inside the door's way out.
constexpr int ending_flush_ms = 3000;
// A paced flush writes what this much of its pause stands for at once:
// twenty writes a second look as smooth as a byte at a time.
constexpr int64_t pace_step_us = 50000;

enum class Origin { inherited, own_socket, own_serial };

struct Endpoint {
    int fd = -1;
    bool socket = false;
    bool toggle_nonblock = false;  // inherited, not a socket
    int flags = 0;                 // file status flags as found
};

struct SavedModes {
    int fd = -1;
    termios modes{};
};

struct Line {
    bool connected = false;    // the connection exists; kept over link_release
    bool driver_open = false;  // between link_open and link_release
    bool carrier = false;
    Origin origin = Origin::inherited;
    Endpoint in;
    Endpoint out;
    bool modem_lines = false;  // DCD and DTR reachable (a real serial port)
    std::array<SavedModes, 2> saved{};
    bool raw_applied = false;
    std::array<uint8_t, read_ahead_size> ahead{};
    std::size_t ahead_start = 0, ahead_end = 0;
    // Read-ahead bytes before this index came with a wait's look that
    // showed no hang-up.
    std::size_t ahead_vouched_end = 0;
    Utf8Input utf8_in;  // a UTF-8 caller's character cut by a read
    std::array<uint8_t, link_output_size> out_buf{};
    std::size_t out_start = 0, out_end = 0;
    // The pause the buffered output owes before it goes out (a slow line's
    // paced text), spread over its bytes by the next flush.
    int64_t pause_owed_us = 0;
    TelnetHandle telnet;       // null while the line carries plain bytes
    // The last look at the input found it empty (a read that took less than
    // it asked for, or a wait that ended with nothing on the line): reads
    // are skipped until the next wait shows input.
    bool input_quiet = false;
    // Carrier is recorded by every read, write and poll that sees a
    // hang-up. A poll or read since the last write stands for the line's
    // state until the next write: the carrier test then answers from the
    // record instead of looking again.
    bool looked_since_write = false;
    bool carrier_answer_ready = false;
};

Line line;
// The setting when MARIGOLD_LINK is unset, and why the last open failed.
Text<32> fallback_setting;
Text<200> open_failure;
bool telnet_by_default = false;
void (*idle_hook)() = nullptr;
void (*open_check)(int fd) = nullptr;
bool in_idle_hook = false;
void (*flush_hook)() = nullptr;
LinkCallerPath caller_path;
bool in_flush_hook = false;
bool pacing = false;  // a flush is taking the pause its output owes
bool restore_registered = false;

int64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

int64_t monotonic_ms() { return monotonic_us() / 1000; }

// ---- descriptors -------------------------------------------------------

bool descriptor_valid(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

void set_close_on_exec(int fd) {
    const int fd_flags = fcntl(fd, F_GETFD);
    if (fd_flags != -1) fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);
}

void tune_socket(int fd) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    if (addr.ss_family != AF_INET && addr.ss_family != AF_INET6) return;
    // Output is already gathered into whole writes; Nagle would only hold
    // a typed key's echo back.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A caller whose connection died without a word is found in minutes,
    // not in the system's default two hours.
    int idle = 60, interval = 10, count = 6;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

Endpoint make_endpoint(int fd, Origin origin) {
    Endpoint e;
    e.fd = fd;
    struct stat st {};
    e.socket = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
    e.flags = fcntl(fd, F_GETFL);
    if (e.flags == -1) e.flags = 0;
    if (origin != Origin::inherited) {
        fcntl(fd, F_SETFL, e.flags | O_NONBLOCK);
    } else {
        e.toggle_nonblock = !e.socket;
    }
    if (e.socket) tune_socket(fd);
    set_close_on_exec(fd);
    return e;
}

class NonBlockingCall {
public:
    explicit NonBlockingCall(const Endpoint& e) : e_(e) {
        if (e_.toggle_nonblock) fcntl(e_.fd, F_SETFL, e_.flags | O_NONBLOCK);
    }
    ~NonBlockingCall() {
        if (e_.toggle_nonblock) fcntl(e_.fd, F_SETFL, e_.flags);
    }
    NonBlockingCall(const NonBlockingCall&) = delete;
    NonBlockingCall& operator=(const NonBlockingCall&) = delete;

private:
    const Endpoint& e_;
};

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// Bytes read (> 0), 0 when none waits, -1 when the line is gone.
ssize_t endpoint_read(const Endpoint& e, uint8_t* p, std::size_t n) {
    ssize_t r;
    if (e.socket) {
        r = recv(e.fd, p, n, MSG_DONTWAIT);
    } else {
        NonBlockingCall nb(e);
        r = read(e.fd, p, n);
    }
    if (r > 0) return r;
    if (r == 0) return -1;  // the peer closed
    return would_block(errno) ? 0 : -1;
}

// Bytes taken (> 0), 0 when the peer takes nothing now, -1 when it is gone.
ssize_t endpoint_write(const Endpoint& e, const uint8_t* p, std::size_t n) {
    ssize_t r;
    if (e.socket) {
        r = send(e.fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
        NonBlockingCall nb(e);
        r = write(e.fd, p, n);
    }
    if (r >= 0) return r;
    return would_block(errno) ? 0 : -1;
}

// ---- terminal modes ----------------------------------------------------

bool same_terminal(int a, int b) {
    struct stat sa {}, sb {};
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return sa.st_rdev == sb.st_rdev;
}

// No echo, no line editing, no signals from caller bytes (03h is a key),
// no CR/LF translation, no flow control, 8 data bits.
void apply_raw(int fd, const termios& found) {
    termios t = found;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8 | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

void save_and_make_raw(int fd) {
    if (!isatty(fd)) return;
    for (const SavedModes& s : line.saved) {
        if (s.fd >= 0 && same_terminal(s.fd, fd)) return;
    }
    for (SavedModes& s : line.saved) {
        if (s.fd >= 0) continue;
        if (tcgetattr(fd, &s.modes) != 0) return;
        s.fd = fd;
        return;
    }
}

void apply_raw_to_saved() {
    for (const SavedModes& s : line.saved) {
        if (s.fd >= 0) apply_raw(s.fd, s.modes);
    }
    line.raw_applied = true;
    if (!restore_registered) {
        restore_registered = true;
        std::atexit(link_restore_terminal);
    }
}

// ---- opening -------------------------------------------------------------

void adopt(int in_fd, int out_fd, Origin origin) {
    if (open_check) {
        open_check(in_fd);
        if (out_fd != in_fd) open_check(out_fd);
    }
    line.origin = origin;
    line.in = make_endpoint(in_fd, origin);
    line.out = out_fd == in_fd ? line.in : make_endpoint(out_fd, origin);
    save_and_make_raw(in_fd);
    save_and_make_raw(out_fd);
    apply_raw_to_saved();
    int bits = 0;
    line.modem_lines = origin == Origin::own_serial && ioctl(in_fd, TIOCMGET, &bits) == 0;
}

bool parse_descriptor(std::string_view s, int& fd) {
    if (s.empty() || s.size() > 9) return false;
    auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), fd);
    return err == std::errc{} && end == s.data() + s.size() && fd >= 0;
}

// The settings that name inherited descriptors: "stdio" (0 and 1) and "fd:N".
// in_fd and out_fd are left alone for any other setting.
bool inherited_descriptors(std::string_view s, int& in_fd, int& out_fd) {
    if (s == "stdio") {
        in_fd = 0;
        out_fd = 1;
        return true;
    }
    int fd = -1;
    if (!s.starts_with("fd:") || !parse_descriptor(s.substr(3), fd)) return false;
    in_fd = out_fd = fd;
    return true;
}

bool wait_connected(int fd) {
    pollfd p{fd, POLLOUT, 0};
    const int64_t deadline = monotonic_ms() + connect_timeout_ms;
    for (;;) {
        const int left = static_cast<int>(std::max<int64_t>(0, deadline - monotonic_ms()));
        const int r = poll(&p, 1, left);
        if (r > 0) break;
        if (r == 0) errno = ETIMEDOUT;
        if (r == 0 || errno != EINTR || signal_end_requested()) return false;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    errno = err;  // for the sysop's message
    return err == 0;
}

struct HostPort {
    Text<256> host, port;
};

// "HOST:PORT", the port after the last colon; "[::1]:23" for IPv6. Without
// a colon the whole text is the port and the host is `default_host`.
bool split_host_port(std::string_view where, const char* default_host, HostPort& out) {
    const auto colon = where.rfind(':');
    if (colon == std::string_view::npos && default_host != nullptr) {
        text_set(out.host, default_host);
        text_set(out.port, where);
        return !where.empty();
    }
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= where.size()) return false;
    std::string_view host_part = where.substr(0, colon);
    if (host_part.size() >= 2 && host_part.front() == '[' && host_part.back() == ']')
        host_part = host_part.substr(1, host_part.size() - 2);
    text_set(out.host, host_part);
    text_set(out.port, where.substr(colon + 1));
    return true;
}

int tcp_connect(std::string_view where) {
    HostPort hp;
    if (!split_host_port(where, nullptr, hp)) return -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(hp.host.c_str(), hp.port.c_str(), &hints, &found) != 0) {
        errno = EHOSTUNREACH;
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        const bool ok = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
                        (errno == EINPROGRESS && wait_connected(fd));
        if (!ok) {
            const int err = errno;
            close(fd);
            errno = err;
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

int listening_socket(const HostPort& hp) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(hp.host.c_str(), hp.port.c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// "PORT" or "HOST:PORT": waits for one caller (or an ending signal) and
// takes that connection; the listening socket is closed, so a second caller
// is refused.
int listen_accept(std::string_view where) {
    HostPort hp;
    errno = EINVAL;  // a port that is no number, an unknown host
    if (!split_host_port(where, "127.0.0.1", hp)) return -1;
    const int listener = listening_socket(hp);
    if (listener < 0) return -1;
    int fd = -1;
    std::array<pollfd, 2> p{};
    p[1] = pollfd{signal_wake_fd(), POLLIN, 0};  // -1 is skipped
    while (fd < 0 && !signal_end_requested()) {
        p[0] = pollfd{listener, POLLIN, 0};
        const int r = poll(p.data(), p.size(), -1);
        if (r < 0 && errno != EINTR) break;
        if (p[1].revents != 0) signal_wake_drain();
        if (r > 0 && (p[0].revents & POLLIN)) fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    close(listener);
    return fd;
}

int serial_open(const char* path) {
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!isatty(fd)) {
        close(fd);
        errno = 0;  // opened, but no terminal
        return -1;
    }
    return fd;
}

// Carrier is read from DCD, so the line itself ignores it: a drop must not
// hang the descriptor up under the door before the guards see it.
void serial_ignore_modem_status(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    t.c_cflag |= CLOCAL;
    tcsetattr(fd, TCSANOW, &t);
}

bool cannot_open(const char* setting, const char* why) {
    text_printf(open_failure, "cannot open the caller's line %.80s: %s", setting, why);
    return false;
}

// MARIGOLD_TELNET on or off; otherwise on where the door knows a telnet
// client is at the other end.
bool telnet_wanted(bool listener) {
    const char* setting = std::getenv("MARIGOLD_TELNET");
    if (setting != nullptr && std::strcmp(setting, "on") == 0) return true;
    if (setting != nullptr && std::strcmp(setting, "off") == 0) return false;
    return listener || telnet_by_default;
}

bool connect_line(const char* setting, int com_port, bool& listener) {
    const std::string_view s(setting);
    listener = s.starts_with("listen:");
    if (listener) {
        const int fd = listen_accept(s.substr(7));
        if (fd < 0) return cannot_open(setting, errno ? std::strerror(errno) : "no caller came");
        adopt(fd, fd, Origin::own_socket);
        return true;
    }
    int in_fd = -1, out_fd = -1;
    if (inherited_descriptors(s, in_fd, out_fd)) {
        if (!descriptor_valid(in_fd) || !descriptor_valid(out_fd))
            return cannot_open(setting, "the descriptor is not open");
        adopt(in_fd, out_fd, Origin::inherited);
        return true;
    }
    if (s.starts_with("tcp:")) {
        const int fd = tcp_connect(s.substr(4));
        if (fd < 0) return cannot_open(setting, std::strerror(errno));
        adopt(fd, fd, Origin::own_socket);
        return true;
    }
    Text<256> path;
    if (!link_named_device(com_port, path)) {
        return cannot_open(setting, s == "serial" ? "no such port"
                                                  : "not a line the door knows (stdio, fd:N, tcp:HOST:PORT, listen:PORT, listen:HOST:PORT, serial, /dev/...)");
    }
    const int fd = serial_open(path.c_str());
    if (fd < 0) return cannot_open(path.c_str(), errno ? std::strerror(errno) : "not a terminal");
    adopt(fd, fd, Origin::own_serial);
    serial_ignore_modem_status(fd);
    return true;
}

// ---- the state of the line ---------------------------------------------

void discard_output() {
    line.out_start = line.out_end = 0;
    line.pause_owed_us = 0;
}

void lose_carrier() {
    line.carrier = false;
    discard_output();
}

// The line was just looked at; the next carrier test can go by the record.
void looked_at_line() {
    line.looked_since_write = true;
    line.carrier_answer_ready = true;
}

bool line_usable() { return line.connected && line.carrier; }

std::size_t ahead_count() { return line.ahead_end - line.ahead_start; }

void discard_ahead() { line.ahead_start = line.ahead_end = line.ahead_vouched_end = 0; }

int flush_output(int64_t deadline, bool with_hook);
void append_raw(std::span<const uint8_t> bytes);

// Telnet takes its commands out of what was read and may have answers to
// send: they go out now, without waiting, since the client may be waiting
// for them before it says more.
std::size_t filter_input(std::span<const uint8_t> raw, std::span<uint8_t> out) {
    if (!line.telnet) {
        std::memcpy(out.data(), raw.data(), raw.size());
        return raw.size();
    }
    const std::size_t n = telnet_receive(*line.telnet, raw, out);
    const auto replies = telnet_replies(*line.telnet);
    if (!replies.empty()) {
        append_raw(replies);
        telnet_replies_sent(*line.telnet);
        flush_output(monotonic_ms(), false);
    }
    return n;
}

// Reads what the caller has sent into the read-ahead buffer, never waiting,
// unless the last look found nothing and no wait has been since.
void fill_ahead() {
    if (!line_usable() || line.input_quiet) return;
    if (ahead_count() == 0) discard_ahead();
    // A UTF-8 caller's typing becomes Big5 in place, which needs one byte
    // more than was read when a read ends a character begun before.
    const bool utf8 = caller_path.types_utf8 != nullptr && caller_path.types_utf8(caller_path.ctx) != 0;
    const std::size_t spare = utf8 ? 1 : 0;
    if (line.ahead_end + spare >= line.ahead.size()) return;
    const std::span<uint8_t> room(line.ahead.data() + line.ahead_end, line.ahead.size() - line.ahead_end);
    static std::array<uint8_t, read_ahead_size> raw;
    const ssize_t r = endpoint_read(line.in, raw.data(), room.size() - spare);
    if (r < 0) {
        lose_carrier();
        return;
    }
    // A read that took less than it could emptied what the system held.
    if (r > 0 && static_cast<std::size_t>(r) < room.size() - spare) line.input_quiet = true;
    // Data may be followed by an end of file that only the next read shows;
    // a read that finds nothing shows the peer has not closed.
    if (r == 0 && !line.modem_lines) looked_at_line();
    // Telnet's commands come out first; what is left is the caller's typing.
    auto n = filter_input(std::span<const uint8_t>(raw.data(), static_cast<std::size_t>(r)), room);
    if (utf8) n = utf8_input_convert_in_place(line.utf8_in, room, n);
    line.ahead_end += n;
}

// A key that came with a wait's look is taken under that look: the door
// acts on it as it does on gathered output, and the record stands for the
// next carrier test too. Other keys (read when the door looked for input
// itself) may have been followed by a hang-up the look did not see.
int take_ahead() {
    if (ahead_count() == 0) return -1;
    if (line.ahead_start < line.ahead_vouched_end) link_note_gathered();
    return line.ahead[line.ahead_start++];
}

bool modem_carrier_present() {
    int bits = 0;
    if (ioctl(line.in.fd, TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CAR) != 0;
}

// Looks for a hang-up without waiting: the peer closed, the descriptor
// reports an error, or DCD dropped.
void check_line() {
    if (!line_usable()) return;
    std::array<pollfd, 2> p{};
    nfds_t n = 0;
    p[n++] = pollfd{line.in.fd, POLLIN, 0};
    if (line.out.fd != line.in.fd) p[n++] = pollfd{line.out.fd, 0, 0};
    if (poll(p.data(), n, 0) > 0) {
        for (nfds_t i = 0; i < n; ++i) {
            if (p[i].revents & (POLLERR | POLLNVAL)) lose_carrier();
        }
        if (p[1].revents & POLLHUP) lose_carrier();
        // Data and a hang-up can come together: the read takes the data
        // first and sees the end on a later call.
        if (p[0].revents & (POLLIN | POLLHUP)) {
            line.input_quiet = false;
            fill_ahead();
        }
        if ((p[0].revents & POLLHUP) && !(p[0].revents & POLLIN)) lose_carrier();
    }
    if (line.carrier && line.modem_lines && !modem_carrier_present()) lose_carrier();
    line.looked_since_write = true;
}

// ---- output --------------------------------------------------------------

void compact_output() {
    if (line.out_start == 0) return;
    const std::size_t n = line.out_end - line.out_start;
    std::memmove(line.out_buf.data(), line.out_buf.data() + line.out_start, n);
    line.out_start = 0;
    line.out_end = n;
}

void run_idle_hook() {
    if (!idle_hook || in_idle_hook) return;
    in_idle_hook = true;
    idle_hook();
    in_idle_hook = false;
}

// One step of a paced flush: how many of the bytes left go out next, and the
// pause before them, their share of what the output owes.
struct PaceStep {
    std::size_t bytes;
    int64_t pause_us;
};

PaceStep pace_step(std::size_t left, int64_t owed_us) {
    const auto per_step = static_cast<std::size_t>(static_cast<int64_t>(left) * pace_step_us / owed_us);
    const std::size_t bytes = std::clamp<std::size_t>(per_step, 1, left);
    return PaceStep{bytes, owed_us * static_cast<int64_t>(bytes) / static_cast<int64_t>(left)};
}

// Sleeps a paced flush's pause; an ending signal cuts it short. Returns 1
// when a signal woke it.
int pace_pause(int64_t pause_us) {
    const int64_t until = monotonic_us() + pause_us;
    for (int64_t left = pause_us; left > 0; left = until - monotonic_us()) {
        const timespec wait{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000 * 1000)};
        pollfd p{signal_wake_fd(), POLLIN, 0};  // -1 is skipped
        const int r = ppoll(&p, 1, &wait, nullptr);
        if ((r < 0 && errno == EINTR) || (r > 0 && p.revents != 0)) {
            if (p.revents != 0) signal_wake_drain();
            return 1;
        }
    }
    return 0;
}

// A flush that waits (for the caller, or out a pause) runs the idle hook at
// each new second of the clock and when a signal woke it. When the guards
// come back although the run is to end, the door is already on its way
// out: the flush goes on without the hook, within a bound.
void guards_while_flushing(bool signalled, int32_t& second, bool& with_hook, int64_t& deadline) {
    if (!signalled && clock_now() == second) return;
    second = clock_now();
    compact_output();  // the hook may write or purge
    run_idle_hook();
    if (signal_end_requested()) {
        with_hook = false;
        deadline = monotonic_ms() + ending_flush_ms;
    }
}

// Whether a flush is pacing, as it was before this one began.
struct PacingMark {
    bool was = pacing;
    PacingMark() = default;
    PacingMark(const PacingMark&) = delete;
    PacingMark& operator=(const PacingMark&) = delete;
    ~PacingMark() { pacing = was; }
};

// Writes the buffer out. While the peer takes nothing it waits in poll():
// with the idle hook, which runs at each new second of the clock (and when a
// signal wakes the wait), until everything is out; without it, until the
// deadline (monotonic ms). With the hook, output that owes a pause goes out
// at its pace: a step of bytes after each share of the pause, the carrier
// looked at by each write (and on a serial line by its DCD).
int flush_output(int64_t deadline, bool with_hook) {
    const PacingMark mark;
    int32_t second = clock_now();
    while (line.out_start < line.out_end) {
        if (!line_usable()) {
            discard_output();
            return 0;
        }
        std::size_t want = line.out_end - line.out_start;
        if (with_hook && line.pause_owed_us > 0) {
            const PaceStep step = pace_step(want, line.pause_owed_us);
            pacing = true;
            const bool signalled = pace_pause(step.pause_us) != 0;
            line.pause_owed_us -= step.pause_us;
            if (line.modem_lines && !modem_carrier_present()) lose_carrier();
            if (line_usable()) guards_while_flushing(signalled, second, with_hook, deadline);
            if (!line_usable() || line.out_start == line.out_end) continue;
            want = std::min(step.bytes, line.out_end - line.out_start);
        }
        const ssize_t n = endpoint_write(line.out, line.out_buf.data() + line.out_start, want);
        if (n < 0) {
            lose_carrier();
            return 0;
        }
        if (n > 0) {
            line.out_start += static_cast<std::size_t>(n);
            line.looked_since_write = false;
            line.carrier_answer_ready = false;
            continue;
        }
        int wait_ms = clock_ms_to_next_second();
        if (!with_hook) {
            const int64_t left = deadline - monotonic_ms();
            if (left <= 0) {
                compact_output();
                return 0;
            }
            wait_ms = static_cast<int>(std::min<int64_t>(wait_ms, left));
        }
        std::array<pollfd, 2> p{};
        p[0] = pollfd{line.out.fd, POLLOUT, 0};
        p[1] = pollfd{with_hook ? signal_wake_fd() : -1, POLLIN, 0};  // -1 is skipped
        const int r = poll(p.data(), 2, wait_ms);
        const short out_events = p[0].revents;
        if (r > 0 && (out_events & (POLLERR | POLLHUP | POLLNVAL)) && !(out_events & POLLOUT)) {
            lose_carrier();
            return 0;
        }
        // A signal, caught by the handler or left in the pipe, goes to the
        // guards at once.
        bool signalled = r < 0 && errno == EINTR;
        if (p[1].revents != 0) {
            signal_wake_drain();
            signalled = true;
        }
        if (with_hook) guards_while_flushing(signalled, second, with_hook, deadline);
    }
    discard_output();
    return 1;
}

// A serial port sends what the driver holds after the write returned; wait
// for that, within the deadline.
void drain_serial(int64_t deadline) {
    if (line.origin != Origin::own_serial || !line_usable()) return;
    int queued = 0;
    while (ioctl(line.out.fd, TIOCOUTQ, &queued) == 0 && queued > 0 && monotonic_ms() < deadline) {
        clock_sleep_ms(10);
    }
}

}  // namespace

int link_open(int com_port) {
    if (line.connected) {
        if (!line.raw_applied) apply_raw_to_saved();
        line.driver_open = true;
        return 1;
    }
    open_failure.clear();
    const char* setting = link_setting();
    if (setting == nullptr) {
        text_set(open_failure, "no caller's line is set (MARIGOLD_LINK)");
        return 0;
    }
    signal(SIGPIPE, SIG_IGN);  // a write to a gone caller is carrier loss, not death
    bool listener = false;
    if (!connect_line(setting, com_port, listener)) return 0;
    line.connected = true;
    line.driver_open = true;
    line.carrier = true;
    if (telnet_wanted(listener)) {
        // The opening negotiation goes out at once: the start-up purges
        // the output buffer, and the client's answers take a moment.
        line.telnet = telnet_open();
        if (line.telnet) {
            append_raw(telnet_replies(*line.telnet));
            telnet_replies_sent(*line.telnet);
            flush_output(monotonic_ms() + release_flush_ms, false);
        }
    }
    return 1;
}

void link_set_telnet_default(int on) { telnet_by_default = on != 0; }

const TelnetFacts* link_telnet_facts() { return line.telnet ? &telnet_facts(*line.telnet) : nullptr; }

void link_release() {
    if (!line.driver_open) return;
    link_flush_final(release_flush_ms);
    line.driver_open = false;
}

void link_close() {
    link_restore_terminal();
    if (line.origin != Origin::inherited) {
        if (line.in.fd >= 0) close(line.in.fd);
        if (line.out.fd >= 0 && line.out.fd != line.in.fd) close(line.out.fd);
    }
    line = Line{};
}

int link_is_open() { return line.driver_open ? 1 : 0; }

int link_call_began_at_open() { return line.connected && line.origin == Origin::own_socket ? 1 : 0; }

int link_fd() { return line_usable() ? line.in.fd : -1; }

int link_carrier() {
    if (line_usable() && line.carrier_answer_ready) {
        line.carrier_answer_ready = false;
        return 1;
    }
    check_line();
    line.carrier_answer_ready = false;  // this test has had its look
    return line_usable() ? 1 : 0;
}

int link_carrier_watched() { return line_usable() && line.modem_lines ? 1 : 0; }

void link_after_wait(short revents) {
    if (!line_usable()) return;
    if (revents & (POLLERR | POLLNVAL)) {
        lose_carrier();
        return;
    }
    // One read per wake that shows input. A wake that shows no hang-up (no
    // end of file, POLLRDHUP on a socket) stands for the carrier until the
    // next write; after one, the next carrier test reads on to the end.
    const bool hung_up = (revents & (POLLHUP | POLLRDHUP)) != 0;
    line.input_quiet = (revents & (POLLIN | POLLHUP | POLLRDHUP)) == 0;
    if (!line.input_quiet) fill_ahead();
    if (!hung_up && !line.modem_lines) {
        looked_at_line();
        line.ahead_vouched_end = line.ahead_end;
    }
}

int link_peek() {
    if (ahead_count() == 0) fill_ahead();
    return ahead_count() ? line.ahead[line.ahead_start] : -1;
}

int link_receive(int timeout_ms) {
    if (ahead_count() == 0) fill_ahead();
    if (ahead_count()) return take_ahead();
    if (timeout_ms == 0 && line.input_quiet) return -1;
    const int64_t deadline = monotonic_ms() + std::max(timeout_ms, 0);
    // An ending signal writes to the wake pipe, so it cuts the wait short
    // even when it lands just before poll() starts.
    std::array<pollfd, 2> p{};
    p[1] = pollfd{signal_wake_fd(), POLLIN, 0};
    const nfds_t n = p[1].fd >= 0 ? 2 : 1;
    while (line_usable() && !signal_end_requested()) {
        int wait_ms = -1;
        if (timeout_ms >= 0) wait_ms = static_cast<int>(std::max<int64_t>(0, deadline - monotonic_ms()));
        p[0] = pollfd{line.in.fd, POLLIN, 0};
        const int r = poll(p.data(), n, wait_ms);
        // After a wait nothing is known of the input, whatever it showed.
        if (wait_ms != 0) line.input_quiet = false;
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        if (p[0].revents & (POLLERR | POLLNVAL)) {
            lose_carrier();
            return -1;
        }
        if (p[0].revents == 0) continue;  // the wake pipe: looked at above
        line.input_quiet = false;
        fill_ahead();
        if (ahead_count()) return take_ahead();
        if (p[0].revents & POLLHUP) lose_carrier();
    }
    return -1;
}

void link_put(uint8_t ch) { link_write(std::span<const uint8_t>(&ch, 1)); }

// Output gathered since the last look goes out with the next write; until
// then a carrier test learns nothing new by looking.
void link_note_gathered() {
    if (line.looked_since_write) line.carrier_answer_ready = true;
}

void link_write(std::span<const uint8_t> bytes) {
    if (!line.telnet) {
        append_raw(bytes);
        return;
    }
    // Telnet: a data byte FFh goes out as FFh FFh.
    static constexpr std::array<uint8_t, 2> doubled{telnet_iac_byte, telnet_iac_byte};
    while (!bytes.empty() && line_usable()) {
        const auto* iac = static_cast<const uint8_t*>(std::memchr(bytes.data(), telnet_iac_byte, bytes.size()));
        const std::size_t plain = iac ? static_cast<std::size_t>(iac - bytes.data()) : bytes.size();
        append_raw(bytes.first(plain));
        if (!iac) return;
        // The two go together: a lone FFh would make the next byte a command.
        if (line.out_buf.size() - line.out_end < doubled.size()) compact_output();
        if (line.out_buf.size() - line.out_end < doubled.size()) {
            if (in_idle_hook) return;  // dropped, as append_raw drops inside the guards
            link_flush();
        }
        append_raw(doubled);
        bytes = bytes.subspan(plain + 1);
    }
}

namespace {

// Bytes into the output buffer as they are.
void append_raw(std::span<const uint8_t> bytes) {
    while (!bytes.empty() && line_usable()) {
        if (line.out_end == line.out_buf.size()) compact_output();
        if (line.out_end == line.out_buf.size()) {
            link_flush();
            compact_output();
            // Inside the guards a stuck caller's bytes beyond a full buffer
            // are dropped: the flush that is waiting keeps the rest.
            if (line.out_end == line.out_buf.size() && in_idle_hook) return;
            continue;
        }
        const std::size_t n = std::min(bytes.size(), line.out_buf.size() - line.out_end);
        std::memcpy(line.out_buf.data() + line.out_end, bytes.data(), n);
        line.out_end += n;
        bytes = bytes.subspan(n);
        link_note_gathered();
    }
}

// Output modelled outside the link joins the buffer first; a flush that
// the hook's own writes start does not call it again.
void run_flush_hook() {
    if (!flush_hook || in_flush_hook) return;
    in_flush_hook = true;
    flush_hook();
    in_flush_hook = false;
}

}  // namespace

int link_flush() {
    run_flush_hook();
    if (line.out_start == line.out_end) return line_usable() || !line.connected ? 1 : 0;
    // Inside the hook (the guards) the flush that called it is waiting
    // already: write what the caller takes now and leave the rest to it. A
    // flush taking its pause takes the new bytes' too.
    if (in_idle_hook && pacing) return 1;
    if (in_idle_hook) return flush_output(monotonic_ms(), false);
    return flush_output(0, true);
}

int link_flush_final(int max_ms) {
    run_flush_hook();
    const int64_t deadline = monotonic_ms() + std::max(max_ms, 0);
    const int done = flush_output(deadline, false);
    if (done) drain_serial(deadline);
    return done;
}

void link_pace(int64_t pause_us) {
    if (line_usable() && pause_us > 0) line.pause_owed_us += pause_us;
}

int64_t link_pause_owed_us() { return line.pause_owed_us; }

void link_set_idle_hook(void (*hook)()) { idle_hook = hook; }

void link_set_flush_hook(void (*hook)()) { flush_hook = hook; }

void link_set_caller_path(LinkCallerPath path) { caller_path = path; }

void link_purge_input() {
    discard_ahead();
    line.input_quiet = false;  // a purge drops what is there, looked for or not
    if (!line_usable()) return;
    if (isatty(line.in.fd)) tcflush(line.in.fd, TCIFLUSH);
    for (std::size_t dropped = 0; dropped < purge_input_limit && line_usable();) {
        fill_ahead();
        if (ahead_count() == 0) break;
        dropped += ahead_count();
        discard_ahead();
    }
    line.input_quiet = false;
}

// What the kernel holds for a pty is already on its way to the BBS and is
// left alone; a serial port's driver queue is dropped too.
int link_output_pending() { return line.out_end > line.out_start ? 1 : 0; }

void link_purge_output() {
    discard_output();
    if (line_usable() && line.origin == Origin::own_serial) tcflush(line.out.fd, TCOFLUSH);
}

// A serial port raises and lowers DTR. On a socket, dropping DTR hangs up
// as a modem would: the connection is shut down both ways. On every line
// the text written so far goes out (and a serial port drains) before the
// drop, since a modem lets the caller go as soon as DTR is low.
void link_set_dtr(int on) {
    if (!line_usable()) return;
    if (!on) link_flush_final(release_flush_ms);
    if (line.modem_lines) {
        int dtr = TIOCM_DTR;
        ioctl(line.out.fd, on ? TIOCMBIS : TIOCMBIC, &dtr);
        return;
    }
    if (!on && (line.in.socket || line.out.socket)) {
        shutdown(line.out.socket ? line.out.fd : line.in.fd, SHUT_RDWR);
        lose_carrier();
    }
}

// Mask bits: 1 XON/XOFF on transmit, 2 CTS/RTS, 8 XON/XOFF on receive.
// Only a serial port has flow control; a pty or socket link stays raw.
void link_flow_control(int mask) {
    if (!line_usable() || line.origin != Origin::own_serial) return;
    termios t{};
    if (tcgetattr(line.out.fd, &t) != 0) return;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (mask & 1) t.c_iflag |= IXON;
    if (mask & 8) t.c_iflag |= IXOFF;
    if (mask & 2) t.c_cflag |= CRTSCTS;
    tcsetattr(line.out.fd, TCSANOW, &t);
}

const char* link_setting() {
    const char* setting = std::getenv("MARIGOLD_LINK");
    if (setting != nullptr && setting[0] != '\0') return setting;
    return fallback_setting.empty() ? nullptr : fallback_setting.c_str();
}

int link_setting_form_known(std::string_view s) {
    int in_fd = -1, out_fd = -1;
    HostPort hp;
    if (inherited_descriptors(s, in_fd, out_fd) || s == "serial" || s.starts_with("/")) return 1;
    if (s.starts_with("tcp:")) return split_host_port(s.substr(4), nullptr, hp) ? 1 : 0;
    if (!s.starts_with("listen:") || !split_host_port(s.substr(7), "127.0.0.1", hp)) return 0;
    const std::string_view port = hp.port.view();
    return !port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos ? 1 : 0;
}

void link_set_fallback(const char* setting) { text_set(fallback_setting, setting ? setting : ""); }

const char* link_open_failure() { return open_failure.c_str(); }

int link_named_device(int com_port, Text<256>& path) {
    const char* setting = link_setting();
    const std::string_view s(setting ? setting : "");
    if (s == "serial") {
        if (com_port < 0 || com_port > 255) return 0;
        text_printf(path, "/dev/ttyS%d", com_port);
        return 1;
    }
    if (!s.starts_with("/")) return 0;
    text_set(path, s);
    return 1;
}

void link_set_open_check(void (*check)(int fd)) { open_check = check; }

void link_named_descriptors(int& in_fd, int& out_fd) {
    in_fd = out_fd = -1;
    const char* setting = link_setting();
    if (setting != nullptr) inherited_descriptors(setting, in_fd, out_fd);
}

void link_restore_terminal() {
    if (!line.raw_applied) return;
    for (const SavedModes& s : line.saved) {
        if (s.fd >= 0) tcsetattr(s.fd, TCSANOW, &s.modes);
    }
    line.raw_applied = false;
}
