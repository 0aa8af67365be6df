// The run clock and the guards, driven by a test clock: the order in which
// the guards end a run, and the once-a-minute refresh of the minutes left
// and the status line.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "door/door_control.h"
#include "door/guards.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/video.h"
#include "term/fossil.h"

namespace {

int32_t fake_now = 0;
int32_t read_fake_clock() { return fake_now; }

// A start time whose low 16 bits wrap a minute into the run, so that a count
// that kept only those bits would go wrong on the way.
constexpr int32_t run_start = 0x0003FFE0;
constexpr int16_t untouched = 12345;
constexpr uint8_t marker = '#';

void mark_status_row() { video_write_cells(screen_rows - 1, 0, marker, screen_cols, 0x07); }

bool status_row_redrawn() {
    for (int col = 0; col < screen_cols; ++col) {
        if ((video_read_cell(screen_rows - 1, col) & 0xFF) != marker) return true;
    }
    return false;
}

class RunClock : public testing::Test {
protected:
    void SetUp() override {
        clock_set_source(read_fake_clock);
        door_control_set_defaults();
        door.link_mode = link_local;
        door.start_time = run_start;
        door.last_activity = run_start;
        door.time_limit = 1800;
        door.idle_limit = 100000;
        door.status_page = 0;
        door.time_countdown = 1;
        minute_latch = 0;
        fake_now = run_start;
        video_reset();
    }
    void TearDown() override { clock_set_source(nullptr); }
};

// ---------------------------------------------------------------------------
// Elapsed time

struct ElapsedCase {
    int32_t since, now, limit;
    int at_least;
};

const ElapsedCase elapsed_cases[] = {
    {1000, 1000, 0, 1},                   // a limit of 0 is met at once
    {1000, 1000, -5, 1},                  // and so is a negative one
    {1000, 1009, 10, 0},
    {1000, 1010, 10, 1},
    {1000, 990, 5, 0},                    // clock set back
    {INT32_MAX - 5, INT32_MIN + 4, 10, 1},  // the 32-bit count wraps
    {0, INT32_MIN, 10, 0},                // a difference past the 32-bit range reads negative
};

TEST_F(RunClock, ElapsedAtLeast) {
    for (const ElapsedCase& c : elapsed_cases) {
        fake_now = c.now;
        EXPECT_EQ(elapsed_at_least(c.since, c.limit), c.at_least)
            << "since " << c.since << " now " << c.now << " limit " << c.limit;
    }
}

struct LongElapsedCase {
    int32_t since, now;
    int32_t seconds;
};

const LongElapsedCase long_elapsed_cases[] = {
    {0x1FFFF, 0x20005, 6},
    {100, 100 + 32767, 32767},
    {100, 100 + 32768, 32768},                  // past where a 16-bit count turns negative
    {100, 100 + 999 * 60, 999 * 60},            // the longest allowance, to its end
    {100, 90, -10},
    {INT32_MAX, static_cast<int32_t>(0x80000001u), 2},
};

TEST_F(RunClock, ElapsedSecondsStaysRightOverTheLongestAllowance) {
    for (const LongElapsedCase& c : long_elapsed_cases) {
        fake_now = c.now;
        EXPECT_EQ(elapsed_seconds(c.since), c.seconds) << "since " << c.since << " now " << c.now;
    }
}

// ---------------------------------------------------------------------------
// The minute refresh, step by step through the guards

struct TickStep {
    int32_t second;     // of the run
    int16_t time_left;  // `untouched` when no recount is expected
    bool redrawn;
};

struct TickScenario {
    const char* name;
    int32_t time_limit;
    int16_t status_page;
    uint8_t countdown;
    std::vector<TickStep> steps;
    int16_t final_page;
};

const TickScenario tick_scenarios[] = {
    {"one_refresh_in_seconds_0_to_9_of_each_minute", 1800, 0, 1,
     {{0, 30, true}, {1, untouched, false}, {9, untouched, false}, {10, untouched, false},
      {59, untouched, false}, {60, 29, true}, {69, untouched, false}, {70, untouched, false},
      {130, untouched, false},  // minute 2 was not polled in its first ten seconds
      {185, 26, true}},
     0},
    {"refresh_at_61_truncates_to_28", 1800, 0, 1, {{0, 30, true}, {10, untouched, false}, {61, 28, true}}, 0},
    {"page_3_returns_to_page_0", 1800, 3, 1, {{0, 30, true}}, 0},
    {"page_9_stays_hidden_but_counts", 1800, 9, 1, {{0, 30, false}, {30, untouched, false}, {60, 29, false}}, 9},
    // 999 minutes: after 9 h 7 min the caller has 452 left, not the 1544 a
    // 16-bit elapsed count gave.
    {"longest_allowance_counts_right_after_nine_hours", 999 * 60, 0, 1,
     {{0, 999, true}, {30, untouched, false}, {32760, 453, true}, {32790, untouched, false},
      {32820, 452, true}, {32850, untouched, false}, {59880, 1, true}}, 0},
    {"countdown_clear_keeps_minutes", 1800, 0, 0,
     {{0, untouched, true}, {30, untouched, false}, {60, untouched, true}}, 0},
};

void PrintTo(const TickScenario& s, std::ostream* os) { *os << s.name; }

class MinuteTick : public RunClock, public testing::WithParamInterface<TickScenario> {};

TEST_P(MinuteTick, Steps) {
    const TickScenario& s = GetParam();
    door.time_limit = s.time_limit;
    door.status_page = s.status_page;
    door.time_countdown = s.countdown;
    for (const TickStep& step : s.steps) {
        fake_now = run_start + step.second;
        door.time_left = untouched;
        mark_status_row();
        door_check_guards();
        EXPECT_EQ(door.time_left, step.time_left) << "second " << step.second;
        EXPECT_EQ(status_row_redrawn(), step.redrawn) << "second " << step.second;
    }
    EXPECT_EQ(door.status_page, s.final_page);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, MinuteTick, testing::ValuesIn(tick_scenarios),
                         [](const auto& tp) { return std::string(tp.param.name); });

struct ForcedCase {
    int32_t time_limit;
    int32_t second;
    int16_t time_left;
};

// Truncation toward zero, not flooring, also for negative remainders.
const ForcedCase forced_cases[] = {
    {1800, 30, 29},
    {29, 60, 0},
    {-100, 20, -2},
    {-100, 21, -2},
    {INT32_MIN + 10, 100, static_cast<int16_t>((int64_t{INT32_MIN} + 10 - 100) / 60)},
};

TEST_F(RunClock, ForcedTickRecountsNowAndLeavesTheLatch) {
    for (const ForcedCase& c : forced_cases) {
        for (uint8_t latch : {0, 1}) {
            door.time_limit = c.time_limit;
            fake_now = run_start + c.second;
            minute_latch = latch;
            door.time_left = untouched;
            mark_status_row();
            door_minute_tick(1);
            EXPECT_EQ(door.time_left, c.time_left) << "limit " << c.time_limit << " second " << c.second;
            EXPECT_TRUE(status_row_redrawn());
            EXPECT_EQ(minute_latch, latch);
        }
    }
}

TEST_F(RunClock, ForcedTickInSecondsZeroToNineDoesNotUseUpTheMinute) {
    fake_now = run_start + 65;
    door_minute_tick(1);
    door.time_left = untouched;
    door_minute_tick(0);
    EXPECT_EQ(door.time_left, 28);  // (1800 - 65) / 60
}

// ---------------------------------------------------------------------------
// The guards and their order

// A caller on a socket pair; `connected` false: the caller has hung up.
// Returns the caller's end (-1 once closed).
int open_caller_line(bool connected) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    const std::string link = "fd:" + std::to_string(sv[0]);
    setenv("MARIGOLD_LINK", link.c_str(), 1);
    if (!fossil_init(door.com_port, nullptr, nullptr)) std::abort();
    door.link_mode = link_remote;
    if (connected) return sv[1];
    close(sv[1]);
    return -1;
}

struct GuardCase {
    const char* name;
    bool remote, carrier, idle, out_of_time, end_signal;
    int exit_code;
};

const GuardCase guard_cases[] = {
    {"carrier_before_idle_and_time", true, false, true, true, false, exit_carrier_lost},
    {"idle_before_time", true, true, true, true, false, exit_idle},
    {"time_alone", true, true, false, true, false, exit_time_up},
    {"idle_alone_local", false, true, true, false, false, exit_idle},
    {"end_signal_before_idle_and_time", true, true, true, true, true, exit_carrier_lost},
    {"end_signal_in_a_local_run", false, true, false, false, true, exit_carrier_lost},
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class Guards : public RunClock, public testing::WithParamInterface<GuardCase> {};

TEST_P(Guards, EndTheRunWithTheirReason) {
    const GuardCase& c = GetParam();
    fake_now = run_start + 500;
    door.idle_limit = c.idle ? 300 : 1000;
    door.last_activity = run_start;
    door.time_limit = c.out_of_time ? 400 : 1800;
    EXPECT_EXIT(
        {
            if (c.remote) open_caller_line(c.carrier);
            if (c.end_signal) {
                signals_install();
                raise(SIGTERM);
            }
            door_check_guards();
        },
        testing::ExitedWithCode(c.exit_code), "");
}

INSTANTIATE_TEST_SUITE_P(Order, Guards, testing::ValuesIn(guard_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(RunClock, IdleLimitZeroEndsTheFirstPass) {
    door.idle_limit = 0;
    EXPECT_EXIT(door_check_guards(), testing::ExitedWithCode(exit_idle), "");
}

TEST_F(RunClock, TimeTakenAwayToTheElapsedSecondsEndsTheRun) {
    fake_now = run_start + 120;
    door.time_limit = 120;
    EXPECT_EXIT(door_check_guards(), testing::ExitedWithCode(exit_time_up), "");
}

TEST_F(RunClock, GuardsPassOneSecondShortOfTheLimits) {
    fake_now = run_start + 180;
    door.last_activity = run_start;
    door.idle_limit = 181;
    door.time_limit = 181;
    door_check_guards();
    EXPECT_EQ(door.time_left, 0);  // the refresh of minute 3 ran: (181 - 180) / 60
}

TEST_F(RunClock, CarrierOkUntilTheCallerHangsUp) {
    EXPECT_EQ(door_carrier_ok(), 1);  // a local run has no carrier to lose
    EXPECT_EXIT(
        {
            const int caller = open_caller_line(true);
            const int while_connected = door_carrier_ok();
            close(caller);
            std::exit(while_connected * 10 + door_carrier_ok());
        },
        testing::ExitedWithCode(10), "");
}

// On a socket, DTR low hangs the caller up as a modem would.
TEST_F(RunClock, HangUpDropsTheCallersLine) {
    EXPECT_EXIT(
        {
            const int caller = open_caller_line(true);
            door_hang_up();
            char c;
            const bool caller_sees_end = read(caller, &c, 1) == 0;
            std::exit(caller_sees_end && door_carrier_ok() == 0 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

TEST_F(RunClock, HangUpInALocalRunLeavesTheLineAlone) {
    EXPECT_EXIT(
        {
            open_caller_line(true);
            door.link_mode = link_local;
            door_hang_up();
            door.link_mode = link_remote;
            std::exit(door_carrier_ok() == 1 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

}  // namespace
