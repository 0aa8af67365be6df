// The local ANSI interpreter: reproduces a screen file's ANSI sequences on
// the local screen, one byte at a time, with its own cursor and colour.
#pragma once

#include <cstdint>

enum class AnsiState : uint8_t { normal, after_esc, collecting };

struct AnsiInterp {
    AnsiState state = AnsiState::normal;
    char params[33] = {};      // 32 collected bytes and room for the NUL
    uint16_t param_len = 0;
    uint8_t attr = 0x07;
    uint16_t row = 0, col = 0;  // never clamped: moves past an edge wrap around
    uint16_t saved_row = 0, saved_col = 0;
};
extern AnsiInterp ansi;

void ansi_put(uint8_t ch);
void ansi_reset();  // start state, for tests
