#include "platform/clock.h"

#include <cerrno>
#include <ctime>

#include "platform/events.h"

namespace {

int32_t (*test_source)() = nullptr;

}  // namespace

// The calendar time through time(), so that a clock shifted by libfaketime
// (or set by the sysop) is the door's clock too. Only differences of it are
// used, so the cut to 32 bits is harmless.
int32_t clock_now() {
    if (test_source) return test_source();
    return static_cast<int32_t>(time(nullptr));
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

// Sleeps the whole time through signals that do not end the door run; an
// ending signal cuts the sleep short so that the run ends without delay.
void clock_sleep_ms(int ms) {
    if (ms <= 0) return;
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
        if (errno != EINTR || signal_end_requested()) return;
    }
}

DosDateTime clock_local(int32_t t) {
    const time_t when = t;
    tm parts{};
    if (!localtime_r(&when, &parts)) return DosDateTime{1980, 1, 1, 0, 0, 0};
    return DosDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour, parts.tm_min, parts.tm_sec};
}
