// The field editor seen from inside, for the checks of what its window
// shows (tests and the fuzz target).
#pragma once

#include <cstdint>

namespace marigold {

// The field editor's state, as a check of what the screen shows sees it.
struct EditState {
    int row, col, width;  // the window: its first cell (0-based) and width
    int max_len;
    int length;           // 0 <= length <= max_len
    int index;            // cursor index in the text, 0 <= index <= length
    int window_start;     // text index shown in the window's first cell
    int cursor_column;    // screen column of the cursor, 0-based
    const char* text;     // the work text: length bytes, then NUL
    uint8_t fill;         // shown in empty cells (never below 20h)
    bool hidden;          // text cells show the fill, empty cells a blank
    bool ended;           // the field has ended; its final drawing follows
};

// What cell k of the window (0 <= k < width) shows in the state s.
uint8_t edit_cell_shown(const EditState& s, int k);

// Told the state once the window is first drawn, after every key the editor
// has acted on and drawn, and when the field ends (before the final
// drawing). For tests and checks; `seen` null: nobody watches.
struct EditWatcher {
    void (*seen)(const EditState& state, void* ctx) = nullptr;
    void* ctx = nullptr;
};
extern EditWatcher edit_watcher;

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
