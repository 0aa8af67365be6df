// The run clock and the guards: carrier, inactivity, time limit and the
// once-a-minute refresh of the minutes left.
#pragma once

#include <cstdint>

extern uint8_t minute_latch;

int elapsed_at_least(int32_t since, int32_t limit);
int32_t elapsed_seconds(int32_t since);  // now - since, 32 bits
void door_check_guards();
int door_carrier_ok();
void door_minute_tick(int16_t force);
void door_hang_up();
