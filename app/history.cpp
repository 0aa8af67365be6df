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

// The lock every writer of the history holds from its first look to its
// last write; released with the descriptor.
struct HistoryLock {
    int fd = -1;
    HistoryLock() = default;
    HistoryLock(const HistoryLock&) = delete;
    HistoryLock& operator=(const HistoryLock&) = delete;
    ~HistoryLock() {
        if (fd >= 0) close(fd);
    }
};

int take_lock(const HistoryPlace& place, bool create, HistoryLock& lock, Text<160>& error) {
    if (create && mkdir(place.dir.c_str(), 0777) != 0 && errno != EEXIST) {
        describe(error, "cannot make", place.dir.c_str(), errno);
        return 0;
    }
    const DosPath name = path_in(place, ".lock");
    lock.fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (lock.fd < 0) {
        describe(error, "cannot open", name.c_str(), errno);
        return 0;
    }
    while (flock(lock.fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            describe(error, "cannot lock", name.c_str(), errno);
            return 0;
        }
    }
    return 1;
}

bool dir_exists(const HistoryPlace& place) {
    struct stat st;
    return stat(place.dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What a scan of the directory found: entries done, entries in flight and
// temporary files, by name.
struct HistoryScan {
    std::vector<uint32_t> done;       // ascending
    std::vector<uint32_t> in_flight;  // ascending
    std::vector<std::string> temps;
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

// Finishes whatever a killed save left: an entry in flight that holds the
// note on disk is that note's and is kept, every other one is dropped, as
// are temporary files (no save runs while we hold the lock).
void recover(const HistoryPlace& place, HistoryScan& found) {
    bool changed = false;
    for (const std::string& temp : found.temps) {
        unlink(path_in(place, temp).c_str());
        changed = true;
    }
    bool exists = false;
    const std::string note = found.in_flight.empty() ? std::string() : current_note(place, exists);
    for (uint32_t n : found.in_flight) {
        const DosPath from = path_in(place, entry_name(n, in_flight_suffix).view());
        HistoryEntry e;
        std::string bytes;
        const bool is_note = exists && read_entry_file(from, e, &bytes) && bytes == note;
        if (is_note) {
            const DosPath to = path_in(place, entry_name(n, entry_suffix).view());
            if (rename(from.c_str(), to.c_str()) == 0) found.done.push_back(n);
        } else {
            unlink(from.c_str());
        }
        changed = true;
    }
    found.in_flight.clear();
    found.temps.clear();
    std::sort(found.done.begin(), found.done.end());
    if (changed) sync_dir(place);
}

uint32_t next_number(const HistoryScan& found) {
    return found.done.empty() ? 1 : found.done.back() + 1;
}

// Writes an entry whole under its final name (or in flight): temporary
// file, flushed, renamed, directory flushed.
int write_entry(const HistoryPlace& place, const HistoryEntry& e, std::span<const char> note,
                std::string_view suffix, Text<160>& error) {
    const std::string bytes = entry_file_bytes(e, note);
    const DosPath name = path_in(place, entry_name(e.number, suffix).view());
    return dos_replace_file(name.c_str(), bytes, error);
}

// A note on disk that the newest entry does not hold is recorded before it
// is replaced, author unknown.
int record_found_note(const HistoryPlace& place, HistoryScan& found, Text<160>& error) {
    bool exists = false;
    const std::string note = current_note(place, exists);
    if (!exists) return 1;
    if (!found.done.empty()) {
        HistoryEntry newest;
        std::string bytes;
        const DosPath path = path_in(place, entry_name(found.done.back(), entry_suffix).view());
        if (read_entry_file(path, newest, &bytes) && bytes == note) return 1;
    }
    HistoryEntry e;
    e.kind = HistoryKind::found;
    e.number = next_number(found);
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

// Steps 1 to 5 of a save, the lock held and the history recovered.
int save_locked(const HistoryPlace& place, HistoryScan& found, std::span<const char> bytes,
                HistoryEntry entry, int keep, Text<160>& error) {
    if (keep == 0) {
        if (!dos_replace_file(place.note.c_str(), bytes, error)) return 0;
        prune(place, found, 0);
        return 1;
    }
    if (!record_found_note(place, found, error)) return 0;
    reached(history_step_found_recorded);
    entry.number = next_number(found);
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
    prune(place, found, keep);
    reached(history_step_pruned);
    return 1;
}

// The lock taken and the history brought in step, for a writer.
int open_for_writing(const HistoryPlace& place, bool create, HistoryLock& lock, HistoryScan& found,
                     Text<160>& error) {
    if (!take_lock(place, create, lock, error) || !scan(place, found, error)) return 0;
    recover(place, found);
    reached(history_step_locked);
    return 1;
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
    if (!open_for_writing(place, keep > 0, lock, found, error)) return 0;
    return save_locked(place, found, bytes, entry, keep, error);
}

int history_restore_note(const char* note_path, uint32_t number, HistoryEntry entry, int keep,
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
    if (!open_for_writing(place, false, lock, found, error)) return 0;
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
    return save_locked(place, found, bytes, entry, keep, error);
}

int history_list(const char* note_path, std::vector<HistoryEntry>& out, Text<160>& error) {
    out.clear();
    error.clear();
    HistoryPlace place;
    if (!find_place(note_path, place, error)) return 0;
    if (!dir_exists(place)) return 1;
    HistoryLock lock;
    HistoryScan found;
    if (!open_for_writing(place, false, lock, found, error)) return 0;
    for (auto it = found.done.rbegin(); it != found.done.rend(); ++it) {
        HistoryEntry e;
        if (!read_entry_file(path_in(place, entry_name(*it, entry_suffix).view()), e, nullptr)) continue;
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
    if (dir_exists(place) && !open_for_writing(place, false, lock, found, error)) return 0;
    const DosPath path = path_in(place, entry_name(number, entry_suffix).view());
    if (number == 0 || !read_entry_file(path, entry, &bytes)) {
        text_printf(error, "no note number %u in the history", number);
        return 0;
    }
    entry.number = number;
    return 1;
}
