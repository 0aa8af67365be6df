// A vote counter shared by every node: each caller's vote is appended to
// VOTES.DAT, the tally in TALLY.DAT is updated under its lock, and the
// count on screen follows the votes of the other nodes as they come, over
// the door's own pipe (VOTE_FIFO names it; the test writes to it) or once
// a second.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "door/door_control.h"
#include "door/marigold_version.h"
#include "door/startup.h"
#include "input/keys.h"
#include "platform/dos_file.h"
#include "platform/session.h"
#include "term/output.h"

#if MARIGOLD_VERSION_MAJOR * 100 + MARIGOLD_VERSION_MINOR < 131
#error "the votes need the kit's event wait and shared files (1.31)"
#endif

namespace {

// Never returns: without the kit saying so, -Wreturn-type would warn here.
[[nodiscard]] int leave() { door_exit(exit_normal, 0); }

int tally_plus_one(std::string& bytes, void*) {
    const std::string text = dos_text_decode(bytes);
    bytes = dos_text_encode(std::to_string(std::atoi(text.c_str()) + 1) + "\n");
    return 1;
}

void show_tally() {
    std::string bytes;
    dos_read_all("TALLY.DAT", bytes);
    door_printf("\r\ntally %d\r\n", std::atoi(dos_text_decode(bytes).c_str()));
}

}  // namespace

int main() {
    door_set_name("votes");
    platform_start();
    door_init();
    const char* fifo = std::getenv("VOTE_FIFO");
    const int news = fifo ? open(fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    const int fds[] = {news};
    show_tally();
    door_printf("kit %s; v votes, q leaves", marigold_version());
    for (;;) {
        const DoorEvent event = door_wait_event(fds, 1000);
        if (event.kind == event_readable) {
            char drained[64];
            if (read(news, drained, sizeof drained) <= 0) door_puts("\r\n(no more news)");
            show_tally();
        } else if (event.kind == event_key && (event.key == 'v' || event.key == 'q')) {
            if (event.key == 'q') return leave();
            Text<160> error;
            const std::string line = std::string(door.user_name.c_str()) + "\r\n";
            if (!dos_append_file("VOTES.DAT", line, error) ||
                !dos_update_file("TALLY.DAT", {tally_plus_one, nullptr}, error))
                door_printf("\r\nnot counted: %s", error.c_str());
            show_tally();
        } else if (event.kind == event_timeout) {
            door_puts(".");
        }
    }
}
