// The status line's own parts that the chat, the shell and its tests use.
#pragma once

#include <cstdint>

#include "term/local_screen.h"

namespace marigold {

// The door's screen while a hotkey (chat, shell) takes it over: the cursor
// and every row above the status line, row 25 too while the line is off.
struct SysopSavedScreen {
    uint16_t cursor[4] = {};
    int last_row = 23;
    SavedRows rows;
};
void status_save_screen(SysopSavedScreen& s);
// Paints the rows back, redraws the status line and puts the cursor back.
void status_restore_screen(SysopSavedScreen& s);

// The kit's identification text of page 8, unscrambled into `out`.
void status_kit_id(char* out, int size);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
