// The ANSI interpreter: reproduces ANSI sequences on a text screen, one
// byte at a time, with its own cursor and colour.
//
// It knows the subset screen files use: ESC [ with the final letters
// H f A B C D s u J K m (and R n p h l, consumed without effect), form feed,
// backspace, tab, carriage return and line feed. Everything it draws goes
// through a console, which ignores positions outside its window, so
// whatever a file holds nothing is written outside the screen.
//
// An interpreter is a value drawing through the console it names. The
// local one (`ansi`) shows screen files on the local screen; the caller's
// screen model runs one under the terminal rules below.
#pragma once

#include <cstdint>
#include <span>

#include "platform/console.h"

enum class AnsiState : uint8_t { normal, after_esc, collecting };

// The local screen's interpreter takes one byte.
void ansi_put(uint8_t ch);

namespace marigold {

// Bytes collected after ESC [; a sequence that reaches this many is abandoned.
constexpr uint16_t ansi_param_cap = 32;
// Numbers kept from one sequence; later ones are read and ignored.
constexpr int ansi_max_numbers = 8;

// How the screen behind the interpreter acts where a screen file and a
// DOS-dialect terminal differ. Screen-file rules (the local screen): the
// cursor is never clamped, a clear leaves it where it is, line feeds alone
// never scroll, the wrap below row 25 scrolls through the DOS standard
// output, and a bell advances the cursor. Terminal rules (a caller's ANSI
// terminal of `bottom_row` + 1 rows):
//  - every cursor move is held to the screen, except that a move past the
//    bottom row leaves the cursor on the row just below it, where nothing
//    drawn is shown (the door's 25th row is no part of a 24-row terminal);
//  - ESC [ 2 J clears in the current colour and homes the cursor;
//  - a line feed on the bottom row scrolls; a bell rings without moving;
//  - a byte drawn into the bottom-right cell scrolls the screen only when
//    more follows at the cursor: a cursor placement right after it leaves
//    the screen as it is, the way the door writes its last cell when it
//    repaints a screen.
struct AnsiRules {
    bool terminal = false;
    uint16_t bottom_row = 24;
};

struct AnsiInterp {
    AnsiState state = AnsiState::normal;
    char params[ansi_param_cap + 1] = {};  // the collected bytes and room for the NUL
    uint16_t param_len = 0;
    uint8_t attr = 0x07;
    // 0-based, never clamped: moves past an edge wrap around in 16 bits, so
    // a column of FFFDh is simply "not on the screen".
    uint16_t row = 0, col = 0;
    uint16_t saved_row = 0, saved_col = 0;
    AnsiRules rules;
    Console* console = &local_console;
};
// The local screen's interpreter.
extern AnsiInterp ansi;

void ansi_put(AnsiInterp& a, uint8_t ch);
// The same as ansi_put for each byte in order, for a block read from a file.
void ansi_write(AnsiInterp& a, std::span<const uint8_t> bytes);
// Start state, drawing through `console` under `rules`.
void ansi_reset(AnsiInterp& a, Console& console, AnsiRules rules);

// The local screen's interpreter, beside ansi_put(ch).
using ::ansi_put;
void ansi_write(std::span<const uint8_t> bytes);
void ansi_reset();  // the local interpreter's start state, for tests

// The numbers of a parameter text as the interpreter reads them: each a
// decimal number modulo 65536 taken as signed; at most ansi_max_numbers are
// stored in `out`. Returns how many were stored.
int ansi_parse_numbers(const char* text, int16_t (&out)[ansi_max_numbers]);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
