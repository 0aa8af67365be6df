#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "board_dir.h"
#include "door/door_control.h"
#include "door/startup.h"
#include "platform/clock.h"

namespace {

std::string info_file(const std::string& rate, const std::string& ansi, const std::string& minutes) {
    return "BBS\r\nSy\r\nOp\r\nCOM1\r\n" + rate + "\r\n0\r\nLin\r\nMei\r\nTaipei\r\n" + ansi +
           "\r\n100\r\n" + minutes + "\r\n";
}

// A 1,493-byte exit record with the flag bytes, the attribute and the birth date set.
std::string exit_record_1493(unsigned char attrib, const char* birthday) {
    std::string r(1493, '\0');
    r[0x168] = static_cast<char>(attrib);
    r[0x169] = '\x01';
    r[0x16A] = '\x80';
    r[0x16B] = '\x00';
    r[0x16C] = '\xff';
    r[0x1B3] = 30;  // minutes left
    r[0x438] = static_cast<char>(std::strlen(birthday));
    std::memcpy(&r[0x439], birthday, std::strlen(birthday));
    return r;
}

int32_t fixed_1995() { return 800000000; }  // May 1995
int32_t fixed_2024() { return 1710000000; }  // March 2024

struct StartupTest : ::testing::Test {
    BoardDir board;
    void SetUp() override {
        door = DoorControl{};
        unsetenv("MARIGOLD_LINK");
        clock_set_source(nullptr);
    }
    void TearDown() override { clock_set_source(nullptr); }
};

}  // namespace

TEST_F(StartupTest, LocalRunWithNoMinutesGets999) {
    board.write("DORINFO1.DEF", info_file("0 BAUD", "0", "0"));
    door_init();
    EXPECT_EQ(door.link_mode, link_local);
    EXPECT_EQ(door.time_left, 999);
    EXPECT_EQ(door.time_limit, 59940);
    EXPECT_EQ(door.emulation, emu_tty);
    EXPECT_STREQ(door.kit_title.c_str(), "Marigold 1.31");
    EXPECT_EQ(door.char_delay, 0);
}

TEST_F(StartupTest, RateOneWithNoDriverRunsLocally) {
    board.write("DORINFO1.DEF", info_file("1", "2", "45"));
    door_init();
    EXPECT_EQ(door.link_mode, link_local);
    EXPECT_EQ(door.time_left, 45);
    EXPECT_EQ(door.time_limit, 2700);
    EXPECT_EQ(door.emulation, emu_ansi);  // flag 2 is ANSI, never AVATAR
}

TEST_F(StartupTest, RemoteRateWithNoDriverEndsNormally) {
    board.write("DORINFO1.DEF", info_file("2400 BAUD", "1", "60"));
    EXPECT_EXIT(door_init(), ::testing::ExitedWithCode(0), "");
}

TEST_F(StartupTest, NoDoorInformationFileEndsWithoutTouchingTheExitRecord) {
    std::string record = exit_record_1493(0, "01-15-70");
    board.write("EXITINFO.BBS", record);
    door.exitinfo_mode = 1;
    EXPECT_EXIT(door_init(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(board.read("EXITINFO.BBS"), record);
}

TEST_F(StartupTest, FlagTextsAndAgeFromTheExitRecord) {
    struct Case {
        int32_t (*clock)();
        const char* birthday;
        int age;
    } cases[] = {
        {fixed_1995, "01-15-70", 25},
        {fixed_2024, "01-15-70", 54},
        {fixed_2024, "", 124},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.birthday);
        door = DoorControl{};
        door.exitinfo_mode = 1;
        clock_set_source(c.clock);
        board.write("DORINFO1.DEF", info_file("0", "0", "60"));
        board.write("EXITINFO.BBS", exit_record_1493(0x08, c.birthday));
        door_init();
        EXPECT_STREQ(door.flag_text[0].c_str(), "X-------");
        EXPECT_STREQ(door.flag_text[1].c_str(), "-------X");
        EXPECT_STREQ(door.flag_text[2].c_str(), "--------");
        EXPECT_STREQ(door.flag_text[3].c_str(), "XXXXXXXX");
        EXPECT_EQ(door.user_age, c.age);
        EXPECT_EQ(door.emulation, emu_ansi);  // bit 3 of the record's attribute
        EXPECT_EQ(door.time_left, 30);         // the record wins over the file
    }
}
