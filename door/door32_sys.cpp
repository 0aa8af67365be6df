#include "door/door32_sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "door/door_control.h"
#include "platform/link.h"
#include "platform/trace.h"

namespace {

// A board that names a line but writes no rate still has a caller on it: a
// rate above 1 is what makes the run remote, so such a line gets the
// highest rate the record holds.
constexpr uint16_t rate_of_a_line_without_one = 38400;

enum class HandleKind { not_open, own, socket, terminal, other };

// Every descriptor the door opens itself is close-on-exec, and one the board
// handed over cannot be (it came through exec): a handle that names one of
// the door's own (the console, a wake-up pipe) is no caller's line.
HandleKind handle_kind(int32_t fd) {
    const int fd_flags = fd < 0 ? -1 : fcntl(fd, F_GETFD);
    if (fd_flags == -1) return HandleKind::not_open;
    if (fd_flags & FD_CLOEXEC) return HandleKind::own;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) return HandleKind::socket;
    return isatty(fd) ? HandleKind::terminal : HandleKind::other;
}

// A line of the file as a number an int32 holds; an empty line is 0.
bool read_line_number(const DoorFileLine& line, int32_t& value) {
    value = 0;
    if (door_file_line_blank(line.view())) return true;
    int64_t v = 0;
    if (!door_file_number(line.view(), INT32_MIN, INT32_MAX, v)) return false;
    value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

void door32_sys_take(std::span<const DoorFileLine, door32_sys_lines> line, Door32Line& link) {
    link.comm_type_read = read_line_number(line[0], link.comm_type);
    link.handle_read = read_line_number(line[1], link.handle);
    link.comm_type_text = line[0];
    link.handle_text = line[1];
    door.com_port = 0;
    if (link.comm_type == door32_local) {
        door.baud = 0;
    } else {
        const uint16_t rate = door_file_rate(line[2].view());
        door.baud = rate > 1 ? rate : rate_of_a_line_without_one;
    }
    text_set(door.bbs_name, line[3].view());
    door.user_record_number = door_file_word(line[4].view());
    text_set(door.user_name, line[5].view());
    text_set(door.user_handle, line[6].view());
    door.user_security = door_file_word(line[7].view());
    door.time_left = door_minutes_left(line[8].view());
    // 0 plain text; ANSI, AVATAR, RIP and MaxGfx terminals all take ANSI.
    door.ansi_flag = door_file_byte(line[9].view());
    door.node = door_file_node(line[10].view());
}

int door32_sys_use_line(const Door32Line& link, Text<160>& problem) {
    // The lines as written: a comm type or handle that is no number is told
    // as the board gave it, never as the 0 it reads as.
    trace_printf("door file line", "comm type %.40s, handle %.40s", link.comm_type_text.c_str(),
                 link.handle_text.c_str());
    if (!link.comm_type_read) {
        text_printf(problem, "DOOR32.SYS gives comm type \"%.40s\", which is not a number; the door knows 0 (local), "
                    "1 (serial), 2 (telnet)", link.comm_type_text.c_str());
        return 0;
    }
    if (link.comm_type == door32_local) return 1;
    if (link.comm_type != door32_serial && link.comm_type != door32_telnet) {
        text_printf(problem, "DOOR32.SYS gives comm type %d; the door knows 0 (local), 1 (serial), 2 (telnet)",
                    int{link.comm_type});
        return 0;
    }
    const char* named = std::getenv("MARIGOLD_LINK");
    if (named != nullptr && named[0] != '\0') return 1;  // the sysop's setting wins
    if (!link.handle_read) {
        text_printf(problem, "DOOR32.SYS names handle \"%.40s\" for the caller's line, which is not a number",
                    link.handle_text.c_str());
        return 0;
    }
    const HandleKind kind = handle_kind(link.handle);
    if (kind != HandleKind::socket && kind != HandleKind::terminal) {
        const char* what = kind == HandleKind::not_open ? "an open descriptor"
                           : kind == HandleKind::own ? "a descriptor the board handed over"
                                                     : "a socket or terminal";
        text_printf(problem, "DOOR32.SYS names handle %d for the caller's line, which is not %s",
                    int{link.handle}, what);
        return 0;
    }
    Text<32> setting;
    text_printf(setting, "fd:%d", int{link.handle});
    link_set_fallback(setting.c_str());
    // A board that speaks telnet hands over its socket; on a pty it has
    // spoken telnet itself already.
    link_set_telnet_default(link.comm_type == door32_telnet && kind == HandleKind::socket);
    return 1;
}
