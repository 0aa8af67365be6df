// The seconds clock of the door run (calendar time), a steady millisecond
// clock for short deadlines, and the local date and time. Tests can drive
// the seconds clock through clock_set_source and the millisecond clock
// through clock_set_steady_source.
#pragma once

#include <cstdint>

namespace marigold {

int32_t clock_now();
void clock_set_source(int32_t (*now)());  // nullptr: the system clock
// Milliseconds until the next whole second of the clock (1-1000).
int clock_ms_to_next_second();
// Milliseconds until the clock reads `second` (0 when it already does),
// ending at the same moment within the second for every wait of the run:
// the moment of its first wait, so that doors started apart wake apart.
int clock_ms_until(int32_t second);
void clock_sleep_ms(int ms);

// Milliseconds of a clock that never jumps (not the calendar: a sysop who
// sets the time, or libfaketime, leaves it alone). Only differences count.
int64_t clock_steady_ms();
void clock_set_steady_source(int64_t (*now)());  // nullptr: the system clock

struct DosDateTime {
    int year, month, day;        // 4-digit year, 1-12, 1-31
    int hour, minute, second;
};
DosDateTime clock_local(int32_t t);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
