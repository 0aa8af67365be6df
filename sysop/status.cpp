// The local status line and the sysop's hotkeys. The status line is row 25
// of the local screen only: it is drawn through the console, never sent to
// the caller.
#include "sysop/status.h"
#include "sysop/status_internal.h"

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "door/door_control.h"
#include "door/guards.h"
#include "door/startup.h"
#include "door/startup_internal.h"
#include "platform/console.h"
#include "platform/link.h"
#include "platform/sysinfo.h"
#include "platform/telnet.h"
#include "platform/text.h"
#include "platform/video.h"
#include "sysop/chat.h"
#include "sysop/shell.h"
#include "term/caller_profile.h"

namespace {

constexpr int16_t page_hidden = 9;
constexpr int16_t page_redraw = 10;
constexpr uint8_t attr_status = 0x31;  // blue on cyan
constexpr uint8_t attr_plain = 0x07;
constexpr int status_row = 25;
constexpr int line_width = 80;

// The identification text of page 8 is stored scrambled, so that it does not
// stand in the program as plain text. Byte i is stored XOR a key that
// changes with i; the scrambling runs at compile time, and the unscrambling
// reads the stored bytes through a pointer the optimizer cannot follow, so
// it cannot fold them back into the plain text either.
constexpr unsigned char id_key(std::size_t i) { return static_cast<unsigned char>(0xA7 + 0x3D * i); }

template <std::size_t N>
struct ScrambledText {
    std::array<unsigned char, N - 1> bytes{};
    consteval explicit ScrambledText(const char (&plain)[N]) {
        for (std::size_t i = 0; i + 1 < N; ++i)
            bytes[i] = static_cast<unsigned char>(static_cast<unsigned char>(plain[i]) ^ id_key(i));
    }
};

constexpr ScrambledText kit_id{" Marigold  v"};

// Writes a text from column `col` of the status window. Everything past
// column 80 is cut: in a window one row high the console would wrap and
// scroll the line away. The byte for column 80 itself is put in its cell
// directly for the same reason (the console wraps once it is written).
void write_at(int col, const char* text) {
    if (text == nullptr || col < 1 || col > line_width) return;
    char piece[line_width + 1];
    const std::size_t room = static_cast<std::size_t>(line_width - col + 1);
    std::size_t n = text_copy(piece, room + 1, text);
    con_goto(col, 1);
    if (n == room) {
        const auto last = static_cast<uint8_t>(piece[n - 1]);
        piece[n - 1] = '\0';
        con_write(piece);
        video_write_cells(status_row - 1, line_width - 1, last, 1, con_attr());
    } else {
        con_write(piece);
    }
}

__attribute__((format(printf, 2, 3)))
void format_at(int col, const char* fmt, ...) {
    if (fmt == nullptr) return;
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    text_vformat(text, sizeof text, fmt, ap);
    va_end(ap);
    write_at(col, text);
}

const char* emulation_tag(int emulation) {
    switch (emulation) {
    case emu_tty: return "[TTY]";
    case emu_ansi: return "[ANSI]";
    case emu_avatar: return "[AVA]";
    default: return "";
    }
}

// "  終端機: vt  字集: big5  telnet: XTERM 80x24"; the telnet part only on
// a telnet line.
Text<line_width + 1> caller_profile_line() {
    Text<line_width + 1> t;
    text_printf(t, "  \xb2\xd7\xba\xdd\xbe\xf7: %s  \xa6\x72\xb6\xb0: %s",
                caller_term_name(caller_profile.term), caller_charset_name(caller_profile.charset));
    if (const TelnetFacts* f = link_telnet_facts()) {
        Text<60> telnet;
        text_printf(telnet, "  telnet: %s %ux%u", f->terminal_type.empty() ? "-" : f->terminal_type.c_str(),
                    unsigned{f->columns}, unsigned{f->rows});
        text_add(t, telnet.view());
    }
    return t;
}

// The pages' formats are the record's texts, which an application may
// replace: data, not literals the compiler could check.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void draw_page(int16_t page) {
    switch (page) {
    case 0:
        // %u of the 16-bit minutes left, as the 16-bit value it is.
        format_at(1, door.status_user_fmt, door.user_name.c_str(), unsigned{door.user_security},
                  unsigned{static_cast<uint16_t>(door.time_left)}, unsigned{door.baud}, int{door.node});
        write_at(66, emulation_tag(door.emulation));
        write_at(72, door.status_help_hint);
        break;
    case 1:
        format_at(1, door.status_info_fmt, door.user_location.c_str(), door.user_birthday.c_str(),
                  int{door.user_age});
        break;
    case 2:
        format_at(1, door.status_flags_fmt, door.flag_text[0].c_str(), door.flag_text[1].c_str(),
                  door.flag_text[2].c_str(), door.flag_text[3].c_str());
        break;
    case 3:
        format_at(1, door.status_dates_fmt, door.first_call_date.c_str(), door.subscription_date.c_str());
        break;
    case 4:
        format_at(1, door.status_calls_fmt, static_cast<long>(door.total_calls), door.last_caller.c_str(),
                  door.keyboard_flag ? " " : (door.keyboard_mark_text ? door.keyboard_mark_text : ""));
        break;
    case 5:
        format_at(1, door.status_memory_fmt, static_cast<long>(sys_free_memory()));
        break;
    case 7:
        write_at(1, door.status_help_text);
        break;
    case 8: {
        char id[kit_id.bytes.size() + 1];
        status_kit_id(id, sizeof id);
        write_at(1, id);
        format_at(13, "%d.%02d", door.kit_version / 100, door.kit_version % 100);
        break;
    }
    case 6:
        if (door.link_mode == link_remote) write_at(1, caller_profile_line().c_str());
        break;
    default: break;  // 9: the line is off
    }
}
#pragma GCC diagnostic pop

}  // namespace

void marigold::status_kit_id(char* out, int size) {
    if (out == nullptr || size <= 0) return;
    const unsigned char* stored = kit_id.bytes.data();
    asm("" : "+r"(stored));  // from here on the compiler knows nothing of the bytes
    std::size_t n = 0;
    for (; n < kit_id.bytes.size() && n + 1 < static_cast<std::size_t>(size); ++n)
        out[n] = static_cast<char>(stored[n] ^ id_key(n));
    out[n] = '\0';
}

void marigold::status_save_screen(SysopSavedScreen& s) {
    screen_cursor(&s.cursor[0], &s.cursor[1], &s.cursor[2], &s.cursor[3], 0);
    s.last_row = door.status_page == page_hidden ? 24 : 23;
    screen_save_rect(0, 0, s.last_row, 79, s.rows);
}

void marigold::status_restore_screen(SysopSavedScreen& s) {
    screen_restore_rect(0, 0, s.last_row, 79, s.rows);
    door_status_line(door.status_page);
    screen_cursor(&s.cursor[0], &s.cursor[1], &s.cursor[2], &s.cursor[3], 1);
}

// The cursor and the pen are given back as they were: the door may be in
// the middle of writing in a colour of its own (a caller's typing echoed in
// bright white) when the minute refresh draws the line. So is the mark of
// the cell written last, which may be a Big5 character's first byte still
// waiting for its second.
void door_status_line(int16_t page) {
    if (page == page_hidden && door.status_page == page_hidden) return;
    const int x = con_where_x();
    const int y = con_where_y();
    const uint8_t pen = con_attr();
    const int written = pc_screen.last_written;
    con_window(1, status_row, line_width, status_row);
    con_set_attr(page == page_hidden ? attr_plain : attr_status);
    if (page == page_redraw) {
        page = 0;
    } else {
        con_goto(1, 1);
        con_clear_eol();
    }
    con_goto(1, 1);
    door.status_page = page;
    draw_page(page);
    con_window(1, 1, line_width, page == page_hidden ? status_row : status_row - 1);
    con_set_attr(pen);
    con_goto(x, y);
    pc_screen.last_written = written;
}

namespace {

void add_minute() {
    door.time_limit += 60;
    door_minute_tick(1);
}

// No lower bound: once the limit is at or below the time used, the next
// guard pass ends the run.
void take_minute() {
    door.time_limit -= 60;
    door_minute_tick(1);
}

void lock_out() {
    door.user_security = 0;
    marigold::detail::door_end_run(exit_sysop, 0);
}

void hang_up() {
    door_hang_up();
    door.clear_on_exit = 1;
    marigold::detail::door_end_run(exit_sysop, 1);
}

void chat() { door_chat(0, 0, 10, 79, 12, 0, 22, 79, 11, 0, door.chat_header_text); }

// The flag itself shows on page 4; this key shows page 3.
void toggle_keyboard() {
    door.keyboard_flag = door.keyboard_flag ? 0 : 1;
    door_status_line(3);
}

struct SysopAction {
    uint16_t SysopKeys::*slot;
    void (*act)();
};

// Compared in this order; the first slot that holds the key acts. The page
// keys come after these.
constexpr SysopAction sysop_actions[] = {
    {&SysopKeys::key_plus_time, add_minute}, {&SysopKeys::key_minus_time, take_minute},
    {&SysopKeys::key_shell, door_shell},     {&SysopKeys::key_lock_out, lock_out},
    {&SysopKeys::key_hang_up, hang_up},      {&SysopKeys::key_chat, chat},
    {&SysopKeys::key_keyboard, toggle_keyboard},
};

}  // namespace

int door_sysop_key(uint16_t key) {
    if (key == 0) return 0;
    for (const SysopAction& action : sysop_actions) {
        if (key == door.keys.*action.slot) {
            action.act();
            return 1;
        }
    }
    for (std::size_t n = 0; n < door.keys.key_page.size(); ++n) {
        if (key == door.keys.key_page[n]) {
            door_status_line(static_cast<int16_t>(n));
            return 1;
        }
    }
    return 0;
}
