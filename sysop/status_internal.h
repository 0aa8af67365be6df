// The status line's own parts that its tests look at.
#pragma once


namespace marigold {

// The kit's identification text of page 8, unscrambled into `out`.
void status_kit_id(char* out, int size);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
