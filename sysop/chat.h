// Sysop chat on a split screen.
#pragma once

#include <cstdint>

// Nonzero makes a nested door_chat return at once.
extern uint8_t chat_active;

// Blocks until the sysop presses ESC.
void door_chat(int sysop_top, int sysop_left, int sysop_bottom, int sysop_right, int user_top,
               int user_left, int user_bottom, int user_right, int header_row, int header_col,
               const char* header_text);
// Corners are inclusive; attr stays set as the colour.
void door_fill_rect(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr);
