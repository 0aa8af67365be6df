// The environment settings of a door run, checked before anything acts on
// them: a value a setting does not take is a start-up failure that names
// the setting, the value and what it takes, rather than the default taken
// without a word. Unset and empty settings are their defaults.
// MARIGOLD_NODE and MARIGOLD_NODE_DIR are checked where the door file is
// looked for (door/door_info.h); MARIGOLD_TRACE takes any path.
#pragma once

#include "platform/text.h"

namespace marigold {

// The words or forms each setting takes, one setting after another; 1 when
// every setting that is set holds one of them. On 0 `problem` is the one
// English line for the sysop, such as
//   MARIGOLD_CALLER_CHARSET=utf-8 is not one of auto, big5, utf8
int door_settings_check(Text<300>& problem);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
