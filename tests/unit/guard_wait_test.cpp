// How long a wait for a key may sleep: the next moment a guard can end the
// run or the minute refresh can change anything, and that a door woken only
// at those moments sees every guard and refresh in the same second as one
// that looks every second.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "door/door_control.h"
#include "door/guards.h"
#include "door/guards_internal.h"
#include "platform/clock.h"

namespace {

struct DueCase {
    const char* name;
    GuardClock clock;
    int32_t seconds;
};

// now, start, last activity, idle limit, time limit, latch, carrier watched.
const DueCase due_cases[] = {
    {"refreshed_at_second_0_next_minute", {1000, 1000, 1000, 180, 3600, 1, false}, 60},
    {"refreshed_at_second_4_next_minute", {1004, 1000, 1000, 180, 3600, 1, false}, 56},
    {"refresh_due_now_in_first_ten_seconds", {1004, 1000, 1000, 180, 3600, 0, false}, 0},
    {"next_minute_from_second_10", {1010, 1000, 1000, 180, 3600, 0, false}, 50},
    {"next_minute_from_second_59", {1059, 1000, 1000, 180, 3600, 0, false}, 1},
    {"latch_still_set_past_second_10", {1030, 1000, 1000, 180, 3600, 1, false}, 30},
    {"idle_limit_before_the_minute", {1130, 1000, 1100, 45, 3600, 0, false}, 15},
    {"idle_limit_already_met", {1300, 1000, 1100, 180, 3600, 0, false}, 0},
    {"idle_limit_zero", {1015, 1000, 1015, 0, 3600, 0, false}, 0},
    {"time_limit_before_the_minute", {1015, 1000, 1000, 180, 20, 0, false}, 5},
    {"time_limit_negative_after_sysop_took_time", {1015, 1000, 1000, 180, -60, 0, false}, 0},
    {"serial_carrier_looked_at_each_second", {1015, 1000, 1000, 180, 3600, 0, true}, 1},
    // Before the start the first ten seconds last until the run's tenth.
    {"clock_set_back_before_start", {995, 1000, 995, 180, 3600, 1, false}, 65},
    {"clock_set_back_far_before_start", {900, 1000, 900, 180, 3600, 1, false}, 160},
    {"clock_set_back_refresh_now", {900, 1000, 900, 180, 3600, 0, false}, 0},
    {"wrapping_clock", {INT32_MIN + 60, INT32_MAX - 4, INT32_MAX - 4, 180, 3600, 1, false}, 55},
    {"wrapping_clock_refresh_now", {INT32_MIN + 60, INT32_MAX - 4, INT32_MAX - 4, 180, 3600, 0, false}, 0},
    {"huge_limits_are_capped", {1015, 1000, 1000, INT32_MAX, INT32_MAX, 0, false}, 45},
};

void PrintTo(const DueCase& c, std::ostream* os) { *os << c.name; }

class NextDue : public testing::TestWithParam<DueCase> {};

TEST_P(NextDue, Seconds) {
    EXPECT_EQ(guards_seconds_to_due(GetParam().clock), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(Table, NextDue, testing::ValuesIn(due_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(NextDue, NeverPastTheCap) {
    // No limit, no minute change: nothing is due for a long time.
    GuardClock c{1015, 1000, 1000, INT32_MAX, INT32_MAX, 0, false};
    for (int32_t now = 1010; now < 1060; ++now) {
        c.now = now;
        EXPECT_LE(guards_seconds_to_due(c), guard_wait_cap_seconds);
        EXPECT_GE(guards_seconds_to_due(c), 0);
    }
}

// ---------------------------------------------------------------------------
// A door that sleeps until the next due moment against one that looks every
// second: the same refreshes with the same minutes left, and the run ends in
// the same second for the same reason.

int32_t fake_now = 0;
int32_t read_fake_clock() { return fake_now; }

struct Outcome {
    std::vector<std::pair<int32_t, int16_t>> refreshes;  // second, minutes left
    int32_t end_second = -1;
    int reason = 0;  // 4 idle, 3 time up
    int passes = 0;
};

// A guard pass as door_check_guards makes it, with the end recorded instead
// of taken (carrier is not part of this; a local run always has it).
bool guard_pass(int32_t second, Outcome& out) {
    fake_now = static_cast<int32_t>(static_cast<uint32_t>(door.start_time) + static_cast<uint32_t>(second));
    ++out.passes;
    if (elapsed_at_least(door.last_activity, door.idle_limit)) {
        out.end_second = second;
        out.reason = 4;
        return false;
    }
    if (elapsed_at_least(door.start_time, door.time_limit)) {
        out.end_second = second;
        out.reason = 3;
        return false;
    }
    door.time_left = -1;
    door_minute_tick(0);
    if (door.time_left != -1) out.refreshes.emplace_back(second, door.time_left);
    return true;
}

struct RunCase {
    const char* name;
    int32_t start_time;
    int32_t idle_limit, time_limit;
    int32_t first_second;  // of the run, at the first wait
    int32_t activity_at;   // a key typed at this second of the run (-1 none)
};

const RunCase run_cases[] = {
    {"idle_ends_it", 5000, 180, 3600, 0, -1},
    {"time_ends_it", 5000, 600, 150, 3, -1},
    {"key_typed_moves_the_idle_end", 5000, 100, 3600, 0, 70},
    {"first_wait_late_in_a_minute", 5000, 400, 3600, 47, -1},
    {"first_wait_in_the_refresh_window", 5000, 400, 3600, 5, -1},
    {"time_limit_inside_a_refresh_window", 5000, 900, 125, 0, -1},
    {"start_time_wrapping", INT32_MAX - 90, 300, 3600, 0, -1},
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class SleepingDoor : public testing::TestWithParam<RunCase> {
protected:
    void SetUp() override {
        clock_set_source(read_fake_clock);
        door_control_set_defaults();
        door.link_mode = link_local;
        door.status_page = 9;  // nothing drawn; the recount is what is compared
        door.time_countdown = 1;
    }
    void TearDown() override { clock_set_source(nullptr); }

    void start(const RunCase& c) {
        door.start_time = c.start_time;
        door.last_activity = c.start_time;
        door.idle_limit = c.idle_limit;
        door.time_limit = c.time_limit;
        minute_latch = 0;
    }
    // The key is typed at its second: activity is set when the wait returns.
    void maybe_type(const RunCase& c, int32_t from, int32_t to) {
        if (c.activity_at >= from && c.activity_at < to) {
            door.last_activity = static_cast<int32_t>(static_cast<uint32_t>(c.start_time) +
                                                      static_cast<uint32_t>(c.activity_at));
        }
    }
};

TEST_P(SleepingDoor, SeesTheSameSecondsAsOneLookingEverySecond) {
    const RunCase& c = GetParam();
    constexpr int32_t horizon = 1200;

    start(c);
    Outcome every_second;
    for (int32_t s = c.first_second; s < horizon; ++s) {
        maybe_type(c, s, s + 1);
        if (!guard_pass(s, every_second)) break;
    }

    start(c);
    Outcome sleeping;
    int32_t s = c.first_second;
    while (s < horizon) {
        if (!guard_pass(s, sleeping)) break;
        GuardClock gc{fake_now, door.start_time, door.last_activity, door.idle_limit, door.time_limit,
                      minute_latch, false};
        door_guards_wait_ms();  // the wait begins: the next pass counts it
        const int32_t next = s + std::max<int32_t>(1, guards_seconds_to_due(gc));
        // A key wakes the wait at its own second.
        if (c.activity_at > s && c.activity_at <= next) {
            s = c.activity_at;
            maybe_type(c, s, s + 1);
            continue;
        }
        s = next;
    }

    EXPECT_EQ(sleeping.refreshes, every_second.refreshes);
    EXPECT_EQ(sleeping.end_second, every_second.end_second);
    EXPECT_EQ(sleeping.reason, every_second.reason);
    EXPECT_NE(every_second.end_second, -1) << "the run should end within the horizon";
    // One wake a minute, and a few around the ends.
    const int32_t minutes = (every_second.end_second - c.first_second) / 60 + 1;
    EXPECT_LE(sleeping.passes, minutes + 3);
}

INSTANTIATE_TEST_SUITE_P(Runs, SleepingDoor, testing::ValuesIn(run_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// The refresh of a minute whose seconds 10-59 saw no pass: a wait across
// them counts as the passes it stands in for; without a wait (the door was
// busy elsewhere) the minute after still gets no refresh.
TEST_F(SleepingDoor, AWaitAcrossSecondTenReadiesTheNextRefresh) {
    start(RunCase{"", 5000, 100000, 3600, 0, -1});
    Outcome out;
    guard_pass(5, out);
    door_guards_wait_ms();
    guard_pass(62, out);
    guard_pass(125, out);  // no wait before it
    EXPECT_EQ(out.refreshes, (std::vector<std::pair<int32_t, int16_t>>{{5, 59}, {62, 58}}));
}

// ---------------------------------------------------------------------------
// Milliseconds to a second of the clock

TEST(ClockMsUntil, TestClockWakesSoonOnlyForALaterSecond) {
    clock_set_source(read_fake_clock);
    fake_now = 100;
    EXPECT_EQ(clock_ms_until(100), 0);
    EXPECT_EQ(clock_ms_until(99), 0);
    EXPECT_EQ(clock_ms_until(101), 10);
    clock_set_source(nullptr);
}

// Every wait ends at the same moment within a second, whichever second.
TEST(ClockMsUntil, SystemClockWaitsEndAtOnePhase) {
    const int32_t now = clock_now();
    EXPECT_EQ(clock_ms_until(now), 0);
    EXPECT_EQ(clock_ms_until(now - 5), 0);
    const int one = clock_ms_until(now + 1);
    const int three = clock_ms_until(now + 3);
    EXPECT_GE(one, 1);
    EXPECT_LE(one, 2000);
    // Read a moment apart: the difference is two seconds within a few ms.
    EXPECT_NEAR(three - one, 2000, 20);
}

}  // namespace
