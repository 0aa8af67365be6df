// Probe answers taken out of the caller's bytes: the report parser and the
// ESC hold around it.
#include "term/answer_filter.h"

#include <algorithm>

namespace marigold {

namespace {

constexpr uint8_t byte_esc = 0x1B;
// Digits of a report past this are an overlong number and cannot be a
// position on any screen.
constexpr uint16_t report_max = 999;
// Marks a lone ESC in the key ring (see AnswerFilter::keys).
constexpr uint16_t pause_after = 0x100;

void add_digit(uint16_t& n, uint8_t digit) {
    n = static_cast<uint16_t>(std::min<int>(report_max + 1, n * 10 + (digit - '0')));
}

void push_key(AnswerFilter& f, uint16_t key) {
    // Callers feed only while there is room; a full ring drops the byte
    // rather than overwrite one not taken.
    if (f.key_count == f.keys.size()) return;
    f.keys[(f.key_start + f.key_count) % f.keys.size()] = key;
    ++f.key_count;
}

// The held bytes go on as keys; a lone ESC marked when `pause` says the
// byte after it came later or not at all.
void release_held(AnswerFilter& f, bool pause) {
    for (std::size_t i = 0; i < f.held_len; ++i) push_key(f, f.held[i]);
    if (pause && f.held_len == 1) f.keys[(f.key_start + f.key_count - 1) % f.keys.size()] |= pause_after;
    f.held_len = 0;
    f.reader.state = 0;
}

void hold_esc(AnswerFilter& f, int64_t now_ms) {
    f.held[0] = byte_esc;
    f.held_len = 1;
    f.held_until = now_ms + esc_hold_ms;
    f.reader.state = 1;
}

// A byte when nothing is held.
void feed_free(AnswerFilter& f, uint8_t b, int64_t now_ms) {
    if (b == byte_esc && f.awaiting) {
        hold_esc(f, now_ms);
        return;
    }
    push_key(f, b);
}

}  // namespace

void probe_reader_feed(ProbeReader& r, uint8_t b) {
    const bool digit = b >= '0' && b <= '9';
    switch (r.state) {
    case 1:
        r.state = b == '[' ? 2 : 0;
        r.row = r.col = 0;
        break;
    case 2:
        if (digit) add_digit(r.row, b);
        else r.state = b == ';' ? 3 : 0;
        break;
    case 3:
        if (digit) {
            add_digit(r.col, b);
            break;
        }
        if (b == 'R' && r.row <= report_max && r.col <= report_max && r.count < r.reports.size())
            r.reports[r.count++] = ProbeReader::Report{r.row, r.col};
        r.state = 0;
        break;
    default: break;
    }
    if (b == byte_esc) r.state = 1;
}

void answer_filter_feed(AnswerFilter& f, uint8_t b, int64_t now_ms) {
    answer_filter_expire(f, now_ms);
    if (f.held_len == 0) {
        feed_free(f, b, now_ms);
        return;
    }
    if (b == byte_esc) {
        release_held(f, true);
        feed_free(f, b, now_ms);
        return;
    }
    const uint8_t reports_before = f.reader.count;
    probe_reader_feed(f.reader, b);
    if (f.reader.count != reports_before) {
        f.held_len = 0;  // a report: taken out whole
        return;
    }
    if (f.reader.state != 0 && f.held_len < f.held.size()) {
        f.held[f.held_len++] = b;
        return;
    }
    // No report has this byte here. After a lone ESC only the introducers
    // of a key sequence belong with it.
    release_held(f, b != '[' && b != 'O');
    push_key(f, b);
}

void answer_filter_expire(AnswerFilter& f, int64_t now_ms) {
    if (f.held_len > 0 && now_ms >= f.held_until) release_held(f, true);
}

int answer_filter_due_ms(const AnswerFilter& f, int64_t now_ms) {
    if (f.held_len == 0) return -1;
    return static_cast<int>(std::clamp<int64_t>(f.held_until - now_ms, 0, esc_hold_ms));
}

bool answer_filter_has_room(const AnswerFilter& f) {
    return f.keys.size() - f.key_count > answer_hold_max + 1;
}

bool answer_filter_busy(const AnswerFilter& f) { return f.held_len > 0 || f.key_count > 0 || f.pause; }

int answer_filter_next(const AnswerFilter& f) {
    return f.key_count == 0 ? -1 : f.keys[f.key_start] & 0xFF;
}

int answer_filter_take(AnswerFilter& f, bool at_once) {
    if (f.key_count == 0 || (at_once && f.pause)) {
        f.pause = false;
        return -1;
    }
    const uint16_t k = f.keys[f.key_start];
    f.key_start = (f.key_start + 1) % f.keys.size();
    --f.key_count;
    f.pause = (k & pause_after) != 0;
    return k & 0xFF;
}

void answer_filter_drop_keys(AnswerFilter& f) {
    f.key_start = f.key_count = 0;
    f.pause = false;
}

}  // namespace marigold
