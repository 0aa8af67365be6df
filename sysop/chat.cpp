// Sysop chat on a split screen: the sysop's window, a header line and the
// caller's window, each side's keys in its own window. Everything is drawn
// through the dual output, so the caller sees the same picture.
//
// A window is a page that fills from the top. When its bottom line ends the
// text goes on at the top; the last three lines of the page before stay
// visible at the bottom (the wrapped flag) until the writer comes within
// reach of them, and are cleared then.
#include "sysop/chat.h"

#include <algorithm>

#include "door/door_control.h"
#include "door/door_info.h"
#include "door/guards.h"
#include "door/guards_internal.h"
#include "input/big5_text.h"
#include "input/key_codes.h"
#include "input/keys.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "sysop/log.h"
#include "sysop/status.h"
#include "sysop/status_internal.h"
#include "term/caller_profile.h"
#include "term/local_screen.h"
#include "term/output.h"

uint8_t chat_active = 0;

namespace {

constexpr uint8_t blank = 0x20;
// Rows at the bottom of a window kept from the page before.
constexpr int kept_rows = 3;

struct ChatWindow {
    int top, left, bottom, right;
    int row, col;  // col may be right + 1: the line is full
    int wrapped;
    uint8_t attr;
    const char* log_format;
};

int clamp_row(int r) { return std::clamp(r, 0, screen_rows - 1); }
int clamp_col(int c) { return std::clamp(c, 0, screen_cols - 1); }

// Bounds from the application are kept on the screen and in order.
ChatWindow make_window(int top, int left, int bottom, int right, uint8_t attr, const char* log_format) {
    ChatWindow w{};
    w.top = clamp_row(top);
    w.bottom = std::max(w.top, clamp_row(bottom));
    w.left = clamp_col(left);
    w.right = std::max(w.left, clamp_col(right));
    w.row = w.top;
    w.col = w.left;
    w.attr = attr;
    w.log_format = log_format;
    return w;
}

void clear_window(const ChatWindow& w) { door_fill_rect(w.top, w.left, w.bottom, w.right, blank, w.attr); }

// Colour and cursor of the window whose side typed the key.
void enter_window(const ChatWindow& w) {
    door_set_color(w.attr);
    door_goto(w.row, w.col);
}

void bottom_check(ChatWindow& w) {
    if (w.row >= w.bottom - kept_rows && w.wrapped) {
        door_fill_rect(w.bottom - kept_rows + 1, w.left, w.bottom, w.right, blank, w.attr);
        w.wrapped = 0;
    }
}

void log_finished_line(const ChatWindow& w) {
    if (!door.log_open) return;
    char text[screen_cols + 1] = {};
    screen_read_text(w.row, w.left, w.right - w.left + 1, text);
    trim_blanks(text);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (text[0] != '\0') door_log(w.log_format, text);  // a record text
#pragma GCC diagnostic pop
}

void end_line(ChatWindow& w) {
    log_finished_line(w);
    if (door.emulation == emu_tty) door_puts("\n\r");
    ++w.row;
    if (w.row > w.bottom) {
        door_fill_rect(w.top, w.left, w.bottom - kept_rows, w.right, blank, w.attr);
        w.row = w.top;
        w.wrapped = 1;
    }
    w.col = w.left;
    bottom_check(w);
}

// Whether a side's terminal sends one key per character of text (a UTF-8
// terminal, its typing converted to Big5): its Big5 pairs arrive lead and
// trail together, and its Backspace means the whole character.
bool caller_types_whole_characters() { return caller_profile.charset == CallerCharset::utf8; }

// A lead typed as part of a whole character does not go into the last
// column of a wider window: its trail would begin the next line.
bool starts_pair_at_last_column(const ChatWindow& w, uint16_t key, bool whole_characters) {
    return whole_characters && is_big5_lead(key) && w.col == w.right && w.right > w.left;
}

void put_key_char(ChatWindow& w, uint16_t key, bool whole_characters) {
    if (w.col > w.right || starts_pair_at_last_column(w, key, whole_characters)) end_line(w);
    door_goto(w.row, w.col);
    const char one[2] = {static_cast<char>(key), '\0'};
    door_puts(one);
    ++w.col;
    bottom_check(w);
}

// The window row's bytes from its left edge up to column `end`, read from
// the text memory (the BIOS way of reading moves the cursor).
int read_row(const ChatWindow& w, int end, char (&text)[screen_cols]) {
    const int n = std::clamp(end - w.left, 0, screen_cols);
    for (int i = 0; i < n; ++i) text[i] = static_cast<char>(video_read_cell(w.row, w.left + i) & 0xFF);
    return n;
}

// Cells of the character before the cursor (for Backspace and Left) and of
// the one at it (for Right): the whole Big5 pair for a side that types whole
// characters, else one.
int cells_before_cursor(const ChatWindow& w, bool whole_characters) {
    if (!whole_characters) return 1;
    char text[screen_cols];
    const int n = read_row(w, std::min(w.col, w.right + 1), text);
    return big5_bytes_before(text, n, n);
}
int cells_at_cursor(const ChatWindow& w, bool whole_characters) {
    if (!whole_characters) return 1;
    char text[screen_cols];
    const int n = read_row(w, w.right + 1, text);
    return big5_bytes_at(text, n, w.col - w.left);
}

void erase_before_cursor(ChatWindow& w, bool whole_characters) {
    if (w.col <= w.left) {
        w.col = w.left;
        return;
    }
    const int cells = cells_before_cursor(w, whole_characters);
    w.col -= cells;
    door_puts(cells == 2 ? "\b\b  \b\b" : "\b \b");
}

void key_step(ChatWindow& w, uint16_t key, bool whole_characters) {
    switch (key) {
    case key_backspace: erase_before_cursor(w, whole_characters); break;
    case key_enter: end_line(w); break;
    case key_ctrl_r:
        clear_window(w);
        w.row = w.top;
        w.col = w.left;
        break;
    case key_esc: break;  // only the caller's ESC comes here: the caller cannot end chat
    case key_home: w.col = w.left; break;
    case key_end: w.col = w.right; break;
    case key_left: w.col = std::max(w.col - cells_before_cursor(w, whole_characters), w.left); break;
    case key_right: w.col = std::min(w.col + cells_at_cursor(w, whole_characters), w.right); break;
    case key_up:
        w.row = std::max(w.row - 1, w.top);
        bottom_check(w);
        break;
    case key_down:
        w.row = std::min(w.row + 1, w.bottom);
        bottom_check(w);
        break;
    default:
        if (key < 255) put_key_char(w, key, whole_characters);
        break;
    }
    door.last_activity = clock_now();
    door_goto(w.row, w.col);
}

// Runs until the sysop's ESC. The guards run on every pass and may end the
// door run from here; when neither side has a key the loop sleeps in poll()
// until one arrives or a guard is next due.
void chat_loop(ChatWindow& sysop, ChatWindow& caller) {
    for (;;) {
        door_check_guards();
        const uint16_t key = local_key();
        if (key == 0) {
            const uint16_t remote = door.link_mode == link_remote ? remote_key(door.com_port) : 0;
            if (remote != 0) {
                enter_window(caller);
                key_step(caller, remote, caller_types_whole_characters());
            } else {
                door_guards_sleep();
            }
            continue;
        }
        if (key == key_esc) {
            door_flush_input();
            return;
        }
        enter_window(sysop);
        if (door_sysop_key(key)) {
            door_flush_input();
            continue;
        }
        key_step(sysop, key, keyboard_whole_characters());
    }
}

}  // namespace

void door_fill_rect(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr) {
    const int count = (right - left + 1) % 256;
    for (int row = top; row <= bottom; ++row) {
        door_goto(row, left);
        door_set_color(attr);
        if (count > 0) door_repeat_char(ch, count);
    }
}

void door_chat(int sysop_top, int sysop_left, int sysop_bottom, int sysop_right, int user_top,
               int user_left, int user_bottom, int user_right, int header_row, int header_col,
               const char* header_text) {
    if (chat_active) return;
    chat_active = 1;
    if (door.log_open && door.log_events) door_log("%s", door.log_texts[3]);

    SysopSavedScreen saved;
    status_save_screen(saved);
    door_clear_screen(0x07);
    if (door.on_chat_start) door.on_chat_start();

    ChatWindow sysop = make_window(sysop_top, sysop_left, sysop_bottom, sysop_right,
                                   door.chat_sysop_color, "Sysop: %s");
    ChatWindow caller = make_window(user_top, user_left, user_bottom, user_right,
                                    door.chat_user_color, "User : %s");
    clear_window(sysop);
    clear_window(caller);
    // Through "%s": a "%" in the header is shown, not taken as a format.
    if (header_text != nullptr)
        door_printf_at(header_row, header_col, door.chat_header_color, "%s", header_text);
    door_goto(sysop.row, sysop.col);

    chat_loop(sysop, caller);

    chat_active = 0;
    status_restore_screen(saved);
    if (door.on_chat_end) door.on_chat_end();
}
