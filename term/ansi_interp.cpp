// The local ANSI interpreter: a byte-kind table and one switch per state.
// The interpreter's cursor is plain 16-bit unsigned arithmetic and is never
// clamped. Positions outside the screen are harmless because every drawing
// goes through the console, which ignores a move outside its window.
//
// ansi_write takes a block: the bytes of a sequence and runs of drawn text
// are taken in loops of their own, without a call per byte. The rarer
// paths are kept out of line so that the common ones stay short.

#include "term/ansi_interp.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "platform/console.h"

AnsiInterp ansi;

namespace {

// ANSI colour number 0-7 (red 1, green 2, ... blue 4) to PC colour bits.
constexpr uint8_t ansi_to_pc_color[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What each byte is to the state machine, looked up once per byte: in the
// normal state whether it is drawn or acted on, while collecting whether it
// ends the sequence (the final letters and NUL).
constexpr uint8_t acted_on = 1;
constexpr uint8_t ends_sequence = 2;

struct ByteKinds {
    uint8_t kind[256] = {};
    constexpr ByteKinds() {
        for (int c : {0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B}) kind[c] = acted_on;
        for (const char* c = "HABCDfRnsuJKpmhl"; *c != '\0'; ++c) kind[static_cast<uint8_t>(*c)] = ends_sequence;
        kind[0] = ends_sequence;
    }
};
constexpr ByteKinds byte_kinds;

constexpr uint16_t columns = 80;
constexpr uint16_t bottom_row = 24;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void wrap_check() {
    if (ansi.col < columns) return;
    ++ansi.row;
    if (ansi.row > bottom_row) {
        // The DOS console scrolls the whole screen when a line feed reaches
        // its bottom row; the interpreter then stays on that row.
        con_stdout_write("\n");
        ansi.row = bottom_row;
    }
    ansi.col = 0;
}

void clear_window() {
    con_set_attr(0x07);
    con_clear();
}

// The bytes other than ESC the normal state acts on instead of drawing,
// then the wrap.
[[gnu::noinline]] void act_on(uint8_t ch) {
    switch (ch) {
    case 0x0C: clear_window(); return;
    case 0x08:
        if (ansi.col != 0) --ansi.col;
        break;
    case 0x09: ansi.col = static_cast<uint16_t>((ansi.col & ~7u) + 8); break;
    case 0x0A:
        ++ansi.row;
        ansi.col = 0;
        break;
    case 0x0D: ansi.col = 0; break;
    default: break;
    }
    wrap_check();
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

// Cursor arithmetic is modulo 65536, like the 16-bit registers it models.
uint16_t wrap16(int v) { return static_cast<uint16_t>(v); }

[[gnu::noinline]] void perform(char letter) {
    int16_t p[ansi_max_numbers] = {};
    const int n = ansi_parse_numbers(ansi.params, p);
    switch (letter) {
    case 'H':
    case 'f':
        ansi.row = n >= 1 ? wrap16(p[0] - 1) : 0;
        ansi.col = n >= 2 ? wrap16(p[1] - 1) : 0;
        break;
    case 'A': ansi.row = wrap16(ansi.row - (n >= 1 ? p[0] : 1)); break;
    case 'B': ansi.row = wrap16(ansi.row + (n >= 1 ? p[0] : 1)); break;
    case 'C': ansi.col = wrap16(ansi.col + (n >= 1 ? p[0] : 1)); break;
    case 'D': ansi.col = wrap16(ansi.col - (n >= 1 ? p[0] : 1)); break;
    case 's':
        ansi.saved_row = ansi.row;
        ansi.saved_col = ansi.col;
        break;
    case 'u':
        ansi.row = ansi.saved_row;
        ansi.col = ansi.saved_col;
        break;
    case 'J':
        if (ansi.params[0] == '2') clear_window();
        break;
    case 'K':
        con_goto(ansi.col + 1, ansi.row + 1);
        con_set_attr(ansi.attr);
        con_clear_eol();
        break;
    case 'm':
        for (int i = 0; i < n; ++i) ansi.attr = apply_color(ansi.attr, p[i]);
        break;
    default: break;  // R n p h l and NUL: consumed
    }
}

// A drawn byte at the interpreter's cursor, which then moves right; past
// column 80 it wraps like any other byte.
void draw(uint8_t ch) {
    const int x = ansi.col + 1;
    ++ansi.col;
    con_draw_at(x, ansi.row + 1, ansi.attr, ch);
    wrap_check();
}

void put_normal(uint8_t ch) {
    if (ch == 0x1B) {
        ansi.state = AnsiState::after_esc;
        return;
    }
    if ((byte_kinds.kind[ch] & acted_on) != 0) {
        act_on(ch);
        return;
    }
    draw(ch);
}

// ESC [ seen: the parameter bytes are collected from empty.
void start_sequence() {
    ansi.param_len = 0;
    ansi.state = AnsiState::collecting;
}

[[gnu::noinline]] void put_after_esc(uint8_t ch) {
    ansi.state = AnsiState::normal;
    if (ch == '[') {
        start_sequence();
        return;
    }
    put_normal(ch);
}

// A sequence that reached the cap is abandoned and the byte taken as
// normal text; a final byte performs the sequence.
[[gnu::noinline]] void end_collecting(uint8_t ch) {
    ansi.state = AnsiState::normal;
    if (ansi.param_len >= ansi_param_cap) {
        ansi.param_len = 0;
        put_normal(ch);
        return;
    }
    ansi.params[ansi.param_len] = '\0';
    perform(static_cast<char>(ch));
}

// The bytes of a sequence from `at` up to its end (or the end of the
// buffer), collected in a loop of their own. Returns where it stopped.
const uint8_t* collect_run(const uint8_t* at, const uint8_t* end) {
    uint16_t len = ansi.param_len;
    while (at < end) {
        const uint8_t ch = *at++;
        if (len >= ansi_param_cap || (byte_kinds.kind[ch] & ends_sequence) != 0) {
            ansi.param_len = len;
            end_collecting(ch);
            return at;
        }
        ansi.params[len++] = static_cast<char>(ch);
    }
    ansi.param_len = len;
    return at;
}

void put_collecting(uint8_t ch) { collect_run(&ch, &ch + 1); }

// A run of drawn bytes from `at` that ends at or before column 80, drawn in
// one console call: byte by byte each would draw at the interpreter's
// cursor and move it right, and only the last could reach column 80 and
// wrap. Returns where the run ends.
const uint8_t* draw_run(const uint8_t* at, const uint8_t* end) {
    const std::size_t room = columns - ansi.col;
    const std::size_t left = static_cast<std::size_t>(end - at);
    const uint8_t* const stop = at + std::min(room, left);
    const uint8_t* run_end = at;
    while (run_end < stop && (byte_kinds.kind[*run_end] & acted_on) == 0) ++run_end;
    const auto n = static_cast<std::size_t>(run_end - at);
    con_draw_run(ansi.col + 1, ansi.row + 1, ansi.attr, std::span<const uint8_t>(at, n));
    ansi.col = static_cast<uint16_t>(ansi.col + n);
    wrap_check();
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
void ansi_put(uint8_t ch) {
    switch (ansi.state) {
    case AnsiState::normal: put_normal(ch); return;
    case AnsiState::collecting: put_collecting(ch); return;
    case AnsiState::after_esc: put_after_esc(ch); return;
    }
}

void ansi_write(std::span<const uint8_t> bytes) {
    const uint8_t* at = bytes.data();
    const uint8_t* const end = at + bytes.size();
    while (at < end) {
        if (ansi.state == AnsiState::collecting) {
            at = collect_run(at, end);
        } else if (ansi.state == AnsiState::normal && *at == 0x1B && end - at >= 2 && at[1] == '[') {
            start_sequence();  // as put_normal and put_after_esc take ESC [
            at += 2;
        } else if (ansi.state == AnsiState::normal && ansi.col < columns && (byte_kinds.kind[*at] & acted_on) == 0) {
            at = draw_run(at, end);
        } else {
            ansi_put(*at++);
        }
    }
}

void ansi_reset() { ansi = AnsiInterp{}; }
