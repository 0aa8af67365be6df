// One-liners: a Marigold door that shows the last ten lines callers left and
// lets the caller add one, typed in the field editor and shown in a colour
// of the caller's choice. Lines other nodes add appear while the caller
// reads the wall. It is built against the installed kit alone.
//
// The kit does the rest: door_init reads the board's door files and opens
// the caller's line; every wait runs the carrier, idle and time guards and
// the sysop's hotkeys; door_exit writes the exit record and ends the run.
#include <cctype>
#include <cstring>
#include <span>

#include "door/door_control.h"
#include "door/startup.h"
#include "input/keys.h"
#include "input/line_edit.h"
#include "platform/session.h"
#include "sysop/log.h"
#include "term/output.h"
#include "wall.h"
#include "wall_watch.h"

namespace {

constexpr const char* wall_file = "ONELINER.DAT";
constexpr int first_wall_row = 3;
constexpr int field_row = first_wall_row + wall_size + 2;
constexpr int field_col = 2;
constexpr uint8_t title_attr = 14;       // yellow
constexpr uint8_t prompt_attr = 11;      // light cyan
constexpr uint8_t field_attr = 0x1F;     // white on blue while typing
constexpr uint8_t plain_attr = 7;

void show_wall_lines(const Wall& wall) {
    for (int i = 0; i < wall.count; ++i) {
        const WallLine& line = wall.lines[i];
        door_goto(first_wall_row + i, 2);
        door_clear_eol();
        if (!line.name.empty()) {
            door_set_color(static_cast<uint8_t>(line.attr & 0x07));  // the name a shade darker
            door_puts(line.name.c_str());
            door_puts(": ");
        }
        door_set_color(line.attr);
        door_puts(line.text.c_str());
    }
}

void show_wall(const Wall& wall) {
    door_clear_screen(plain_attr);
    door_goto(1, 2);
    door_set_color(title_attr);
    door_puts("One-liners: what the last callers had to say");
    show_wall_lines(wall);
}

// A question under the wall, asked again when the wall changes above it.
struct Prompt {
    int row;
    const char* text;
};

void show_prompt(const Prompt& prompt) {
    door_goto(prompt.row, field_col);
    door_set_color(prompt_attr);
    door_puts(prompt.text);
}

// The wall as other nodes left it, drawn again in its place. A TTY caller,
// whose terminal cannot go back up, gets it below.
void show_changed_wall(Wall& wall, const Prompt& prompt) {
    Wall now;
    if (!wall_read(now, wall_file)) return;  // caught in the middle of nothing we can read: wait for the next
    wall = now;
    if (door.emulation == emu_tty) door_puts("\r\n");
    show_wall_lines(wall);
    show_prompt(prompt);
}

// Waits for a key, one of `keys` (compared in upper case) unless it is
// null, and shows the lines other nodes add meanwhile.
uint8_t key_watching_wall(Wall& wall, WallWatch& watch, const Prompt& prompt, const char* keys) {
    const int fds[] = {watch.fd};
    for (;;) {
        const DoorEvent event = door_wait_event(fds, -1);
        if (event.kind == event_readable) {
            if (wall_watch_changed(watch)) show_changed_wall(wall, prompt);
            continue;
        }
        if (event.kind != event_key) continue;
        if (door_key_pair_follows()) {
            door_get_key(1);  // a whole Chinese character is no choice, nor is its trail
            continue;
        }
        const auto typed = static_cast<uint8_t>(event.key & 0xFF);
        if (keys == nullptr) return typed;
        if (typed != 0 && std::strchr(keys, std::toupper(typed)) != nullptr) return typed;
    }
}

// The caller's line: the field editor where the caller's terminal can place
// the cursor, plain line input for a TTY caller (the editor returns
// edit_none there without drawing anything).
int read_line(Text<wall_text_max + 1>& text) {
    show_prompt({field_row - 1, "Your line (Enter to add, ESC to leave it):"});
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
    show_prompt({field_row + 2, "Colour: 1 blue  2 green  3 cyan  4 red  5 magenta  6 yellow  7 white "});
    const uint8_t key = door_get_choice("1234567");
    return static_cast<uint8_t>(8 + (key - '0'));
}

void add_line(Wall& wall) {
    WallLine line;
    if (!read_line(line.text)) return;
    line.attr = choose_colour();
    text_set(line.name, door.user_name.view());
    wall_clean(line.name.data());

    // Added to the wall as it is on disk now: lines other nodes left while
    // this caller typed stay.
    Text<160> error;
    if (wall_add_line(wall_file, line, wall, error)) {
        door_log("%s left a line", line.name.c_str());
    } else {
        // Both screens hear of it; the wall on disk is as it was.
        door_log("wall not saved: %s", error.c_str());
        door_goto(field_row + 4, field_col);
        door_set_color(12);
        door_printf("Sorry, the wall could not be saved: %s", error.c_str());
        door_get_key(1);
        wall_read(wall, wall_file);
    }
}

}  // namespace

int main() {
    door_set_name("oneliners");
    platform_start();
    door_init();
    door_log_open();  // the activity log, MGOLD.LOG in the board directory

    Wall wall;
    WallWatch watch;
    wall_watch_start(watch, wall_file);  // before the read: no line slips between
    const int readable = wall_read(wall, wall_file);
    show_wall(wall);
    if (!readable) {
        // Adding now would lose the lines that could not be read.
        door_log("%s is there but cannot be read", wall_file);
        door_goto(field_row, field_col);
        door_set_color(12);
        door_puts("The wall cannot be read today; nothing can be added.");
    } else {
        const Prompt ask{field_row - 1, "Leave a line on the wall? (Y/N) "};
        show_prompt(ask);
        const uint8_t answer = key_watching_wall(wall, watch, ask, "YN");
        if (answer == 'Y' || answer == 'y') {
            add_line(wall);
            show_wall(wall);
        }
    }
    const Prompt bye{field_row + 6, "Press any key to go back to the board."};
    show_prompt(bye);
    key_watching_wall(wall, watch, bye, nullptr);
    door_exit(exit_normal, 0);
}
