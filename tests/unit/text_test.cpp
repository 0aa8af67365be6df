#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

TEST(Text, CopiesAreCutToTheCapacityAndKeepTheNul) {
    struct Case {
        const char* src;
        const char* want;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"abcde", "abcd"},                  // capacity 4
        {"abcdefghijklmnop", "abcd"},
        {"\xa4\xa4\xa4\xe5", "\xa4\xa4\xa4\xe5"},  // Big5 bytes pass unchanged
    };
    for (const auto& c : cases) {
        Text<5> t;
        t.bytes.fill('x');
        text_set(t, c.src);
        EXPECT_STREQ(t.c_str(), c.want) << c.src;
        EXPECT_EQ(t.bytes[std::strlen(c.want)], '\0');
    }
}

TEST(Text, AppendAndFormatNeverRunPastTheText) {
    Text<8> t;
    text_set(t, "abc");
    EXPECT_EQ(text_add(t, "defghij"), 7u);
    EXPECT_STREQ(t.c_str(), "abcdefg");
    EXPECT_EQ(text_add(t, "more"), 7u);

    Text<6> f;
    EXPECT_EQ(text_printf(f, "%d-%s", 12345, "long text"), 5u);
    EXPECT_STREQ(f.c_str(), "12345");
}

TEST(Text, AppendToAnUnterminatedBufferCutsItFirst) {
    char raw[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(text_append(raw, sizeof raw, "x"), 3u);
    EXPECT_STREQ(raw, "abc");
}

TEST(Text, LengthPrefixedSlots) {
    // A slot of 6 bytes: a length byte and room for 5 characters.
    unsigned char slot[6] = {3, 'a', 'b', 'c', 'Z', 'Z'};
    char out[10];
    EXPECT_EQ(pstring_read(slot, out, sizeof out), 3u);
    EXPECT_STREQ(out, "abc");

    // A length byte beyond the slot is taken as the slot's room.
    for (unsigned char len : {6, 128, 255}) {
        slot[0] = len;
        EXPECT_EQ(pstring_read(slot, out, sizeof out), 5u) << int(len);
        EXPECT_EQ(std::string(out), "abcZZ");
    }

    // Writing a shorter text leaves the old bytes behind it.
    pstring_write("xy", slot);
    EXPECT_EQ(slot[0], 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot + 1), 5), "xycZZ");

    // A longer text is cut to the slot.
    pstring_write("0123456789", slot);
    EXPECT_EQ(slot[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot + 1), 5), "01234");
}
