// DOOR.SYS of any bytes, read as the door reads it at start when the board
// wrote neither DORINFOn.DEF nor DOOR32.SYS.
//
// What must stay true, stated on its own terms: the file is always read, in
// DOS text mode (CR dropped, 1Ah ends it), a line cut at 79 characters and
// at a NUL, each text cut to its field. "COMn:" (any case) gives port n - 1
// and the rate line's digits up to 65535; COM0 or no port is a local caller
// at rate 0. Graphics are ANSI for the word GR alone, in any case.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_control.h"
#include "door/door_info.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::size_t line_cut = 79;

std::vector<std::string> lines_of(std::string_view file, std::size_t count) {
    std::vector<std::string> lines(1);
    for (char c : file) {
        if (c == '\x1a') break;
        if (c == '\r') continue;
        if (c == '\n') {
            lines.emplace_back();
            continue;
        }
        lines.back() += c;
    }
    for (auto& l : lines) {
        l = l.substr(0, line_cut);
        l = l.substr(0, l.find('\0'));
    }
    lines.resize(std::max(lines.size(), count));
    return lines;
}

template <class T>
std::string cut(const T&, const std::string& s) {
    return s.substr(0, T::capacity);
}

uint32_t number(std::string_view s) {
    std::size_t i = s.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0;
    bool negative = false;
    if (s[i] == '-' || s[i] == '+') negative = s[i++] == '-';
    uint32_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + static_cast<uint32_t>(s[i] - '0');
    return negative ? 0u - v : v;
}

uint32_t rate(std::string_view s) {
    uint64_t v = 0;
    std::size_t i = s.find_first_not_of(' ');
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<uint64_t>(v * 10 + (s[i] - '0'), 65535);
    return static_cast<uint32_t>(v);
}

std::string trimmed(std::string s) {
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_enter_scratch_dir();
    FuzzInput in(data, size);
    const uint8_t how = in.byte();
    const std::span<const uint8_t> file = in.rest();
    std::remove("DOOR.SYS");
    std::remove("door.sys");
    fuzz_write_file(how & 1 ? "door.sys" : "DOOR.SYS", file);

    door = DoorControl{};
    FUZZ_CHECK(read_door_info(door.info_path) == 1);

    const std::vector<std::string> line = lines_of(as_text(file), 52);
    const bool com = line[0].size() >= 4 && strncasecmp(line[0].c_str(), "COM", 3) == 0;
    const int port = com ? static_cast<int>(number(line[0].substr(3)) & 0x7F) : 0;
    FUZZ_CHECK(door.com_port == (port > 0 ? port - 1 : 0));
    FUZZ_CHECK(door.baud == (port > 0 ? rate(line[1]) : 0));
    FUZZ_CHECK(door.node == static_cast<int16_t>(number(line[3])));
    FUZZ_CHECK(door.user_name.view() == cut(door.user_name, line[9]));
    FUZZ_CHECK(door.user_location.view() == cut(door.user_location, line[10]));
    FUZZ_CHECK(door.user_security == static_cast<uint16_t>(number(line[14])));
    FUZZ_CHECK(door.time_left == static_cast<int16_t>(number(line[18])));
    FUZZ_CHECK(door.ansi_flag == (strcasecmp(trimmed(line[19]).c_str(), "GR") == 0 ? 1 : 0));
    FUZZ_CHECK(door.sysop_name.view() == cut(door.sysop_name, line[34]));
    FUZZ_CHECK(door.user_handle.view() == cut(door.user_handle, line[35]));
    return 0;
}
