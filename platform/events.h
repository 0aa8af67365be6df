// Waiting without burning the CPU, and the signals that end a door run.
#pragma once

// Flushes output to the caller, redraws the sysop's screen, then blocks in
// poll() until the caller's line or the local keyboard has input, an ending
// signal arrives, or timeout_ms passes.
void events_wait(int timeout_ms);
// Output to the caller and the sysop's screen brought up to date, no wait.
void events_present();
// SIGHUP and SIGTERM request the end of the door run (reason 1).
void signals_install();
int signal_end_requested();
// Read end of the pipe an ending signal writes to, so that a poll() wakes;
// -1 before signals_install. signal_wake_drain empties it.
int signal_wake_fd();
void signal_wake_drain();
