// Waiting without burning the CPU, and the signals that end a door run.
#pragma once

// Flushes output to the caller, redraws the sysop's screen, then blocks in
// poll() until the caller's line or the local keyboard has input, an ending
// signal arrives, or timeout_ms passes.
void events_wait(int timeout_ms);
// Output to the caller and the sysop's screen brought up to date, no wait.
void events_present();
// Called each time events_wait is about to block with no input waiting,
// after both screens are up to date: the moments a person at either end
// sees the door stand still. For tests and tools; nullptr for none.
void events_set_wait_watcher(void (*watcher)());
// SIGHUP and SIGTERM request the end of the door run (reason 1).
void signals_install();
int signal_end_requested();
// Read end of the pipe an ending signal writes to, so that a poll() wakes;
// -1 before signals_install. signal_wake_drain empties it.
int signal_wake_fd();
void signal_wake_drain();
