// A door that names its own things as a door author would, at global scope,
// after every header of the kit: none of these may clash with the kit's.
#include "door/door_control.h"
#include "door/guards.h"
#include "door/marigold_version.h"
#include "door/startup.h"
#include "input/big5_text.h"
#include "input/key_codes.h"
#include "input/keys.h"
#include "input/line_edit.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/screen_cell.h"
#include "platform/session.h"
#include "platform/text.h"
#include "sysop/chat.h"
#include "sysop/log.h"
#include "sysop/shell.h"
#include "sysop/status.h"
#include "term/local_screen.h"
#include "term/output.h"

const char* key_enter = "Enter";  // the door's own words for its keys
long clock_now() { return 42; }   // the door's own clock
struct Routine {
    const char* name;
    int minutes;
};
int screen_rows = 24;
int link_local = 0;
int make_cell(int a, int b) { return a * 100 + b; }
// The door's own line, trace, terminal and screen, with the names and
// signatures the kit's inner parts once had at global scope: the linker
// would have found two of each.
int traced = 0;
void trace_printf(const char*, const char*, ...) { ++traced; }
void trace_finish() { traced += 10; }
struct TraceBlock {
    int lines;
};
TraceBlock trace_run{3};
int link_open(int port) { return port + 1; }
int link_flush() { return 7; }
void renderer_draw() { ++traced; }
int telnet_open() { return 23; }
int local_console = 5;
const char* caller_profile = "vt";

int main() {
    door_set_name("global_names");
    platform_start();
    door_init();
    const Routine morning{"morning", 10};
    door_printf("%s %ld %s %d %d %d %d", key_enter, clock_now(), morning.name, screen_rows, link_local,
                make_cell(1, 2), door.link_mode == marigold::link_remote ? 1 : 0);
    trace_printf("door", "%d", 1);
    renderer_draw();
    trace_finish();
    door_printf(" own %d %d %d %d %d %s %d", traced, link_open(1), link_flush(), telnet_open(), local_console,
                caller_profile, trace_run.lines);
    door_get_key(1);
    door_exit(exit_normal, 0);
}
