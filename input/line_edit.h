// Plain line input and the field editor.
#pragma once

#include <cstdint>

// Each option is a separate bit, so several combine by OR into one uint16_t: 0x04 | 0x10 gives
// 0x14.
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

// Shares its underlying type with door_edit_field's return value; only edit_none tests false.
enum EditResult : int16_t {
    edit_none = 0,
    edit_cancelled = 1,
    edit_accepted = 2,
    edit_previous = 3,
    edit_next = 4,
};

// constexpr implies internal linkage here, so several sources can include this definition without
// clashing at link time.
constexpr const char* mask_letters = "#%9?*ADHLMUXY";

uint16_t door_input_line(char* buf, int max, int lo, int hi);
int16_t door_edit_field(int row, int col, int width, int max_len, char* buffer, const char* mask,
                        const char* templ, uint8_t fill, uint8_t edit_attr, uint8_t done_attr,
                        uint16_t options);
uint16_t field_mask_check(const char* text, const char* mask, int pos, uint16_t c);
