// SIGHUP (line gone) and SIGTERM (shutdown) ask the door run to end. The
// handler only sets a flag and writes one byte to a pipe: the flag is read at
// the next pass of the guards, the byte wakes a poll() that is waiting.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/events.h"

namespace marigold {

namespace {

volatile sig_atomic_t end_requested = 0;
int wake_pipe[2] = {-1, -1};

void on_end_signal(int) {
    end_requested = 1;
    const int saved_errno = errno;
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        ssize_t ignored = write(wake_pipe[1], &byte, 1);  // a full pipe already wakes
        (void)ignored;
    }
    errno = saved_errno;
}

}  // namespace

void signals_install() {
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_pipe[0] = wake_pipe[1] = -1;  // the flag alone still ends the run
    }
    struct sigaction sa {};
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a wait in progress returns with EINTR
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int signal_end_requested() { return end_requested ? 1 : 0; }

int signal_wake_fd() { return wake_pipe[0]; }

void signal_wake_drain() {
    if (wake_pipe[0] < 0) return;
    char sink[64];
    while (read(wake_pipe[0], sink, sizeof sink) > 0) {
    }
}

}  // namespace marigold
