// Keys from both sides as 16-bit key codes: a byte as typed, or a scan code
// x 256 for an extended key.
#pragma once

#include <cstdint>

#include "term/caller_profile.h"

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
void door_flush_input();

// Where the caller-key decoder takes the bytes after the first: next(ctx,
// timeout_ms) gives the next byte, waiting up to timeout_ms for it (0: only a
// byte already waiting), or -1 when none came.
struct CallerByteSource {
    int (*next)(void* ctx, int timeout_ms);
    void* ctx;
};

// Turns the first byte of a caller's key, and in ANSI emulation the rest of
// an escape sequence taken from `more`, into one key code. Every byte of a
// sequence is consumed; a sequence that is not a known key gives 1Bh. Under
// the VT dialect (ANSI emulation) 7Fh is Backspace (08h) and ESC [ 3 ~ the
// Delete key (5300h); DOS-dialect terminals send 7Fh for Delete and get it.
uint16_t caller_key_decode(uint8_t first, int emulation, CallerTerm term, CallerByteSource more);
