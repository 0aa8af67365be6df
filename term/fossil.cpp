// The serial driver calls over the link. The line, its buffers and its
// carrier live in platform/link.cpp. The one thing kept here is the model of
// a VT caller's screen: under the vt profile an ANSI caller's bytes go into
// it instead of onto the line, and each flush of the line first writes what
// changed on it since the last one.
//
// Paced text is gathered like any other output; what it owes is a pause of
// char_delay milliseconds a byte, which the link takes as the bytes go out.
// A render owes the share of its bytes that the paced bytes had in what it
// was drawn from, so a picture costs the same bytes at any rate.
#include "term/fossil.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "door/door_control.h"
#include "door/guards.h"
#include "door/startup.h"
#include "door/startup_internal.h"
#include "platform/events.h"
#include "platform/link.h"
#include "platform/renderer.h"
#include "term/caller_detect.h"
#include "term/caller_profile.h"
#include "term/caller_screen.h"
#include "term/dos_repaint.h"
#include "term/utf8_stream.h"

namespace {

// Status word: AL bit 7 carrier detect, AL bit 3 always set; AH bit 0 data
// waiting, bits 5 and 6 room in and nothing left in the output buffer (the
// link takes every byte, so both are always set).
constexpr uint16_t status_carrier = 0x0080;
constexpr uint16_t status_always = 0x0008;
constexpr uint16_t status_data_ready = 0x0100;
constexpr uint16_t status_output_room = 0x6000;

// What an initialised driver reports: highest function number and revision.
constexpr uint8_t highest_function = 0x1B;
constexpr uint8_t driver_revision = 5;

// Paced sends check the time limits only below this rate.
constexpr uint16_t slow_rate = 9600;

// fossil_receive_char wakes this often to see whether the run must end.
constexpr int receive_check_ms = 1000;

// The run's model of a VT caller's terminal, and whether the bytes go
// through it at present.
CallerScreen caller_screen;
bool modelled = false;
// What went into the model since its last render: bytes, and the pause the
// paced ones among them owe.
std::size_t model_bytes = 0;
int64_t model_pause_us = 0;

bool caller_is_modelled() { return caller_profile.term == CallerTerm::vt && door.emulation == emu_ansi; }

int64_t pause_of(std::size_t paced_bytes) { return static_cast<int64_t>(paced_bytes) * door.char_delay * 1000; }

// The changes since the last render, as VT codes, with their share of the pause.
void render_caller_screen() {
    if (!modelled) return;
    static std::array<uint8_t, caller_render_max_bytes> out;
    const std::size_t n = caller_screen_render(caller_screen, caller_profile.charset, out);
    if (n > 0) link_write(std::span<const uint8_t>(out.data(), n));
    if (model_bytes > 0) link_pace(model_pause_us * static_cast<int64_t>(n) / static_cast<int64_t>(model_bytes));
    model_bytes = 0;
    model_pause_us = 0;
}

// The flush hook. A flush that owes a pause takes the line's time; the
// sysop's screen, which holds the text already, is drawn before it.
void before_flush() {
    render_caller_screen();
    if (link_pause_owed_us() > 0) renderer_draw();
}

// Whether the model holds changes the caller's terminal has not been sent.
bool picture_unsent() {
    if (!modelled || !caller_screen.sent_known) return modelled;
    const CallerFrame now = caller_screen_frame(caller_screen);
    const CallerFrame& sent = caller_screen.sent;
    return now.cursor_row != sent.cursor_row || now.cursor_col != sent.cursor_col || now.cells != sent.cells;
}

// The bytes as they are, for a DOS-dialect terminal; one that reads UTF-8
// gets the Big5 and CP437 in them as UTF-8.
Utf8Stream utf8_stream;

void write_as_they_are(std::span<const uint8_t> bytes) {
    if (caller_profile.charset != CallerCharset::utf8 || door.emulation != emu_ansi) {
        link_write(bytes);
        return;
    }
    constexpr std::size_t piece = 1024;
    static std::array<uint8_t, utf8_stream_out_max(piece)> out;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t n = utf8_stream_convert(utf8_stream, bytes.subspan(at, std::min(piece, bytes.size() - at)), out);
        link_write(std::span<const uint8_t>(out.data(), n));
    }
}

// Whether the model follows the stream: always while the caller sees its
// picture, and while an answer to the start-up probes may still change the
// profile, so that the screen can be drawn again in the new one.
bool fed = false;
// The profile the caller's terminal has been drawn for, once anything was.
CallerProfile drawn_for;
bool drawn_any = false;

// A late answer changed the profile: the caller's screen is drawn again
// in it, from the model. A VT picture is drawn whole at the next flush; a
// DOS-dialect terminal gets the picture in its own codes, after which the
// bytes pass as they are.
void follow_caller_profile() {
    if (!drawn_any || (caller_profile.term == drawn_for.term && caller_profile.charset == drawn_for.charset))
        return;
    drawn_for = caller_profile;
    utf8_stream = Utf8Stream{};
    if (!fed || door.emulation != emu_ansi) return;
    modelled = caller_is_modelled();
    if (modelled) {
        caller_screen_forget_sent(caller_screen);
        return;
    }
    static std::array<uint8_t, dos_repaint_max_bytes> out;
    const std::size_t n = dos_repaint(caller_screen_frame(caller_screen), caller_screen.interp.attr, out);
    write_as_they_are(std::span<const uint8_t>(out.data(), n));
}

// Every byte for the caller, `paced` for the bytes of a paced text. When the
// profile or the emulation changes under a run, the model's picture goes out
// before bytes pass as they are again, and a model taken up anew starts
// blank with a full redraw.
void send_to_caller(std::span<const uint8_t> bytes, bool paced) {
    const bool awaited = door.emulation == emu_ansi && caller_answers_awaited();
    follow_caller_profile();
    if (!drawn_any) {
        drawn_any = true;
        drawn_for = caller_profile;
    }
    const bool now = caller_is_modelled();
    const bool feed = now || awaited;
    if (feed && !fed) caller_screen_reset(caller_screen);
    fed = feed;
    if (now != modelled) {
        if (modelled) render_caller_screen();
        else caller_screen_forget_sent(caller_screen);
        modelled = now;
    }
    const int64_t pause = paced ? pause_of(bytes.size()) : 0;
    if (fed) caller_screen_feed(caller_screen, bytes);
    if (modelled) {
        model_bytes += bytes.size();
        model_pause_us += pause;
        link_note_gathered();
    } else {
        write_as_they_are(bytes);
        link_pace(pause);
    }
}

// The caller's bytes, with what a late answer says acted on.
int caller_byte_peek() {
    const int b = caller_input_peek();
    follow_caller_profile();
    return b;
}

}  // namespace

// Into the output buffer; it leaves with the rest at the next flush point.
void fossil_send_char(int, uint8_t ch) { send_to_caller(std::span<const uint8_t>(&ch, 1), false); }

// Waits until a byte arrives; gives FFFFh instead when the caller has gone
// or the door run is asked to end, so that a wait never outlives the line.
// Callers that need a bound on the wait use fossil_receive_within.
uint16_t fossil_receive_char(int) {
    link_flush();
    for (;;) {
        const int b = fossil_receive_within(0, receive_check_ms);
        if (b >= 0) return static_cast<uint16_t>(b);
        if (!link_carrier() || signal_end_requested()) return fossil_nothing;
    }
}

uint16_t fossil_status(int) {
    uint16_t status = status_always | status_output_room;
    if (link_carrier()) status |= status_carrier;
    if (caller_byte_peek() >= 0) status |= status_data_ready;
    return status;
}

// The break flag would be set by a driver that watches for a break signal;
// the link has none, so it is never touched.
// A line opened (again, after the DOS shell) may show anything: the model's
// next picture is drawn whole.
int fossil_init(int port, uint8_t*, uint8_t* info) {
    if (!link_open(port)) return 0;
    link_set_flush_hook(before_flush);
    link_set_caller_path(caller_profile_link_path());
    caller_screen_forget_sent(caller_screen);
    if (info != nullptr) {
        info[0] = highest_function;
        info[1] = driver_revision;
    }
    return 1;
}

void fossil_deinit(int) { link_release(); }

void fossil_set_dtr(int, int on) { link_set_dtr(on); }

// Rendered bytes dropped here, or changes not rendered yet, leave the
// caller's terminal half drawn, so a modelled screen is drawn whole at the
// next flush. After a flush that got everything out nothing is dropped and
// the picture stands: drawn whole again it would reach the caller twice
// (the last screen at the door's exit).
void fossil_purge_output(int) {
    if (link_output_pending() || picture_unsent()) caller_screen_forget_sent(caller_screen);
    link_purge_output();
}

void fossil_purge_input(int) {
    caller_input_purge();
    follow_caller_profile();
}

uint16_t fossil_peek(int) {
    const int b = caller_byte_peek();
    return b < 0 ? fossil_nothing : static_cast<uint16_t>(b);
}

void fossil_flow_control(int, int mask) { link_flow_control(mask); }

// Takes every byte: the link buffers what the caller cannot take yet.
uint16_t fossil_write_block(int, const uint8_t* buf, uint16_t count) {
    if (buf == nullptr || !link_is_open()) return 0;
    send_to_caller(std::span<const uint8_t>(buf, count), false);
    return count;
}

int marigold::fossil_receive_within(int, int timeout_ms) {
    const int b = caller_input_receive(timeout_ms);
    follow_caller_profile();
    return b;
}

int fossil_carrier(int) { return link_carrier() ? link_remote : link_local; }

void door_send_paced(int port, const char* s) {
    door_send_paced_bytes(port, s, s == nullptr ? 0 : std::strlen(s));
}

void marigold::door_send_paced_bytes(int, const char* s, std::size_t len) {
    if (door.baud < slow_rate) {
        if (elapsed_at_least(door.start_time, door.time_limit)) {
            marigold::detail::door_end_run(exit_time_up, 0);
        } else if (elapsed_at_least(door.last_activity, door.idle_limit)) {
            marigold::detail::door_end_run(exit_idle, 0);
        }
    }
    // The carrier before every third byte; the three go out together.
    const auto* bytes = reinterpret_cast<const uint8_t*>(s);
    for (std::size_t i = 0; s != nullptr && i < len; i += 3) {
        if (!door_carrier_ok()) marigold::detail::door_end_run(exit_carrier_lost, 0);
        send_to_caller(std::span<const uint8_t>(bytes + i, std::min<std::size_t>(3, len - i)), true);
    }
}
