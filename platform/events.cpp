#include "platform/events.h"

#include <poll.h>

#include <array>
#include <algorithm>
#include <cstddef>

#include "platform/keyboard.h"
#include "platform/link.h"
#include "platform/renderer.h"

namespace marigold {

void events_present() {
    link_flush();
    renderer_draw();
}

namespace {

void (*wait_watcher)() = nullptr;

// Input that is already read and decoded shows on no descriptor.
bool input_already_here() {
    return link_peek() >= 0 || keyboard_pending() != 0;
}

}  // namespace

void events_set_wait_watcher(void (*watcher)()) { wait_watcher = watcher; }

void events_wait(int timeout_ms) { events_wait_for(timeout_ms, {}); }

void events_wait_for(int timeout_ms, std::span<pollfd> extra) {
    for (pollfd& p : extra) p.revents = 0;
    // A hang-up found by the flush or the look for input ends the wait at
    // once: the caller of the wait has a guard to run.
    const bool had_line = link_fd() >= 0;
    events_present();
    if (input_already_here() || (had_line && link_fd() < 0)) return;
    if (wait_watcher != nullptr) wait_watcher();
    // An ending signal shows on the wake pipe: the wait that sees it returns
    // at once and empties the pipe, so a loop that does not end the run at
    // once still sleeps on later waits instead of spinning. A descriptor of
    // -1 (none there) is skipped by poll().
    constexpr std::size_t own = 3;
    std::array<pollfd, own + events_extra_max> fds{{{link_fd(), POLLIN | POLLRDHUP, 0},
                                                    {keyboard_fd(), POLLIN, 0},
                                                    {signal_wake_fd(), POLLIN, 0}}};
    const std::size_t added = std::min(extra.size(), events_extra_max);
    for (std::size_t i = 0; i < added; ++i) fds[own + i] = {extra[i].fd, extra[i].events, 0};
    if (poll(fds.data(), own + added, timeout_ms) < 0) return;  // EINTR: a signal, look at once
    for (std::size_t i = 0; i < added; ++i) extra[i].revents = fds[own + i].revents;

    if (fds[0].fd >= 0) link_after_wait(fds[0].revents);
    if (fds[1].revents != 0) keyboard_pump();
    if (fds[2].revents != 0) signal_wake_drain();
}

}  // namespace marigold
