// The door files a board writes before it starts the door: DORINFOn.DEF
// here, DOOR32.SYS and DOOR.SYS beside it (door32_sys.h, door_sys.h), and
// the choice between them and of the directory they are in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "door/door_file_number.h"
#include "platform/dos_file.h"
#include "platform/text.h"

// Finds this run's door file and reads it into `door`; 1 when it was read.
// On 0 the reason has been noted for the sysop (platform_note_failure); a
// door file that cannot be opened is also named on the local screen.
int read_door_info(Text<60>& info_path);
void prepare_info_path(Text<60>& info_path);
char* trim_blanks(char* text);
namespace marigold {

// Name of the door file that read_door_info read (empty before), so the
// exit record can be compared with it.
extern DosPath door_info_name;

// The directory the board wrote this node's door files to
// (MARIGOLD_NODE_DIR, any length), ending in a separator; empty when the
// door files are where info_path says. EXITINFO.BBS is read and written
// there too.
const char* door_node_dir();

// ---- shared by the readers --------------------------------------------

// One line of a door file: at most 79 characters, its line end removed.
using DoorFileLine = Text<80>;
// Reads lines.size() lines; a line the file does not have reads as empty,
// and the rest of a line longer than 79 characters is skipped.
void door_file_read_lines(DosTextReader& r, std::span<DoorFileLine> lines);
enum class DoorFileKind : uint8_t { none, dorinfo, door32_sys, door_sys };
struct DoorFileChoice {
    DoorFileKind kind = DoorFileKind::none;
    DosPath name;  // the file to read; with none, the DORINFO name tried last
};
// Picks the door file in `dir` (empty, or ending in a separator):
// DORINFOn.DEF for `node`; when there is none, node becomes 1 and
// DORINFO1.DEF, DOOR32.SYS and DOOR.SYS are tried in this order. Names are
// matched regardless of case.
DoorFileChoice door_file_pick(const char* dir, int16_t& node);

// Takes the twelve lines of a DORINFOn.DEF into `door`.
void dorinfo_take(std::span<const DoorFileLine, 12> lines);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
