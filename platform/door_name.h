// The name of the door that runs, as the sysop reads it at the head of a
// start-up message on standard error and of the run's trace block.
#pragma once

namespace marigold {

// Until a door names itself, the name it was started under (the last part
// of its program path) stands.
void platform_set_door_name(const char* name);
// Never empty; at most door_name_max bytes.
const char* platform_door_name();

constexpr int door_name_max = 32;

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
