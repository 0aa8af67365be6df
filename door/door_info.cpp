#include "door/door_info.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "door/door32_sys.h"
#include "door/door_control.h"
#include "door/door_sys.h"
#include "platform/dos_file.h"
#include "platform/session.h"
#include "platform/trace.h"
#include "term/output.h"

namespace {

// Prefix of the node directory, ending in a separator; empty when unset.
DosPath node_dir;

void read_line(DosTextReader& r, DoorFileLine& line) {
    line.clear();
    std::size_t n = dos_text_gets(r, line.data(), line.bytes.size());
    // A line of exactly 79 characters fills the buffer before its newline is read. It takes the
    // second branch, which then consumes just that newline, so the next line still starts in the
    // right place.
    if (n > 0 && line[n - 1] == '\n') {
        line.truncate(n - 1);
    } else if (n == DoorFileLine::capacity) {
        // A line longer than the buffer: the rest of it is not the next line.
        int c;
        while ((c = dos_text_getc(r)) != EOF && c != '\n') {}
    }
}

// The file's name as it is on disk (any case), when it is there.
bool file_there(const char* dir, const char* base, DosPath& name) {
    DosPath wanted;
    text_printf(wanted, "%s%s", dir, base);
    name = dos_find(wanted.c_str());
    return dos_exists(name.c_str());
}

// Room left in a path after the node directory for the longest door file
// name and a separator.
constexpr std::size_t file_name_room = 16;

// MARIGOLD_NODE_DIR as a prefix for file names: a directory that is there.
int settle_node_dir(Text<160>& problem) {
    node_dir.clear();
    const char* dir = std::getenv("MARIGOLD_NODE_DIR");
    if (dir == nullptr || dir[0] == '\0') return 1;
    if (std::strlen(dir) > DosPath::capacity - file_name_room) {
        text_printf(problem, "MARIGOLD_NODE_DIR is %zu characters long; with the door files' names a path "
                    "holds at most %zu", std::strlen(dir), DosPath::capacity - file_name_room);
        return 0;
    }
    struct stat st {};
    if (stat(dir, &st) != 0) {
        text_printf(problem, "MARIGOLD_NODE_DIR=%.100s: %s", dir,
                    errno == ENOENT ? "no such directory" : std::strerror(errno));
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        text_printf(problem, "MARIGOLD_NODE_DIR=%.100s is not a directory", dir);
        return 0;
    }
    text_set(node_dir, dir);
    const char last = node_dir[node_dir.len() - 1];
    if (last != '/' && last != '\\') text_add(node_dir, "/");
    return 1;
}

// MARIGOLD_NODE, when set, is the node whose DORINFOn.DEF is read.
int settle_node(Text<160>& problem) {
    const char* value = std::getenv("MARIGOLD_NODE");
    if (value == nullptr || value[0] == '\0') return 1;
    const std::string_view v(value);
    int node = -1;
    auto [end, err] = std::from_chars(v.data(), v.data() + v.size(), node);
    // The whole value must be digits: "5a", " 5" and "+5" are all refused, and "-1" parses but
    // falls below the range. The upper limit is what the int16_t field can hold.
    if (err != std::errc{} || end != v.data() + v.size() || node < 0 || node > 32767) {
        text_printf(problem, "MARIGOLD_NODE=%.40s is not a node number (0 to 32767)", value);
        return 0;
    }
    door.node = static_cast<int16_t>(node);
    return 1;
}

const char* kind_name(DoorFileKind kind) {
    switch (kind) {
    case DoorFileKind::dorinfo: return "DORINFO";
    case DoorFileKind::door32_sys: return "DOOR32.SYS";
    case DoorFileKind::door_sys: return "DOOR.SYS";
    case DoorFileKind::none: break;
    }
    return "none";
}

// What the door took from the file, for the trace.
void trace_door_file(const DoorFileChoice& choice) {
    trace_printf("door file", "%s (%s)", choice.name.c_str(), kind_name(choice.kind));
    trace_printf("door file says",
                 "user \"%s\" (alias \"%s\"), location \"%s\", rate %u, port COM%d, node %d, "
                 "graphics %u, security %u, minutes left %d, BBS \"%s\", sysop \"%s\"",
                 door.user_name.c_str(), door.user_handle.c_str(), door.user_location.c_str(),
                 unsigned{door.baud}, door.com_port + 1, int{door.node}, unsigned{door.ansi_flag},
                 unsigned{door.user_security}, int{door.time_left}, door.bbs_name.c_str(),
                 door.sysop_name.c_str());
}

// DORINFOn.DEF for a node: its number in lower-case hexadecimal.
Text<24> dorinfo_name(int16_t node) {
    Text<24> name;
    text_printf(name, "DORINFO%x.DEF", static_cast<unsigned>(node) & 0xFFFF);
    return name;
}

// The names door_file_pick looks for, in its order: the node's own
// DORINFOn.DEF when that is not DORINFO1.DEF, then the rest.
Text<64> names_looked_for(int16_t node) {
    Text<64> names;
    const Text<24> own = dorinfo_name(node);
    if (own.view() != "DORINFO1.DEF") text_printf(names, "%s, ", own.c_str());
    text_add(names, "DORINFO1.DEF, DOOR32.SYS, DOOR.SYS");
    return names;
}

// Returns 0 so that a caller can note the reason and leave in one statement.
int fail(const char* problem) {
    platform_note_failure(problem);
    return 0;
}

}  // namespace

void marigold::door_file_read_lines(DosTextReader& r, std::span<DoorFileLine> lines) {
    for (auto& l : lines) read_line(r, l);
}

const char* marigold::door_node_dir() { return node_dir.c_str(); }

char* trim_blanks(char* text) {
    char* first = text;
    while (*first == ' ') ++first;
    // Source and destination overlap, hence memmove; the extra byte carries the terminator along.
    if (first != text) std::memmove(text, first, std::strlen(first) + 1);
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') --n;
    text[n] = '\0';
    return text;
}

void prepare_info_path(Text<60>& info_path) {
    // Only a path that fills all 59 characters, padded with blanks, counts as set; otherwise it
    // becomes empty. "C:\BBS" padded to 59 ends as "C:\BBS\", and a second call would clear that
    // shorter result, so this must run once per value.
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

DosPath marigold::door_info_name;

DoorFileChoice marigold::door_file_pick(const char* dir, int16_t& node) {
    DoorFileChoice c;
    const Text<24> base = dorinfo_name(node);
    if (file_there(dir, base.c_str(), c.name)) {
        c.kind = DoorFileKind::dorinfo;
        return c;
    }
    node = 1;
    if (file_there(dir, "DORINFO1.DEF", c.name)) {
        c.kind = DoorFileKind::dorinfo;
        return c;
    }
    DosPath other;
    if (file_there(dir, "DOOR32.SYS", other)) {
        c = DoorFileChoice{DoorFileKind::door32_sys, other};
    } else if (file_there(dir, "DOOR.SYS", other)) {
        c = DoorFileChoice{DoorFileKind::door_sys, other};
    }
    return c;
}

void marigold::dorinfo_take(std::span<const DoorFileLine, 12> line) {
    text_set(door.bbs_name, line[0].view());
    text_printf(door.sysop_name, "%s %s", line[1].c_str(), line[2].c_str());
    // COMn: the fourth character less "1"; a line too short for it is port 0.
    auto port = static_cast<int8_t>(line[3].len() >= 4 ? line[3][3] - '1' : 0);
    door.com_port = port < 0 ? int8_t{0} : port;

    // The rate is the number the line starts with; the rest (" BAUD,N,8,1") says how.
    door.baud = door_file_rate(line[4].view());

    text_printf(door.user_name, "%s %s", line[6].c_str(), line[7].c_str());
    text_set(door.user_location, line[8].view());
    door.ansi_flag = door_file_byte(line[9].view());
    door.user_security = door_file_word(line[10].view());
    door.time_left = door_minutes_left(line[11].view());
}

int read_door_info(Text<60>& info_path) {
    prepare_info_path(info_path);
    Text<160> problem;
    if (!settle_node_dir(problem) || !settle_node(problem)) return fail(problem.c_str());
    const char* dir = node_dir.empty() ? info_path.c_str() : node_dir.c_str();

    const int16_t node_asked = door.node;
    const DoorFileChoice choice = door_file_pick(dir, door.node);
    DosTextReader r;
    if (choice.kind == DoorFileKind::none || !dos_text_open(r, choice.name.c_str())) {
        door_printf("\n\rCan't open %s\n\r", choice.name.c_str());
        if (choice.kind != DoorFileKind::none) {
            text_printf(problem, "cannot read the door file %.120s", choice.name.c_str());
        } else {
            // The directory named in full: a relative one is the board's.
            DosPath where;
            if (dir[0] != '/' && getcwd(where.data(), where.bytes.size()) != nullptr) text_add(where, "/");
            text_add(where, dir);
            text_printf(problem, "no door file (%s) in %.100s", names_looked_for(node_asked).c_str(), where.c_str());
        }
        return fail(problem.c_str());
    }
    text_set(door_info_name, choice.name.view());

    // A file with fewer lines than its form leaves the rest empty or 0.
    switch (choice.kind) {
    case DoorFileKind::dorinfo: {
        std::array<DoorFileLine, 12> line{};
        door_file_read_lines(r, line);
        dorinfo_take(line);
        break;
    }
    case DoorFileKind::door32_sys: {
        std::array<DoorFileLine, door32_sys_lines> line{};
        door_file_read_lines(r, line);
        Door32Line link;
        door32_sys_take(line, link);
        trace_door_file(choice);
        if (!door32_sys_use_line(link, problem)) return fail(problem.c_str());
        return 1;
    }
    case DoorFileKind::door_sys: {
        std::array<DoorFileLine, door_sys_lines> line{};
        door_file_read_lines(r, line);
        door_sys_take(line);
        break;
    }
    case DoorFileKind::none: break;
    }
    trace_door_file(choice);
    return 1;
}
