// The caller's line as chosen by MARIGOLD_LINK:
//   unset        no driver: link_open fails
//   stdio        standard input and output (socket or pty handed over)
//   fd:N         the inherited descriptor N
//   tcp:HOST:PORT  a connection the door makes
//   listen:PORT, listen:HOST:PORT  waits for one caller on that port
//                (host 127.0.0.1 unless one is named) and takes the call
//   serial       /dev/ttyS<com_port>;  /dev/...  that serial device
// Output to the caller is gathered in a buffer and written in large writes
// by link_flush at the points where the door waits, pauses or ends.
//
// The line may speak telnet (platform/telnet.h): MARIGOLD_TELNET=on|off,
// on by default for a listener and where link_set_telnet_default(1) says a
// telnet client is at the other end. Then reads give only the caller's data
// and writes are escaped; nothing of the protocol reaches the door.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/text.h"

// Output gathered between two flush points. A whole 80 x 25 screen with a
// colour code for every cell is about 40 KB; a fuller buffer is flushed on
// the spot.
constexpr std::size_t link_output_size = 65536;

int link_open(int com_port);  // 1 when the line is there
// The line to use when MARIGOLD_LINK is unset (a door file's own handle,
// "fd:N"); call before link_open.
void link_set_fallback(const char* setting);
// The setting the line is opened by: MARIGOLD_LINK, else the fallback;
// null when neither names a line.
const char* link_setting();
// 1 when `setting` has one of the forms above (a listener's port a number),
// whether or not such a line can be opened.
int link_setting_form_known(std::string_view setting);
// Why the last link_open found no line, in words for the sysop; empty when
// it found one.
const char* link_open_failure();
// Whether a line MARIGOLD_TELNET leaves open speaks telnet; call before link_open.
void link_set_telnet_default(int on);
// What the telnet client has said so far; null when the line is not telnet.
struct TelnetFacts;
const TelnetFacts* link_telnet_facts();
void link_release();          // driver released, the connection itself stays
// Ends the connection itself (descriptors the door opened are closed, an
// inherited one is left to its owner) and forgets the line, so that the next
// link_open starts afresh. For tests and tools; a door run keeps its line.
void link_close();
int link_is_open();
int link_fd();                // descriptor to poll for input, -1 when none
// 1 while the caller is connected. It looks at the line (a poll, and DCD on
// a serial port) only when no read, poll or wait has shown the line's state
// since the last write, or when nothing was written since the last test (a
// key the wait read with its look counts as written: it is acted on under
// that look).
int link_carrier();
// 1 when a hang-up can only be found by looking (a serial port's DCD),
// so a wait must wake now and then to look.
int link_carrier_watched();
// What a wait's poll() showed on link_fd(): input is read once, a hang-up
// or error recorded, and no input recorded as nothing to read until the
// next wait.
void link_after_wait(short revents);
int link_peek();              // next byte without taking it, -1 when none waits
int link_receive(int timeout_ms);  // next byte, waiting up to timeout_ms; -1 when none
void link_put(uint8_t ch);
void link_write(std::span<const uint8_t> bytes);
// Output gathered outside the buffer (the caller's screen model, written by
// the flush hook) counts for the carrier record as bytes put into it: until
// the next write a carrier test learns nothing new by looking.
void link_note_gathered();
// Writes out everything buffered. While the caller takes no bytes it waits in
// poll() and calls the idle hook once a second (the door's guards), so it
// never blocks for ever. Output that owes a pause (link_pace) goes out at
// its pace, in steps of a twentieth of a second. Returns 1 when everything
// went out.
int link_flush();
// The bytes written since the last flush owe this much more pause before
// they go out, as a modem of a slow rate would take them: the next
// link_flush spreads it over the buffer. The last flush before the line is
// released does not pause.
void link_pace(int64_t pause_us);
// What the buffered output owes now, in microseconds.
int64_t link_pause_owed_us();
// Last flush before the line is released: gives up after max_ms.
int link_flush_final(int max_ms);
void link_set_idle_hook(void (*hook)());
// What the layers above make of the caller's bytes, handed in by them at
// start-up (the caller profile, term/), so that the line needs nothing of
// theirs: types_utf8(ctx) is 1 while the caller types UTF-8, which the line
// turns into Big5 as it reads it. Null: the bytes stay as they came.
struct LinkCallerPath {
    int (*types_utf8)(void* ctx) = nullptr;
    void* ctx = nullptr;
};
void link_set_caller_path(LinkCallerPath path);
// Called at the start of every flush (link_flush, link_flush_final), so
// that output kept elsewhere until then (the caller's screen model) is
// written into the buffer before it goes out.
void link_set_flush_hook(void (*hook)());
void link_purge_input();
// Whether the call began when the line opened: a connection the door made
// or accepted itself (tcp:, listen:), where everything the caller has sent
// was sent to the door. A line handed over (stdio, fd:N, a serial port) may
// hold what was typed for the board before the door started.
int link_call_began_at_open();
void link_purge_output();
// Bytes written and not yet gone out (a purge would drop them).
int link_output_pending();
void link_set_dtr(int on);
void link_flow_control(int mask);
// Descriptors MARIGOLD_LINK names (stdio: 0 and 1, fd:N: N), -1 when none;
// the console decision compares these with the sysop's terminal.
void link_named_descriptors(int& in_fd, int& out_fd);
// The device MARIGOLD_LINK names (a path, or the serial port com_port; a
// com_port below 0 is not known yet); 0 for a line that is no device.
int link_named_device(int com_port, Text<256>& path);
// Called with each descriptor of a line as it opens, before the door changes
// its terminal modes: the console's guard against being the caller's line.
void link_set_open_check(void (*check)(int fd));
// Puts a terminal line back as it was found; for every exit path.
void link_restore_terminal();
