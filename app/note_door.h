// Pinwall's main flow.
#pragma once

[[noreturn]] void run_note_door();
void show_note();
