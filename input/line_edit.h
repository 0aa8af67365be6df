// Plain line input and the field editor.
#pragma once

#include <cstdint>

enum EditOptions : uint16_t {
    edit_no_final_draw = 0x01,
    edit_leave_on_move = 0x02,
    edit_hidden = 0x04,
    edit_esc_cancels = 0x08,
    edit_must_fill = 0x10,
    edit_auto_enter = 0x20,
    edit_clear_first = 0x40,
    edit_validate = 0x80,
};

enum EditResult : int16_t {
    edit_none = 0,
    edit_cancelled = 1,
    edit_accepted = 2,
    edit_previous = 3,
    edit_next = 4,
};

constexpr const char* mask_letters = "#%9?*ADHLMUXY";

uint16_t door_input_line(char* buf, int max, int lo, int hi);
int16_t door_edit_field(int row, int col, int width, int max_len, char* buffer, const char* mask,
                        const char* templ, uint8_t fill, uint8_t edit_attr, uint8_t done_attr,
                        uint16_t options);
uint16_t field_mask_check(const char* text, const char* mask, int pos, uint16_t c);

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
