// The planning of the guards' sleep, beneath the key and event waits and
// the chat loop; its parts are tested one by one.
#pragma once

#include <cstdint>

namespace marigold {

// What decides when the next guard pass can change anything: the run clock
// and limits, the minute latch, and whether the carrier can only be learnt
// by looking (a serial line's DCD wakes no wait).
struct GuardClock {
    int32_t now, start_time, last_activity, idle_limit, time_limit;
    uint8_t minute_latch;
    bool carrier_watched;
};
// Whole seconds from `now` until the first moment a guard pass would end the
// run or refresh the minutes left, for a door that waits meanwhile; 0 when
// one is due now. Never more than guard_wait_cap_seconds, so a long wait is
// re-planned.
constexpr int32_t guard_wait_cap_seconds = 3600;
int32_t guards_seconds_to_due(const GuardClock& c);
// Milliseconds a wait for a key may sleep before the guards of this run are
// due again. The next guard pass then counts the wait as the passes a door
// looking every second would have made in it (for the minute latch).
int door_guards_wait_ms();
// The wait of a key loop: output goes out and the sysop's screen is drawn
// first, then the door sleeps in poll() until input, a hang-up or an ending
// signal, or until a guard is next due, counted from when the sleep begins.
void door_guards_sleep();

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
