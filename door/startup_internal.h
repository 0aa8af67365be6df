// The kit's own way into the end of a run, for the checks that may fire
// while the run is already ending (the paced send of the time-up text, a
// guard inside a key wait of the door's exit routine).
#pragma once

#include <cstdint>

namespace marigold::detail {

// door_exit, except that it returns 0 at once when the run is ending
// already: the first way out then carries on where it was.
int door_end_run(int16_t reason, int16_t hang_up);

}  // namespace marigold::detail
