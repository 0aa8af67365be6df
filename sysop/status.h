// The local status line (row 25) and the sysop's hotkeys.
#pragma once

#include <cstdint>

#include "term/local_screen.h"

// Pages 0-9; 10 draws page 0 over the line without clearing it first.
void door_status_line(int16_t page);
// 1 when the key is one of the sysop's and has acted, 0 when it is bound to
// nothing. Only keys from the sysop's own keyboard may come here.
int door_sysop_key(uint16_t key);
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
