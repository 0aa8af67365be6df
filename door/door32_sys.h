// DOOR32.SYS: the eleven-line door file of boards that hand the door an
// open socket or serial descriptor instead of a port number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "door/door_info.h"
#include "platform/text.h"

namespace marigold {

constexpr std::size_t door32_sys_lines = 11;

enum Door32CommType : int32_t { door32_local = 0, door32_serial = 1, door32_telnet = 2 };

// What the file says about the caller's line. A line that is no number
// (text after the digits, or a value no int32 holds) is kept as written for
// the message that stops the start; an empty line reads as 0.
struct Door32Line {
    int32_t comm_type = door32_local;  // as read; only 0, 1 and 2 are known
    int32_t handle = -1;               // an open descriptor for types 1 and 2
    bool comm_type_read = true;        // the comm type line is a number
    bool handle_read = true;           // the handle line is a number
    DoorFileLine comm_type_text, handle_text;
};

// Takes the lines into `door` and the line's type and handle into `line`.
void door32_sys_take(std::span<const DoorFileLine, door32_sys_lines> lines, Door32Line& line);
// Makes the handle the caller's line when MARIGOLD_LINK names none: a
// telnet socket is fd:N with telnet on, a serial descriptor fd:N without.
// 0, with `problem` saying why, for a comm type that is no number or not
// one the door knows, or a handle it would use that is no number or not an
// open socket or terminal.
int door32_sys_use_line(const Door32Line& line, Text<160>& problem);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
