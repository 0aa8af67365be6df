// Waiting without burning the CPU, and the signals that end a door run.
#pragma once

#include <poll.h>

#include <cstddef>
#include <span>

namespace marigold {

// Flushes output to the caller, redraws the sysop's screen, then blocks in
// poll() until the caller's line or the local keyboard has input, an ending
// signal arrives, or timeout_ms passes.
void events_wait(int timeout_ms);
// Descriptors of its own a door may add to a wait; more are not polled.
constexpr std::size_t events_extra_max = 16;
// The same wait, also ended by any descriptor of `extra` with an event it
// asks for (or a hang-up or error on it); their revents are filled in, or
// left 0 when the wait ended before it polled.
void events_wait_for(int timeout_ms, std::span<pollfd> extra);
// Output to the caller and the sysop's screen brought up to date, no wait.
void events_present();
// Called each time events_wait is about to block with no input waiting,
// after both screens are up to date: the moments a person at either end
// sees the door stand still. For tests and tools; nullptr for none.
void events_set_wait_watcher(void (*watcher)());
// SIGHUP and SIGTERM request the end of the door run (reason 1).
void signals_install();
int signal_end_requested();
// Read end of the pipe an ending signal writes to, so that a poll() wakes;
// -1 before signals_install. signal_wake_drain empties it.
int signal_wake_fd();
void signal_wake_drain();

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
