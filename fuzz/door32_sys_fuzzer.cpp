// DOOR32.SYS of any bytes, read as the door reads it at start when the board
// wrote no DORINFOn.DEF.
//
// What must stay true, stated on its own terms: the file is read in DOS text
// mode (CR dropped, 1Ah ends it), a line cut at 79 characters and at a NUL,
// each text cut to its field. The start fails only for a comm type that is
// no number or other than 0, 1 and 2, or, when MARIGOLD_LINK names no line,
// for a handle that is no number or no open socket or terminal handed over
// through exec (an empty line is 0 for both); otherwise the handle
// becomes the line "fd:N". A local comm type is rate 0; a line's rate is its
// first word up to 65535, and a line without a rate above 1 is a caller at
// 38400. Other numbers with other text or outside their field read as 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_control.h"
#include "door/door_info.h"
#include "fuzz/door_file_model.h"
#include "fuzz/fuzz_support.h"
#include "platform/link.h"

namespace {

std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool usable_handle(int32_t fd) {
    struct stat st {};
    const int fd_flags = fd < 0 ? -1 : fcntl(fd, F_GETFD);
    if (fd_flags == -1 || (fd_flags & FD_CLOEXEC)) return false;  // none, or the process's own
    return (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) || isatty(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_enter_scratch_dir();
    FuzzInput in(data, size);
    const uint8_t how = in.byte();
    const std::span<const uint8_t> file = in.rest();
    model_write_door_file("DOOR32.SYS", "door32.sys", how & 1, file);
    const bool sysop_line = how & 2;
    if (sysop_line)
        setenv("MARIGOLD_LINK", "stdio", 1);
    else
        unsetenv("MARIGOLD_LINK");
    link_set_fallback(nullptr);

    door = DoorControl{};
    const int read = read_door_info(door.info_path);

    const std::vector<std::string> line = model_lines(as_text(file), 11);
    // An empty comm type or handle line is 0; any other that is no int32
    // number stops the start (the handle only where it would be the line).
    const auto int32_line = [](const std::string& l) {
        return trimmed(l).empty() ? std::optional<int64_t>(0) : model_number(l, INT32_MIN, INT32_MAX);
    };
    const std::optional<int64_t> comm_read = int32_line(line[0]), handle_read = int32_line(line[1]);
    const auto comm = static_cast<int32_t>(comm_read.value_or(-1));
    const auto handle = static_cast<int32_t>(handle_read.value_or(-1));
    const bool known = comm_read && (comm == 0 || comm == 1 || comm == 2);
    const bool line_ok = comm == 0 || sysop_line || (handle_read && usable_handle(handle));
    FUZZ_CHECK(read == (known && line_ok ? 1 : 0));
    const std::string fallback = link_setting() && !sysop_line ? link_setting() : "";
    if (read && comm != 0 && !sysop_line) FUZZ_CHECK(fallback == "fd:" + std::to_string(handle));
    if (!read || comm == 0 || sysop_line) FUZZ_CHECK(fallback.empty());
    if (!read) return 0;

    if (comm == 0) {
        FUZZ_CHECK(door.baud == 0);
    } else {
        const uint32_t r = model_rate(line[2]);
        FUZZ_CHECK(door.baud == (r > 1 ? r : 38400));
    }
    FUZZ_CHECK(door.bbs_name.view() == model_cut(door.bbs_name, line[3]));
    FUZZ_CHECK(door.user_record_number == model_field(line[4], 0, 65535));
    FUZZ_CHECK(door.user_name.view() == model_cut(door.user_name, line[5]));
    FUZZ_CHECK(door.user_handle.view() == model_cut(door.user_handle, line[6]));
    FUZZ_CHECK(door.user_security == model_field(line[7], 0, 65535));
    FUZZ_CHECK(door.time_left == model_minutes(line[8]));
    FUZZ_CHECK(door.ansi_flag == model_field(line[9], 0, 255));
    FUZZ_CHECK(door.node == model_field(line[10], 0, 32767));
    return 0;
}
