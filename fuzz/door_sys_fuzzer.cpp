// DOOR.SYS of any bytes, read as the door reads it at start when the board
// wrote neither DORINFOn.DEF nor DOOR32.SYS.
//
// What must stay true, stated on its own terms: the file is always read, in
// DOS text mode (CR dropped, 1Ah ends it), a line cut at 79 characters and
// at a NUL, each text cut to its field. "COMn:" (any case, the colon
// optional, n to 127) gives port n - 1 and the rate line's first word up to
// 65535; COM0 or no port is a local caller at rate 0. A number with other
// text or outside its field reads as a missing line. Graphics are ANSI for
// the word GR alone, in any case.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_control.h"
#include "door/door_info.h"
#include "fuzz/door_file_model.h"
#include "fuzz/fuzz_support.h"

namespace {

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
    model_write_door_file("DOOR.SYS", "door.sys", how & 1, file);

    door = DoorControl{};
    FUZZ_CHECK(read_door_info(door.info_path) == 1);

    const std::vector<std::string> line = model_lines(as_text(file), 52);
    const bool com = line[0].size() >= 4 && strncasecmp(line[0].c_str(), "COM", 3) == 0;
    std::string number = com ? line[0].substr(3) : "";
    const std::size_t colon = number.find(':');
    if (colon != std::string::npos && trimmed(number.substr(colon + 1)).empty()) number.resize(colon);
    const int port = com ? static_cast<int>(model_field(number, 0, 127)) : 0;
    FUZZ_CHECK(door.com_port == (port > 0 ? port - 1 : 0));
    FUZZ_CHECK(door.baud == (port > 0 ? model_rate(line[1]) : 0));
    FUZZ_CHECK(door.node == model_field(line[3], 0, 32767));
    FUZZ_CHECK(door.user_name.view() == model_cut(door.user_name, line[9]));
    FUZZ_CHECK(door.user_location.view() == model_cut(door.user_location, line[10]));
    FUZZ_CHECK(door.user_security == model_field(line[14], 0, 65535));
    FUZZ_CHECK(door.time_left == model_minutes(line[18]));
    FUZZ_CHECK(door.ansi_flag == (strcasecmp(trimmed(line[19]).c_str(), "GR") == 0 ? 1 : 0));
    FUZZ_CHECK(door.sysop_name.view() == model_cut(door.sysop_name, line[34]));
    FUZZ_CHECK(door.user_handle.view() == model_cut(door.user_handle, line[35]));
    return 0;
}
