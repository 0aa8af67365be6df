// The caller's bytes while probe answers are awaited, arriving over time.
//
// Input: the first byte's bit 0 says whether answers are awaited; then the
// caller's bytes, where FEh n advances the clock by n x 10 ms.
//
// What must stay true:
// - with nothing awaited every byte is a key, as it came, in order;
// - otherwise the keys are the bytes in order with the reports taken out:
//   every ESC, 'R' and other byte not in a report comes out, a report takes
//   four bytes at least and no more than a held sequence holds;
// - a byte is fed only while there is room, and the ring never loses one;
// - once the hold's time has passed nothing is held any more.
#include <string>

#include "fuzz/fuzz_support.h"
#include "term/answer_filter.h"

namespace {

constexpr uint8_t clock_step = 0xFE;
constexpr int64_t step_ms = 10;

std::size_t count(const std::string& s, char c) {
    std::size_t n = 0;
    for (char x : s) n += x == c;
    return n;
}

bool is_subsequence(const std::string& part, const std::string& whole) {
    std::size_t at = 0;
    for (char c : whole)
        if (at < part.size() && part[at] == c) ++at;
    return at == part.size();
}

void take_keys(AnswerFilter& f, std::string& keys) {
    for (int b; (b = answer_filter_take(f, false)) >= 0;) keys += static_cast<char>(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    AnswerFilter f;
    f.awaiting = (in.byte() & 1) != 0;
    const bool awaited = f.awaiting;
    int64_t now = 0;
    std::string fed, keys;
    while (!in.empty()) {
        const uint8_t b = in.byte();
        if (b == clock_step) {
            now += step_ms * in.byte();
            answer_filter_expire(f, now);
            continue;
        }
        if (!answer_filter_has_room(f)) take_keys(f, keys);
        FUZZ_CHECK(answer_filter_has_room(f));
        const std::size_t before = f.key_count;
        answer_filter_feed(f, b, now);
        fed += static_cast<char>(b);
        FUZZ_CHECK(f.key_count >= before);
        FUZZ_CHECK(f.key_count <= answer_keys_max);
        FUZZ_CHECK(f.held_len <= answer_hold_max);
        FUZZ_CHECK(answer_filter_due_ms(f, now) <= esc_hold_ms);
        // A take now and then, as the key decoder would.
        if (b == ' ') take_keys(f, keys);
    }
    answer_filter_expire(f, now + esc_hold_ms);
    FUZZ_CHECK(f.held_len == 0);
    take_keys(f, keys);
    if (!awaited) {
        FUZZ_CHECK(keys == fed);
        FUZZ_CHECK(f.reader.count == 0);
        return 0;
    }
    FUZZ_CHECK(is_subsequence(keys, fed));
    const std::size_t taken = fed.size() - keys.size();
    FUZZ_CHECK(taken >= 4u * f.reader.count);
    FUZZ_CHECK(taken <= (answer_hold_max + 1) * f.reader.count);
    // Each report is one ESC, one '[', one ';' and one 'R'.
    for (char c : {'\x1b', '[', ';', 'R'}) FUZZ_CHECK(count(fed, c) - count(keys, c) == f.reader.count);
    return 0;
}
