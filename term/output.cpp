#include "term/output.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <initializer_list>
#include <cstdio>

#include "door/door_control.h"
#include "platform/console.h"
#include "platform/text.h"
#include "term/fossil.h"
#include "term/local_screen.h"

namespace {

// PC colour 0-7 to the ANSI colour number.
constexpr int ansi_fg_codes[8] = {30, 34, 32, 36, 31, 35, 33, 37};
constexpr int ansi_bg_codes[8] = {40, 44, 42, 46, 41, 45, 43, 47};

char ansi_result[40];
char avatar_result[8];

bool remote() { return door.link_mode == link_remote; }
bool tty() { return door.emulation == emu_tty; }

void send_code(const char* s) { door_send_paced(door.com_port, s); }
void send_code(AvatarCode c) { door_send_paced_bytes(door.com_port, c.bytes, c.len); }

AvatarCode avatar_code(std::initializer_list<unsigned char> bytes) {
    std::size_t n = 0;
    for (unsigned char b : bytes) avatar_result[n++] = static_cast<char>(b);
    avatar_result[n] = '\0';
    return {avatar_result, n};
}

// Sends the code of the caller's emulation; TTY callers get none.
template <typename AnsiFn, typename AvatarFn>
void send_emulation_code(AnsiFn ansi_code, AvatarFn avatar) {
    if (!remote()) return;
    if (door.emulation == emu_ansi) send_code(ansi_code());
    else if (door.emulation == emu_avatar) send_code(avatar());
}

// The caller's terminal takes a line feed as the start of the next line,
// the way a DOS-dialect terminal does (and the VT caller's screen model with
// it), so the local screen shows the door's writes the same way; the
// console's own line feed keeps the column.
void local_put(uint8_t ch) {
    con_put_char(ch);
    if (ch == '\n') con_put_char('\r');
}

void local_write(const char* s) {
    for (; s != nullptr && *s != '\0'; ++s) local_put(static_cast<uint8_t>(*s));
}

// Value of one hex digit of a 04h colour code: 3Ah-7Fh count as letters.
int colour_digit(unsigned char b) {
    if (b >= 0x3A && b <= 0x7F) return std::toupper(b) - 55;
    return b - 48;
}

}  // namespace

const char* ansi_clear_screen() {
    text_copy(ansi_result, sizeof ansi_result, "\x1b[2J");
    return ansi_result;
}

const char* ansi_goto(int row, int col) {
    text_format(ansi_result, sizeof ansi_result, "\x1b[%d;%dH", row % 256, col % 256);
    return ansi_result;
}

const char* ansi_clear_eol() {
    text_copy(ansi_result, sizeof ansi_result, "\x1b[K");
    return ansi_result;
}

const char* ansi_color(uint8_t attr) {
    // Blink (5) before bright (1), each 0 when absent; but a 0 resets every
    // attribute before it, so blink without bright is "0;5", never "5;0".
    const bool blink = (attr & 0x80) != 0, bright = (attr & 0x08) != 0;
    const int first = blink && bright ? 5 : 0;
    const int second = bright ? 1 : (blink ? 5 : 0);
    text_format(ansi_result, sizeof ansi_result, "\x1b[%d;%d;%d;%dm", first, second,
                ansi_bg_codes[(attr >> 4) & 7], ansi_fg_codes[attr & 7]);
    return ansi_result;
}

AvatarCode avatar_clear_screen() { return avatar_code({0x0C}); }

AvatarCode avatar_goto(int row, int col) {
    return avatar_code({0x16, 0x08, static_cast<unsigned char>(row), static_cast<unsigned char>(col)});
}

AvatarCode avatar_clear_eol() { return avatar_code({0x16, 0x07}); }

AvatarCode avatar_color(uint8_t attr) { return avatar_code({0x16, 0x01, attr}); }

void door_set_color(uint8_t attr) {
    if (tty()) return;
    con_set_attr(attr);
    send_emulation_code([&] { return ansi_color(attr); }, [&] { return avatar_color(attr); });
}

void door_clear_screen(uint8_t attr) {
    door_set_color(attr);
    con_clear();
    send_emulation_code(ansi_clear_screen, avatar_clear_screen);
}

void door_goto(int row, int col) {
    if (tty()) return;
    con_goto(col + 1, row + 1);
    send_emulation_code([&] { return ansi_goto(row + 1, col + 1); },
                        [&] { return avatar_goto(row + 1, col + 1); });
}

void door_clear_eol() {
    if (tty()) return;
    con_clear_eol();
    send_emulation_code(ansi_clear_eol, avatar_clear_eol);
}

void door_puts(const char* s) {
    local_write(s);
    if (remote()) door_send_paced(door.com_port, s);
}

void door_putc(uint8_t ch) {
    local_put(ch);
    if (remote()) fossil_send_char(door.com_port, ch);
}

void door_repeat_char(uint8_t ch, int n) {
    char run[256];
    int count = n % 256;
    if (count < 0) count += 256;
    std::memset(run, ch, static_cast<std::size_t>(count));
    run[count] = '\0';
    door_puts(run);
}

void door_write_block(const uint8_t* buf, std::size_t len, int local) {
    if (local)
        for (std::size_t i = 0; i < len; ++i) local_put(buf[i]);
    if (!remote()) return;
    // The driver call counts in 16 bits; a longer block goes in pieces.
    for (std::size_t done = 0; done < len;) {
        auto piece = static_cast<uint16_t>(std::min<std::size_t>(len - done, 0xFFFF));
        fossil_write_block(door.com_port, buf + done, piece);
        done += piece;
    }
}

void door_printf(const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    text_vformat(text, sizeof text, fmt, ap);
    va_end(ap);
    door_puts(text);
}

void door_printf_at(int row, int col, uint8_t attr, const char* fmt, ...) {
    door_goto(row, col);
    door_set_color(attr);
    uint8_t current = attr;

    char text[512];
    va_list ap;
    va_start(ap, fmt);
    text_vformat(text, sizeof text, fmt, ap);
    va_end(ap);

    // The cells are written straight into the screen from (row, col); a
    // text longer than the row continues on the next one and stops at the
    // end of the screen. The caller gets the bytes themselves.
    int cell = row * 80 + col;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == 0x04) {
            if (!p[1] || !p[2]) break;  // a colour code cut off by the end of the text
            current = static_cast<uint8_t>(16 * colour_digit(p[1]) + colour_digit(p[2]));
            door_set_color(current);
            p += 3;
            if (!*p) break;
        }
        if (cell >= 0 && cell < screen_cells) screen_write_cells(cell / 80, cell % 80, *p, 1, current);
        ++cell;
        if (remote()) fossil_send_char(door.com_port, *p);
    }
}
