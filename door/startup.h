// Start-up and shutdown of a door run.
#pragma once

#include <cstdint>

void door_init();
// The one way out: never returns, except 0 when entered again while it runs.
int door_exit(int16_t reason, int16_t hang_up);
