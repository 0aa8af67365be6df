// Watching the wall file for lines other nodes add: an inotify descriptor
// on the file's directory (a save replaces the file, so the file itself
// cannot be watched), handed to the kit's event wait.
#pragma once

#include "platform/text.h"

struct WallWatch {
    int fd = -1;      // -1 where inotify is not to be had: the wall is then read only at start
    Text<256> name;   // the wall file's own name in its directory
    WallWatch() = default;
    WallWatch(const WallWatch&) = delete;
    WallWatch& operator=(const WallWatch&) = delete;
    ~WallWatch();
};

// 1 when the watch is set.
int wall_watch_start(WallWatch& watch, const char* path);
// Reads what the descriptor holds; 1 when the wall file was written,
// replaced or removed meanwhile.
int wall_watch_changed(WallWatch& watch);
