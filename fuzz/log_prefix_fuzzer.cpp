// Activity log lines with any prefix template, caller name, clock and text.
//
// What must stay true: each door_log call appends exactly one line, and
// that line is the prefix with its macros expanded, then the text as it
// was given, then the line end, every LF stored as CR LF. The expansion is
// stated here on its own terms: a 03h followed by a letter gives that part
// of the date or time (two digits; the month's name for M; 00 for a letter
// with no value), 06h A the caller's name without its outer blanks, any
// other byte after a lead byte is taken by it, and the expanded prefix is
// cut at 255 bytes. A prefix that ends in a lead byte acts on the first byte
// of the next line's prefix.
#include <cstdint>
#include <cstdio>
#include <string>

#include "door/door_control.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "sysop/log.h"

namespace {

int32_t fixed_time = 0;
int32_t fixed_clock() { return fixed_time; }

std::string two_digits(int v) {
    char s[16];
    std::snprintf(s, sizeof s, "%02d", v);
    return s;
}

std::string trimmed(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string date_part(char c, const DosDateTime& t) {
    switch (c) {
    case 'D': return two_digits(t.day);
    case 'H': return two_digits(t.hour);
    case 'I': return two_digits(t.minute);
    case 'S': return two_digits(t.second);
    case 'm': return two_digits(t.month);
    case 'Y': return two_digits(t.year - 1900);
    case 'y': return two_digits(t.year - 1911);
    case 'M': return door.month_names[t.month - 1];
    default: return "00";
    }
}

// The prefix as the log should show it; `state` is the lead byte left over
// from the previous line (0 for none).
std::string expanded(const std::string& prefix, char& state) {
    const DosDateTime t = clock_local(fixed_time);
    std::string out;
    for (char c : prefix) {
        std::string text;
        if (state == 0x03) text = date_part(c, t);
        if (state == 0x06 && c == 'A') text = std::string(door.user_name.view());
        state = (c == 0x03 || c == 0x06) ? c : 0;
        if (text.empty() && state == 0)
            out += c;
        else
            out += trimmed(text);
    }
    return out.substr(0, 255);
}

std::string dos_text(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string text_of(std::span<const uint8_t> bytes) {
    std::string s(as_text(bytes));
    return s.substr(0, s.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_enter_scratch_dir();
    FuzzInput in(data, size);
    fixed_time = static_cast<int32_t>(in.word() | static_cast<uint32_t>(in.word()) << 16);
    clock_set_source(fixed_clock);

    door = DoorControl{};
    door_control_set_defaults();
    door.log_events = 0;  // no line of the door's own at opening
    text_set(door.user_name, text_of(in.take(in.byte() % 40)));
    text_set(door.log_prefix, text_of(in.take(in.byte() % 48)));
    const std::string prefix(door.log_prefix.view());
    const std::string first_text = text_of(in.take(in.byte()));
    const std::string second_text = text_of(in.rest());

    door_log_close();
    std::remove(door.log_path.c_str());
    FUZZ_CHECK(door_log_open() == 1);
    // Whatever an earlier input left, the expansion starts with no lead byte.
    log_macro_char('x');

    char state = 0;
    std::string expected;
    for (const std::string& text : {first_text, second_text}) {
        FUZZ_CHECK(door_log("%s", text.c_str()) == 1);
        expected += dos_text(expanded(prefix, state)) + dos_text(text.substr(0, 511)) + "\r\n";
    }
    FUZZ_CHECK(fuzz_read_file(door.log_path.c_str()) == expected);
    return 0;
}
