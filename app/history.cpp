// The note's history: entries beside the note, written under one lock so
// that a save of any node, or a killed one, leaves the note and its history
// in step (the order of the writes is told in app/history.h).
#include "app/history.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/unique_fd.h"

void (*history_step_hook)(int step) = nullptr;

namespace {

constexpr std::string_view entry_magic = "pinwall-history 1\n";
constexpr std::string_view entry_suffix = ".note";
constexpr std::string_view in_flight_suffix = ".note.new";
constexpr std::string_view state_magic = "pinwall-history-state 1\n";
constexpr std::string_view lock_name = ".lock";
constexpr std::string_view state_name = ".state";

void reached(HistoryStep step) {
    if (history_step_hook) history_step_hook(step);
}

void describe(Text<160>& error, const char* what, const char* path, int err) {
    text_printf(error, "%s %.100s: %s", what, path, std::strerror(err));
}

// The note's file and its history directory.
struct HistoryPlace {
    DosPath note;  // the file a save replaces
    DosPath dir;
};

int find_place(const char* note_path, HistoryPlace& place, Text<160>& error) {
    if (note_path == nullptr || note_path[0] == '\0') {
        text_set(error, "no note file named");
        return 0;
    }
    if (!dos_replace_target(note_path, place.note)) {
        describe(error, "cannot follow", note_path, ELOOP);
        return 0;
    }
    place.dir = place.note;
    text_add(place.dir, ".history");
    if (place.dir.len() != place.note.len() + 8) {
        describe(error, "cannot keep a history for", note_path, ENAMETOOLONG);
        return 0;
    }
    return 1;
}

DosPath path_in(const HistoryPlace& place, std::string_view name) {
    DosPath p = place.dir;
    text_add(p, "/");
    text_add(p, name);
    return p;
}

Text<32> entry_name(uint32_t number, std::string_view suffix) {
    Text<32> name;
    text_printf(name, "%010u%.*s", number, static_cast<int>(suffix.size()), suffix.data());
    return name;
}

void sync_dir(const HistoryPlace& place) {
    UniqueFd fd(open(place.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.fd >= 0) fsync(fd.fd);
}

// The lock on "<dir>/.lock": a writer holds it alone from its first look to
// its last write, readers share it; released with the descriptor.
struct HistoryLock {
    int fd = -1;
    HistoryLock() = default;
    HistoryLock(const HistoryLock&) = delete;
    HistoryLock& operator=(const HistoryLock&) = delete;
    ~HistoryLock() {
        if (fd >= 0) close(fd);
    }
};

int wait_for_lock(int fd, int how) {
    while (flock(fd, how) != 0) {
        if (errno != EINTR) return 0;
    }
    return 1;
}

int take_write_lock(const HistoryPlace& place, bool create, HistoryLock& lock, Text<160>& error) {
    if (create && mkdir(place.dir.c_str(), 0777) != 0 && errno != EEXIST) {
        describe(error, "cannot make", place.dir.c_str(), errno);
        return 0;
    }
    const DosPath name = path_in(place, lock_name);
    lock.fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (lock.fd < 0) {
        describe(error, "cannot open", name.c_str(), errno);
        return 0;
    }
    if (!wait_for_lock(lock.fd, LOCK_EX)) {
        describe(error, "cannot lock", name.c_str(), errno);
        return 0;
    }
    return 1;
}

// A reader opens the lock read-only (never waiting on the open, should
// something other than a file be in its place) and shares it, so a user who
// may only read the history (a web server's export job) reads it too. One
// that cannot open or take it reads without it: entries only ever appear
// whole (renamed into place) and are told apart from a save in flight as a
// writer would (settle below), so it sees the same entries, at worst those
// of a moment before or after a save.
void take_read_lock(const HistoryPlace& place, HistoryLock& lock) {
    lock.fd = open(path_in(place, lock_name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (lock.fd >= 0 && !wait_for_lock(lock.fd, LOCK_SH)) {
        close(lock.fd);
        lock.fd = -1;
    }
}

bool dir_exists(const HistoryPlace& place) {
    struct stat st;
    return stat(place.dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What a scan of the directory found: entries done, entries in flight and
// temporary files, by name; and, once settled, which of the entries in
// flight are the note's own.
struct HistoryScan {
    std::vector<uint32_t> done;       // ascending
    std::vector<uint32_t> in_flight;  // ascending
    std::vector<uint32_t> kept;       // of in_flight, those holding the note on disk
    std::vector<std::string> temps;
    uint32_t highest = 0;             // of every entry's name, done or in flight
};

// What the history keeps besides its entries, in "<dir>/.state": the highest
// number ever given out, so that no number is given twice (not after the
// history was emptied, nor after an entry in flight was dropped), and the
// count the door's last save kept, which a restore keeps too.
struct HistoryState {
    uint32_t last = 0;
    int keep = -1;  // -1: none recorded
};

// The number of an entry's file name with the given suffix; 0 for any
// other name.
uint32_t number_of(std::string_view name, std::string_view suffix) {
    if (name.size() != 10 + suffix.size() || !name.ends_with(suffix)) return 0;
    uint32_t n = 0;
    auto [end, err] = std::from_chars(name.data(), name.data() + 10, n);
    return (err == std::errc{} && end == name.data() + 10) ? n : 0;
}

int scan(const HistoryPlace& place, HistoryScan& out, Text<160>& error) {
    out = {};
    DIR* d = opendir(place.dir.c_str());
    if (!d) {
        if (errno == ENOENT) return 1;
        describe(error, "cannot read", place.dir.c_str(), errno);
        return 0;
    }
    while (struct dirent* e = readdir(d)) {
        const std::string_view name(e->d_name);
        if (uint32_t n = number_of(name, entry_suffix)) out.done.push_back(n);
        else if (uint32_t m = number_of(name, in_flight_suffix)) out.in_flight.push_back(m);
        else if (name.ends_with(".tmp")) out.temps.emplace_back(name);
    }
    closedir(d);
    std::sort(out.done.begin(), out.done.end());
    std::sort(out.in_flight.begin(), out.in_flight.end());
    if (!out.done.empty()) out.highest = out.done.back();
    if (!out.in_flight.empty()) out.highest = std::max(out.highest, out.in_flight.back());
    return 1;
}

std::string entry_file_bytes(const HistoryEntry& e, std::span<const char> note) {
    std::string out(entry_magic);
    Text<64> line;
    text_printf(line, "time %lld\n", static_cast<long long>(e.time));
    out += line.view();
    if (e.kind == HistoryKind::restored) text_printf(line, "kind restored %u\n", e.restored_from);
    else text_printf(line, "kind %s\n", e.kind == HistoryKind::found ? "found" : "saved");
    out += line.view();
    if (e.node >= 0) text_printf(line, "node %d\n", e.node);
    else text_set(line, "node -\n");
    out += line.view();
    out += "author ";
    out += e.author.view();
    out += "\nheading ";
    out += e.heading.view();
    text_printf(line, "\nsize %zu\n\n", note.size());
    out += line.view();
    out.append(note.data(), note.size());
    return out;
}

// The header line `key value`; 0 when the next line is another.
int take_line(std::string_view& rest, std::string_view key, std::string_view& value) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return 0;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (!line.starts_with(key) || line.size() < key.size() + 1 || line[key.size()] != ' ') return 0;
    value = line.substr(key.size() + 1);
    return 1;
}

template <typename Number>
int parse_number(std::string_view text, Number& out) {
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), out);
    return err == std::errc{} && end == text.data() + text.size() && !text.empty();
}

int parse_kind(std::string_view v, HistoryEntry& e) {
    if (v == "saved") e.kind = HistoryKind::saved;
    else if (v == "found") e.kind = HistoryKind::found;
    else if (v.starts_with("restored ")) {
        e.kind = HistoryKind::restored;
        return parse_number(v.substr(9), e.restored_from);
    } else return 0;
    return 1;
}

// An entry file read back; 0 unless it is whole (its header complete and
// its note exactly the size the header gives).
int parse_entry(std::string_view file, HistoryEntry& e, std::string* note) {
    if (!file.starts_with(entry_magic)) return 0;
    std::string_view rest = file.substr(entry_magic.size());
    std::string_view time, kind, node, author, heading, size;
    if (!take_line(rest, "time", time) || !take_line(rest, "kind", kind) ||
        !take_line(rest, "node", node) || !take_line(rest, "author", author) ||
        !take_line(rest, "heading", heading) || !take_line(rest, "size", size))
        return 0;
    if (!rest.starts_with('\n')) return 0;
    rest.remove_prefix(1);
    if (!parse_number(time, e.time) || !parse_kind(kind, e) || !parse_number(size, e.size)) return 0;
    if (node == "-") e.node = -1;
    else if (!parse_number(node, e.node)) return 0;
    if (rest.size() != e.size) return 0;
    text_set(e.author, author);
    text_set(e.heading, heading);
    if (note) note->assign(rest);
    return 1;
}

int read_entry_file(const DosPath& path, HistoryEntry& e, std::string* note) {
    std::string file;
    return dos_read_all(path.c_str(), file) && parse_entry(file, e, note);
}

// The note on disk now; empty when there is none.
std::string current_note(const HistoryPlace& place, bool& exists) {
    std::string bytes;
    exists = dos_read_all(place.note.c_str(), bytes) != 0;
    return bytes;
}

// Tells which entries in flight a killed save left are the note's own: one
// whose bytes are the note on disk was written by a save that replaced the
// note and was stopped before it renamed the entry, so it stands as done;
// any other belongs to a save that never replaced the note. Changes nothing.
void settle(const HistoryPlace& place, HistoryScan& found) {
    found.kept.clear();
    if (found.in_flight.empty()) return;
    bool exists = false;
    const std::string note = current_note(place, exists);
    if (!exists) return;
    for (uint32_t n : found.in_flight) {
        HistoryEntry e;
        std::string bytes;
        const DosPath path = path_in(place, entry_name(n, in_flight_suffix).view());
        if (read_entry_file(path, e, &bytes) && bytes == note) found.kept.push_back(n);
    }
}

// Finishes whatever a killed save left, as settle tells it: the note's own
// entries in flight are renamed done, every other one is dropped, as are
// temporary files (no save runs while we hold the lock).
void recover(const HistoryPlace& place, HistoryScan& found) {
    settle(place, found);
    bool changed = false;
    for (const std::string& temp : found.temps) {
        unlink(path_in(place, temp).c_str());
        changed = true;
    }
    for (uint32_t n : found.in_flight) {
        const DosPath from = path_in(place, entry_name(n, in_flight_suffix).view());
        const bool kept = std::binary_search(found.kept.begin(), found.kept.end(), n);
        if (kept) {
            const DosPath to = path_in(place, entry_name(n, entry_suffix).view());
            if (rename(from.c_str(), to.c_str()) == 0) found.done.push_back(n);
        } else {
            unlink(from.c_str());
        }
        changed = true;
    }
    found.in_flight.clear();
    found.kept.clear();
    found.temps.clear();
    std::sort(found.done.begin(), found.done.end());
    if (changed) sync_dir(place);
}

int read_state(const HistoryPlace& place, HistoryState& state) {
    state = {};
    std::string file;
    if (!dos_read_all(path_in(place, state_name).c_str(), file)) return 0;
    std::string_view rest(file);
    if (!rest.starts_with(state_magic)) return 0;
    rest.remove_prefix(state_magic.size());
    std::string_view last, keep;
    if (!take_line(rest, "last", last) || !take_line(rest, "keep", keep) || !rest.empty()) return 0;
    HistoryState read;
    if (!parse_number(last, read.last)) return 0;
    if (keep != "-" && (!parse_number(keep, read.keep) || read.keep < 0)) return 0;
    state = read;
    return 1;
}

int write_state(const HistoryPlace& place, const HistoryState& state, Text<160>& error) {
    std::string bytes(state_magic);
    Text<64> line;
    text_printf(line, "last %u\n", state.last);
    bytes += line.view();
    if (state.keep >= 0) text_printf(line, "keep %d\n", state.keep);
    else text_set(line, "keep -\n");
    bytes += line.view();
    return dos_replace_file(path_in(place, state_name).c_str(), bytes, error);
}

// The highest number given out: the one recorded, or a higher one found on
// disk (a history from before the record was kept, entries copied in).
uint32_t highest_number(const HistoryScan& found, const HistoryState& state) {
    return std::max(state.last, found.highest);
}

// Writes an entry whole under its final name (or in flight): temporary
// file, flushed, renamed, directory flushed.
int write_entry(const HistoryPlace& place, const HistoryEntry& e, std::span<const char> note,
                std::string_view suffix, Text<160>& error) {
    const std::string bytes = entry_file_bytes(e, note);
    const DosPath name = path_in(place, entry_name(e.number, suffix).view());
    return dos_replace_file(name.c_str(), bytes, error);
}

// Whether the note on disk must be recorded before it is replaced: it is
// there and the newest entry does not hold it.
bool note_needs_recording(const HistoryPlace& place, const HistoryScan& found, std::string& note) {
    bool exists = false;
    note = current_note(place, exists);
    if (!exists) return false;
    if (found.done.empty()) return true;
    HistoryEntry newest;
    std::string bytes;
    const DosPath path = path_in(place, entry_name(found.done.back(), entry_suffix).view());
    return !(read_entry_file(path, newest, &bytes) && bytes == note);
}

// The note on disk recorded as entry `number`, author unknown.
int record_found_note(const HistoryPlace& place, HistoryScan& found, uint32_t number,
                      const std::string& note, Text<160>& error) {
    HistoryEntry e;
    e.kind = HistoryKind::found;
    e.number = number;
    const long long mtime = dos_file_mtime(place.note.c_str());
    e.time = mtime >= 0 ? mtime : clock_now();
    if (!write_entry(place, e, note, entry_suffix, error)) return 0;
    found.done.push_back(e.number);
    return 1;
}

void prune(const HistoryPlace& place, HistoryScan& found, int keep) {
    const std::size_t kept = static_cast<std::size_t>(keep);
    if (found.done.size() <= kept) return;
    const std::size_t drop = found.done.size() - kept;
    for (std::size_t i = 0; i < drop; ++i)
        unlink(path_in(place, entry_name(found.done[i], entry_suffix).view()).c_str());
    found.done.erase(found.done.begin(), found.done.begin() + static_cast<long>(drop));
    sync_dir(place);
}

// Steps 1 to 5 of a save, the lock held and the history recovered. The
// numbers it gives out are recorded in `state` before any entry is written.
// `keep` is the count of entries kept, -1 for no bound (none dropped); 0
// keeps none and records nothing.
int save_locked(const HistoryPlace& place, HistoryScan& found, HistoryState& state,
                std::span<const char> bytes, HistoryEntry& entry, int keep, Text<160>& error) {
    state.last = highest_number(found, state);
    if (keep == 0) {
        if (!write_state(place, state, error)) return 0;
        if (!dos_replace_file(place.note.c_str(), bytes, error)) return 0;
        prune(place, found, 0);
        return 1;
    }
    std::string note;
    const bool record_found = note_needs_recording(place, found, note);
    const uint32_t found_number = record_found ? state.last + 1 : 0;
    entry.number = (record_found ? found_number : state.last) + 1;
    state.last = entry.number;
    if (!write_state(place, state, error)) return 0;
    if (record_found && !record_found_note(place, found, found_number, note, error)) return 0;
    reached(history_step_found_recorded);
    entry.size = bytes.size();
    if (entry.time == 0) entry.time = clock_now();
    if (!write_entry(place, entry, bytes, in_flight_suffix, error)) return 0;
    reached(history_step_entry_written);
    const DosPath in_flight = path_in(place, entry_name(entry.number, in_flight_suffix).view());
    if (!dos_replace_file(place.note.c_str(), bytes, error)) {
        unlink(in_flight.c_str());
        return 0;
    }
    reached(history_step_note_replaced);
    const DosPath done = path_in(place, entry_name(entry.number, entry_suffix).view());
    if (rename(in_flight.c_str(), done.c_str()) == 0) found.done.push_back(entry.number);
    sync_dir(place);
    reached(history_step_entry_done);
    if (keep > 0) prune(place, found, keep);
    reached(history_step_pruned);
    return 1;
}

// The lock taken and the history brought in step, for a writer.
int open_for_writing(const HistoryPlace& place, bool create, HistoryLock& lock, HistoryScan& found,
                     HistoryState& state, Text<160>& error) {
    if (!take_write_lock(place, create, lock, error) || !scan(place, found, error)) return 0;
    recover(place, found);
    read_state(place, state);
    reached(history_step_locked);
    return 1;
}

// The history as a writer would find it, for a reader: the lock shared when
// it can be, nothing written.
int open_for_reading(const HistoryPlace& place, HistoryLock& lock, HistoryScan& found,
                     Text<160>& error) {
    take_read_lock(place, lock);
    if (!scan(place, found, error)) return 0;
    settle(place, found);
    return 1;
}

// The file that holds entry `number` for a reader; 0 when it is none of the
// history's (or a save in flight that is not the note's).
int reader_entry_path(const HistoryPlace& place, const HistoryScan& found, uint32_t number,
                      DosPath& path) {
    if (std::binary_search(found.done.begin(), found.done.end(), number)) {
        path = path_in(place, entry_name(number, entry_suffix).view());
        return 1;
    }
    if (std::binary_search(found.kept.begin(), found.kept.end(), number)) {
        path = path_in(place, entry_name(number, in_flight_suffix).view());
        return 1;
    }
    return 0;
}

}  // namespace

int history_keep_setting(int& keep, Text<160>& problem) {
    keep = history_default_keep;
    const char* value = std::getenv("PINWALL_HISTORY");
    if (value == nullptr || value[0] == '\0') return 1;
    const std::string_view v(value);
    int n = -1;
    if (!parse_number(v, n) || n < 0 || n > history_max_keep) {
        text_printf(problem, "PINWALL_HISTORY=%.40s is not a count of notes to keep (0 to %d)", value,
                    history_max_keep);
        return 0;
    }
    keep = n;
    return 1;
}

int history_dir_of(const char* note_path, DosPath& dir) {
    HistoryPlace place;
    Text<160> error;
    if (!find_place(note_path, place, error)) return 0;
    dir = place.dir;
    return 1;
}

int history_save_note(const char* note_path, std::span<const char> bytes, HistoryEntry entry,
                      int keep, Text<160>& error) {
    error.clear();
    HistoryPlace place;
    if (!find_place(note_path, place, error)) return 0;
    // Without a history to keep or to empty, the save is the note alone.
    if (keep == 0 && !dir_exists(place)) return dos_replace_file(place.note.c_str(), bytes, error);
    HistoryLock lock;
    HistoryScan found;
    HistoryState state;
    if (!open_for_writing(place, keep > 0, lock, found, state, error)) return 0;
    state.keep = keep;
    return save_locked(place, found, state, bytes, entry, keep, error);
}

int history_restore_note(const char* note_path, uint32_t number, HistoryEntry& entry,
                         Text<160>& error) {
    error.clear();
    HistoryPlace place;
    if (!find_place(note_path, place, error)) return 0;
    if (!dir_exists(place)) {
        text_printf(error, "no history beside %.100s", place.note.c_str());
        return 0;
    }
    HistoryLock lock;
    HistoryScan found;
    HistoryState state;
    if (!open_for_writing(place, false, lock, found, state, error)) return 0;
    HistoryEntry old;
    std::string bytes;
    const DosPath path = path_in(place, entry_name(number, entry_suffix).view());
    if (!std::binary_search(found.done.begin(), found.done.end(), number) ||
        !read_entry_file(path, old, &bytes)) {
        text_printf(error, "no note number %u in the history", number);
        return 0;
    }
    entry.kind = HistoryKind::restored;
    entry.restored_from = number;
    entry.heading = old.heading;
    // The door's own count, never one of the sysop's shell: none recorded
    // (or none kept) drops nothing, and the door's next save keeps its count.
    const int keep = state.keep > 0 ? state.keep : -1;
    return save_locked(place, found, state, bytes, entry, keep, error);
}

int history_list(const char* note_path, std::vector<HistoryEntry>& out, Text<160>& error) {
    out.clear();
    error.clear();
    HistoryPlace place;
    if (!find_place(note_path, place, error)) return 0;
    if (!dir_exists(place)) return 1;
    HistoryLock lock;
    HistoryScan found;
    if (!open_for_reading(place, lock, found, error)) return 0;
    std::vector<uint32_t> numbers = found.done;
    numbers.insert(numbers.end(), found.kept.begin(), found.kept.end());
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
        HistoryEntry e;
        DosPath path;
        if (!reader_entry_path(place, found, *it, path) || !read_entry_file(path, e, nullptr)) continue;
        e.number = *it;
        out.push_back(e);
    }
    return 1;
}

int history_read_entry(const char* note_path, uint32_t number, HistoryEntry& entry,
                       std::string& bytes, Text<160>& error) {
    error.clear();
    HistoryPlace place;
    if (!find_place(note_path, place, error)) return 0;
    HistoryLock lock;
    HistoryScan found;
    DosPath path;
    if (dir_exists(place) && !open_for_reading(place, lock, found, error)) return 0;
    if (number == 0 || !reader_entry_path(place, found, number, path) ||
        !read_entry_file(path, entry, &bytes)) {
        text_printf(error, "no note number %u in the history", number);
        return 0;
    }
    entry.number = number;
    return 1;
}
