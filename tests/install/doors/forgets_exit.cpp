// A door that says goodbye and returns from main without door_exit.
#include "door/startup.h"
#include "platform/session.h"
#include "term/output.h"

int main() {
    platform_start();
    door_init();
    door_puts("BYE from a door that forgot door_exit");
    return 0;
}
