// The ANSI interpreter: a byte-kind table and one switch per state.
// Under screen-file rules the interpreter's cursor is plain 16-bit unsigned
// arithmetic and is never clamped. Positions outside the screen are harmless
// because every drawing goes through the console, which ignores a move
// outside its window. Under terminal rules the cursor stays on the screen
// and the drawing is written into the cells directly.
//
// ansi_write takes a block: the bytes of a sequence and runs of drawn text
// are taken in loops of their own, without a call per byte. The rarer
// paths are kept out of line so that the common ones stay short.

#include "term/ansi_interp.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace marigold {

AnsiInterp ansi;

namespace {

// ANSI colour number 0-7 (red 1, green 2, ... blue 4) to PC colour bits.
constexpr uint8_t ansi_to_pc_color[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What each byte is to the state machine, looked up once per byte: in the
// normal state whether it is drawn or acted on (the bell only under
// terminal rules), while collecting whether it ends the sequence (the final
// letters and NUL).
constexpr uint8_t acted_on = 1;
constexpr uint8_t ends_sequence = 2;
constexpr uint8_t bell = 4;

struct ByteKinds {
    uint8_t kind[256] = {};
    constexpr ByteKinds() {
        for (int c : {0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B}) kind[c] = acted_on;
        for (const char* c = "HABCDfRnsuJKpmhl"; *c != '\0'; ++c) kind[static_cast<uint8_t>(*c)] = ends_sequence;
        kind[0] = ends_sequence;
        kind[0x07] = bell;
    }
};
constexpr ByteKinds byte_kinds;

// The kinds a byte must have none of to be drawn.
uint8_t acted_mask(const AnsiInterp& a) { return a.rules.terminal ? acted_on | bell : acted_on; }

constexpr uint16_t columns = 80;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Cursor arithmetic is modulo 65536, like the 16-bit registers it models.
uint16_t wrap16(int v) { return static_cast<uint16_t>(v); }

// Terminal rules: the row just below the bottom one (the 25th of the door's
// screen on a terminal of 24) is off the screen; what is drawn there is not
// shown, and the screen does not scroll for it.
bool below(const AnsiInterp& a) { return a.rules.terminal && a.row > a.rules.bottom_row; }

// A cursor position as the rules keep it: as it is under screen-file rules,
// held to the screen and the row below it under terminal rules.
void place(AnsiInterp& a, int row, int col) {
    if (a.rules.terminal) {
        a.row = static_cast<uint16_t>(std::clamp(row, 0, a.rules.bottom_row + 1));
        a.col = static_cast<uint16_t>(std::clamp(col, 0, columns - 1));
        return;
    }
    a.row = wrap16(row);
    a.col = wrap16(col);
}

// Terminal rules: the screen moves up one line; the new bottom line is blank
// in the current colour.
void scroll_terminal(AnsiInterp& a) {
    Console& con = *a.console;
    con_set_attr(con, a.attr);
    con_goto(con, 1, a.rules.bottom_row + 1);
    con_put_char(con, 0x0A);
}

// Terminal rules: a byte drawn into the bottom-right cell left the cursor
// past it; the scroll it stands for happens now, before the next byte acts.
void settle_corner(AnsiInterp& a) {
    if (!a.rules.terminal || a.col < columns || a.row != a.rules.bottom_row) return;
    scroll_terminal(a);
    a.row = a.rules.bottom_row;
    a.col = 0;
}

void wrap_check(AnsiInterp& a) {
    if (a.col < columns) return;
    if (a.rules.terminal && a.row >= a.rules.bottom_row) {
        if (below(a)) a.col = 0;  // off the screen it stays off
        return;                   // the corner waits
    }
    ++a.row;
    if (a.row > a.rules.bottom_row) {
        // The DOS console scrolls the whole screen when a line feed reaches
        // its bottom row; the interpreter then stays on that row.
        con_stdout_write(*a.console, "\n");
        a.row = a.rules.bottom_row;
    }
    a.col = 0;
}

// Screen-file rules: the console's cursor (the one the sysop sees) goes
// where the interpreter's now stands, so that after a file the sysop's
// cursor is where the file left the caller's: after a closing CR LF at the
// start of the next row, not after the last character drawn. A position
// outside the window leaves it where it is, as for a drawing.
void follow_cursor(AnsiInterp& a) {
    if (!a.rules.terminal) con_goto(*a.console, a.col + 1, a.row + 1);
}

void clear_window(AnsiInterp& a) {
    con_set_attr(*a.console, 0x07);
    con_clear(*a.console);
}

// ESC [ 2 J: a terminal clears in the current colour and homes the cursor.
void clear_screen(AnsiInterp& a) {
    if (!a.rules.terminal) {
        clear_window(a);
        return;
    }
    con_set_attr(*a.console, a.attr);
    con_clear(*a.console);
    a.row = a.col = 0;
}

void line_feed(AnsiInterp& a) {
    const bool was_below = below(a);
    ++a.row;
    a.col = 0;
    if (!a.rules.terminal || a.row <= a.rules.bottom_row) return;
    if (!was_below) scroll_terminal(a);
    a.row = static_cast<uint16_t>(a.rules.bottom_row + (was_below ? 1 : 0));
}

// The bytes other than ESC the normal state acts on instead of drawing,
// then the wrap.
[[gnu::noinline]] void act_on(AnsiInterp& a, uint8_t ch) {
    if (ch != 0x0C) settle_corner(a);
    switch (ch) {
    case 0x0C: clear_window(a); return;
    case 0x07: video_ring_bell(*a.console->screen); return;
    case 0x08:
        if (a.col != 0) --a.col;
        break;
    case 0x09: a.col = static_cast<uint16_t>((a.col & ~7u) + 8); break;
    case 0x0A: line_feed(a); break;
    case 0x0D: a.col = 0; break;
    default: break;
    }
    wrap_check(a);
    follow_cursor(a);
}

// What each "m" number 0-47 does to the attribute: attr & keep | set.
// 0 reset, 1 bright, 2 normal, 4 underline (blue on a colour screen), 5
// blink, 7 reverse, 8 concealed, 30-37 foreground, 40-47 background; the
// rest (3, 6, 9-29, 38, 39) leave the colour as it is, as do numbers above
// 47 and negative ones. A table, so random colours cost no branches.
struct ColorOp {
    uint8_t keep = 0xFF, set = 0x00;
};

struct ColorOps {
    static constexpr int count = 48;
    ColorOp op[count] = {};
    constexpr ColorOps() {
        op[0] = {0x00, 0x07};
        op[1] = {0xFF, 0x08};
        op[2] = {0xF7, 0x00};
        op[4] = {0xF8, 0x01};
        op[5] = {0xFF, 0x80};
        op[7] = {0x88, 0x70};
        op[8] = {0x00, 0x00};
        for (int i = 0; i < 8; ++i) {
            op[30 + i] = {0xF8, ansi_to_pc_color[i]};
            op[40 + i] = {0x8F, static_cast<uint8_t>(ansi_to_pc_color[i] << 4)};
        }
    }
};
constexpr ColorOps color_ops;

uint8_t apply_color(uint8_t attr, int16_t n) {
    if (n < 0 || n >= ColorOps::count) return attr;
    const ColorOp& c = color_ops.op[n];
    return static_cast<uint8_t>((attr & c.keep) | c.set);
}

// The final letters that place the cursor, which under terminal rules leave
// a waiting corner scroll undone.
bool places_cursor(char letter) { return std::strchr("HfABCDu", letter) != nullptr; }

[[gnu::noinline]] void perform(AnsiInterp& a, char letter) {
    int16_t p[ansi_max_numbers] = {};
    const int n = ansi_parse_numbers(a.params, p);
    const bool clears = letter == 'J' && a.params[0] == '2';
    if (!places_cursor(letter) && !clears) settle_corner(a);
    switch (letter) {
    case 'H':
    case 'f': place(a, n >= 1 ? p[0] - 1 : 0, n >= 2 ? p[1] - 1 : 0); break;
    case 'A': place(a, a.row - (n >= 1 ? p[0] : 1), a.col); break;
    case 'B': place(a, a.row + (n >= 1 ? p[0] : 1), a.col); break;
    case 'C': place(a, a.row, a.col + (n >= 1 ? p[0] : 1)); break;
    case 'D': place(a, a.row, a.col - (n >= 1 ? p[0] : 1)); break;
    case 's':
        a.saved_row = a.row;
        a.saved_col = a.col;
        break;
    case 'u': place(a, a.saved_row, a.saved_col); break;
    case 'J':
        if (clears) clear_screen(a);
        break;
    case 'K':
        if (below(a)) break;
        con_goto(*a.console, a.col + 1, a.row + 1);
        con_set_attr(*a.console, a.attr);
        con_clear_eol(*a.console);
        break;
    case 'm':
        for (int i = 0; i < n; ++i) a.attr = apply_color(a.attr, p[i]);
        break;
    default: break;  // R n p h l and NUL: consumed
    }
    if (places_cursor(letter)) follow_cursor(a);
}

// Terminal rules: a run of drawn bytes from the cursor, short of the end of
// its row, written straight into the cells.
void write_cells(AnsiInterp& a, std::span<const uint8_t> bytes) {
    if (below(a)) return;
    Console& con = *a.console;
    ScreenCell* const cell = con.screen->cells + a.row * screen_cols + a.col;
    const auto high = static_cast<ScreenCell>(a.attr << 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) cell[i] = static_cast<ScreenCell>(high | bytes[i]);
    if (!bytes.empty()) con.screen->last_written = a.row * screen_cols + a.col + static_cast<int>(bytes.size()) - 1;
    con.attr = a.attr;
}

// A drawn byte at the interpreter's cursor, which then moves right; past
// column 80 it wraps like any other byte.
void draw(AnsiInterp& a, uint8_t ch) {
    if (a.rules.terminal) {
        settle_corner(a);
        write_cells(a, std::span<const uint8_t>(&ch, 1));
        ++a.col;
        wrap_check(a);
        return;
    }
    const int x = a.col + 1;
    ++a.col;
    con_draw_at(*a.console, x, a.row + 1, a.attr, ch);
    wrap_check(a);
}

void put_normal(AnsiInterp& a, uint8_t ch) {
    if (ch == 0x1B) {
        a.state = AnsiState::after_esc;
        return;
    }
    if ((byte_kinds.kind[ch] & acted_mask(a)) != 0) {
        act_on(a, ch);
        return;
    }
    draw(a, ch);
}

// ESC [ seen: the parameter bytes are collected from empty.
void start_sequence(AnsiInterp& a) {
    a.param_len = 0;
    a.state = AnsiState::collecting;
}

[[gnu::noinline]] void put_after_esc(AnsiInterp& a, uint8_t ch) {
    a.state = AnsiState::normal;
    if (ch == '[') {
        start_sequence(a);
        return;
    }
    put_normal(a, ch);
}

// A sequence that reached the cap is abandoned and the byte taken as
// normal text; a final byte performs the sequence.
[[gnu::noinline]] void end_collecting(AnsiInterp& a, uint8_t ch) {
    a.state = AnsiState::normal;
    if (a.param_len >= ansi_param_cap) {
        a.param_len = 0;
        put_normal(a, ch);
        return;
    }
    a.params[a.param_len] = '\0';
    perform(a, static_cast<char>(ch));
}

// The bytes of a sequence from `at` up to its end (or the end of the
// buffer), collected in a loop of their own. Returns where it stopped.
const uint8_t* collect_run(AnsiInterp& a, const uint8_t* at, const uint8_t* end) {
    uint16_t len = a.param_len;
    while (at < end) {
        const uint8_t ch = *at++;
        if (len >= ansi_param_cap || (byte_kinds.kind[ch] & ends_sequence) != 0) {
            a.param_len = len;
            end_collecting(a, ch);
            return at;
        }
        a.params[len++] = static_cast<char>(ch);
    }
    a.param_len = len;
    return at;
}

void put_collecting(AnsiInterp& a, uint8_t ch) { collect_run(a, &ch, &ch + 1); }

// A run of drawn bytes from `at` that ends at or before column 80, drawn in
// one console call: byte by byte each would draw at the interpreter's
// cursor and move it right, and only the last could reach column 80 and
// wrap. Returns where the run ends.
const uint8_t* draw_run(AnsiInterp& a, const uint8_t* at, const uint8_t* end) {
    const std::size_t room = columns - a.col;
    const std::size_t left = static_cast<std::size_t>(end - at);
    const uint8_t* const stop = at + std::min(room, left);
    const uint8_t mask = acted_mask(a);
    const uint8_t* run_end = at;
    while (run_end < stop && (byte_kinds.kind[*run_end] & mask) == 0) ++run_end;
    const auto n = static_cast<std::size_t>(run_end - at);
    const std::span<const uint8_t> run(at, n);
    if (a.rules.terminal) {
        write_cells(a, run);
    } else {
        con_draw_run(*a.console, a.col + 1, a.row + 1, a.attr, run);
    }
    a.col = static_cast<uint16_t>(a.col + n);
    wrap_check(a);
    return run_end;
}

}  // namespace

// Reads numbers while one starts at the reading point. After a number the
// reading goes on one byte past it only while a ";" is still ahead, so
// "1x2;3" gives 1, 2, 3 and "1x2" gives 1 alone.
int ansi_parse_numbers(const char* text, int16_t (&out)[ansi_max_numbers]) {
    int stored = 0;
    const char* at = text;
    while (is_digit(*at)) {
        uint16_t value = 0;  // modulo 65536, as a 16-bit register holds it
        for (; is_digit(*at); ++at) value = static_cast<uint16_t>(value * 10 + (*at - '0'));
        if (stored < ansi_max_numbers) out[stored++] = static_cast<int16_t>(value);
        if (*at != ';' && (*at == '\0' || std::strchr(at, ';') == nullptr)) break;  // no ";" in the rest
        ++at;  // the ";" or whatever ended the digits; never the NUL, as a ";" follows
    }
    return stored;
}

// Drawn text and the bytes of a sequence are the common cases; they are
// handled here, everything else in functions of their own.
void ansi_put(AnsiInterp& a, uint8_t ch) {
    switch (a.state) {
    case AnsiState::normal: put_normal(a, ch); return;
    case AnsiState::collecting: put_collecting(a, ch); return;
    case AnsiState::after_esc: put_after_esc(a, ch); return;
    }
}

void ansi_write(AnsiInterp& a, std::span<const uint8_t> bytes) {
    const uint8_t* at = bytes.data();
    const uint8_t* const end = at + bytes.size();
    const uint8_t mask = acted_mask(a);
    while (at < end) {
        if (a.state == AnsiState::collecting) {
            at = collect_run(a, at, end);
        } else if (a.state == AnsiState::normal && *at == 0x1B && end - at >= 2 && at[1] == '[') {
            start_sequence(a);  // as put_normal and put_after_esc take ESC [
            at += 2;
        } else if (a.state == AnsiState::normal && a.col < columns && (byte_kinds.kind[*at] & mask) == 0) {
            at = draw_run(a, at, end);
        } else {
            ansi_put(a, *at++);
        }
    }
}

void ansi_reset(AnsiInterp& a, Console& console, AnsiRules rules) {
    a = AnsiInterp{};
    a.rules = rules;
    a.console = &console;
}

}  // namespace marigold

void ansi_put(uint8_t ch) { ansi_put(ansi, ch); }

void marigold::ansi_write(std::span<const uint8_t> bytes) { ansi_write(ansi, bytes); }

void marigold::ansi_reset() { ansi_reset(ansi, local_console, AnsiRules{}); }
