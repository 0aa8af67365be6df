// DORINFOn.DEF of any bytes, read as the door reads it at start.
//
// What must stay true: the file is read, and every field holds what its line
// says, stated here on its own terms: the file read in DOS text mode (CR
// dropped, 1Ah ends it), a line cut at 79 characters and at a NUL, each text
// cut to its field; the port from the fourth character of "COMn", the rate
// from the first word of line 5 (kept at 65535), a number that has other
// text or lies outside its field read as a missing line (0), except that
// minutes left of 32768 or more are 32767.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_control.h"
#include "door/door_info.h"
#include "fuzz/door_file_model.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_enter_scratch_dir();
    FuzzInput in(data, size);
    const uint8_t how = in.byte();
    const std::span<const uint8_t> file = in.rest();
    // Boards copied from DOS name the file in lower case.
    model_write_door_file("DORINFO1.DEF", "dorinfo1.def", how & 1, file);

    door = DoorControl{};
    door.node = static_cast<int16_t>(1 + (how >> 1) % 9);  // no other node's file exists: node 1 it is
    FUZZ_CHECK(read_door_info(door.info_path) == 1);
    FUZZ_CHECK(door.node == 1);

    const std::vector<std::string> line = model_lines(as_text(file), 12);
    FUZZ_CHECK(door.bbs_name.view() == model_cut(door.bbs_name, line[0]));
    FUZZ_CHECK(door.sysop_name.view() == model_cut(door.sysop_name, line[1] + " " + line[2]));
    const int port = line[3].size() >= 4 ? static_cast<int8_t>(line[3][3] - '1') : 0;
    FUZZ_CHECK(door.com_port == std::max(port, 0));
    FUZZ_CHECK(door.baud == model_rate(line[4]));
    FUZZ_CHECK(door.user_name.view() == model_cut(door.user_name, line[6] + " " + line[7]));
    FUZZ_CHECK(door.user_location.view() == model_cut(door.user_location, line[8]));
    FUZZ_CHECK(door.ansi_flag == model_field(line[9], 0, 255));
    FUZZ_CHECK(door.user_security == model_field(line[10], 0, 65535));
    FUZZ_CHECK(door.time_left == model_minutes(line[11]));
    return 0;
}
