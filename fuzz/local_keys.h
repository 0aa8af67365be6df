// Keys for the input fuzz targets, typed on the sysop's keyboard: the bytes
// go into a pipe that stands for the sysop's terminal, and the door reads
// them as in a local run, decoded by the real keyboard path. The sysop's
// hotkeys are all unset, so no key opens a chat or a shell, and the status
// line is hidden, so only the input draws.
#pragma once

#include <unistd.h>

#include <string>

#include "door/door_control.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"

// The run clock stands still: no guard ever comes due.
inline int32_t local_keys_clock() { return 1000; }

// A local run in ANSI emulation with nothing that ends it, and `keys` then
// `ending` waiting on the keyboard. The pipe's writing end is closed, so the
// last bytes are decoded as soon as they are read. With `utf8_terminal` the
// keys are a UTF-8 terminal's typing, which arrives as Big5 whole characters.
inline void local_keys_start(std::span<const uint8_t> keys, const std::string& ending, bool utf8_terminal) {
    door = DoorControl{};
    door.link_mode = link_local;
    door.emulation = emu_ansi;
    door.status_page = 9;  // hidden
    door.time_limit = door.idle_limit = 1 << 30;
    clock_set_source(local_keys_clock);
    door.start_time = door.last_activity = local_keys_clock();
    static int read_end = -1;
    if (read_end >= 0) close(read_end);
    keyboard_close();
    int fds[2];
    FUZZ_CHECK(pipe(fds) == 0);
    FUZZ_CHECK(keys.size() <= fuzz_max_keys);
    std::string bytes(as_text(keys));
    bytes += ending;
    FUZZ_CHECK(write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    close(fds[1]);
    read_end = fds[0];
    keyboard_open(read_end);
    keyboard_set_charset(utf8_terminal ? "BIG5" : nullptr);
    con_reset();
}
