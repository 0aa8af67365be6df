// Keys from both sides as 16-bit key codes: a byte as typed, or a scan code
// x 256 for an extended key.
#pragma once

#include <cstdint>

uint16_t local_key();
uint16_t remote_key(int port);
uint16_t door_get_key(int wait);
uint8_t door_get_choice(const char* keys);
void door_flush_input();
