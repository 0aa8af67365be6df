// The sysop's command shell in the middle of a door run.
#pragma once

void door_shell();
