// The seconds clock and its local date and time.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// The clock source is a bare function pointer with no context argument, so the value it returns
// lives here, where a test can change it between calls.
int32_t test_time = 0;
int32_t test_clock() { return test_time; }

TEST(Clock, ATestSourceDrivesTheClockAndWakesSoon) {
    clock_set_source(test_clock);
    test_time = 12345;
    EXPECT_EQ(clock_now(), 12345);
    test_time = -5;  // a clock set back is reported as it is
    EXPECT_EQ(clock_now(), -5);
    // With a test source installed the wait must stay within 1 to 50 ms, so a change of test_time
    // is noticed soon; the system clock may wait up to 1000.
    EXPECT_GE(clock_ms_to_next_second(), 1);
    EXPECT_LE(clock_ms_to_next_second(), 50);
    // The source outlives the test, so it is taken out again; the next test expects system time.
    clock_set_source(nullptr);
}

// The calendar time read as the door reads it: time() may lag the clock
// it reads by a tick at the turn of a second, so it is no measure here.
int32_t calendar_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int32_t>(ts.tv_sec);
}

TEST(Clock, SystemClockIsTheCalendarTime) {
    const int32_t before = calendar_seconds();
    const int32_t now = clock_now();
    const int32_t after = calendar_seconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    const int left = clock_ms_to_next_second();
    EXPECT_GE(left, 1);
    EXPECT_LE(left, 1000);
}

TEST(Clock, LocalDateAndTime) {
    setenv("TZ", "UTC", 1);
    // The C library takes up a changed TZ here.
    tzset();
    struct Case {
        int32_t t;
        DosDateTime want;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {951782400, {2000, 2, 29, 0, 0, 0}},       // leap day
        {1703203199, {2023, 12, 21, 23, 59, 59}},  // last second of a day
    };
    for (const Case& c : cases) {
        const DosDateTime d = clock_local(c.t);
        EXPECT_EQ(d.year, c.want.year) << c.t;
        EXPECT_EQ(d.month, c.want.month) << c.t;
        EXPECT_EQ(d.day, c.want.day) << c.t;
        EXPECT_EQ(d.hour, c.want.hour) << c.t;
        EXPECT_EQ(d.minute, c.want.minute) << c.t;
        EXPECT_EQ(d.second, c.want.second) << c.t;
    }
    unsetenv("TZ");
    tzset();
}

}  // namespace
