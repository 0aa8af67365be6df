// One-liners: a Marigold door that shows the last ten lines callers left and
// lets the caller add one, typed in the field editor and shown in a colour
// of the caller's choice. It is built against the installed kit alone.
//
// The kit does the rest: door_init reads the board's door files and opens
// the caller's line; every key wait runs the carrier, idle and time guards
// and the sysop's hotkeys; door_exit writes the exit record and ends the run.
#include <cstdlib>

#include "door/door_control.h"
#include "door/startup.h"
#include "input/keys.h"
#include "input/line_edit.h"
#include "platform/session.h"
#include "sysop/log.h"
#include "term/output.h"
#include "wall.h"

namespace {

constexpr const char* wall_file = "ONELINER.DAT";
constexpr int first_wall_row = 3;
constexpr int field_row = first_wall_row + wall_size + 2;
constexpr int field_col = 2;
constexpr uint8_t title_attr = 14;       // yellow
constexpr uint8_t prompt_attr = 11;      // light cyan
constexpr uint8_t field_attr = 0x1F;     // white on blue while typing
constexpr uint8_t plain_attr = 7;

void show_wall(const Wall& wall) {
    door_clear_screen(plain_attr);
    door_goto(1, 2);
    door_set_color(title_attr);
    door_puts("One-liners: what the last callers had to say");
    for (int i = 0; i < wall.count; ++i) {
        const WallLine& line = wall.lines[i];
        door_goto(first_wall_row + i, 2);
        if (!line.name.empty()) {
            door_set_color(static_cast<uint8_t>(line.attr & 0x07));  // the name a shade darker
            door_puts(line.name.c_str());
            door_puts(": ");
        }
        door_set_color(line.attr);
        door_puts(line.text.c_str());
    }
}

// The caller's line: the field editor where the caller's terminal can place
// the cursor, plain line input for a TTY caller (the editor returns
// edit_none there without drawing anything).
int read_line(Text<wall_text_max + 1>& text) {
    door_goto(field_row - 1, field_col);
    door_set_color(prompt_attr);
    door_puts("Your line (Enter to add, ESC to leave it):");
    text.clear();
    const int16_t result = door_edit_field(field_row, field_col, wall_text_max, wall_text_max,
                                           text.data(), nullptr, nullptr, ' ', field_attr,
                                           plain_attr, edit_esc_cancels);
    if (result == edit_none) {
        door_puts("\n\r> ");
        door_input_line(text.data(), wall_text_max, 0x20, 0xFF);
    } else if (result == edit_cancelled) {
        return 0;
    }
    wall_clean(text.data());
    return !text.empty();
}

// Keys 1 to 7 give the bright colours blue to white.
uint8_t choose_colour() {
    door_goto(field_row + 2, field_col);
    door_set_color(prompt_attr);
    door_puts("Colour: 1 blue  2 green  3 cyan  4 red  5 magenta  6 yellow  7 white ");
    const uint8_t key = door_get_choice("1234567");
    return static_cast<uint8_t>(8 + (key - '0'));
}

void add_line(Wall& wall) {
    WallLine line;
    if (!read_line(line.text)) return;
    line.attr = choose_colour();
    text_set(line.name, door.user_name.view());
    wall_clean(line.name.data());
    Wall updated = wall;
    wall_add(updated, line);

    Text<160> error;
    if (wall_save(updated, wall_file, error)) {
        wall = updated;
        door_log("%s left a line", line.name.c_str());
    } else {
        // Both screens hear of it; the old wall is still on disk.
        door_log("wall not saved: %s", error.c_str());
        door_goto(field_row + 4, field_col);
        door_set_color(12);
        door_printf("Sorry, the wall could not be saved: %s", error.c_str());
        door_get_key(1);
    }
}

}  // namespace

int main() {
    door_set_name("oneliners");
    platform_start();
    door_init();
    door_log_open();  // the activity log, MGOLD.LOG in the board directory

    Wall wall;
    const int readable = wall_read(wall, wall_file);
    show_wall(wall);
    if (!readable) {
        // Saving now would lose the lines that could not be read.
        door_log("%s is there but cannot be read", wall_file);
        door_goto(field_row, field_col);
        door_set_color(12);
        door_puts("The wall cannot be read today; nothing can be added.");
    } else {
        door_goto(field_row - 1, field_col);
        door_set_color(prompt_attr);
        door_puts("Leave a line on the wall? (Y/N) ");
        const uint8_t answer = door_get_choice("YN");
        if (answer == 'Y' || answer == 'y') {
            add_line(wall);
            show_wall(wall);
        }
    }
    door_goto(field_row + 6, field_col);
    door_set_color(plain_attr);
    door_puts("Press any key to go back to the board.");
    door_get_key(1);
    door_exit(exit_normal, 0);
    return EXIT_SUCCESS;
}
