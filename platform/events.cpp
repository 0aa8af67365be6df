#include "platform/events.h"

#include <poll.h>

#include <array>

#include "platform/keyboard.h"
#include "platform/link.h"
#include "platform/renderer.h"

void events_present() {
    link_flush();
    renderer_draw();
}

namespace {

// Input that is already read and decoded shows on no descriptor.
bool input_already_here() {
    return link_peek() >= 0 || keyboard_pending() != 0;
}

}  // namespace

void events_wait(int timeout_ms) {
    events_present();
    if (input_already_here()) return;
    // An ending signal shows on the wake pipe: the wait that sees it returns
    // at once and empties the pipe, so a loop that does not end the run at
    // once still sleeps on later waits instead of spinning.

    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    const int line = link_fd();
    const int keys = keyboard_fd();
    const int wake = signal_wake_fd();
    int keys_slot = -1;
    int wake_slot = -1;
    if (line >= 0) fds[count++] = pollfd{line, POLLIN, 0};
    if (keys >= 0) {
        keys_slot = static_cast<int>(count);
        fds[count++] = pollfd{keys, POLLIN, 0};
    }
    if (wake >= 0) {
        wake_slot = static_cast<int>(count);
        fds[count++] = pollfd{wake, POLLIN, 0};
    }
    if (poll(fds.data(), count, timeout_ms) < 0) return;  // EINTR: a signal, look at once

    if (keys_slot >= 0 && fds[keys_slot].revents != 0) keyboard_pump();
    if (wake_slot >= 0 && fds[wake_slot].revents != 0) signal_wake_drain();
}
