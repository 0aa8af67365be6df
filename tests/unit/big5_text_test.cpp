// Stepping over Big5 characters: a pair's bytes go together, a byte that
// only looks like a lead or a trail goes alone, and the text is read from
// its start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/big5_text.h"

namespace {

struct StepCase {
    const char* name;
    std::string text;
    std::vector<int> before;  // big5_bytes_before at i = 0 .. length
    std::vector<int> at;      // big5_bytes_at at i = 0 .. length
};

const StepCase cases[] = {
    {"ascii", "ab", {1, 1, 1}, {1, 1, 1}},
    {"pairs", "\xa4\xa4\xa4\xe5", {1, 1, 2, 1, 2}, {2, 1, 2, 1, 1}},  // 中文
    // the trail A4h of the first pair is no lead of a pair with the next A4h
    {"trail_that_looks_like_a_lead", "\xa4\xa4\xa4" "a", {1, 1, 2, 1, 2}, {2, 1, 2, 1, 1}},
    {"lead_before_ascii_trail_range", "x\xa4" "@y", {1, 1, 1, 2, 1}, {1, 2, 1, 1, 1}},
    {"lone_lead_at_the_end", "a\xa4", {1, 1, 1}, {1, 1, 1}},
    {"lead_then_no_trail", "\xa4\x20", {1, 1, 1}, {1, 1, 1}},
    {"high_bytes_that_are_no_lead", "\x80\xff", {1, 1, 1}, {1, 1, 1}},
};

class Big5Steps : public testing::TestWithParam<StepCase> {};

TEST_P(Big5Steps, StepOverWholeCharacters) {
    const StepCase& c = GetParam();
    const int length = static_cast<int>(c.text.size());
    for (int i = 0; i <= length; ++i) {
        EXPECT_EQ(big5_bytes_before(c.text.data(), length, i), c.before[i]) << "before " << i;
        EXPECT_EQ(big5_bytes_at(c.text.data(), length, i), c.at[i]) << "at " << i;
        // Between the bytes of a pair: right after a pair's start.
        EXPECT_EQ(big5_splits_pair(c.text.data(), length, i), i > 0 && i < length && c.at[i - 1] == 2)
            << "splits " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, Big5Steps, testing::ValuesIn(cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Big5Bytes, LeadAndTrailRanges) {
    EXPECT_FALSE(is_big5_lead(0x80));
    EXPECT_TRUE(is_big5_lead(0x81));
    EXPECT_TRUE(is_big5_lead(0xFE));
    EXPECT_FALSE(is_big5_lead(0xFF));
    EXPECT_FALSE(is_big5_trail(0x3F));
    EXPECT_TRUE(is_big5_trail(0x40));
    EXPECT_TRUE(is_big5_trail(0x7E));
    EXPECT_FALSE(is_big5_trail(0x7F));
    EXPECT_FALSE(is_big5_trail(0xA0));
    EXPECT_TRUE(is_big5_trail(0xA1));
    EXPECT_FALSE(is_big5_trail(0x4B00));  // an extended key
}

}  // namespace
