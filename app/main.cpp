/*
 * Starts the platform first, then enters the door's flow, which never returns.
 */
#include "app/note_door.h"
#include "platform/session.h"

int main() {
    platform_start();
    run_note_door();
}
