// Screen files: sent byte for byte to the caller and shown locally.
#pragma once

#include <cstdint>

int door_send_file(const char* name);
uint16_t door_menu(const char* name, const char* keys, uint8_t restrict_keys);
void screen_file_byte(uint8_t ch);
