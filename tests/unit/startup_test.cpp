#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "board_dir.h"
#include "door/door_control.h"
#include "door/startup.h"
#include "door/startup_internal.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/video.h"
#include "term/fossil.h"

namespace {

std::string info_file(const std::string& rate, const std::string& ansi, const std::string& minutes) {
    return "BBS\r\nSy\r\nOp\r\nCOM1\r\n" + rate + "\r\n0\r\nLin\r\nMei\r\nTaipei\r\n" + ansi +
           "\r\n100\r\n" + minutes + "\r\n";
}

// A 1,493-byte exit record with the flag bytes, the attribute and the birth date set.
std::string exit_record_1493(unsigned char attrib, const char* birthday) {
    // Starting from zero bytes means that whatever is not set below reads as zero.
    std::string r(1493, '\0');
    r[0x168] = static_cast<char>(attrib);
    // Flag bits print lowest first: 0x01 becomes "X-------" and 0x80 becomes "-------X". The four
    // bytes from 0x169 fill flag_text[0] to flag_text[3] in order.
    r[0x169] = '\x01';
    r[0x16A] = '\x80';
    r[0x16B] = '\x00';
    r[0x16C] = '\xff';
    r[0x1B3] = 30;  // minutes left
    // The date is stored as a length byte followed by its characters, without a terminator:
    // "01-15-70" puts 8 at 0x438 and the text from 0x439.
    r[0x438] = static_cast<char>(std::strlen(birthday));
    std::memcpy(&r[0x439], birthday, std::strlen(birthday));
    return r;
}

// A 2,363-byte exit record with the two attribute bytes and 30 minutes left.
std::string exit_record_2363(unsigned char attrib, unsigned char attrib2) {
    std::string r(2363, '\0');
    r[0x2A3] = static_cast<char>(attrib);
    // Bit 0x02 of this second byte is what selects AVATAR; bit 0x08 of the first one selects ANSI.
    r[0x2A4] = static_cast<char>(attrib2);
    r[0x50D] = 30;
    return r;
}

// A socket pair whose first end becomes the door's line (MARIGOLD_LINK=fd:N)
// in a death test's child; the test keeps the second end as the caller.
struct CallerPair {
    int door_end = -1, caller_end = -1;
    CallerPair() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
        door_end = sv[0];
        caller_end = sv[1];
        // The final 1 lets a new pair replace the value left by an earlier one. The destructor
        // leaves the variable set, and SetUp removes it for the next test.
        setenv("MARIGOLD_LINK", ("fd:" + std::to_string(door_end)).c_str(), 1);
    }
    ~CallerPair() {
        if (door_end >= 0) close(door_end);
        if (caller_end >= 0) close(caller_end);
    }
    // Everything the child wrote, once the child has ended.
    std::string received() {
        // The parent's copy of the door's end has to go first: while it is open, the read below
        // gets no end of file after the child has ended. Setting it to -1 keeps the destructor
        // from closing the number a second time.
        close(door_end);
        door_end = -1;
        std::string out;
        char buf[1024];
        pollfd p{caller_end, POLLIN, 0};
        // The 2000 ms bound applies to each wait, not to the total. Normally the loop ends at once
        // when read returns 0, the end of file.
        while (poll(&p, 1, 2000) > 0) {
            const ssize_t n = read(caller_end, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
};

// Local screen row 0 as bytes.
std::string screen_row0(std::size_t n) {
    // A cell holds the character in its low byte, hence the mask. n must stay within one row,
    // since the index simply runs on through text memory.
    std::string s;
    for (std::size_t c = 0; c < n; ++c) s += static_cast<char>(text_memory[c] & 0xFF);
    return s;
}

int32_t fixed_1995() { return 800000000; }  // May 1995
int32_t fixed_2024() { return 1710000000; }  // March 2024

struct StartupTest : ::testing::Test {
    BoardDir board;
    void SetUp() override {
        // door is a global, so values from an earlier test would otherwise carry over. The
        // variable goes too, because a leftover fd:N would give a local test a line.
        door = DoorControl{};
        unsetenv("MARIGOLD_LINK");
        clock_set_source(nullptr);
        video_reset();
        con_reset();
    }
    void TearDown() override { clock_set_source(nullptr); }
};

}  // namespace

TEST_F(StartupTest, LocalRunWithNoMinutesGets999) {
    board.write("DORINFO1.DEF", info_file("0 BAUD", "0", "0"));
    door_init();
    EXPECT_EQ(door.link_mode, link_local);
    // Zero minutes in the file are replaced by 999, and the limit is kept in seconds: 999 * 60 =
    // 59940.
    EXPECT_EQ(door.time_left, 999);
    EXPECT_EQ(door.time_limit, 59940);
    EXPECT_EQ(door.emulation, emu_tty);
    EXPECT_STREQ(door.kit_title.c_str(), "Marigold 1.31");
    EXPECT_EQ(door.char_delay, 0);
}

// A rate of 1 without a driver falls back to a local run, whereas 2400 in the next test ends the
// program. The 45 minutes are taken as they stand, 2700 seconds.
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
    // The child shares the file system with the test, so a write made before it ended would show
    // here.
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
        // Resetting in each pass keeps one case's results from satisfying the next; exitinfo_mode
        // must be set again after it.
        door = DoorControl{};
        door.exitinfo_mode = 1;
        clock_set_source(c.clock);
        // The file says no ANSI and 60 minutes, so the ANSI emulation and the 30 minutes expected
        // below can come only from the exit record.
        board.write("DORINFO1.DEF", info_file("0", "0", "60"));
        board.write("EXITINFO.BBS", exit_record_1493(0x08, c.birthday));
        door_init();
        EXPECT_STREQ(door.flag_text[0].c_str(), "X-------");
        EXPECT_STREQ(door.flag_text[1].c_str(), "-------X");
        EXPECT_STREQ(door.flag_text[2].c_str(), "--------");
        EXPECT_STREQ(door.flag_text[3].c_str(), "XXXXXXXX");
        // The birthday of 15 January has passed on both fixed dates, so the age is the plain
        // difference of years: 1995 - 1970 = 25 and 2024 - 1970 = 54.
        EXPECT_EQ(door.user_age, c.age);
        EXPECT_EQ(door.emulation, emu_ansi);  // bit 3 of the record's attribute
        EXPECT_EQ(door.time_left, 30);         // the record wins over the file
    }
}

TEST_F(StartupTest, AvatarOnlyFromALargeRecordThatSaysSo) {
    struct Case {
        const char* name;
        std::string record;
        int8_t emulation;
    } cases[] = {
        {"kind 2 with the AVATAR bit", exit_record_2363(0x08, 0x02), emu_avatar},
        {"kind 2 with the AVATAR bit and no ANSI", exit_record_2363(0x00, 0x02), emu_avatar},
        {"kind 2 without it", exit_record_2363(0x08, 0x00), emu_ansi},
        {"kind 1 with the same byte", [] {
             std::string r = exit_record_1493(0x08, "");
             // The small record gets the same 0x02 at 0x188, and the door must not take it for
             // AVATAR: 0x08 in the attribute still gives ANSI.
             r[0x188] = 0x02;
             return r;
         }(), emu_ansi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        door = DoorControl{};
        door.exitinfo_mode = 1;
        board.write("DORINFO1.DEF", info_file("0", "0", "60"));
        board.write("EXITINFO.BBS", c.record);
        door_init();
        EXPECT_EQ(door.emulation, c.emulation);
        EXPECT_EQ(door.time_left, 30);
    }
}

// Pause per character by connect rate, in a remote run; other rates keep
// what the application set.
TEST_F(StartupTest, CharacterPauseFromTheRate) {
    // From 300 to 4800 the pause is 9600 divided by the rate, so 2400 gives 4. The last two rows
    // show the preset: 14400 keeps its 5, while 2400 replaces 9 with 4.
    struct Case {
        const char* rate;
        uint16_t preset;
        int delay;
    } cases[] = {
        {"300", 0, 32}, {"600", 0, 16}, {"1200", 0, 8}, {"2400", 0, 4}, {"4800", 0, 2},
        {"7200", 0, 1}, {"9600", 0, 0}, {"19200 BAUD", 0, 0}, {"14400", 5, 5}, {"2400", 9, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        board.write("DORINFO1.DEF", info_file(c.rate, "0", "60"));
        CallerPair caller;
        // The child hands the pause back as its exit code. 100 stands for a run that did not
        // become remote and matches no delay in the table.
        EXPECT_EXIT(
            {
                door = DoorControl{};
                door.char_delay = c.preset;
                door_init();
                std::exit(door.link_mode == link_remote ? door.char_delay : 100);
            },
            testing::ExitedWithCode(c.delay), "");
    }
}

// Without a caller the rate's message stays on the local screen: the door
// ends before the defaults would clear it on the way out.
TEST_F(StartupTest, NoCallerAtARemoteRateLeavesTheMessageOnScreen) {
    board.write("DORINFO1.DEF", info_file("2400 BAUD", "1", "60"));
    // The screen to be checked is in the child's memory, so an exit handler there compares it and
    // _exit replaces the door's own code: 7 if the message is on row 0, 8 if not. Being registered
    // before door_init, the handler runs after those registered later.
    EXPECT_EXIT(
        {
            std::atexit([] {
                const std::string shown = screen_row0(std::strlen(door_texts::not_connected) - 2);
                _exit(shown == std::string(door_texts::not_connected, shown.size()) ? 7 : 8);
            });
            door_init();
        },
        testing::ExitedWithCode(7), "");
}

// The exit routine that calls door_exit again goes on the way out from
// there, with the first reason, and never comes back; the kit's own checks
// that fire meanwhile return at once.
TEST_F(StartupTest, ExitEnteredAgainFromTheExitRoutineCarriesOnWithTheFirstReason) {
    EXPECT_EXIT(
        {
            door.on_exit = [] {
                if (marigold::detail::door_end_run(exit_time_up, 0) != 0) std::_Exit(8);
                door_exit(exit_idle, 0);
                std::_Exit(9);
            };
            door_exit(exit_sysop, 0);
        },
        testing::ExitedWithCode(exit_sysop), "");
}

// At a slow rate the time-up text goes through the paced send, whose own
// time check enters door_exit again; that must not cut the text short.
TEST_F(StartupTest, TimeUpTextReachesASlowCallerPastTheLimit) {
    // The clock stands still 100 seconds after the start with a limit of 60, so each time check
    // during the send finds the run 40 seconds over. Activity is set to now to keep the idle check
    // out of it.
    CallerPair caller;
    EXPECT_EXIT(
        {
            clock_set_source(fixed_2024);
            door_control_set_defaults();
            if (!fossil_init(0, nullptr, nullptr)) std::_Exit(9);
            door.link_mode = link_remote;
            door.emulation = emu_ansi;
            door.baud = 2400;
            door.char_delay = 4;
            door.start_time = fixed_2024() - 100;
            door.time_limit = 60;
            door.last_activity = fixed_2024();
            door_exit(exit_time_up, 0);
        },
        testing::ExitedWithCode(exit_time_up), "");
    // The whole stream is compared: colours reset, screen cleared, bright red set, then the full
    // text with nothing after it.
    EXPECT_EQ(caller.received(),
              std::string("\x1b[0;0;40;37m\x1b[2J\x1b[0;1;40;31m") + door_texts::time_up);
}
