#include "platform/door_name.h"

#include <cerrno>

#include "platform/text.h"

namespace marigold {

namespace {

Text<door_name_max + 1> chosen;

// A name fit for the head of one line: printable ASCII, no blanks (a Big5
// or control byte would garble the sysop's log reader).
void set_clean(const char* name) {
    chosen.clear();
    std::size_t n = 0;
    for (const char* p = name; p != nullptr && *p != '\0' && n < door_name_max; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c > 0x20 && c < 0x7F) chosen[n++] = *p;
    }
}

}  // namespace

void platform_set_door_name(const char* name) { set_clean(name); }

const char* platform_door_name() {
    if (chosen.empty()) set_clean(program_invocation_short_name);
    if (chosen.empty()) set_clean("door");
    return chosen.c_str();
}

}  // namespace marigold
