#include "platform/clock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/events.h"

namespace marigold {

namespace {

int32_t (*test_source)() = nullptr;
int64_t (*steady_test_source)() = nullptr;
// Milliseconds into each second at which this run's timed waits end; -1
// until the first one.
int wake_phase_ms = -1;

timespec realtime_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

}  // namespace

// The calendar time, so that a clock shifted by libfaketime (or set by the
// sysop) is the door's clock too. Its seconds come from the same reading as
// the milliseconds the waits are planned with, so a wait that ends at a new
// second finds that second here. Only differences of it are used, so the cut
// to 32 bits is harmless.
int32_t clock_now() {
    if (test_source) return test_source();
    return static_cast<int32_t>(realtime_now().tv_sec);
}

void clock_set_source(int32_t (*now)()) { test_source = now; }

int clock_ms_to_next_second() {
    // A test clock moves only when the test moves it: wake soon and look.
    if (test_source) return 10;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const long ms_into_second = ts.tv_nsec / 1000000;
    const long left = 1000 - ms_into_second;
    return static_cast<int>(left < 1 ? 1 : left);
}

int clock_ms_until(int32_t second) {
    // A test clock moves only when the test moves it: wake soon and look.
    if (test_source) {
        const auto ahead = static_cast<int32_t>(static_cast<uint32_t>(second) - static_cast<uint32_t>(test_source()));
        return ahead > 0 ? 10 : 0;
    }
    const timespec ts = realtime_now();
    const int ms_into_second = static_cast<int>(ts.tv_nsec / 1000000);
    if (wake_phase_ms < 0) wake_phase_ms = ms_into_second;
    const auto seconds_ahead = static_cast<int32_t>(static_cast<uint32_t>(second) - static_cast<uint32_t>(ts.tv_sec));
    if (seconds_ahead <= 0) return 0;
    // At least 1: a second ahead is at least 1000 - 999 ms away.
    const int64_t ms = int64_t{seconds_ahead} * 1000 + wake_phase_ms - ms_into_second;
    return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

// Sleeps the whole time through signals that do not end the door run; an
// ending signal cuts the sleep short so that the run ends without delay.
void clock_sleep_ms(int ms) {
    if (ms <= 0) return;
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
        if (errno != EINTR || signal_end_requested()) return;
    }
}

int64_t clock_steady_ms() {
    if (steady_test_source) return steady_test_source();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

void clock_set_steady_source(int64_t (*now)()) { steady_test_source = now; }

DosDateTime clock_local(int32_t t) {
    const time_t when = t;
    tm parts{};
    if (!localtime_r(&when, &parts)) return DosDateTime{1980, 1, 1, 0, 0, 0};
    return DosDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour, parts.tm_min, parts.tm_sec};
}

}  // namespace marigold
