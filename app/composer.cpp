// The W command: the composer screen, the save question, the colour choice
// and the note file, an ANSI screen that R and any ANSI viewer can show.
#include "app/composer.h"

#include <cstdarg>
#include <string>

#include "app/config.h"
#include "app/history.h"
#include "door/door_control.h"
#include "input/big5_text.h"
#include "input/keys.h"
#include "input/line_edit.h"
#include "platform/dos_file.h"
#include "platform/trace.h"
#include "platform/video.h"
#include "term/output.h"
#include "term/screen_file.h"

NoteDraft note_draft;

namespace {

constexpr int heading_max = 14;
constexpr int line_max = 74;
constexpr int first_field_row = 8;
constexpr int field_col = 4;
constexpr uint8_t field_edit_attr = 27;  // light cyan on blue
constexpr uint8_t field_done_attr = 3;   // cyan on black

// 79 columns, = and - by turns, = at both ends.
constexpr const char* composer_rule =
    "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=\n\r";

// Colour keys 1 to 8; every other key gives the plain code.
constexpr const char* colour_codes[8] = {
    "\x1b[0;1;37m", "\x1b[0;1;33m", "\x1b[0;1;35m", "\x1b[0;1;31m",
    "\x1b[0;1;36m", "\x1b[0;1;32m", "\x1b[0;1;34m", "\x1b[0m",
};
constexpr const char* plain_colour = "\x1b[0m";

// "■ 留言沒有存起來, 請按任一鍵繼續" (the note was not saved, press any key):
// all the caller learns of a failed save; the why is the sysop's.
constexpr const char* not_saved_text =
    "\xfe \xaf\x64\xa8\xa5\xa8\x53\xa6\xb3\xa6\x73\xb0\x5f\xa8\xd3\x2c\x20"
    "\xbd\xd0\xab\xf6\xa5\xf4\xa4\x40\xc1\xe4\xc4\x7e\xc4\xf2";

struct FieldPrompt {
    uint8_t attr;
    const char* prompt;
};
constexpr FieldPrompt field_prompts[9] = {
    {7, "\n\r\n\r2->"}, {15, "\n\r3->"}, {7, "\n\r4->"}, {15, "\n\r5->"}, {7, "\n\r6->"},
    {15, "\n\r7->"},    {7, "\n\r8->"},  {15, "\n\r9->"}, {7, "\n\r10>"},
};

// Prints configuration line n between `before` and `after`; a line that
// cannot be read is left out (read_config_line has told the sysop).
void print_config_line(long n, uint8_t attr, const char* before, const char* after) {
    door_set_color(attr);
    if (auto line = read_config_line(config_file_name, n)) door_printf("%s%s%s", before, line->c_str(), after);
}

void show_composer_header() {
    door_clear_screen(7);
    door_set_color(3);
    door_printf("%s", door.user_name.c_str());
    door_set_color(11);
    // " ■ 剩餘時間: %d" (time left: minutes)
    door_printf(" \xfe \xb3\xd1\xbe\x6c\xae\xc9\xb6\xa1: %d\n\r", door.time_left);
    door_set_color(1);
    door_puts(composer_rule);
    print_config_line(5, 9, "", "\r");
    door_set_color(1);
    door_puts(composer_rule);
    print_config_line(8, 14, "", "\r");
}

void read_heading() {
    note_draft.heading.clear();
    door_set_color(15);
    door_puts("\n\r1->");
    // Bytes below 20h are refused at the keyboard so they are not even
    // echoed; DEL is dropped afterwards.
    door_input_line(note_draft.heading.data(), heading_max, 0x20, 255);
    note_strip_controls(note_draft.heading.data());
}

void edit_text_lines() {
    for (int i = 0; i < 9; ++i) {
        door_set_color(field_prompts[i].attr);
        door_puts(field_prompts[i].prompt);
        // Every way out of a field moves on to the next line; the result
        // does not matter.
        door_edit_field(first_field_row + i, field_col, line_max, line_max,
                        note_draft.text_lines[i].data(), nullptr, nullptr, ' ',
                        field_edit_attr, field_done_attr, edit_leave_on_move | edit_auto_enter);
        note_strip_controls(note_draft.text_lines[i].data());
    }
}

// 1 for yes, 0 for no; every other key is ignored.
int ask_to_save() {
    print_config_line(6, 15, "\n\r\n\r", "");
    note_draft.taken = clock_local(clock_now());
    for (;;) {
        uint16_t key = door_get_key(1);
        if (key == 'Y' || key == 'y') return 1;
        if (key == 'N' || key == 'n') return 0;
    }
}

void choose_colour() {
    door_clear_screen(7);
    door_send_file("PWLCHS.ANS");
    text_set(note_draft.colour_code, note_colour_for_key(door_get_key(1)));
}

void add_formatted(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add_formatted(std::string& out, const char* fmt, ...) {
    // The longest piece is a date or time line of under 120 bytes.
    char piece[160];
    va_list ap;
    va_start(ap, fmt);
    text_vformat(piece, sizeof piece, fmt, ap);
    va_end(ap);
    out += piece;
}

// Ten runs of "=-=-=-=-", coloured first and second by turns.
void add_rule(std::string& out, const char* first, const char* second) {
    for (int i = 0; i < 10; ++i) {
        out += (i % 2 == 0) ? first : second;
        out += "=-=-=-=-";
    }
}

// A caller's text with its control bytes dropped.
template <std::size_t N>
Text<N> cleaned(std::string_view text) {
    Text<N> copy;
    text_set(copy, text);
    note_strip_controls(copy.data());
    return copy;
}

// The note replaced, and recorded in its history with who wrote it.
int save_note_with_history(const char* path, const std::string& bytes, Text<160>& error) {
    HistoryEntry entry;
    entry.author = cleaned<sizeof(entry.author.bytes)>(door.user_name.view());
    entry.node = door.node;
    entry.heading = cleaned<sizeof(entry.heading.bytes)>(note_draft.heading.view());
    int keep = history_default_keep;
    Text<160> unused;  // the setting was checked at start-up
    history_keep_setting(keep, unused);
    return history_save_note(path, bytes, entry, keep, error);
}

}  // namespace

const char* note_colour_for_key(uint16_t key) {
    unsigned low = key & 0xFFu;
    return (low >= '1' && low <= '8') ? colour_codes[low - '1'] : plain_colour;
}

void note_strip_controls(char* text) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        auto byte = static_cast<unsigned char>(*in);
        if (byte >= 0x20 && byte != 0x7F) *out++ = *in;
    }
    *out = '\0';
    // Every later reader gets the note's bytes as they are: half a pair
    // would break the character after it, and 80h-9Fh are controls to some.
    big5_keep_whole_pairs(text, static_cast<int>(out - text));
}

void note_sysop_message(const char* text) {
    // The status row is the sysop's alone; the message stays there until
    // the status line is next drawn.
    constexpr int row = screen_rows - 1;
    constexpr uint8_t attr = 0x4F;  // bright white on red
    video_write_cells(row, 0, ' ', screen_cols, attr);
    for (int col = 0; col < screen_cols && text[col] != '\0'; ++col) {
        video_write_cells(row, col, static_cast<uint8_t>(text[col]), 1, attr);
    }
}

std::string note_file_bytes(const NoteDraft& draft, const char* user_name, const char* line7) {
    auto name = cleaned<sizeof(door.user_name.bytes)>(user_name ? user_name : "");
    auto heading = cleaned<sizeof(draft.heading.bytes)>(draft.heading.view());
    std::string out = "\x1b[D\x0c \x1b[D\x05\x1b[2J";
    out.reserve(2048);
    add_rule(out, "\x1b[0;35m", "\x1b[1m");
    out += "\x1b[0;1;33m\xfe \x1b[37mPinw\x1b[0mal\x1b[1;30ml \x1b[0mv\x1b[1m2\x1b[0m.\x1b[1m00 "
           "\x1b[33m\xfe    ";
    add_rule(out, "\x1b[0;1;31m", "\x1b[0;31m");
    out += "\n\r";
    add_formatted(out, "\x1b[0;1;37m %s \x1b[0;37m%s", name.c_str(), line7 ? line7 : "");
    out += "\n\r";
    add_formatted(out, "  %s%s\n\r\n\r", draft.colour_code.c_str(), heading.c_str());
    for (const auto& line : draft.text_lines) {
        add_formatted(out, "  %s\n\r", cleaned<sizeof(line.bytes)>(line.view()).c_str());
    }
    add_rule(out, "\x1b[0;36m", "\x1b[1m");
    out += "\x1b[37m                                  PRES\x1b[0mS \x1b[1;30mEN\x1b[0mT\x1b[1mE"
           "\x1b[0mR\x1b[1m\n\r";
    const DosDateTime& t = draft.taken;
    add_formatted(out,
                  "\x1b[0;1;32m=-=-=-=-=-\x1b[0;32m=-=\x1b[1;33m\xfe%02d/%02d/%d\x1b[0;32m-=-=-=-=-"
                  "\x1b[1m=-=-=-=-=-\x1b[0;32m=-=-=-=-\x1b[1;33m\xfe",
                  t.month, t.day, t.year);
    add_formatted(out, "%02d:%02d:%02d\x1b[32m=-=-=-=-=-=-\x1b[0;32m=-=-=-=-=\x1b[D\x01", t.hour,
                  t.minute, t.second);
    return dos_text_encode(out);
}

void save_note() {
    choose_colour();
    door_printf("\n\r\n\rSavin' your message ...");
    NotePath path;
    read_note_path(path);
    Text<240> problem;
    if (path.empty()) {
        text_set(problem, "\xfe Note not saved: PINWAL.DAT names no note file");
        trace_printf("not written", "the note: PINWAL.DAT names no note file");
    } else {
        auto line7 = read_config_line(config_file_name, 7);
        std::string bytes = note_file_bytes(note_draft, door.user_name.c_str(),
                                            line7 ? line7->c_str() : "");
        Text<160> error;
        if (!save_note_with_history(path.c_str(), bytes, error)) {
            text_printf(problem, "\xfe Note not saved: %s", error.c_str());
            trace_file_not_written(path.c_str(), error.c_str());
        }
    }
    if (!problem.empty()) {
        door_printf("\n\r\n\r%s", not_saved_text);
        door_get_key(1);
    }
    door_clear_screen(7);
    if (!problem.empty()) note_sysop_message(problem.c_str());
}

void compose_note() {
    show_composer_header();
    read_heading();
    edit_text_lines();
    if (ask_to_save()) save_note();
}
