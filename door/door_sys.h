// DOOR.SYS: the 52-line door file; the door takes the port, rate, node,
// caller, location, security, minutes left, graphics, sysop and alias lines.
#pragma once

#include <cstddef>
#include <span>

#include "door/door_info.h"

namespace marigold {

constexpr std::size_t door_sys_lines = 52;

void door_sys_take(std::span<const DoorFileLine, door_sys_lines> lines);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
