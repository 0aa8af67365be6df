// Running the sysop's command interpreter as a child of the door.
#pragma once

namespace marigold {

// Picks the swap directory: SWAPDIR, else the given default when not empty,
// else TEMP, else TMP; keeps it when it exists. The mask is recorded only.
void spawn_setup(const char* default_dir, int media_mask);
const char* spawn_swap_dir();  // empty when none was found
// Runs the program found by absolute path or along PATH (never the current
// directory) with argv and extra environment entries, on the sysop's
// terminal, and waits for it. Returns its exit status, or -1 with errno 2
// when it was not found.
int spawn_run(const char* program, const char* const argv[], const char* const extra_env[]);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
