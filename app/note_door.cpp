// Pinwall's main flow: start the kit, welcome the caller, then serve the
// menu of B (back to the board), H (hang up), W (write) and R (read).
#include "app/note_door.h"

#include <cstdlib>

#include "app/composer.h"
#include "app/config.h"
#include "app/history.h"
#include "door/door_control.h"
#include "door/guards.h"
#include "door/startup.h"
#include "input/keys.h"
#include "platform/clock.h"
#include "platform/session.h"
#include "term/output.h"
#include "term/screen_file.h"

namespace {

// "■ 請按任一鍵回到" (press any key to return to), completed by the board's name.
constexpr const char* back_text =
    "\xfe \xbd\xd0\xab\xf6\xa5\xf4\xa4\x40\xc1\xe4\xa6\x5e\xa8\xec";

struct BackColours {
    uint8_t text_attr;
    uint8_t name_attr;
};
constexpr BackColours back_colours[7] = {
    {7, 15}, {1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 13}, {6, 14},
};

[[noreturn]] void leave_door() { door_exit(exit_normal, 0); }

void show_welcome() {
    door_clear_screen(7);
    door_send_file("PWLWEL.ANS");
    door_get_key(1);
    door_clear_screen(7);
}

[[noreturn]] void go_back() {
    door_clear_screen(7);
    door_goto(12, 18);
    const BackColours& pair = back_colours[note_back_colour(clock_now())];
    door_set_color(pair.text_attr);
    door_printf("%s", back_text);
    door_set_color(pair.name_attr);
    if (auto line = read_config_line(config_file_name, 2)) door_printf(" %s", line->c_str());
    door_get_key(1);
    leave_door();
}

void ask_hang_up() {
    door_clear_screen(7);
    door_set_color(12);
    door_goto(12, 30);
    if (auto line = read_config_line(config_file_name, 4)) door_printf("%s", line->c_str());
    uint16_t key = door_get_key(1);
    if (key == 'Y' || key == 'y') {
        door_hang_up();
        leave_door();
    }
}

uint16_t menu_choice() {
    uint16_t key = door_menu("PWLTOP", "HBWR", 1);
    if (key >= 'a' && key <= 'z') key = static_cast<uint16_t>(key - 32);
    return key;
}

// The door's own settings, checked before the kit starts like the kit's.
void check_settings() {
    int keep = 0;
    Text<160> problem;
    if (history_keep_setting(keep, problem)) return;
    platform_note_failure(problem.c_str());
    leave_door();
}

}  // namespace

int note_back_colour(int32_t t) {
    uint32_t s = static_cast<uint32_t>(t) & 0xFFFFu;
    s = s * 22695477u + 1u;
    uint32_t r = (s >> 16) & 0x7FFFu;
    return static_cast<int>(r * 7u / 32768u);
}

void show_note() {
    door_clear_screen(7);
    NotePath path;
    read_note_path(path);
    if (path.empty()) {
        note_sysop_message("\xfe No note to show: PINWAL.DAT names no note file");
    } else {
        door_send_file(path.c_str());
    }
    door_get_key(1);
    door_clear_screen(7);
}

void run_note_door() {
    door.exitinfo_mode = exitinfo_1493;
    check_settings();
    door_init();
    show_welcome();
    for (;;) {
        switch (menu_choice()) {
            case 'B': go_back();
            case 'H': ask_hang_up(); break;
            case 'W': compose_note(); break;
            case 'R': show_note(); break;
            default: break;  // the menu lets no other key through
        }
    }
}
