#include "door/startup.h"

#include <cstddef>
#include <cstdlib>
#include <iterator>

#include "door/door_control.h"
#include "door/door_info.h"
#include "door/exit_info.h"
#include "door/guards.h"
#include "door/settings.h"
#include "door/startup_internal.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/door_name.h"
#include "platform/dos_file.h"
#include "platform/link.h"
#include "platform/session.h"
#include "platform/spawn.h"
#include "platform/trace.h"
#include "sysop/log.h"
#include "sysop/status.h"
#include "term/caller_detect.h"
#include "term/caller_profile.h"
#include "term/fossil.h"
#include "term/output.h"

namespace {

uint8_t exit_in_progress = 0;
// Set once the exit record has been looked for: before that there is no
// record of this call to write back, and an existing file must stay.
uint8_t exit_record_settled = 0;
// Set once start-up is through: an end before that is a start-up failure.
uint8_t started = 0;

// Pause before each character at slow connect rates, in milliseconds.
uint16_t char_delay_for(uint16_t baud, uint16_t current) {
    switch (baud) {
    case 300: return 32;
    case 600: return 16;
    case 1200: return 8;
    case 2400: return 4;
    case 4800: return 2;
    case 7200: return 1;
    // A rate outside the table, 9600 for example, keeps the delay the record already holds.
    default: return current;
    }
}

// The call's clocks: the time used, and the last key for the idle guard.
void start_call_clocks() {
    door.start_time = clock_now();
    door.last_activity = clock_now();
}

void choose_link_mode() {
    if (door.baud == 0) {
        door.link_mode = link_local;
        return;
    }
    if (!fossil_init(door.com_port, nullptr, nullptr)) {
        door.link_mode = link_local;
        return;
    }
    door.link_mode = static_cast<int16_t>(fossil_carrier(door.com_port));
    fossil_purge_output(door.com_port);
    // What a line handed over holds was typed for the board; on a
    // connection the door made itself it is the caller's first keys.
    if (!link_call_began_at_open()) fossil_purge_input(door.com_port);
    fossil_flow_control(door.com_port, 9);
}

void trace_link() {
    const char* setting = link_setting();
    if (door.link_mode == link_remote)
        trace_printf("link", "%s, caller connected at %u bps, telnet %s", setting, unsigned{door.baud},
                     link_telnet_facts() ? "on" : "off");
    else if (door.baud == 0)
        trace_printf("link", "none: a caller on the local keyboard");
    else
        trace_printf("link", "%s, no caller", setting ? setting : "none set");
}

void trace_exit_record() {
    if (exit_info_record_taken())
        trace_printf("exit record", "taken, kind %d", int{door.exitinfo_mode});
    else if (door.exitinfo_mode == exitinfo_none)
        trace_printf("exit record", "none taken; nothing is written at exit");
    else
        trace_printf("exit record", "none taken; one of kind %d is made at exit", int{door.exitinfo_mode});
}

void trace_caller() {
    static constexpr const char* emulations[] = {"TTY", "ANSI", "AVATAR"};
    // A value outside the three known emulations is traced as TTY, which keeps the index inside
    // the array.
    const int e = door.emulation >= emu_tty && door.emulation <= emu_avatar ? door.emulation : 0;
    trace_printf("caller", "%s, terminal %s, text %s", emulations[e], caller_term_name(caller_profile.term),
                 caller_charset_name(caller_profile.charset));
}

// A rate above 1 says a caller is on the line, but there is none.
void note_no_caller() {
    Text<300> text;
    const char* why = link_open_failure();
    // A specific reason for the failed open takes the place of the general message.
    if (why[0] != '\0')
        text_printf(text, "%s; the door file gives a caller at %u bps", why, unsigned{door.baud});
    else
        text_printf(text, "no caller on the line %s; the door file gives a caller at %u bps",
                    link_setting(), unsigned{door.baud});
    platform_note_failure(text.c_str());
}

void build_flag_texts() {
    for (int set = 0; set < 4; ++set) {
        // Bit 0 becomes the first character, so a flag byte of 5 reads X-X-----.
        for (int bit = 0; bit < 8; ++bit)
            door.flag_text[set][bit] = (door.user_flags[set] >> bit & 1) ? 'X' : '-';
        door.flag_text[set][8] = '\0';
    }
}

// Age from the two-digit year in characters 7 and 8 of the birth date.
void compute_user_age() {
    int yy = 0;
    const Text<9>& b = door.user_birthday;
    // Without a digit in character 7 the year stays 0; a digit there with none after it counts as
    // the whole year.
    if (b.len() >= 7 && b[6] >= '0' && b[6] <= '9') {
        yy = b[6] - '0';
        if (b.len() >= 8 && b[7] >= '0' && b[7] <= '9') yy = yy * 10 + (b[7] - '0');
    }
    int year = clock_local(clock_now()).year;
    // Works from the years alone, without month or day: with a clock year of 2024 and 80 in the
    // birth date, 2024 - 1900 - 80 gives 44.
    door.user_age = static_cast<int8_t>(static_cast<uint8_t>(year - 1900 - yy));
}

const char* exit_reason_text(int16_t reason) {
    switch (reason) {
    case exit_normal: return "normal end";
    case exit_carrier_lost: return "carrier lost or the door was told to end";
    case exit_sysop: return "the sysop ended the call";
    case exit_time_up: return "time limit reached";
    case exit_idle: return "inactivity limit reached";
    default: return "ended by the application";
    }
}

// A normal end before start-up was through is a start-up failure, whose
// reason the trace holds already: its last line says the door never ran.
void trace_exit_reason(int16_t reason) {
    const bool failed = !started && reason == exit_normal;
    trace_exit(reason, failed ? "start-up failure, the door did not run" : exit_reason_text(reason));
}

void write_exit_log_line(int16_t reason) {
    if (!door.log_open || !door.log_events) return;
    switch (reason) {
    case exit_carrier_lost: door_log("%s\n", door.log_texts[6]); break;
    case exit_time_up: door_log("%s\n", door.log_texts[5]); break;
    case exit_normal: door_log("%s\n", log_normal_end_text); break;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    default: door_log(door.log_texts[7], reason); break;  // a record text
#pragma GCC diagnostic pop
    }
}

}  // namespace

namespace {

int16_t exit_reason = exit_normal;
int16_t exit_hang_up = 0;

void exit_run_routine() {
    if (door.on_exit) door.on_exit();
}

void exit_tidy_screens() {
    if (door.clear_on_exit) {
        con_window(1, 1, 80, 25);
        door_clear_screen(0x07);
    }
    if (exit_reason == exit_time_up) {
        door_set_color(12);
        door_puts(door.time_up_text ? door.time_up_text : door_texts::time_up);
    }
}

void exit_tell() {
    write_exit_log_line(exit_reason);
    trace_exit_reason(exit_reason);
}

void exit_release_line() {
    if (exit_hang_up == 1) door_hang_up();
    if (door.link_mode == link_remote) {
        // What the door wrote reaches the caller before the line goes.
        link_flush_final(3000);
        fossil_purge_output(door.com_port);
        fossil_purge_input(door.com_port);
        fossil_deinit(door.com_port);
    }
}

// A record that does not fit 0 to 4 is no kind the door knows: the
// existing file is left alone rather than emptied. The log is still open
// for a record that cannot be written.
void exit_write_record() {
    if (exit_record_settled && door.exitinfo_mode >= exitinfo_1493 && door.exitinfo_mode <= exitinfo_702)
        write_exit_info(door.info_path);
    door_log_close();
}

// The way out, step by step. Each step is counted before it runs, so an
// entry while one runs (the door's on_exit calling door_exit) goes on with
// the next one and no step runs twice.
constexpr void (*exit_steps[])() = {exit_run_routine, exit_tidy_screens, exit_tell, exit_release_line,
                                    exit_write_record};
std::size_t exit_steps_done = 0;

void run_exit_steps() {
    while (exit_steps_done < std::size(exit_steps)) exit_steps[exit_steps_done++]();
}

void begin_exit(int16_t reason, int16_t hang_up) {
    exit_in_progress = 1;
    exit_reason = reason;
    exit_hang_up = hang_up;
}

// A door that returns from main (or calls exit) without door_exit still
// takes the whole way out but the end itself: its output reaches the
// caller, the exit record goes back to the board, and the sysop hears of it.
void exit_without_door_exit() {
    if (exit_in_progress) return;
    begin_exit(exit_normal, 0);
    trace_printf("door", "ended without door_exit");
    platform_tell_sysop("the door ended without door_exit; its output was sent and the exit record written");
    run_exit_steps();
}

}  // namespace

void door_set_name(const char* name) { platform_set_door_name(name); }

void door_init() {
    // A door that forgot platform_start gets it here: the signals that end
    // a run, the sysop's console, the standard descriptors.
    if (!platform_started()) platform_start();
    static const bool exit_watched = std::atexit(exit_without_door_exit) == 0;
    (void)exit_watched;
    exit_record_settled = 0;
    started = 0;
    door.direct_video = 1;
    door.not_connected_text = door_texts::not_connected;
    link_set_idle_hook(door_check_guards);

    Text<300> problem;
    if (!door_settings_check(problem)) {
        platform_note_failure(problem.c_str());
        door_exit(exit_normal, 0);
    }
    if (!read_door_info(door.info_path)) door_exit(exit_normal, 0);
    exit_info_set_door_file_mtime(dos_file_mtime(door_info_name.c_str()));
    read_exit_info(door.info_path);
    exit_record_settled = 1;
    trace_exit_record();

    if (door.baud == 0 && door.time_left == 0) door.time_left = 999;
    door.time_limit = static_cast<int32_t>(door.time_left) * 60;
    exit_info_start_minutes();
    start_call_clocks();

    choose_link_mode();
    // The call starts when the caller is on the line, not before: a
    // listener waits for its caller for as long as it takes.
    if (door.link_mode == link_remote) start_call_clocks();
    trace_link();
    if (door.baud > 1 && door.link_mode != link_remote) {
        con_set_attr(0x07);
        con_write(door.not_connected_text);
        note_no_caller();
        door_exit(exit_normal, 0);
    }
    if (door.link_mode == link_remote) door.char_delay = char_delay_for(door.baud, door.char_delay);

    door.emulation = door.ansi_flag ? emu_ansi : emu_tty;
    if (door.exitinfo_mode == exitinfo_2363 && door.avatar_flag) door.emulation = emu_avatar;
    // The caller's terminal is asked before anything is drawn for it.
    if (door.link_mode == link_remote) caller_profile_choose(door.emulation == emu_ansi);

    text_printf(door.kit_title, "Marigold %d.%02d", door.kit_version / 100, door.kit_version % 100);
    door_control_set_defaults();
    build_flag_texts();
    compute_user_age();
    spawn_setup(".", 3);

    door_clear_screen(0x07);
    if (door.status_page == 0) door_status_line(0);
    // A line handed over was emptied when it opened; what the caller has
    // typed since (while the terminal was asked), and everything on a
    // connection the door made, is kept for the door.
    while (con_key_ready()) con_read_key();
    trace_caller();
    started = 1;
}

int marigold::detail::door_end_run(int16_t reason, int16_t hang_up) {
    if (exit_in_progress) return 0;
    door_exit(reason, hang_up);
}

void door_exit(int16_t reason, int16_t hang_up) {
    if (!exit_in_progress) begin_exit(reason, hang_up);
    run_exit_steps();
    platform_end();
    std::exit(exit_reason);
}
