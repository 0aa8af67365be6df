// Process start-up and tear-down of the platform: standard descriptors, the
// sysop's console (MARIGOLD_CONSOLE, MARIGOLD_CHARSET) and signals.
#pragma once

void platform_start();
namespace marigold {

int platform_started();  // 1 once platform_start has run

// Restores every terminal the door changed; safe on every exit path.
void platform_end();
int platform_has_console();  // 1 when a local console (tty) is in use
int platform_console_fd();   // the sysop's terminal, -1 when none
// A start-up failure worth telling the sysop once the terminal is restored
// (the local screen vanishes with the door): one line on standard error, or
// on the console when standard error is the caller's line; also traced.
void platform_note_failure(const char* text);
// The same one line for the sysop as the door leaves, for a fault that is no
// start-up failure (the trace is told by its own caller).
void platform_tell_sysop(const char* text);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif

