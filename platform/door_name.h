// The name of the door that runs, as the sysop reads it at the head of a
// start-up message on standard error and of the run's trace block.
#pragma once

// Until a door names itself, the name it was started under (the last part
// of its program path) stands.
void platform_set_door_name(const char* name);
// Never empty; at most door_name_max bytes.
const char* platform_door_name();

constexpr int door_name_max = 32;
