// Running the sysop's command interpreter as a child of the door. On Linux
// the door is not swapped out: the child is forked, runs on the sysop's
// terminal in a process group of its own (so Ctrl-C reaches it and not the
// door), and the door waits for it, then takes the terminal back.
#include "platform/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/session.h"
#include "platform/text.h"

namespace marigold {

namespace {

using SpawnPath = Text<4096>;

SpawnPath swap_dir;
int swap_media_mask = 0;

const char* env_or_null(const char* name) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}

bool is_directory(const char* path) {
    struct stat st{};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_executable_file(const char* path) {
    struct stat st{};
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// Absolute names are taken as they are. A bare name is looked up along PATH,
// but only in absolute directories: an empty entry, "." or any relative one
// would mean the current (board) directory, where anyone who can drop a file
// could plant a program under the interpreter's name. A relative name with a
// slash in it is refused for the same reason.
int find_program(const char* program, SpawnPath& found) {
    if (program == nullptr || *program == '\0') return 0;
    if (std::strchr(program, '/') != nullptr) {
        if (program[0] != '/' || !is_executable_file(program)) return 0;
        text_set(found, program);
        return 1;
    }
    const char* path = env_or_null("PATH");
    if (path == nullptr) path = "/usr/local/bin:/usr/bin:/bin";
    while (*path != '\0') {
        const char* end = std::strchr(path, ':');
        const std::size_t len = end ? static_cast<std::size_t>(end - path) : std::strlen(path);
        if (len > 0 && path[0] == '/') {
            SpawnPath candidate;
            text_set(candidate, std::string_view(path, len));
            text_add(candidate, "/");
            const std::size_t total = text_add(candidate, program);
            const bool whole = total == len + 1 + std::strlen(program);
            if (whole && is_executable_file(candidate.c_str())) {
                found = candidate;
                return 1;
            }
        }
        path += len;
        if (*path == ':') ++path;
    }
    return 0;
}

// Gives the foreground of the terminal to a process group; SIGTTOU is held
// off so that a door not in the foreground may still hand it over.
void give_terminal(int fd, pid_t group) {
    if (fd < 0 || !isatty(fd)) return;
    struct sigaction ignore{}, old{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &old);
    tcsetpgrp(fd, group);
    sigaction(SIGTTOU, &old, nullptr);
}

void reset_child_signals() {
    const int sigs[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD,
                        SIGPIPE, SIGHUP, SIGTERM, SIGALRM, SIGWINCH};
    for (int s : sigs) std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Every descriptor above the standard three is closed, whether or not it
// was opened close-on-exec: the caller's line never reaches the shell.
void close_descriptors_from(int first) {
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = first; fd < max; ++fd) close(fd);
}

[[noreturn]] void run_child(const char* path, const char* const argv[], const char* const extra_env[],
                            int console) {
    reset_child_signals();
    setpgid(0, 0);
    if (console >= 0) {
        give_terminal(console, getpid());
        for (int fd = 0; fd <= 2; ++fd)
            if (console != fd) dup2(console, fd);
    }
    close_descriptors_from(3);
    if (extra_env != nullptr)
        for (const char* const* e = extra_env; *e != nullptr; ++e) putenv(const_cast<char*>(*e));
    execv(path, const_cast<char* const*>(argv));
    _exit(127);
}

int wait_for_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

void spawn_setup(const char* default_dir, int media_mask) {
    swap_media_mask = media_mask;
    const char* dir = env_or_null("SWAPDIR");
    if (dir == nullptr && default_dir != nullptr && *default_dir != '\0') dir = default_dir;
    if (dir == nullptr) dir = env_or_null("TEMP");
    if (dir == nullptr) dir = env_or_null("TMP");
    swap_dir.clear();
    if (dir != nullptr && is_directory(dir)) text_set(swap_dir, dir);
}

const char* spawn_swap_dir() { return swap_dir.c_str(); }

int spawn_run(const char* program, const char* const argv[], const char* const extra_env[]) {
    SpawnPath path;
    if (!find_program(program, path)) {
        errno = ENOENT;
        return -1;
    }
    const int console = platform_console_fd();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) run_child(path.c_str(), argv, extra_env, console);
    setpgid(pid, pid);  // also done by the child; whichever runs first wins
    const int result = wait_for_child(pid);
    give_terminal(console, getpgrp());
    return result;
}

}  // namespace marigold
