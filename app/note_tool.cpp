// pinwall-note: list, show, restore and export. Every command reads
// PINWAL.DAT for the note's path as the door does; only restore changes the
// note, and only when the entry it names was read whole.
#include "app/note_tool.h"

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <langinfo.h>
#include <pwd.h>
#include <unistd.h>

#include "app/config.h"
#include "app/history.h"
#include "app/note_html.h"
#include "app/note_picture.h"
#include "door/door_control.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "sysop/log.h"

namespace {

constexpr const char* usage_text =
    "usage: pinwall-note list\n"
    "       pinwall-note show [N]\n"
    "       pinwall-note restore N\n"
    "       pinwall-note export [N] --html FILE\n"
    "Run it in the board directory (where PINWAL.DAT is). N is a number from the list.\n";

// One line on standard error; the tool's exit code for it.
int fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int fail(const char* fmt, ...) {
    std::fputs("pinwall-note: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    return note_tool_failed;
}

int usage() {
    std::fputs(usage_text, stderr);
    return note_tool_usage;
}

void put(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

// The sysop's terminal reads Big5 when the locale's character set is Big5
// (or the locale's name says so, where that locale is not installed), and
// UTF-8 otherwise.
CallerCharset sysop_charset() {
    const char* set = std::setlocale(LC_CTYPE, "");
    std::string_view name;
    if (set != nullptr) {
        name = nl_langinfo(CODESET);
    } else {
        for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* v = std::getenv(var);
            if (v != nullptr && v[0] != '\0') {
                name = v;
                break;
            }
        }
    }
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool big5 = lower.find("big5") != std::string::npos || lower.find("cp950") != std::string::npos;
    return big5 ? CallerCharset::big5 : CallerCharset::utf8;
}

int parse_entry_number(const char* text, uint32_t& number) {
    const std::string_view v(text);
    auto [end, err] = std::from_chars(v.data(), v.data() + v.size(), number);
    return err == std::errc{} && end == v.data() + v.size() && number > 0;
}

// The note's path from PINWAL.DAT in the current directory.
int board_note_path(NotePath& path) {
    if (!dos_exists(config_file_name)) {
        fail("no %s here: run pinwall-note in the board directory", config_file_name);
        return 0;
    }
    read_note_path(path);
    if (path.empty()) {
        fail("%s names no note file", config_file_name);
        return 0;
    }
    return 1;
}

// The note to show: entry `number`, or the note on disk for 0.
int note_bytes(const NotePath& path, uint32_t number, std::string& bytes, HistoryEntry& entry) {
    Text<160> error;
    if (number != 0) {
        if (history_read_entry(path.c_str(), number, entry, bytes, error)) return 1;
        fail("%s", error.c_str());
        return 0;
    }
    const DosPath found = dos_find(path.c_str());
    if (dos_read_all(found.c_str(), bytes)) return 1;
    fail("no note file at %s", found.c_str());
    return 0;
}

// A Big5 text padded with blanks to `columns` (a byte is a column, a Big5
// pair two), never cut, then in the sysop's character set.
std::string column(std::string_view big5, std::size_t columns, CallerCharset charset) {
    std::string padded(big5);
    if (padded.size() < columns) padded.append(columns - padded.size(), ' ');
    return note_text_in(padded, charset);
}

std::string when(int64_t t) {
    const DosDateTime d = clock_local(static_cast<int32_t>(t));
    Text<32> out;
    text_printf(out, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
    return std::string(out.view());
}

std::string heading_shown(const HistoryEntry& e) {
    std::string out(e.heading.view());
    if (e.kind == HistoryKind::found) out = "(found on disk)";
    if (e.kind == HistoryKind::restored) {
        Text<40> from;
        text_printf(from, " (restore of %u)", e.restored_from);
        out += from.view();
    }
    return out;
}

// Which entry the note on disk is: normally the newest; a note changed by
// hand since is none of them until the next save records it.
std::string note_now_line(const NotePath& path, uint32_t newest) {
    std::string note, recorded;
    HistoryEntry entry;
    Text<160> error;
    const bool on_disk = dos_read_all(dos_find(path.c_str()).c_str(), note) != 0;
    Text<120> line;
    if (!on_disk) text_set(line, "There is no note file now.\n");
    else if (history_read_entry(path.c_str(), newest, entry, recorded, error) && recorded == note)
        text_printf(line, "Note %u is the note now.\n", newest);
    else text_set(line, "The note now is none of these; the next save records it first.\n");
    return std::string(line.view());
}

int command_list(const NotePath& path) {
    std::vector<HistoryEntry> entries;
    Text<160> error;
    if (!history_list(path.c_str(), entries, error)) return fail("%s", error.c_str());
    const CallerCharset charset = sysop_charset();
    if (entries.empty()) {
        if (!dos_exists(path.c_str())) return fail("no note file at %s and no history", path.c_str());
        put("No notes recorded yet; the next save records the note on disk first.\n");
        return note_tool_ok;
    }
    put("    No.  When                 Author               Node  Heading\n");
    for (const HistoryEntry& e : entries) {
        Text<32> number, node;
        text_printf(number, "%7u  ", e.number);
        if (e.node >= 0) text_printf(node, "%5d  ", e.node);
        else text_set(node, "    -  ");
        std::string line(number.view());
        line += when(e.time) + "  ";
        line += e.author.empty() ? column("(unknown)", 20, charset) : column(e.author.view(), 20, charset);
        line += " ";
        line += node.view();
        line += note_text_in(heading_shown(e), charset);
        line += "\n";
        put(line);
    }
    put(note_now_line(path, entries.front().number));
    return note_tool_ok;
}

int command_show(const NotePath& path, uint32_t number) {
    std::string bytes;
    HistoryEntry entry;
    if (!note_bytes(path, number, bytes, entry)) return note_tool_failed;
    put(note_picture_vt(note_picture(bytes), sysop_charset()));
    std::fflush(stdout);
    return note_tool_ok;
}

Text<36> sysop_name() {
    Text<36> name;
    const struct passwd* pw = getpwuid(geteuid());
    text_set(name, pw != nullptr ? pw->pw_name : "sysop");
    return name;
}

// The restore as a line of the door's activity log.
void log_restore(uint32_t from, uint32_t as, const Text<36>& who) {
    door_control_set_defaults();
    door.log_events = 0;  // no arrival line: this is no call
    door.user_name = who;
    if (!door_log_open()) return;
    door_log("pinwall-note: note %u of the history restored by %s (recorded as note %u)", from, who.c_str(), as);
    door_log_close();
}

int command_restore(const NotePath& path, uint32_t number) {
    HistoryEntry entry;
    entry.author = sysop_name();
    Text<160> error;
    if (!history_restore_note(path.c_str(), number, entry, error)) return fail("%s", error.c_str());
    log_restore(number, entry.number, entry.author);
    std::printf("Note %u is the note again (recorded as note %u).\n", number, entry.number);
    return note_tool_ok;
}

int command_export(const NotePath& path, uint32_t number, const char* file) {
    std::string bytes;
    HistoryEntry entry;
    if (!note_bytes(path, number, bytes, entry)) return note_tool_failed;
    std::string title = "Pinwall";
    if (number != 0 && !entry.heading.empty()) title += " - " + note_text_in(entry.heading.view(), CallerCharset::utf8);
    const std::string page = note_html_page(note_picture(bytes), title);
    Text<160> error;
    if (!dos_replace_file(file, page, error)) return fail("%s", error.c_str());
    return note_tool_ok;
}

// The arguments after the command: an optional entry number and, for
// export, --html FILE in either order.
struct ToolArgs {
    uint32_t number = 0;
    const char* html = nullptr;
};

int parse_args(int argc, char** argv, bool html_allowed, ToolArgs& args) {
    for (int i = 2; i < argc; ++i) {
        if (html_allowed && std::strcmp(argv[i], "--html") == 0 && i + 1 < argc && args.html == nullptr) {
            args.html = argv[++i];
        } else if (args.number == 0 && parse_entry_number(argv[i], args.number)) {
        } else {
            return 0;
        }
    }
    return 1;
}

}  // namespace

int note_tool_run(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view command(argv[1]);
    const bool is_export = command == "export";
    ToolArgs args;
    if (!parse_args(argc, argv, is_export, args)) return usage();
    if (command == "list" && args.number != 0) return usage();
    if (command == "restore" && args.number == 0) return usage();
    if (is_export && args.html == nullptr) return usage();
    if (command != "list" && command != "show" && command != "restore" && !is_export) return usage();

    NotePath path;
    if (!board_note_path(path)) return note_tool_failed;
    if (command == "list") return command_list(path);
    if (command == "show") return command_show(path, args.number);
    if (command == "restore") return command_restore(path, args.number);
    return command_export(path, args.number, args.html);
}
