#pragma once
#include <cstdint>

namespace marigold {

// Bytes the door could still allocate (MemAvailable), capped at 32 bits.
uint32_t sys_free_memory();

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
