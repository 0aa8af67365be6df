// The kit's layer over the PC text screen: cursor, cell reads and writes,
// and saving a rectangle and painting it back on both screens. Positions are
// 0-based (row 0-24, column 0-79).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/screen_cell.h"

// Row slots of a saved rectangle: one cell array per row, owned here from
// screen_save_rect until the matching screen_restore_rect.
using SavedRows = std::array<std::unique_ptr<ScreenCell[]>, marigold::screen_rows>;

void screen_cursor(uint16_t* start_line, uint16_t* end_line, uint16_t* row, uint16_t* col, int set);
uint8_t screen_read_char(int row, int col);
ScreenCell screen_read_cell(int row, int col);
void screen_write_cells(int row, int col, uint8_t ch, int count, uint8_t attr);
void screen_read_text(int row, int col, int n, char* buf);
void screen_save_rect(int top, int left, int bottom, int right, SavedRows& rows);
void screen_restore_rect(int top, int left, int bottom, int right, SavedRows& rows);
