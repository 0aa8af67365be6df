// Probe answers taken out of the caller's bytes: reports whole or split in
// time, keys passed on in order, and the ESC hold with its bound.
#include "term/answer_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct Arrival {
    int64_t ms;
    std::string bytes;
};

struct Case {
    const char* name;
    bool awaiting;
    std::vector<Arrival> arrivals;
    int64_t looked_at_ms;  // when the keys are taken
    std::string keys;
    int reports;
};

std::string take_all(AnswerFilter& f) {
    std::string out;
    for (int b; (b = answer_filter_take(f, false)) >= 0;) out += static_cast<char>(b);
    return out;
}

AnswerFilter run(const Case& c) {
    AnswerFilter f;
    f.awaiting = c.awaiting;
    for (const Arrival& a : c.arrivals)
        for (unsigned char b : a.bytes) answer_filter_feed(f, b, a.ms);
    answer_filter_expire(f, c.looked_at_ms);
    return f;
}

TEST(AnswerFilter, ReportsOutKeysThroughInOrder) {
    const Case cases[] = {
        {"a whole report", true, {{0, "\x1b[5;10R"}}, 0, "", 1},
        {"a report split in time: ESC at 1.3 s, the rest at 1.9 s", true, {{1300, "\x1b"}, {1900, "[5;10R"}}, 1900,
         "", 1},
        {"split in three", true, {{0, "\x1b["}, {400, "5;1"}, {900, "0R"}}, 900, "", 1},
        {"keys around and between two reports", true,
         {{0, " "}, {10, "\x1b[5;10R"}, {20, "b"}, {30, "\x1b[1;7R"}, {40, " "}}, 40, " b ", 2},
        {"a lone ESC is held for its time", true, {{0, "\x1b"}}, esc_hold_ms - 1, "", 0},
        {"then passed on as the ESC key", true, {{0, "\x1b"}}, esc_hold_ms, "\x1b", 0},
        {"a cursor key passes at once, whole", true, {{0, "\x1b[A"}}, 0, "\x1b[A", 0},
        {"so does one of ESC O", true, {{0, "\x1bOA"}}, 0, "\x1bOA", 0},
        {"a key with a number", true, {{0, "\x1b[1;5C"}}, 0, "\x1b[1;5C", 0},
        {"ESC, then a letter later", true, {{0, "\x1b"}, {300, "x"}}, 300, "\x1bx", 0},
        {"a report cut short by a letter", true, {{0, "\x1b[5;1x"}}, 0, "\x1b[5;1x", 0},
        {"an overlong number is no report", true, {{0, "\x1b[" + std::string(20, '9') + ";1R"}}, 0,
         "\x1b[" + std::string(20, '9') + ";1R", 0},
        {"the rest of a report after the hold is keys", true, {{0, "\x1b"}, {esc_hold_ms + 500, "[5;10R"}},
         esc_hold_ms + 500, "\x1b[5;10R", 0},
        {"a second ESC ends the first and may begin a report", true, {{0, "\x1b"}, {100, "\x1b[5;10R"}}, 100,
         "\x1b", 1},
        {"a third report is a key's bytes", true, {{0, "\x1b[5;10R\x1b[1;7R\x1b[1;2R"}}, 0, "\x1b[1;2R", 2},
        {"nothing awaited: every byte is a key", false, {{0, "\x1b[5;10R"}}, 0, "\x1b[5;10R", 0},
        {"Big5 and control bytes pass", true, {{0, "\xa4\xa4\r\x7f"}}, 0, "\xa4\xa4\r\x7f", 0},
    };
    for (const Case& c : cases) {
        AnswerFilter f = run(c);
        EXPECT_EQ(take_all(f), c.keys) << c.name;
        EXPECT_EQ(f.reader.count, c.reports) << c.name;
    }
}

TEST(AnswerFilter, ReportPositionsAreKept) {
    AnswerFilter f;
    f.awaiting = true;
    for (unsigned char b : "\x1b[5;10Rk\x1b[1;7R"s) answer_filter_feed(f, b, 0);
    ASSERT_EQ(f.reader.count, 2);
    EXPECT_EQ(f.reader.reports[0].row, 5);
    EXPECT_EQ(f.reader.reports[0].col, 10);
    EXPECT_EQ(f.reader.reports[1].row, 1);
    EXPECT_EQ(f.reader.reports[1].col, 7);
    EXPECT_EQ(take_all(f), "k");
}

// A lone ESC whose next byte came later is a key of its own: a taker that
// asks only for a byte that came with it finds none; a cursor key's ESC is
// followed by its introducer at once.
TEST(AnswerFilter, LoneEscIsAKeyOfItsOwn) {
    struct PauseCase {
        const char* name;
        std::vector<Arrival> arrivals;
        int64_t looked_at_ms;
        bool next_at_once;  // the byte after ESC is there for an at-once read
    };
    const PauseCase cases[] = {
        {"ESC, x later", {{0, "\x1b"}, {300, "x"}}, 300, false},
        {"ESC, time up", {{0, "\x1b"}}, esc_hold_ms, false},
        {"ESC [ A", {{0, "\x1b[A"}}, 0, true},
        {"ESC O A", {{0, "\x1bOA"}}, 0, true},
    };
    for (const PauseCase& c : cases) {
        AnswerFilter f = run(Case{c.name, true, c.arrivals, c.looked_at_ms, "", 0});
        EXPECT_EQ(answer_filter_take(f, false), 0x1B) << c.name;
        EXPECT_EQ(answer_filter_take(f, true) >= 0, c.next_at_once) << c.name;
    }
    // After the pause, the letter is there for the next key.
    AnswerFilter f = run(Case{"", true, {{0, "\x1b"}, {300, "x"}}, 300, "", 0});
    answer_filter_take(f, false);
    EXPECT_EQ(answer_filter_take(f, true), -1);
    EXPECT_EQ(answer_filter_take(f, true), 'x');
}

TEST(AnswerFilter, HoldTimeAndRoom) {
    AnswerFilter f;
    f.awaiting = true;
    EXPECT_EQ(answer_filter_due_ms(f, 0), -1);
    answer_filter_feed(f, 0x1B, 1000);
    EXPECT_EQ(answer_filter_due_ms(f, 1200), esc_hold_ms - 200);
    EXPECT_EQ(answer_filter_due_ms(f, 1000 + esc_hold_ms + 5), 0);
    EXPECT_TRUE(answer_filter_busy(f));
    // Keys fill the ring up to the room a held sequence needs, never past it.
    AnswerFilter full;
    while (answer_filter_has_room(full)) answer_filter_feed(full, 'a', 0);
    EXPECT_LT(full.key_count, answer_keys_max);
    EXPECT_GE(answer_keys_max - full.key_count, answer_hold_max + 1);
    // Dropping keys keeps a held start of a report.
    answer_filter_feed(f, '[', 1001);
    answer_filter_drop_keys(f);
    for (unsigned char b : "5;10R"s) answer_filter_feed(f, b, 1500);
    EXPECT_EQ(f.reader.count, 1);
    EXPECT_EQ(answer_filter_next(f), -1);
}

}  // namespace
