/*
 * Names the door and starts the platform before run_note_door, which never returns.
 */
#include "app/note_door.h"
#include "door/startup.h"
#include "platform/session.h"

int main() {
    door_set_name("pinwall");
    platform_start();
    run_note_door();
}
