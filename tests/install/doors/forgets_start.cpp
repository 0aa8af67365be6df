// A door that never calls platform_start and waits for a key.
#include "door/startup.h"
#include "input/keys.h"
#include "term/output.h"

int main() {
    door_init();
    door_puts("WAITING");
    door_get_key(1);
    door_exit(0, 0);
}
