// The local ANSI interpreter: a byte-kind table and one switch per state.
// The interpreter's cursor is plain 16-bit unsigned arithmetic and is never
// clamped. Positions outside the screen are harmless because every drawing
// goes through the console, which ignores a move outside its window.

#include "term/ansi_interp.h"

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

void draw(uint8_t ch) {
    con_draw_at(ansi.col + 1, ansi.row + 1, ansi.attr, ch);
    ++ansi.col;
}

void clear_window() {
    con_set_attr(0x07);
    con_clear();
}

void act_on(uint8_t ch) {
    switch (ch) {
    case 0x0C: clear_window(); return;
    case 0x1B: ansi.state = AnsiState::after_esc; return;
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

void put_normal(uint8_t ch) {
    if ((byte_kinds.kind[ch] & acted_on) != 0) {
        act_on(ch);
        return;
    }
    draw(ch);
    wrap_check();
}

uint8_t byte(int v) { return static_cast<uint8_t>(v); }

uint8_t apply_color(uint8_t attr, int16_t n) {
    if (n == 0) return 0x07;
    if (n == 1) return byte(attr | 0x08);
    if (n == 2) return byte(attr & ~0x08);
    if (n == 4) return byte((attr & 0xF8) | 0x01);
    if (n == 5) return byte(attr | 0x80);
    if (n == 7) return byte((attr & 0x88) | 0x70);
    if (n == 8) return 0x00;
    if (n >= 30 && n <= 37) return byte((attr & 0xF8) | ansi_to_pc_color[n - 30]);
    if (n >= 40 && n <= 47) return byte((attr & 0x8F) | ansi_to_pc_color[n - 40] << 4);
    // 3, 6, 9-29, 38, 39, 48 and above, negative: the colour stays.
    return attr;
}

// Cursor arithmetic is modulo 65536, like the 16-bit registers it models.
uint16_t wrap16(int v) { return static_cast<uint16_t>(v); }

void perform(char letter) {
    int16_t p[ansi_max_numbers] = {};
    int n = ansi_parse_numbers(ansi.params, p);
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

void put_collecting(uint8_t ch) {
    if (ansi.param_len >= ansi_param_cap) {
        ansi.state = AnsiState::normal;
        ansi.param_len = 0;
        put_normal(ch);
        return;
    }
    if ((byte_kinds.kind[ch] & ends_sequence) != 0) {
        ansi.params[ansi.param_len] = '\0';
        ansi.state = AnsiState::normal;
        perform(static_cast<char>(ch));
        return;
    }
    ansi.params[ansi.param_len++] = static_cast<char>(ch);
}

}  // namespace

// Reads numbers while one starts at the reading point. After a number the
// reading goes on one byte past it only while a ";" is still ahead, so
// "1x2;3" gives 1, 2, 3 and "1x2" gives 1 alone. The ";" that usually
// follows a number is seen without a search of the rest.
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

void ansi_put(uint8_t ch) {
    if (ansi.state == AnsiState::normal) [[likely]] {
        put_normal(ch);
        return;
    }
    switch (ansi.state) {
    case AnsiState::normal: put_normal(ch); break;
    case AnsiState::after_esc:
        ansi.state = AnsiState::normal;
        if (ch == '[') {
            ansi.param_len = 0;
            ansi.state = AnsiState::collecting;
        } else {
            put_normal(ch);
        }
        break;
    case AnsiState::collecting: put_collecting(ch); break;
    }
}

void ansi_reset() { ansi = AnsiInterp{}; }
