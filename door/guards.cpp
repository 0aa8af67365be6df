// The run clock and the guards of a door run. Times are seconds of the run
// clock (platform/clock.h); only differences of them are ever used.
#include "door/guards.h"
#include "door/guards_internal.h"

#include <algorithm>
#include <utility>

#include "door/door_control.h"
#include "door/startup.h"
#include "door/startup_internal.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/link.h"
#include "sysop/status.h"
#include "term/caller_detect.h"
#include "term/fossil.h"

uint8_t minute_latch = 0;

namespace {

// A wait for a key stands in for the guard passes a door that looked every
// second would have made while it waited: the seconds from the pass before
// the wait (wait_began, elapsed seconds of the run) to the pass after it.
bool waited = false;
int32_t wait_began = 0;

constexpr int16_t status_hidden = 9;
constexpr int16_t status_redraw_page0 = 10;
// The first ten seconds of each minute of the run carry its refresh.
constexpr int16_t refresh_window = 10;

// now - since in 32-bit two's complement arithmetic, wrapping instead of
// overflowing when the clock jumps by more than 68 years.
int32_t elapsed_since(int32_t since) {
    return static_cast<int32_t>(static_cast<uint32_t>(clock_now()) - static_cast<uint32_t>(since));
}

// Seconds until now - since reaches limit; 0 when it already has. The
// difference is taken as the guard takes it, in 32-bit wrapping arithmetic.
int64_t seconds_until_elapsed(int32_t now, int32_t since, int32_t limit) {
    const auto elapsed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(since));
    return std::max<int64_t>(0, int64_t{limit} - elapsed);
}

// The minute tick refreshes on the first pass in seconds 0-9 of a run
// minute while the latch is clear; a pass in seconds 10-59 clears it, and a
// wait counts as the passes it stands in for. So after a refresh the next
// is due at the start of the next run minute. Before the start (a clock set
// back) the seconds read negative and count as the first ten until the
// run's tenth second, so the next refresh is at its sixtieth.
int64_t seconds_until_refresh(int32_t now, int32_t start_time, uint8_t latch) {
    const auto s = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(start_time));
    const int32_t r = s % 60;
    if (r < refresh_window && !latch) return 0;
    return s < 0 ? 60 - int64_t{s} : 60 - r;
}

// Whether a pass every second in the seconds strictly between `from` and
// `to` would have fallen in seconds 10-59 of a run minute. Only the last 61
// of them can matter: below the run's tenth second none does, and any 61
// seconds past it hold one.
bool passes_would_clear_latch(int32_t from, int32_t to) {
    for (int64_t s = std::max<int64_t>(int64_t{from} + 1, int64_t{to} - 61); s < to; ++s) {
        if (s >= 0 && s % 60 >= refresh_window) return true;
    }
    return false;
}

void redraw_status_clock() {
    if (door.status_page == status_hidden) return;
    door_status_line(door.status_page == 0 ? status_redraw_page0 : 0);
}

}  // namespace

int elapsed_at_least(int32_t since, int32_t limit) {
    return elapsed_since(since) >= limit ? 1 : 0;
}

// The minute refresh counts with this over the whole run, and the longest
// allowance (999 minutes, and more from the sysop's keys) runs well past
// the 9 hours a 16-bit count would last.
int32_t elapsed_seconds(int32_t since) { return elapsed_since(since); }

int door_carrier_ok() {
    if (door.link_mode != link_remote) return 1;
    return fossil_carrier(door.com_port) == link_local ? 0 : 1;
}

// Each failing guard ends the run; door_end_run returns only when it is
// already running, and then nothing more is checked on this pass.
void door_check_guards() {
    if (signal_end_requested() || !door_carrier_ok()) {
        marigold::detail::door_end_run(exit_carrier_lost, 0);
        return;
    }
    if (elapsed_at_least(door.last_activity, door.idle_limit)) {
        marigold::detail::door_end_run(exit_idle, 0);
        return;
    }
    if (elapsed_at_least(door.start_time, door.time_limit)) {
        marigold::detail::door_end_run(exit_time_up, 0);
        return;
    }
    door_minute_tick(0);
}

void door_minute_tick(int16_t force) {
    if (force == 0) {
        const int32_t elapsed = elapsed_seconds(door.start_time);
        if (std::exchange(waited, false) && passes_would_clear_latch(wait_began, elapsed)) minute_latch = 0;
        const int32_t second_of_minute = elapsed % 60;
        if (second_of_minute >= refresh_window) {
            minute_latch = 0;
            return;
        }
        if (minute_latch) return;
        minute_latch = 1;
    }
    if (door.time_countdown) {
        // 64-bit so that a time limit the sysop pushed near the 32-bit edge
        // cannot overflow; the quotient truncates toward zero.
        const int64_t seconds_left = int64_t{door.time_limit} - elapsed_seconds(door.start_time);
        door.time_left = static_cast<int16_t>(seconds_left / 60);
    }
    redraw_status_clock();
}

int32_t marigold::guards_seconds_to_due(const GuardClock& c) {
    int64_t due = guard_wait_cap_seconds;
    if (c.carrier_watched) due = 1;
    due = std::min(due, seconds_until_elapsed(c.now, c.last_activity, c.idle_limit));
    due = std::min(due, seconds_until_elapsed(c.now, c.start_time, c.time_limit));
    due = std::min(due, seconds_until_refresh(c.now, c.start_time, c.minute_latch));
    return static_cast<int32_t>(due);
}

int marigold::door_guards_wait_ms() {
    GuardClock c{};
    c.now = clock_now();
    c.start_time = door.start_time;
    c.last_activity = door.last_activity;
    c.idle_limit = door.idle_limit;
    c.time_limit = door.time_limit;
    c.minute_latch = minute_latch;
    c.carrier_watched = door.link_mode == link_remote && link_carrier_watched();
    waited = true;
    wait_began = elapsed_seconds(door.start_time);
    // Called after a pass: what was due has been done, or cannot be (a run
    // already on its way out), and is looked at again a second on.
    const int32_t due = std::max<int32_t>(1, guards_seconds_to_due(c));
    return clock_ms_until(static_cast<int32_t>(static_cast<uint32_t>(c.now) + static_cast<uint32_t>(due)));
}

void marigold::door_guards_sleep() {
    // A flush that waits for a slow caller runs the guards itself; the
    // sleep after it is planned from the moment it ends.
    events_present();
    int wait_ms = door_guards_wait_ms();
    // A caller's ESC held while probe answers may come is due as a key.
    const int held_due = caller_input_wait_ms();
    if (held_due >= 0) wait_ms = std::min(wait_ms, held_due);
    events_wait(wait_ms);
}

// DTR is held low for one whole second, long enough for any modem to see the
// drop, sleeping rather than watching the clock.
void door_hang_up() {
    if (door.link_mode != link_remote) return;
    fossil_set_dtr(door.com_port, 0);
    clock_sleep_ms(1000);
    fossil_set_dtr(door.com_port, 1);
}
