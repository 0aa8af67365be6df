#include "wall_watch.h"

#include <strings.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// What ends a change to the file: a write closed, a save's rename, a
// removal.
constexpr uint32_t wall_events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;

}  // namespace

WallWatch::~WallWatch() {
    if (fd >= 0) close(fd);
}

int wall_watch_start(WallWatch& watch, const char* path) {
    const std::string_view whole(path);
    const auto slash = whole.rfind('/');
    const std::string dir = slash == std::string_view::npos ? "." : std::string(whole.substr(0, slash + 1));
    text_set(watch.name, slash == std::string_view::npos ? whole : whole.substr(slash + 1));
    watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.fd < 0) return 0;
    if (inotify_add_watch(watch.fd, dir.c_str(), wall_events) < 0) {
        close(watch.fd);
        watch.fd = -1;
        return 0;
    }
    return 1;
}

int wall_watch_changed(WallWatch& watch) {
    if (watch.fd < 0) return 0;
    int changed = 0;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = read(watch.fd, events, sizeof events);
        if (n <= 0) return changed;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, events + at, sizeof event);
            const char* name = events + at + sizeof event;
            // Names are matched as the kit opens DOS files: regardless of case.
            if (event.len > 0 && strcasecmp(name, watch.name.c_str()) == 0) changed = 1;
            if (event.mask & IN_Q_OVERFLOW) changed = 1;  // events were lost: look again
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
}
