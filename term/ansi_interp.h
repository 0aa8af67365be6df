// The local ANSI interpreter: reproduces a screen file's ANSI sequences on
// the local screen, one byte at a time, with its own cursor and colour.
//
// It knows the subset screen files use: ESC [ with the final letters
// H f A B C D s u J K m (and R n p h l, consumed without effect), form feed,
// backspace, tab, carriage return and line feed. Everything it draws goes
// through the local console, which ignores positions outside its window, so
// whatever a file holds nothing is written outside the screen.
#pragma once

#include <cstdint>
#include <span>

enum class AnsiState : uint8_t { normal, after_esc, collecting };

// Bytes collected after ESC [; a sequence that reaches this many is abandoned.
constexpr uint16_t ansi_param_cap = 32;
// Numbers kept from one sequence; later ones are read and ignored.
constexpr int ansi_max_numbers = 8;

struct AnsiInterp {
    AnsiState state = AnsiState::normal;
    char params[ansi_param_cap + 1] = {};  // the collected bytes and room for the NUL
    uint16_t param_len = 0;
    uint8_t attr = 0x07;
    // 0-based, never clamped: moves past an edge wrap around in 16 bits, so
    // a column of FFFDh is simply "not on the screen".
    uint16_t row = 0, col = 0;
    uint16_t saved_row = 0, saved_col = 0;
};
extern AnsiInterp ansi;

void ansi_put(uint8_t ch);
// The same as ansi_put for each byte in order, for a block read from a file.
void ansi_write(std::span<const uint8_t> bytes);
void ansi_reset();  // start state, for tests

// The numbers of a parameter text as the interpreter reads them: each a
// decimal number modulo 65536 taken as signed; at most ansi_max_numbers are
// stored in `out`. Returns how many were stored.
int ansi_parse_numbers(const char* text, int16_t (&out)[ansi_max_numbers]);
