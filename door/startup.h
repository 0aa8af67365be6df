// Start-up and shutdown of a door run.
#pragma once

#include <cstdint>

// Names the door in what the sysop reads: the head of a start-up message
// on standard error ("oneliners: no door file ...") and of the run's trace
// block. Set once, before door_init; until then the program's file name
// stands. At most 32 printable ASCII bytes are kept.
void door_set_name(const char* name);
void door_init();
// The one way out; it never returns. Entered again while it runs (from the
// door's on_exit routine), it carries on the way out from where the first
// entry was, with the first entry's reason.
[[noreturn]] void door_exit(int16_t reason, int16_t hang_up);
