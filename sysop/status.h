// The local status line (row 25) and the sysop's hotkeys.
#pragma once

#include <cstdint>

// Pages 0-9; 10 draws page 0 over the line without clearing it first.
void door_status_line(int16_t page);
// 1 when the key is one of the sysop's and has acted, 0 when it is bound to
// nothing. Only keys from the sysop's own keyboard may come here.
int door_sysop_key(uint16_t key);
