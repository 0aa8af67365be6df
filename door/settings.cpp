#include "door/settings.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/link.h"

namespace marigold {

namespace {

// A setting that takes one of a few words, or (with no words) one of the
// caller's line forms.
struct Setting {
    const char* name;
    std::array<std::string_view, 3> words;  // the values it takes; unused ones empty
};

constexpr std::array<Setting, 6> settings{{
    {"MARIGOLD_LINK", {}},
    {"MARIGOLD_TELNET", {"on", "off"}},
    {"MARIGOLD_CONSOLE", {"tty", "none"}},
    {"MARIGOLD_CHARSET", {"big5", "cp437"}},
    {"MARIGOLD_CALLER_TERM", {"auto", "ansi-bbs", "vt"}},
    {"MARIGOLD_CALLER_CHARSET", {"auto", "big5", "utf8"}},
}};

constexpr const char* line_forms =
    "a line the door knows (stdio, fd:N, tcp:HOST:PORT, listen:PORT, listen:HOST:PORT, serial, /dev/...)";

bool takes(const Setting& s, std::string_view value) {
    if (s.words[0].empty()) return link_setting_form_known(value) != 0;
    for (std::string_view w : s.words) {
        if (!w.empty() && value == w) return true;
    }
    return false;
}

// "one of a, b, c", or the line forms.
Text<128> what_it_takes(const Setting& s) {
    Text<128> out;
    if (s.words[0].empty()) {
        text_set(out, line_forms);
        return out;
    }
    text_set(out, "one of ");
    for (std::size_t i = 0; i < s.words.size() && !s.words[i].empty(); ++i) {
        if (i > 0) text_add(out, ", ");
        text_add(out, s.words[i]);
    }
    return out;
}

// The value as the sysop typed it, within reason: control bytes shown as
// '?', since the line may go to a terminal.
Text<64> shown(std::string_view value) {
    Text<64> out;
    text_set(out, value);
    for (std::size_t i = 0; i < out.len(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x20 || c == 0x7F) out[i] = '?';
    }
    return out;
}

}  // namespace

int door_settings_check(Text<300>& problem) {
    for (const Setting& s : settings) {
        const char* value = std::getenv(s.name);
        if (value == nullptr || value[0] == '\0' || takes(s, value)) continue;
        text_printf(problem, "%s=%s is not %s", s.name, shown(value).c_str(), what_it_takes(s).c_str());
        return 0;
    }
    return 1;
}

}  // namespace marigold
