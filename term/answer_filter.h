// The caller's bytes while answers to the start-up probes may still come:
// cursor reports are taken out, every other byte is passed on as typed, in
// order. A pure machine: bytes and the time in, keys and reports out.
//
// The one ambiguity is ESC, which starts a report (ESC [ row ; col R) and is
// also a key of its own. While answers are awaited an ESC is held until the
// bytes after it show what it begins, for esc_hold_ms at most from its
// arrival:
//   - the bytes complete a report: ESC and report are taken out together;
//   - a byte arrives that no report has there (ESC O, ESC [ A, ESC x): the
//     held bytes are passed on with it, so a cursor key stays one key; after
//     a lone ESC the byte is a key of its own (the ESC key was pressed, then
//     another);
//   - the time passes: the held bytes are passed on, a lone ESC as the ESC
//     key.
// So a report split anywhere within that time never becomes keys, and a
// caller's ESC is late by that time at most, only while answers are awaited.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace marigold {

// Cursor-position reports (ESC [ row ; col R) picked out of the caller's
// bytes; everything else is dropped.
struct ProbeReader {
    struct Report {
        uint16_t row = 0, col = 0;
    };
    std::array<Report, 2> reports{};
    uint8_t count = 0;
    // Parse state: 0 outside, 1 after ESC, 2 in the row, 3 in the column.
    uint8_t state = 0;
    uint16_t row = 0, col = 0;
};
void probe_reader_feed(ProbeReader& r, uint8_t byte);

// How long an ESC is held while answers are awaited. Clients answer within
// milliseconds; a report split by a slow line comes whole within this.
constexpr int esc_hold_ms = 1500;
// Bytes held at most: "ESC[999;999R" is 12; anything longer is no report.
constexpr std::size_t answer_hold_max = 16;
// Keys passed on and not yet taken. The filter is fed only while there is
// room for a whole held sequence and the byte after it.
constexpr std::size_t answer_keys_max = 256;

struct AnswerFilter {
    ProbeReader reader;
    bool awaiting = false;  // answers may still come: an ESC is held
    std::array<uint8_t, answer_hold_max> held{};
    std::size_t held_len = 0;
    int64_t held_until = 0;  // ms of the caller's clock
    // Keys in order, a ring; bit 8 marks a lone ESC after which the next
    // byte came later (a read that waits for nothing sees nothing there).
    std::array<uint16_t, answer_keys_max> keys{};
    std::size_t key_start = 0, key_count = 0;
    bool pause = false;  // the last key taken was such an ESC
};

// One byte from the caller at `now_ms`.
void answer_filter_feed(AnswerFilter& f, uint8_t byte, int64_t now_ms);
// Held bytes whose time is up at `now_ms` are passed on as keys.
void answer_filter_expire(AnswerFilter& f, int64_t now_ms);
// Milliseconds from `now_ms` until held bytes are passed on; -1 when none.
int answer_filter_due_ms(const AnswerFilter& f, int64_t now_ms);
// Whether a byte may be fed: room for whatever it can pass on.
bool answer_filter_has_room(const AnswerFilter& f);
// Whether anything is held, waiting to be taken, or a pause is pending.
bool answer_filter_busy(const AnswerFilter& f);
// The next key byte without taking it; -1 when none.
int answer_filter_next(const AnswerFilter& f);
// Takes the next key byte; -1 when none. `at_once`: the taker asks only for
// a byte that came with the one before (then a pause after a lone ESC
// counts as nothing there).
int answer_filter_take(AnswerFilter& f, bool at_once);
// Keys not taken are dropped; held bytes stay held (the rest of a report
// may still come).
void answer_filter_drop_keys(AnswerFilter& f);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
