// The sysop's keyboard: raw bytes from the sysop's terminal decoded into PC
// key codes. con_key_ready/con_read_key (console.h) read from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace marigold {

// Reads keys from fd (the sysop's tty, already in raw mode, or any byte
// stream in tests). -1 closes the keyboard: no local key ever arrives.
void keyboard_open(int fd);
void keyboard_close();
int keyboard_fd();  // for poll(); -1 when there is none
// Reads what the terminal has sent so far and decodes it; never blocks.
void keyboard_pump();
// Next decoded key code (byte value, or scan code x 256), 0 when none.
uint16_t keyboard_next();
int keyboard_pending();
// The key keyboard_next would give, left in the queue; 0 when none waits.
uint16_t keyboard_peek();
// The sysop's terminal sends UTF-8: each typed character is converted to the
// door's local charset (iconv name, "BIG5" or "IBM437") and arrives as its
// bytes, one key each. nullptr: bytes arrive as typed.
void keyboard_set_charset(const char* iconv_name);
// The terminal's UTF-8 typing arrives as Big5: one key press (a character,
// or a Backspace, Delete, Left or Right) stands for a whole Big5 character.
bool keyboard_whole_characters();

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
