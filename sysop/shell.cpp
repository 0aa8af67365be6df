// The sysop's command shell: the caller is told to wait, the door's screen
// is saved, the sysop's command interpreter runs on the sysop's terminal,
// and afterwards the screen, status line, cursor and link come back.
#include "sysop/shell.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "door/door_control.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/glyphs.h"
#include "platform/renderer.h"
#include "platform/session.h"
#include "platform/spawn.h"
#include "sysop/log.h"
#include "sysop/status.h"
#include "sysop/status_internal.h"
#include "term/fossil.h"
#include "term/output.h"

namespace {

constexpr const char* prompt_format = "PROMPT=Press key 'EXIT %c%c' back to %s$_$p$g";
// CP437: a left arrow and a corner, together a picture of the Enter key.
constexpr int enter_key_arrow = 0x11;
constexpr int enter_key_corner = 0xD9;
constexpr uint8_t attr_wait = 0x1A;

void append_utf8(Text<512>& t, char32_t cp) {
    char b[5] = {};
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | (cp >> 6));
        b[1] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        b[0] = static_cast<char>(0xE0 | (cp >> 12));
        b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    text_add(t, b);
}

void append_display_byte(Text<512>& t, unsigned char b) {
    if (b >= 0x20 && b < 0x7F) {
        const char one[2] = {static_cast<char>(b), '\0'};
        text_add(t, one);
    } else {
        append_utf8(t, cp437_to_unicode(b));
    }
}

const char* dos_prompt_code(char code) {
    switch (code) {
    case '_': return "\n";
    case 'p': case 'P': return "${PWD}";
    case 'g': case 'G': return ">";
    case 'l': case 'L': return "<";
    case 'b': case 'B': return "|";
    case 'q': case 'Q': return "=";
    default: return "";  // codes with no meaning here show nothing
    }
}

bool is_bash(const char* shell) {
    const char* slash = std::strrchr(shell, '/');
    const char* base = slash ? slash + 1 : shell;
    return std::strcmp(base, "bash") == 0;
}

const char* command_interpreter() {
    const char* shell = std::getenv("SHELL");
    return (shell != nullptr && *shell != '\0') ? shell : "/bin/sh";
}

void run_command_interpreter(const char* prompt_argument) {
    ShellEnvironment env;
    shell_prompt_environment(prompt_argument, env);
    const char* shell = command_interpreter();
    // bash would read ~/.bashrc and set its own prompt over the door's.
    const char* bash_argv[] = {shell, "--norc", "-i", nullptr};
    const char* sh_argv[] = {shell, "-i", nullptr};
    spawn_run(shell, is_bash(shell) ? bash_argv : sh_argv, env.pointers.data());
}

}  // namespace

void marigold::shell_prompt_environment(const char* dos_prompt, ShellEnvironment& env) {
    env = ShellEnvironment{};
    if (dos_prompt == nullptr) dos_prompt = "";
    // The argument is the DOS command form "PROMPT=text"; a bare text is taken too.
    constexpr std::string_view command = "PROMPT=";
    if (std::string_view(dos_prompt).starts_with(command)) dos_prompt += command.size();
    text_printf(env.entries[env.count++], "PROMPT=%s", dos_prompt);
    const std::size_t ps1_slot = env.count++;
    Text<512>& ps1 = env.entries[ps1_slot];
    text_set(ps1, "PS1=");

    for (const char* p = dos_prompt; *p != '\0';) {
        if (*p == '$') {
            if (p[1] == '\0') break;
            text_add(ps1, dos_prompt_code(p[1]));
            p += 2;
            continue;
        }
        Text<512> value;
        for (; *p != '\0' && *p != '$'; ++p) append_display_byte(value, static_cast<unsigned char>(*p));
        if (env.count >= env.entries.size()) continue;  // a prompt of that many runs is cut here
        const std::size_t n = env.count - ps1_slot;
        text_printf(env.entries[env.count++], "MARIGOLD_PROMPT_%zu=%s", n, value.c_str());
        char ref[32];
        text_format(ref, sizeof ref, "${MARIGOLD_PROMPT_%zu}", n);
        text_add(ps1, ref);
    }
    for (std::size_t i = 0; i < env.count; ++i) env.pointers[i] = env.entries[i].c_str();
    env.pointers[env.count] = nullptr;
}

void door_shell() {
    // With no local console there is no terminal to give the sysop.
    if (!platform_has_console()) return;
    const bool remote = door.link_mode == link_remote;
    if (door.log_open) door_log("%s", door.log_texts[1]);

    SysopSavedScreen saved;
    status_save_screen(saved);
    con_window(1, 1, 80, 25);
    if (door.on_shell_start) door.on_shell_start();
    door_clear_screen(0x07);
    const char* wait = door.shell_wait_text != nullptr ? door.shell_wait_text : "";
    const int wait_len = static_cast<int>(std::strlen(wait));
    const int wait_col = wait_len / 2 > 40 ? 0 : 40 - wait_len / 2;
    // Through "%s": a "%" in the text is shown, not taken as a format.
    door_printf_at(11, wait_col, attr_wait, "%s", wait);

    Text<80> prompt;
    text_printf(prompt, prompt_format, enter_key_arrow, enter_key_corner, door.kit_title.c_str());

    // The caller must have the wait text before the driver is let go, and
    // the driver must be back before the screen is sent again.
    events_present();
    if (remote) fossil_deinit(door.com_port);
    const bool rendered = renderer_active() != 0;
    if (rendered) renderer_suspend();
    run_command_interpreter(prompt.c_str());
    if (rendered) renderer_resume();
    if (remote) fossil_init(door.com_port, nullptr, nullptr);

    door.last_activity = clock_now();
    status_restore_screen(saved);
    if (door.log_open && door.log_events) door_log("%s", door.log_texts[2]);
    if (door.on_shell_end) door.on_shell_end();
}
