// Output to both screens: the local screen through the console, and in a
// remote run the caller's terminal in TTY, ANSI or AVATAR codes.
#pragma once

#include <cstddef>
#include <cstdint>

// Code builders; each set shares one result buffer, valid until the next
// builder of the same set is called. goto arguments are 1-based.
const char* ansi_clear_screen();
const char* ansi_goto(int row, int col);
const char* ansi_clear_eol();
const char* ansi_color(uint8_t attr);
// AVATAR codes hold raw bytes (a 0 among them), so they come with a length.
struct AvatarCode {
    const char* bytes;
    std::size_t len;
};
AvatarCode avatar_clear_screen();
AvatarCode avatar_goto(int row, int col);
AvatarCode avatar_clear_eol();
AvatarCode avatar_color(uint8_t attr);

void door_clear_screen(uint8_t attr);
void door_goto(int row, int col);  // 0-based
void door_clear_eol();
void door_set_color(uint8_t attr);
void door_puts(const char* s);
void door_putc(uint8_t ch);
void door_repeat_char(uint8_t ch, int n);
void door_write_block(const uint8_t* buf, std::size_t len, int local);
void door_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formatted text at (row, col) in `attr`, written into the local screen's
// cells (a text past column 79 goes on in the next row, and stops at the
// screen's end) and sent to the caller as it is. Byte 04h and two hex
// digits inside it change the colour from there: 04h "1E" is yellow on blue.
void door_printf_at(int row, int col, uint8_t attr, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
