// Key input from both sides: the caller's bytes (with ANSI escape sequences
// read whole), the local keyboard, the one wait loop that runs the guards and
// the sysop's hotkeys, a wait for one key of a set, and the input flush.
#include "input/keys.h"
#include "input/keys_internal.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "door/door_control.h"
#include "door/guards.h"
#include "door/guards_internal.h"
#include "door/startup.h"
#include "door/startup_internal.h"
#include "input/big5_text.h"
#include "input/key_codes.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "sysop/status.h"
#include "term/caller_profile.h"
#include "term/fossil.h"

namespace {

constexpr uint8_t byte_esc = 0x1B;

// A client sends the rest of a key's sequence in the same packet; a second
// per byte covers a slow line without letting a stray ESC "[" hold the door.
constexpr int sequence_byte_wait_ms = 1000;
// Key sequences carry at most "15;2" or so; 16 bytes hold any of them, and
// only for that many bytes is a late byte awaited.
constexpr std::size_t max_parameter_bytes = 16;
// Bytes of one sequence consumed at most. An over-long one (garbage, or a
// caller probing) is read through its final byte as long as its bytes are
// already waiting and dropped whole.
constexpr int max_sequence_bytes = 256;
// Parameter values above this are no key number; the cap keeps the sum small.
constexpr int max_parameter_value = 9999;

// Byte classes of an escape sequence after "ESC [" or "ESC O".
bool is_final_byte(int b) { return b >= 0x40 && b <= 0x7E; }
bool is_parameter_byte(int b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate_byte(int b) { return b >= 0x20 && b <= 0x2F; }

struct EscapeSequence {
    std::array<uint8_t, max_parameter_bytes> params{};
    std::size_t length = 0;
    bool overflowed = false;
    bool has_intermediate = false;
    uint8_t final_byte = 0;
};

uint8_t upper_ascii(uint8_t b) {
    return (b >= 'a' && b <= 'z') ? static_cast<uint8_t>(b - 'a' + 'A') : b;
}

// The first number of a parameter list of digits and ';' only (0 when it is
// empty); -1 for any other form (private markers, ':' sub-parameters).
int first_parameter(const EscapeSequence& seq) {
    int first = 0;
    bool in_first = true;
    for (std::size_t i = 0; i < seq.length; ++i) {
        const uint8_t b = seq.params[i];
        if (b == ';') {
            in_first = false;
        } else if (b >= '0' && b <= '9') {
            if (in_first && first <= max_parameter_value) first = first * 10 + (b - '0');
        } else {
            return -1;
        }
    }
    return first;
}

// Letter finals are cursor keys whatever their modifier parameters say. The
// six classic letters count in either case; End's "F" only as clients send it
// (a lower-case "f" ends a cursor-positioning sequence, which is no key).
uint16_t letter_key(uint8_t final_byte) {
    if (final_byte == 'F') return key_end;
    switch (upper_ascii(final_byte)) {
        case 'A': return key_up;
        case 'B': return key_down;
        case 'C': return key_right;
        case 'D': return key_left;
        case 'H': return key_home;
        case 'K': return key_end;
        default: return key_esc;
    }
}

// "ESC [ n ~" editing keys, by their number n. A VT terminal's Delete key
// is the PC's Delete; DOS-dialect terminals send it as their 7Fh.
uint16_t tilde_key(int number, CallerTerm term) {
    switch (number) {
        case 1: case 7: return key_home;
        case 4: case 8: return key_end;
        case 3: return term == CallerTerm::vt ? key_delete : key_del;
        default: return key_esc;
    }
}

uint16_t sequence_key(const EscapeSequence& seq, CallerTerm term) {
    if (seq.overflowed || seq.has_intermediate) return key_esc;
    const int number = first_parameter(seq);
    if (number < 0) return key_esc;
    if (seq.final_byte == '~') return tilde_key(number, term);
    return letter_key(seq.final_byte);
}

// Reads the sequence after its introducer up to the final byte. A byte that
// cannot belong to a sequence, or silence, ends it as unknown; either way the
// bytes read are gone.
uint16_t read_sequence(CallerByteSource more, CallerTerm term) {
    EscapeSequence seq;
    for (int consumed = 0; consumed < max_sequence_bytes; ++consumed) {
        const int wait_ms = consumed < static_cast<int>(max_parameter_bytes) ? sequence_byte_wait_ms : 0;
        const int b = more.next(more.ctx, wait_ms);
        if (b < 0) return key_esc;
        if (is_final_byte(b)) {
            seq.final_byte = static_cast<uint8_t>(b);
            return sequence_key(seq, term);
        }
        if (!is_parameter_byte(b) && !is_intermediate_byte(b)) return key_esc;
        if (is_intermediate_byte(b)) seq.has_intermediate = true;
        if (seq.length < seq.params.size()) {
            seq.params[seq.length++] = static_cast<uint8_t>(b);
        } else {
            seq.overflowed = true;
        }
    }
    return key_esc;
}

// The caller's line as a byte source. Silence while a sequence is awaited
// may mean the line is gone or the door is asked to end: then the run ends.
int link_next_byte(void*, int timeout_ms) {
    const int b = fossil_receive_within(door.com_port, timeout_ms);
    if (b < 0 && timeout_ms > 0 && (signal_end_requested() || !door_carrier_ok())) {
        marigold::detail::door_end_run(exit_carrier_lost, 0);
    }
    return b;
}

// Whether the key door_get_key returned last stands for a whole character.
bool last_key_whole = false;
// The trail of a Big5 pair whose lead door_get_key returned last, taken
// from the same side with it: a terminal that types whole characters sends
// the pair as one key press, and it stays one whatever the other side does.
uint16_t held_trail = 0;

// The side the last key came from, and that key: what a second press of the
// same key, already waiting, is compared with.
enum class KeySide : uint8_t { none, caller, sysop };
KeySide last_key_side = KeySide::none;
uint16_t last_key = 0;
// A caller key read ahead to look for a twin that was none: returned next.
uint16_t held_key = 0;

uint16_t key_returned(uint16_t k, bool whole_characters) {
    door.last_activity = clock_now();
    last_key_whole = whole_characters;
    last_key = k;
    return k;
}

// The trail waiting right after a lead on one side, taken; 0 when the next
// key there is none.
uint16_t caller_trail() {
    const uint16_t next = fossil_peek(door.com_port);
    if (next == fossil_nothing || !is_big5_trail(next)) return 0;
    return fossil_receive_char(door.com_port);
}
uint16_t sysop_trail() {
    if (!is_big5_trail(keyboard_peek())) return 0;
    return local_key();
}

// A key from a side; for a lead of a whole character, its trail is held.
uint16_t side_key_returned(KeySide side, uint16_t k, bool whole_characters, uint16_t (*trail)()) {
    last_key_side = side;
    if (whole_characters && is_big5_lead(k)) held_trail = trail();
    return key_returned(k, whole_characters);
}

bool caller_types_whole_characters() { return caller_profile.charset == CallerCharset::utf8; }

// One pass of a key wait: the guards, then a held trail, a caller's key, a
// sysop's key. A key for the door comes back as returned to it; a hotkey
// acts here, leaves the input flushed and comes back with `hotkey` set.
uint16_t key_pass(bool& hotkey) {
    door_check_guards();
    if (held_trail != 0) {
        const uint16_t trail = std::exchange(held_trail, 0);
        return key_returned(trail, true);
    }
    uint16_t k = held_key != 0 ? std::exchange(held_key, 0) : remote_key(door.com_port);
    if (k != 0) return side_key_returned(KeySide::caller, k, caller_types_whole_characters(), caller_trail);
    k = local_key();
    if (k != 0) {
        if (!door_sysop_key(k)) return side_key_returned(KeySide::sysop, k, keyboard_whole_characters(), sysop_trail);
        door_flush_input();
        hotkey = true;
    }
    return k;
}

// The door's descriptors of one event wait, polled for reading.
struct EventFds {
    std::array<pollfd, door_event_fds_max> fds{};
    std::size_t count = 0;
};

EventFds event_fds(std::span<const int> fds) {
    EventFds set;
    for (const int fd : fds) {
        if (set.count == set.fds.size()) break;
        set.fds[set.count++] = {fd, POLLIN, 0};
    }
    return set;
}

// The first descriptor a read would not block on, after a poll with no wait
// or the one the event wait slept in; -1 for none.
int first_ready(EventFds& set, bool polled) {
    if (!polled && poll(set.fds.data(), set.count, 0) <= 0) return -1;
    for (std::size_t i = 0; i < set.count; ++i) {
        if (set.fds[i].fd >= 0 && set.fds[i].revents != 0) return set.fds[i].fd;
    }
    return -1;
}

using EventClock = std::chrono::steady_clock;

// Milliseconds left until `deadline`; -1 when there is none.
int ms_left(std::optional<EventClock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - EventClock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, INT32_MAX));
}

bool input_waiting() {
    if (held_key != 0) return true;
    if (door.link_mode == link_remote && fossil_peek(door.com_port) != fossil_nothing) return true;
    return con_key_ready() != 0;
}

}  // namespace

uint16_t marigold::caller_key_decode(uint8_t first, int emulation, CallerTerm term, CallerByteSource more) {
    if (emulation != emu_ansi) return first;
    // VT terminals send 7Fh for their Backspace key.
    if (first == key_del && term == CallerTerm::vt) return key_backspace;
    if (first != byte_esc) return first;
    const int second = more.next(more.ctx, 0);
    if (second == '[' || second == 'O') return read_sequence(more, term);
    return key_esc;  // a lone ESC, or ESC and a byte that is dropped
}

uint16_t local_key() {
    if (!con_key_ready()) return 0;
    const int k = con_read_key() & 0xFF;
    if (k != 0) return static_cast<uint16_t>(k);
    return static_cast<uint16_t>((con_read_key() & 0xFF) << 8);
}

uint16_t remote_key(int port) {
    if (door.link_mode != link_remote) return 0;
    if (fossil_peek(port) == fossil_nothing) return 0;
    const uint16_t first = fossil_receive_char(port);
    if (first == fossil_nothing) return 0;  // the line went between peek and read
    return caller_key_decode(static_cast<uint8_t>(first), door.emulation, caller_profile.term,
                             CallerByteSource{link_next_byte, nullptr});
}

// wait 1: until a caller key or a local key that is no hotkey; 0: one pass
// that empties both inputs unless it found a key; anything else: one pass.
uint16_t door_get_key(int wait) {
    for (;;) {
        bool hotkey = false;
        const uint16_t k = key_pass(hotkey);
        if (k != 0 && !hotkey) return k;
        if (wait == 0) door_flush_input();
        if (wait != 1) return key_returned(k, false);
        // Nothing to read: sleep until input, a hang-up or an ending signal
        // wakes the wait, or until a guard is next due.
        if (k == 0 && !input_waiting()) door_guards_sleep();
    }
}

DoorEvent door_wait_event(std::span<const int> fds, int timeout_ms) {
    EventFds set = event_fds(fds);
    std::optional<EventClock::time_point> deadline;
    if (timeout_ms >= 0) deadline = EventClock::now() + std::chrono::milliseconds(timeout_ms);
    bool polled = false;  // the last sleep polled the descriptors
    for (;;) {
        bool hotkey = false;
        const uint16_t k = key_pass(hotkey);
        if (k != 0 && !hotkey) return {event_key, k, -1};
        if (const int fd = first_ready(set, polled); fd >= 0) return {event_readable, 0, fd};
        const int left = ms_left(deadline);
        if (left == 0) return {event_timeout, 0, -1};
        polled = false;
        if (k != 0 || input_waiting()) continue;
        // The guards' own sleep, cut short by the door's descriptors and its
        // time limit.
        events_present();
        const int guard_ms = door_guards_wait_ms();
        events_wait_for(left < 0 ? guard_ms : std::min(guard_ms, left),
                        std::span<pollfd>(set.fds.data(), set.count));
        polled = true;
    }
}

bool door_key_whole_character() { return last_key_whole; }

bool door_key_pair_follows() { return held_trail != 0; }

bool door_key_take_twin() {
    if (last_key_side != KeySide::caller || held_trail != 0 || held_key != 0) return false;
    if (door.link_mode != link_remote || fossil_peek(door.com_port) == fossil_nothing) return false;
    const uint16_t next = remote_key(door.com_port);
    if (next == last_key) {
        door.last_activity = clock_now();
        return true;
    }
    held_key = next;
    return false;
}

uint8_t door_get_choice(const char* keys) {
    // The set of menu keys is short; longer sets are cut here.
    std::array<uint8_t, 64> choices{};
    std::size_t count = 0;
    for (; keys != nullptr && count < choices.size() && keys[count] != '\0'; ++count) {
        choices[count] = upper_ascii(static_cast<uint8_t>(keys[count]));
    }
    for (;;) {
        const auto typed = static_cast<uint8_t>(door_get_key(1) & 0xFF);
        if (door_key_pair_follows()) {
            door_get_key(1);  // a whole Chinese character is no choice, nor is its trail
            continue;
        }
        if (typed == 0) continue;
        const uint8_t wanted = upper_ascii(typed);
        for (std::size_t i = 0; i < count; ++i) {
            if (choices[i] == wanted) return typed;
        }
    }
}

void door_flush_input() {
    held_trail = 0;
    held_key = 0;
    if (door.link_mode == link_remote) fossil_purge_input(door.com_port);
    while (con_key_ready()) con_read_key();
}
