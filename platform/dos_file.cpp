#include "platform/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <ctime>

#include "platform/unique_fd.h"

namespace {

DosPath with_slashes(const char* name) {
    DosPath p;
    text_set(p, name ? name : "");
    for (std::size_t i = 0; i < p.len(); ++i)
        if (p[i] == '\\') p[i] = '/';
    return p;
}

bool exists_exactly(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Splits p into its directory ("." when none) and its last component.
void split_path(const DosPath& p, DosPath& dir, DosPath& base) {
    std::string_view v = p.view();
    std::size_t slash = v.rfind('/');
    if (slash == std::string_view::npos) {
        text_set(dir, ".");
        text_set(base, v);
    } else {
        text_set(dir, slash == 0 ? std::string_view("/") : v.substr(0, slash));
        text_set(base, v.substr(slash + 1));
    }
}

// The entry of `dir` whose name equals `base` ignoring case, if any.
bool find_case_variant(const DosPath& dir, const DosPath& base, DosPath& found) {
    if (base.empty()) return false;
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool hit = false;
    while (struct dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, base.c_str()) == 0) {
            text_set(found, e->d_name);
            hit = true;
            break;
        }
    }
    closedir(d);
    return hit;
}

DosPath join(const DosPath& dir, const DosPath& base, bool dir_given) {
    DosPath out;
    if (dir_given) {
        text_set(out, dir.view());
        if (out.view() != "/") text_add(out, "/");
    }
    text_add(out, base.view());
    return out;
}

DosPath resolve(const char* name) {
    DosPath p = with_slashes(name);
    if (p.empty() || exists_exactly(p.c_str())) return p;
    DosPath dir, base, found;
    split_path(p, dir, base);
    bool dir_given = p.view().find('/') != std::string_view::npos;
    if (dir_given && !exists_exactly(dir.c_str())) {
        DosPath real_dir = resolve(dir.c_str());  // directories may differ in case too
        if (exists_exactly(real_dir.c_str())) dir = real_dir;
    }
    if (find_case_variant(dir, base, found)) return join(dir, found, dir_given);
    return join(dir, base, dir_given);
}

// "<what> <path>: <reason>". A path too long for the message gives way
// from its start, so the file's name and the reason always show.
void describe_error(Text<160>& error, const char* what, const char* path, int err) {
    const char* reason = std::strerror(err);
    const std::size_t room = Text<160>::capacity - std::strlen(what) - std::strlen(reason) - 3;
    const std::size_t length = std::strlen(path);
    if (length <= room || room < 8) {
        text_printf(error, "%s %s: %s", what, path, reason);
        return;
    }
    text_printf(error, "%s ...%s: %s", what, path + length - (room - 3), reason);
}

}  // namespace

int dos_append_record(int fd, std::span<const char> bytes) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return 0;
    if (!(flags & O_APPEND)) {
        errno = EBADF;
        return 0;
    }
    for (;;) {
        const ssize_t w = write(fd, bytes.data(), bytes.size());
        if (w < 0 && errno == EINTR) continue;
        return w == static_cast<ssize_t>(bytes.size()) ? 1 : 0;
    }
}

int dos_open_regular(const char* path, int flags, mode_t mode) {
    struct stat before;
    const bool existed = stat(path, &before) == 0;
    if (existed && !S_ISREG(before.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    if (!existed && !(flags & O_CREAT)) {
        errno = ENOENT;
        return -1;
    }
    const int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    // The name may have been changed into something else between the look
    // and the open; the descriptor itself is what counts.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

DosPath dos_find(const char* name) { return resolve(name); }
DosPath dos_target(const char* name) { return resolve(name); }

int dos_exists(const char* name) {
    DosPath p = dos_find(name);
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

long dos_file_size(const char* name) {
    DosPath p = dos_find(name);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

long long dos_file_mtime(const char* name) {
    DosPath p = dos_find(name);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtime);
}

DosTextReader::~DosTextReader() {
    if (f) std::fclose(f);
}

int dos_text_open(DosTextReader& r, const char* name) {
    if (r.f) std::fclose(r.f);
    r.f = nullptr;
    r.at_eof = false;
    r.failed = false;
    DosPath p = dos_find(name);
    const int fd = dos_open_regular(p.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    r.f = fdopen(fd, "rb");
    if (!r.f) close(fd);
    return r.f != nullptr;
}

int dos_text_getc(DosTextReader& r) {
    if (!r.f || r.at_eof) return EOF;
    for (;;) {
        int c = std::getc(r.f);
        if (c == '\r') continue;
        if (c == EOF) {
            if (std::ferror(r.f)) r.failed = true;
            r.at_eof = true;
            return EOF;
        }
        if (c == 0x1A) {
            r.at_eof = true;
            return EOF;
        }
        return c;
    }
}

std::size_t dos_text_gets(DosTextReader& r, char* buf, std::size_t size) {
    if (size == 0) return 0;
    std::size_t n = 0;
    while (n + 1 < size) {
        int c = dos_text_getc(r);
        if (c == EOF) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n;
}

namespace {

// The rest of an open file, to its end; 0 on a read error.
int read_fd_all(int fd, std::string& out) {
    out.clear();
    char block[4096];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        out.append(block, static_cast<std::size_t>(n));
    }
}

}  // namespace

int dos_read_all(const char* name, std::string& out) {
    out.clear();
    DosPath p = dos_find(name);
    UniqueFd file(dos_open_regular(p.c_str(), O_RDONLY));
    if (file.fd < 0) return 0;
    return read_fd_all(file.fd, out);
}

std::string dos_text_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (c == '\x1a') break;
        if (c != '\r') out += c;
    }
    return out;
}

std::string dos_text_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

static int write_fully(int fd, std::span<const char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        done += static_cast<std::size_t>(n);
    }
    return 1;
}

namespace {

// The file a save replaces: a symbolic link is followed to the file it names
// (also when that file does not exist yet), so that a note shared through a
// link stays shared. A link's target may be as long as any path; a relative
// one is taken from the link's own directory. 0, with errno set, for a loop,
// a link that cannot be read, or a target whose whole path would be longer
// than a path can be (the save then fails rather than going elsewhere).
int final_target(const DosPath& start, DosPath& path) {
    path = start;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 1;
        // One byte more than any target, so that a cut read shows.
        std::array<char, PATH_MAX + 1> to;
        const ssize_t n = readlink(path.c_str(), to.data(), to.size());
        if (n <= 0) return 0;
        if (static_cast<std::size_t>(n) >= to.size()) {
            errno = ENAMETOOLONG;
            return 0;
        }
        const std::string_view target(to.data(), static_cast<std::size_t>(n));
        DosPath next;
        if (target[0] != '/') {
            DosPath dir, base;
            split_path(path, dir, base);
            text_set(next, dir.view());
            if (next.view() != "/") text_add(next, "/");
        }
        if (next.len() + target.size() > DosPath::capacity) {
            errno = ENAMETOOLONG;
            return 0;
        }
        text_add(next, target);
        path = next;
    }
    errno = ELOOP;
    return 0;
}

// Temporary files of a save are "<name>.sav-XXXXXX.tmp" beside the file;
// "<name>.<digits>.tmp" is the pid-named kind of earlier versions.
bool is_save_temp_of(std::string_view entry, std::string_view base) {
    if (entry.size() <= base.size() + 5 || !entry.starts_with(base) || entry[base.size()] != '.' ||
        !entry.ends_with(".tmp"))
        return false;
    std::string_view middle = entry.substr(base.size() + 1, entry.size() - base.size() - 5);
    if (middle.starts_with("sav-")) return middle.size() == 10;
    return !middle.empty() && middle.find_first_not_of("0123456789") == std::string_view::npos;
}

// A save killed before its rename leaves its temporary file. Ours that are
// older than any save can last are removed; a younger one may be a save in
// progress on another node, and a file of another user is not ours.
constexpr long stale_temp_seconds = 10 * 60;

void remove_stale_temps(int dir_fd, const DosPath& base) {
    const int listed = dup(dir_fd);
    if (listed < 0) return;
    DIR* d = fdopendir(listed);
    if (!d) {
        close(listed);
        return;
    }
    const time_t now = time(nullptr);
    while (struct dirent* e = readdir(d)) {
        if (!is_save_temp_of(e->d_name, base.view())) continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        if (now - st.st_mtime < stale_temp_seconds) continue;
        unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// Creates "<base>.sav-XXXXXX.tmp" in the directory, the X an unpredictable
// name no other save is using. The name is taken relative to the directory,
// so a file whose own path is as long as a path may be still gets one.
int create_save_temp(int dir_fd, const DosPath& base, Text<NAME_MAX + 1>& temp) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::array<uint8_t, 6> random{};
        if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) return -1;
        std::array<char, 7> suffix{};
        for (std::size_t i = 0; i < random.size(); ++i) suffix[i] = letters[random[i] % (sizeof letters - 1)];
        if (text_printf(temp, "%s.sav-%s.tmp", base.c_str(), suffix.data()) != base.len() + 15) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd = openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The replacement keeps the old file's owner where we may give it, and its
// permissions without set-user-ID and set-group-ID.
void copy_owner_and_mode(int fd, const struct stat* old) {
    mode_t mode;
    if (old) {
        if (fchown(fd, old->st_uid, old->st_gid) != 0) { /* not ours to give: ours stays */ }
        mode = old->st_mode & 0777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) { /* permissions are best effort */ }
}

}  // namespace

int dos_replace_target(const char* name, DosPath& target) {
    target.clear();
    const DosPath given = dos_target(name);
    return !given.empty() && final_target(given, target);
}

int dos_replace_file(const char* name, std::span<const char> bytes, Text<160>& error) {
    error.clear();
    const DosPath given = dos_target(name);
    if (given.empty()) {
        text_set(error, "no file name given");
        return 0;
    }
    DosPath target;
    if (!final_target(given, target)) {
        describe_error(error, "cannot follow", given.c_str(), errno);
        return 0;
    }
    DosPath dir, base;
    split_path(target, dir, base);
    if (base.empty()) {
        describe_error(error, "cannot write", target.c_str(), EISDIR);
        return 0;
    }
    UniqueFd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.fd < 0) {
        describe_error(error, "cannot write", target.c_str(), errno);
        return 0;
    }
    struct stat old;
    const bool existed = fstatat(dir_fd.fd, base.c_str(), &old, 0) == 0;
    // A FIFO, a device or a directory the sysop put there is left alone.
    if (existed && !S_ISREG(old.st_mode)) {
        describe_error(error, "cannot write", target.c_str(), S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
        return 0;
    }
    remove_stale_temps(dir_fd.fd, base);

    Text<NAME_MAX + 1> temp;
    const int fd = create_save_temp(dir_fd.fd, base, temp);
    if (fd < 0) {
        describe_error(error, "cannot create a file beside", target.c_str(), errno);
        return 0;
    }
    int ok = write_fully(fd, bytes);
    int err = errno;
    if (ok) copy_owner_and_mode(fd, existed ? &old : nullptr);
    if (ok && fsync(fd) != 0) { ok = 0; err = errno; }
    if (close(fd) != 0 && ok) { ok = 0; err = errno; }
    if (ok && renameat(dir_fd.fd, temp.c_str(), dir_fd.fd, base.c_str()) != 0) { ok = 0; err = errno; }
    if (!ok) {
        unlinkat(dir_fd.fd, temp.c_str(), 0);
        describe_error(error, "cannot write", target.c_str(), err ? err : EIO);
        return 0;
    }
    fsync(dir_fd.fd);
    return 1;
}

int dos_append_file(const char* name, std::span<const char> bytes, Text<160>& error) {
    error.clear();
    const DosPath path = dos_target(name);
    const UniqueFd file(dos_open_regular(path.c_str(), O_WRONLY | O_APPEND | O_CREAT));
    if (file.fd < 0) {
        describe_error(error, "cannot open", path.c_str(), errno);
        return 0;
    }
    errno = 0;
    if (!dos_append_record(file.fd, bytes)) {
        describe_error(error, "cannot write", path.c_str(), errno ? errno : ENOSPC);
        return 0;
    }
    return 1;
}

namespace {

bool same_file(int fd, const char* path) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

int flock_waiting(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX) == 0) return 1;
        if (errno != EINTR) return 0;
    }
}

// The file under `path` opened and locked. The one a waiting node finally
// locks may have been replaced while it waited: it then locks the new one.
// Each such turn means another node's update was stored, so the loop ends
// once the others are done.
int open_locked(const DosPath& path, UniqueFd& file, Text<160>& error) {
    for (;;) {
        UniqueFd fd(dos_open_regular(path.c_str(), O_RDONLY | O_CREAT));
        if (fd.fd < 0) {
            describe_error(error, "cannot open", path.c_str(), errno);
            return 0;
        }
        if (!flock_waiting(fd.fd)) {
            describe_error(error, "cannot lock", path.c_str(), errno);
            return 0;
        }
        if (same_file(fd.fd, path.c_str())) {
            file = std::move(fd);
            return 1;
        }
    }
}

}  // namespace

int dos_update_file(const char* name, DosFileChange change, Text<160>& error) {
    error.clear();
    const DosPath given = dos_target(name);
    DosPath path;
    if (given.empty() || !final_target(given, path)) {
        describe_error(error, "cannot follow", given.c_str(), given.empty() ? ENOENT : ELOOP);
        return 0;
    }
    UniqueFd file;
    if (!open_locked(path, file, error)) return 0;
    std::string bytes;
    if (!read_fd_all(file.fd, bytes)) {
        describe_error(error, "cannot read", path.c_str(), errno);
        return 0;
    }
    if (!change.change(bytes, change.ctx)) return 1;
    // The lock is held on the old file until the new one has its name.
    return dos_replace_file(path.c_str(), bytes, error);
}
