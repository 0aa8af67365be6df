#include "door/door_info.h"

#include <cstring>

#include "door/door_control.h"
#include "platform/dos_file.h"
#include "term/output.h"

namespace {

// One line of the file: at most 79 characters, its line feed removed.
using InfoLine = Text<80>;

void read_line(DosTextReader& r, InfoLine& line) {
    line.clear();
    std::size_t n = dos_text_gets(r, line.data(), line.bytes.size());
    if (n > 0 && line[n - 1] == '\n') {
        line.truncate(n - 1);
    } else if (n == InfoLine::capacity) {
        // A line longer than the buffer: the rest of it is not the next line.
        int c;
        while ((c = dos_text_getc(r)) != EOF && c != '\n') {}
    }
}

// A decimal number as a 16-bit machine reads it: blanks, a sign, digits up to
// the first other character, kept modulo 2^32 so its low bits are exact
// however long the number is. No digits give 0.
uint32_t read_number(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    uint32_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10 + uint32_t(s[i] - '0');
    return negative ? 0u - value : value;
}

}  // namespace

char* trim_blanks(char* text) {
    char* first = text;
    while (*first == ' ') ++first;
    if (first != text) std::memmove(text, first, std::strlen(first) + 1);
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') --n;
    text[n] = '\0';
    return text;
}

void prepare_info_path(Text<60>& info_path) {
    if (info_path.len() != 59) {
        info_path.clear();
        return;
    }
    trim_blanks(info_path.data());
    // With no blank to trim the backslash would not fit: the last character
    // gives way to it, so the path still ends in a separator.
    if (info_path.len() == 59) info_path.truncate(58);
    text_add(info_path, "\\");
}

// The name of the door information file the door read, for the exit record.
Text<80> door_info_name;

int read_door_info(Text<60>& info_path) {
    prepare_info_path(info_path);
    Text<80> name;
    text_printf(name, "%sDORINFO%x.DEF", info_path.c_str(), static_cast<unsigned>(door.node) & 0xFFFF);
    if (!dos_exists(name.c_str())) {
        door.node = 1;
        text_printf(name, "%sDORINFO1.DEF", info_path.c_str());
    }
    DosTextReader r;
    if (!dos_text_open(r, name.c_str())) {
        door_printf("\n\rCan't open %s\n\r", name.c_str());
        return 0;
    }
    text_set(door_info_name, name.view());

    // A file with fewer than twelve lines leaves the rest empty or 0.
    std::array<InfoLine, 12> line{};
    for (auto& l : line) read_line(r, l);

    text_set(door.bbs_name, line[0].view());
    text_printf(door.sysop_name, "%s %s", line[1].c_str(), line[2].c_str());
    // COMn: the fourth character less "1"; a line too short for it is port 0.
    auto port = static_cast<int8_t>(line[3].len() >= 4 ? line[3][3] - '1' : 0);
    door.com_port = port < 0 ? int8_t{0} : port;

    Text<32> rate;
    std::string_view rate_line = line[4].view();
    std::size_t start = rate_line.find_first_not_of(' ');
    if (start != std::string_view::npos) {
        rate_line.remove_prefix(start);
        text_set(rate, rate_line.substr(0, rate_line.find(' ')));
    }
    door.baud = static_cast<uint16_t>(read_number(rate.view()));

    text_printf(door.user_name, "%s %s", line[6].c_str(), line[7].c_str());
    text_set(door.user_location, line[8].view());
    door.ansi_flag = static_cast<uint8_t>(read_number(line[9].view()));
    door.user_security = static_cast<uint16_t>(read_number(line[10].view()));
    door.time_left = static_cast<int16_t>(read_number(line[11].view()));
    return 1;
}
