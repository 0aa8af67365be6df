// The caller's UTF-8 typing turned into Big5: whole characters, characters
// split over reads at every place, characters Big5 lacks and bytes that are
// no UTF-8 dropped, and the in-place form the link uses.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/utf8_input.h"

namespace {

std::string convert(Utf8Input& state, const std::string& in) {
    std::vector<uint8_t> out(in.size() + 1);
    const std::size_t n = utf8_input_convert(
        state, {reinterpret_cast<const uint8_t*>(in.data()), in.size()}, out);
    return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::string convert_in_place(Utf8Input& state, const std::string& in) {
    std::vector<uint8_t> buf(in.begin(), in.end());
    buf.push_back(0);
    const std::size_t n = utf8_input_convert_in_place(state, buf, in.size());
    return {buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n)};
}

struct Case {
    const char* name;
    std::string utf8;
    std::string big5;
};

const Case cases[] = {
    {"ascii_and_control_bytes_pass", "ab 1\r\x1b[A\x7f\x08", "ab 1\r\x1b[A\x7f\x08"},
    {"chinese", "\xe4\xb8\xad\xe6\x96\x87", "\xa4\xa4\xa4\xe5"},  // 中文
    {"two_byte_characters", "\xc2\xb0\xce\xa9", "\xa2\x58\xa3\x5b"},  // ° Ω
    {"ideographic_space_and_box_line", "\xe3\x80\x80\xe2\x94\x80", "\xa1\x40\xa2\x77"},
    {"character_without_big5_form_dropped", "a\xc3\xa9" "b\xf0\x9f\x98\x80" "c", "abc"},  // é, emoji
    {"private_use_dropped", "\xee\x80\x80x", "x"},
    {"lone_continuation_and_invalid_bytes_dropped", "\x80" "a\xbf\xff\xfe\xc0\xc1" "b", "ab"},
    {"overlong_forms_dropped", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf" "z", "z"},
    {"surrogates_dropped", "\xed\xa0\x80q", "q"},
    {"cut_character_dropped_next_byte_kept", "\xe4\xb8" "a\xe4\xe6\x96\x87", "a\xa4\xe5"},
    {"big5_bytes_sent_as_they_are_are_no_utf8", "\xa4\xa4\xa4\xe5", ""},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Utf8ToBig5 : public testing::TestWithParam<Case> {};

TEST_P(Utf8ToBig5, ConvertsWholeCharacters) {
    const Case& c = GetParam();
    Utf8Input state;
    EXPECT_EQ(convert(state, c.utf8), c.big5);
    Utf8Input in_place;
    EXPECT_EQ(convert_in_place(in_place, c.utf8), c.big5);
}

// However the bytes are cut into reads, the result is the same.
TEST_P(Utf8ToBig5, ACharacterSplitOverReadsConvertsTheSame) {
    const Case& c = GetParam();
    for (std::size_t cut = 0; cut <= c.utf8.size(); ++cut) {
        Utf8Input state;
        std::string got = convert(state, c.utf8.substr(0, cut));
        got += convert(state, c.utf8.substr(cut));
        EXPECT_EQ(got, c.big5) << "cut at " << cut;
        Utf8Input in_place;
        std::string got_in_place = convert_in_place(in_place, c.utf8.substr(0, cut));
        got_in_place += convert_in_place(in_place, c.utf8.substr(cut));
        EXPECT_EQ(got_in_place, c.big5) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToBig5, testing::ValuesIn(cases),
                         [](const auto& p) { return std::string(p.param.name); });

// A read that ends the character begun before gives its two bytes for one.
TEST(Utf8Input, TheSpareByteTakesACharacterBegunInAnEarlierRead) {
    Utf8Input state;
    EXPECT_EQ(convert_in_place(state, "\xe4\xb8"), "");
    EXPECT_EQ(convert_in_place(state, "\xad"), "\xa4\xa4");
    EXPECT_EQ(convert_in_place(state, "\xe6\x96"), "");
    EXPECT_EQ(convert_in_place(state, "\x87z"), "\xa4\xe5z");
}

// Nothing held grows with the input: a flood of continuation bytes or of
// lead bytes keeps at most one character's bytes and gives nothing.
TEST(Utf8Input, AFloodOfBrokenBytesIsBoundedAndGivesNothing) {
    Utf8Input state;
    EXPECT_EQ(convert(state, std::string(10000, '\x80')), "");
    EXPECT_EQ(convert(state, "\xf0" + std::string(10000, '\x9f')), "");
    EXPECT_LE(state.pending_len, state.pending.size());
    EXPECT_EQ(convert(state, std::string(5000, '\xe4')), "");
    EXPECT_EQ(convert(state, "ok"), "ok");
}

}  // namespace
