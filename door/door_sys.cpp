#include "door/door_sys.h"

#include <strings.h>

#include "door/door_control.h"

namespace marigold {

namespace {

// "COMn:" (the colon may be left out) gives port n - 1 for n up to 127;
// "COM0:", no port, or a port that is no number is a caller on the local
// keyboard.
int port_number(std::string_view s) {
    if (s.size() < 4 || strncasecmp(s.data(), "COM", 3) != 0) return 0;
    s.remove_prefix(3);
    const std::size_t colon = s.find(':');
    if (colon != std::string_view::npos && door_file_line_blank(s.substr(colon + 1))) s = s.substr(0, colon);
    int64_t n = 0;
    return door_file_number(s, 0, 127, n) ? static_cast<int>(n) : 0;
}

bool is_word(std::string_view s, const char* word) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    s.remove_prefix(first);
    s = s.substr(0, s.find_last_not_of(' ') + 1);
    return s.size() == std::strlen(word) && strncasecmp(s.data(), word, s.size()) == 0;
}

}  // namespace

// Lines are numbered from 1 in the file's description; here from 0.
void door_sys_take(std::span<const DoorFileLine, door_sys_lines> line) {
    const int port = port_number(line[0].view());
    door.com_port = static_cast<int8_t>(port > 0 ? port - 1 : 0);
    door.baud = port > 0 ? door_file_rate(line[1].view()) : 0;
    door.node = door_file_node(line[3].view());
    text_set(door.user_name, line[9].view());
    text_set(door.user_location, line[10].view());
    door.user_security = door_file_word(line[14].view());
    door.time_left = door_minutes_left(line[18].view());
    // GR is ANSI graphics; NG and 7E (seven-bit) are plain text.
    door.ansi_flag = is_word(line[19].view(), "GR") ? 1 : 0;
    text_set(door.sysop_name, line[34].view());
    text_set(door.user_handle, line[35].view());
}

}  // namespace marigold
