/* Reference for an idle door: a process that waits for input on a socket in
 * poll() with a one-second timeout, for ever. Its wake-ups and CPU are what a
 * wait that looks once a second costs. Argument: a descriptor to poll (the
 * bench hands over one end of a socket pair); none polls nothing. */
#include <poll.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    struct pollfd p = {argc > 1 ? atoi(argv[1]) : -1, POLLIN, 0};
    for (;;) {
        if (poll(&p, 1, 1000) > 0 && (p.revents & (POLLHUP | POLLERR))) return 0;
    }
}
