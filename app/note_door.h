// Pinwall's main flow.
#pragma once

#include <cstdint>

[[noreturn]] void run_note_door();
void show_note();
// The colour row (0 to 6) of the back text for calendar time t: one draw of
// the door's generator seeded with the low 16 bits of t.
int note_back_colour(int32_t t);
