// Keys from both sides as 16-bit key codes: a byte as typed, or a scan code
// x 256 for an extended key.
#pragma once

#include <cstdint>
#include <span>


uint16_t local_key();
uint16_t remote_key(int port);
uint16_t door_get_key(int wait);
// Whether the key door_get_key returned last came from a terminal that
// sends one Backspace, Delete, Left or Right per character of text (a UTF-8
// terminal, whose typing arrives converted to Big5), so that the key acts on
// a whole Big5 character. Big5 terminals send one per byte.
bool door_key_whole_character();
// Whether the last key was the lead of a Big5 pair typed as one character
// (on such a terminal): its trail is then the key door_get_key returns next,
// at once, so that the pair can be stored whole or not at all.
bool door_key_pair_follows();
// A terminal that sends one key per byte of text sends Backspace, Delete,
// Left and Right twice for a Big5 character, both at once. When the caller's
// next key is already waiting and is the same as the last one, it is taken
// and 1 returned: the two stand for the one character. Otherwise 0, and a
// key read to look is the one door_get_key returns next.
bool door_key_take_twin();
uint8_t door_get_choice(const char* keys);

// The key wait that also ends on the door's own events. What ended it:
enum DoorEventKind : int16_t {
    event_key = 1,       // `key` is a key, exactly as door_get_key(1) returns it
    event_readable = 2,  // `fd` can be read without blocking (data, its end, or an error)
    event_timeout = 3,   // timeout_ms passed with neither
};
struct DoorEvent {
    int16_t kind = event_timeout;
    uint16_t key = 0;
    int fd = -1;
};
// Descriptors one wait watches at most; those past it are not watched.
constexpr int door_event_fds_max = 16;
// Waits like door_get_key(1), running the guards and the sysop's hotkeys on
// every pass, until a key, until one of `fds` is readable (an inotify
// descriptor, a pipe, a socket of the door's own), or until timeout_ms
// milliseconds have passed (-1: no limit; 0: one pass). A key wins over a
// descriptor, the first descriptor in `fds` over later ones. A failing guard
// ends the run inside the wait, as in door_get_key. The door reads the
// descriptor itself; one left unread ends the next wait at once. Only keys
// count as the caller's activity for the idle limit.
DoorEvent door_wait_event(std::span<const int> fds, int timeout_ms);
void door_flush_input();

