// The activity log. Each line is built whole in memory and appended with
// one write() on a descriptor opened with O_APPEND, so the lines of several
// nodes sharing one log file never interleave. The file is a DOS text file:
// every "\n" is stored as CR LF.
#include "sysop/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "door/door_control.h"
#include "door/door_info.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/text.h"
#include "term/caller_profile.h"

// "正常結束程式"
const char* const marigold::log_normal_end_text = "\xa5\xbf\xb1`\xb5\xb2\xa7\xf4\xb5{\xa6\xa1";

namespace {

constexpr char lead_date = 0x03;
constexpr char lead_caller = 0x06;
// The formatted text, and the expanded prefix, have these capacities.
constexpr std::size_t text_capacity = 512;
constexpr std::size_t expanded_capacity = 256;
// Prefix + text + "\n", with room for every LF to become CR LF.
constexpr std::size_t line_capacity = 2 * (expanded_capacity + text_capacity) + 2;

int log_fd = -1;
// The state survives from one character to the next and from one line to
// the next: a prefix ending in a lead byte acts on the next line's first.
uint16_t macro_state = 0;
Text<37> macro_text;  // a caller name, or a two-digit number or month name
// One clock reading serves a whole line, so that its date and time belong
// to the same second.
DosDateTime macro_clock{};
bool macro_clock_latched = false;

void latch_clock() {
    macro_clock = clock_local(clock_now());
    macro_clock_latched = true;
}

void set_number(int value) { text_printf(macro_text, "%02d", value); }

void set_date_macro(char c) {
    if (!macro_clock_latched) latch_clock();
    const DosDateTime& t = macro_clock;
    switch (c) {
    case 'D': set_number(t.day); break;
    case 'H': set_number(t.hour); break;
    case 'I': set_number(t.minute); break;
    case 'S': set_number(t.second); break;
    case 'm': set_number(t.month); break;
    case 'Y': set_number(t.year - 1900); break;
    case 'y': set_number(t.year - 1911); break;
    case 'M': {
        const int i = t.month - 1;
        const char* name = (i >= 0 && i < 12) ? door.month_names[i] : nullptr;
        text_set(macro_text, name != nullptr ? name : "");
        break;
    }
    default: text_set(macro_text, "00"); break;  // a letter with no value of its own
    }
}

// Appends `src` to `dst` (of `cap` bytes, `len` used) with each LF as CR LF.
std::size_t append_text_mode(char* dst, std::size_t cap, std::size_t len, const char* src) {
    for (; *src != '\0' && len + 2 < cap; ++src) {
        if (*src == '\n') dst[len++] = '\r';
        dst[len++] = *src;
    }
    dst[len] = '\0';
    return len;
}

}  // namespace

const char* marigold::log_macro_text() { return macro_text.c_str(); }

int log_macro_char(char c) {
    macro_text.clear();
    if (macro_state == 3) set_date_macro(c);
    else if (macro_state == 6 && c == 'A') text_set(macro_text, door.user_name.view());
    macro_state = c == lead_date ? 3 : c == lead_caller ? 6 : 0;
    if (macro_text.empty() && macro_state == 0) return 0;
    trim_blanks(macro_text.data());
    return 1;
}

char* log_expand_macros(char* line, int line_size) {
    if (line == nullptr || line_size <= 0) return line;
    const std::size_t cap = std::min(expanded_capacity, static_cast<std::size_t>(line_size));
    char out[expanded_capacity];
    out[0] = '\0';
    latch_clock();
    const std::size_t in_len = text_length(line, static_cast<std::size_t>(line_size));
    for (std::size_t i = 0; i < in_len; ++i) {
        const char c = line[i];
        if (log_macro_char(c) == 0) {
            const char one[2] = {c, '\0'};
            text_append(out, cap, one);
        } else if (!macro_text.empty()) {
            text_append(out, cap, macro_text.view());
        }
    }
    macro_clock_latched = false;
    text_copy(line, static_cast<std::size_t>(line_size), out);
    return line;
}

int door_log_open() {
    if (log_fd >= 0) {
        door.log_open = 1;
        return 1;
    }
    const DosPath name = dos_target(door.log_path.c_str());
    log_fd = dos_open_regular(name.c_str(), O_WRONLY | O_APPEND | O_CREAT);
    if (log_fd < 0) return 0;
    door.log_open = 1;
    // The record's log texts are data an application may replace.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (door.log_events) door_log(door.log_texts[0], door.user_name.c_str());
#pragma GCC diagnostic pop
    // "終端機 vt, 字集 big5": how the door speaks to this caller.
    if (door.log_events && door.link_mode == link_remote)
        door_log("\xb2\xd7\xba\xdd\xbe\xf7 %s, \xa6\x72\xb6\xb0 %s", caller_term_name(caller_profile.term),
                 caller_charset_name(caller_profile.charset));
    return 1;
}

// Only the prefix goes through the macro expansion: the text is whatever
// the caller typed or the format produced, and is stored as it is, so a 03h
// or 06h in it can neither eat the line end nor make the line grow.
int door_log(const char* fmt, ...) {
    if (!door.log_open || log_fd < 0 || fmt == nullptr) return 0;
    char text[text_capacity];
    va_list ap;
    va_start(ap, fmt);
    text_vformat(text, sizeof text, fmt, ap);
    va_end(ap);

    char prefix[expanded_capacity];
    text_copy(prefix, sizeof prefix, door.log_prefix.view());
    log_expand_macros(prefix, static_cast<int>(sizeof prefix));

    char line[line_capacity];
    std::size_t len = append_text_mode(line, sizeof line, 0, prefix);
    len = append_text_mode(line, sizeof line, len, text);
    len = append_text_mode(line, sizeof line, len, "\n");
    dos_append_record(log_fd, std::span<const char>(line, len));
    return 1;
}

void door_log_close() {
    if (log_fd >= 0) close(log_fd);
    log_fd = -1;
    door.log_open = 0;
}
