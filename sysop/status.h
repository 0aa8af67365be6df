// The local status line (row 25) and the sysop's hotkeys.
#pragma once

#include <cstdint>

void door_status_line(int16_t page);
int door_sysop_key(uint16_t key);
