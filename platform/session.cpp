#include "platform/session.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/door_name.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/link.h"
#include "platform/renderer.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "platform/video.h"

namespace {

int console_fd = -1;
bool console_modes_saved = false;
struct termios console_modes;
bool started = false;
bool ended = false;
Text<300> failure_note;

// Descriptors 0, 1 and 2 must be open, so that no file the door opens later
// becomes standard output by accident.
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

// The terminal a descriptor really reaches. One opened through /dev/tty or
// /dev/console reports the number of that alias, not of the terminal behind
// it; the terminal driver knows the real one.
bool terminal_device(int fd, dev_t& dev) {
    unsigned int encoded = 0;
    if (!isatty(fd) || ioctl(fd, TIOCGDEV, &encoded) != 0) return false;
    // The kernel's own encoding: 12 bits of major, 20 of minor, interleaved.
    dev = makedev((encoded >> 8) & 0xfff, (encoded & 0xff) | ((encoded >> 12) & 0xfff00));
    return true;
}

bool same_device(int a, int b) {
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) {
        dev_t ra = sa.st_rdev, rb = sb.st_rdev;
        terminal_device(a, ra);
        terminal_device(b, rb);
        return ra == rb;
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A descriptor opened as /dev/tty reports the device number of /dev/tty
// itself, not of the terminal behind it, so comparing devices cannot tell
// that the link is the controlling terminal; the terminal's session can.
bool is_controlling_terminal(int fd) {
    if (fd < 0 || !isatty(fd)) return false;
    const pid_t session = tcgetsid(fd);
    return session != -1 && session == getsid(0);
}

// The one rule for every kind of link: a line that is the sysop's terminal,
// or any terminal of the door's own session, leaves the door without a
// console, for the caller's bytes would be the sysop's keys.
bool is_console_too(int console, int fd) {
    return fd >= 0 && (is_controlling_terminal(fd) || same_device(console, fd));
}

// The same rule for a device the link will open, judged by its name alone:
// opening a modem line only to look at it and closing it again could drop
// DTR and with it the caller. /dev/tty and /dev/console stand for a terminal
// that cannot be told from the name, so they count as the console.
bool names_console_device(int console, const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    if (major(st.st_rdev) == 5 && minor(st.st_rdev) <= 1) return true;
    dev_t console_dev;
    if (!terminal_device(console, console_dev)) return true;  // no way to tell them apart
    return st.st_rdev == console_dev;
}

bool link_reaches_console(int console) {
    int in_fd = -1, out_fd = -1;
    link_named_descriptors(in_fd, out_fd);
    if (is_console_too(console, in_fd) || is_console_too(console, out_fd)) return true;
    Text<256> device;
    return link_named_device(-1, device) && names_console_device(console, device.c_str());
}

// The sysop's console is the controlling terminal, and never the caller's:
// a BBS that runs the door on a pty makes that pty the controlling
// terminal, and a caller there must not get the sysop's keys.
int open_console() {
    const char* want = std::getenv("MARIGOLD_CONSOLE");
    if (want && want[0] != '\0' && std::strcmp(want, "tty") != 0) return -1;  // "none", or a value start-up refuses
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (link_reaches_console(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

void close_console() {
    renderer_close();
    keyboard_close();
    if (console_modes_saved) tcsetattr(console_fd, TCSANOW, &console_modes);
    console_modes_saved = false;
    close(console_fd);
    console_fd = -1;
}

// A line whose device was not known at start (a serial port numbered by the
// door information file) is judged again as it opens, before the link takes
// over its modes: the console, given up now, leaves the terminal as found.
void check_opened_line(int fd) {
    if (console_fd >= 0 && is_console_too(console_fd, fd)) close_console();
}

LocalCharset local_charset() {
    const char* cs = std::getenv("MARIGOLD_CHARSET");
    return cs && std::strcmp(cs, "cp437") == 0 ? LocalCharset::cp437 : LocalCharset::big5;
}

// A crash or an outside interrupt must not leave the sysop's terminal raw:
// put the saved modes back with async-signal-safe calls only, then die of
// the same signal.
void on_fatal_signal(int sig) {
    if (console_modes_saved) {
        static const char reset[] = "\x1b[0m\x1b[?25h\x1b[?1049l\r\n";
        ssize_t ignored = write(console_fd, reset, sizeof reset - 1);
        (void)ignored;
        tcsetattr(console_fd, TCSANOW, &console_modes);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_fatal_handlers() {
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGINT, SIGQUIT}) signal(sig, on_fatal_signal);
}

void end_at_exit() { platform_end(); }

// Standard error is the caller's line when the board handed the door one
// descriptor for everything (a pty or a socket on 0, 1 and 2): a message
// there would reach the caller, not the sysop.
bool is_callers_line(int fd) {
    int in_fd = -1, out_fd = -1;
    link_named_descriptors(in_fd, out_fd);
    for (int line_fd : {in_fd, out_fd}) {
        if (line_fd >= 0 && (line_fd == fd || same_device(line_fd, fd))) return true;
    }
    return false;
}

// A start-up failure is told in one line on standard error, where a board
// keeps a door's messages, or on the sysop's console when standard error is
// the caller's line.
void tell_failure() {
    if (failure_note.empty()) return;
    Text<340> line;
    text_printf(line, "%s: %s\n", platform_door_name(), failure_note.c_str());
    const int fd = !is_callers_line(2) ? 2 : console_fd;
    if (fd < 0) return;
    ssize_t ignored = write(fd, line.c_str(), line.len());
    (void)ignored;
}

}  // namespace

void platform_start() {
    started = true;
    open_standard_descriptors();
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);  // a full file: the write fails, the door goes on
    signals_install();
    video_reset();
    con_reset();

    console_fd = open_console();
    if (console_fd >= 0) {
        console_modes_saved = tcgetattr(console_fd, &console_modes) == 0;
        install_fatal_handlers();
        if (renderer_open(console_fd, local_charset())) {
            keyboard_open(console_fd);
            // The renderer has chosen a UTF-8 locale where there is one: the
            // sysop's typing is then UTF-8, and the door stores local bytes.
            if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
                keyboard_set_charset(local_charset() == LocalCharset::big5 ? "BIG5" : "IBM437");
        } else {
            close(console_fd);
            console_fd = -1;
        }
    }
    link_set_open_check(check_opened_line);
    std::atexit(end_at_exit);
}

void marigold::platform_end() {
    if (ended) return;
    ended = true;
    if (renderer_active()) renderer_draw();
    renderer_close();
    keyboard_close();
    link_restore_terminal();
    if (console_fd >= 0 && console_modes_saved) tcsetattr(console_fd, TCSANOW, &console_modes);
    tell_failure();
    trace_finish();
}

int marigold::platform_started() { return started ? 1 : 0; }
int marigold::platform_has_console() { return console_fd >= 0; }
int marigold::platform_console_fd() { return console_fd; }
void marigold::platform_tell_sysop(const char* text) { text_set(failure_note, text); }
void marigold::platform_note_failure(const char* text) {
    platform_tell_sysop(text);
    trace_printf("start-up failure", "%s", text);
}
