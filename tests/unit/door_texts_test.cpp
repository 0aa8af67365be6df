// The kit's default texts are Big5 byte literals; here each is checked
// against its readable form, converted from UTF-8 to Big5 with iconv.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "door/door_control.h"

// Converts one text and returns just the bytes produced. A failed conversion is reported, with the
// text, as a failure of the test that called.
static std::string to_big5(const std::string& utf8) {
    iconv_t cd = iconv_open("BIG5", "UTF-8");
    // EXPECT, because a fatal assertion needs a function that returns nothing, and this one
    // returns a string.
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Room enough for any input: a character takes at least one byte in UTF-8 and at most two in
    // Big5.
    std::string out(utf8.size() * 2 + 4, '\0');
    // iconv takes a pointer to non-const text but only moves that pointer along; it does not write
    // to the input.
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* o = out.data();
    size_t out_left = out.size();
    // ■ is not Big5 here: the texts use the CP437 byte FEh for it.
    size_t r = iconv(cd, &in, &in_left, &o, &out_left);
    EXPECT_NE(r, static_cast<size_t>(-1)) << utf8;
    iconv_close(cd);
    // out_left is what iconv left unused, so the difference is the length written. For "[鍵盤]", 8
    // bytes of UTF-8, the buffer is 20, 14 stay unused and 6 remain. Without the cut the zero
    // bytes at the end would spoil every comparison.
    out.resize(out.size() - out_left);
    return out;
}

// ASCII passes through the conversion unchanged, so the format marks, blanks and control bytes are
// compared as well as the Chinese. A text changed in the kit has to be changed here too, byte for
// byte.
TEST(DoorTexts, BytesMatchTheirReadableForms) {
    struct Case {
        const char* big5;
        const char* utf8;
    } cases[] = {
        {door_texts::log_text[0], "%s 進入程式"},
        {door_texts::log_text[1], "跳至 DOS 下"},
        {door_texts::log_text[2], "由 DOS 返回"},
        {door_texts::log_text[3], "進入交談模式"},
        {door_texts::log_text[4], "結束交談模式"},
        {door_texts::log_text[5], "時間用完, 結束程式"},
        {door_texts::log_text[6], "不正常斷線, 結束程式"},
        {door_texts::log_text[7], "傳回 errorlevel %d"},
        {door_texts::shell_wait, "站長借玩一下, 請稍候..."},
        {door_texts::chat_header,
         "-- [\x18:站長 \x19:使用者] ----------------------------------- [ Ctrl-R: 清除畫面 ] --"},
        {door_texts::status_user, " 使用者:%s  等級:%-5u  剩下:%-3u  %uBps  線號:%d"},
        {door_texts::status_info, "  所在地:%s   生日:%s   年齡:%d"},
        {door_texts::status_flags, "  旗標:  A:[%s]   B:[%s]   C:[%s]   D:[%s]"},
        {door_texts::status_dates, "  第一次上線:%s   贊助到期日:%s"},
        {door_texts::status_calls, "  總上線數: %-ld   最後上線使用者: %s   %s"},
        {door_texts::status_memory, "  剩下記憶體: %-ld bytes"},
        {door_texts::status_help, " PgUp:加  PgDn:減  Alt: C)交談  J)DOS  H)切線  L)趕出  K)鍵盤"},
        {door_texts::status_hint, " F8:說明"},
        {door_texts::not_connected, "尚未連線!\n\r"},
        {door_texts::keyboard_mark, "[鍵盤]"},
        {door_texts::time_up, "對不起, 您今天的時間已用完..."},
    };
    // The readable form is printed on failure, as raw Big5 bytes would not show well on a UTF-8
    // terminal.
    for (const auto& c : cases) EXPECT_EQ(std::string(c.big5), to_big5(c.utf8)) << c.utf8;
}

// A Chinese character is two bytes in Big5 and fills two columns, so the size in bytes is the
// width on screen. The header fills a row of 80; the wait text is nine such characters and five
// others, 18 + 5 = 23.
TEST(DoorTexts, FixedLengthsTheScreensRelyOn) {
    EXPECT_EQ(std::string(door_texts::chat_header).size(), 80u);
    EXPECT_EQ(std::string(door_texts::shell_wait).size(), 23u);
}

// There are two stages: a new record already has its version, link mode and limits, while the keys
// stay 0 until door_control_set_defaults runs.
TEST(DoorControl, StartValuesAndDefaults) {
    DoorControl fresh;
    EXPECT_EQ(fresh.kit_version, 131);
    EXPECT_EQ(fresh.link_mode, link_local);
    EXPECT_EQ(fresh.idle_limit, 180);
    EXPECT_EQ(fresh.time_limit, 3600);
    EXPECT_EQ(fresh.keys.key_chat, 0);  // keys come with door_init's defaults

    door = DoorControl{};
    door_control_set_defaults();
    EXPECT_EQ(door.keys.key_chat, 0x2E00);
    EXPECT_EQ(door.keys.key_shell, 0x2400);
    EXPECT_EQ(door.keys.key_hang_up, 0x2300);
    EXPECT_EQ(door.keys.key_keyboard, 0x2500);
    EXPECT_EQ(door.keys.key_minus_time, 0x5100);
    EXPECT_EQ(door.keys.key_lock_out, 0x2600);
    EXPECT_EQ(door.keys.key_plus_time, 0x4900);
    // The ten codes step by 0x100, from 0x3B00 for the first to 0x4400 for the last.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(door.keys.key_page[i], 0x3B00 + 0x100 * i);
    EXPECT_STREQ(door.log_path.c_str(), "MGOLD.LOG");
    EXPECT_EQ(std::string(door.log_prefix.c_str()), "> \x03" "D-\x03M \x03H:\x03I:\x03S ");
    EXPECT_EQ(door.chat_sysop_color, 0x1A);
    EXPECT_EQ(door.chat_user_color, 0x1B);
    EXPECT_EQ(door.chat_header_color, 0x4E);
    EXPECT_EQ(door.clear_on_exit, 1);
    EXPECT_EQ(door.log_events, 1);
    EXPECT_EQ(door.keyboard_flag, 1);
    EXPECT_EQ(door.time_countdown, 1);
    EXPECT_STREQ(door.month_names[11], "Dec");
}

// Does nothing; only its address matters, as a value other than null for the defaults to clear.
void some_routine() {}

TEST(DoorControl, DefaultsPointEveryTextAtItsOwnAndClearEveryRoutine) {
    door = DoorControl{};
    // The fields are filled first because a new record might hold null already, and then the test
    // could not tell whether the defaults clear them.
    door.on_exit = door.on_chat_start = door.on_chat_end = some_routine;
    door.on_shell_start = door.on_shell_end = some_routine;
    door.time_up_text = "set before door_init";
    door_control_set_defaults();
    // Built after the defaults have run, since it copies the pointers as they stand at this
    // moment.
    const struct {
        const char* field;
        const char* text;
    } texts[] = {
        {door.shell_wait_text, door_texts::shell_wait},
        {door.chat_header_text, door_texts::chat_header},
        {door.status_user_fmt, door_texts::status_user},
        {door.status_info_fmt, door_texts::status_info},
        {door.status_flags_fmt, door_texts::status_flags},
        {door.status_dates_fmt, door_texts::status_dates},
        {door.status_calls_fmt, door_texts::status_calls},
        {door.status_memory_fmt, door_texts::status_memory},
        {door.status_help_text, door_texts::status_help},
        {door.status_help_hint, door_texts::status_hint},
        {door.not_connected_text, door_texts::not_connected},
        {door.keyboard_mark_text, door_texts::keyboard_mark},
        {door.time_up_text, door_texts::time_up},
    };
    // Both sides are const char*, so EXPECT_EQ compares addresses, not characters. An equal text
    // stored elsewhere would fail. The index in the message counts from 0 in the table above.
    for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(texts[i].field, texts[i].text) << "text " << i;
    for (Routine r : {door.on_exit, door.on_chat_start, door.on_chat_end, door.on_shell_start,
                      door.on_shell_end})
        EXPECT_EQ(r, nullptr);
    for (int m = 0; m < 12; ++m) EXPECT_EQ(door.month_names[m], door_texts::month_name[m]);
}

// The version a door tests while it compiles, the one it shows, and the
// record's hundredths are one version.
TEST(DoorControl, KitVersionIsOneNumberEverywhere) {
    const DoorControl fresh{};
    // The minor number has to stay below 100 for this form to be taken apart again: 131 is 1 * 100
    // + 31.
    EXPECT_EQ(fresh.kit_version, MARIGOLD_VERSION_MAJOR * 100 + MARIGOLD_VERSION_MINOR);
    // 131 / 100 = 1 and 131 % 100 = 31, so the text starts with "1.31." and ends with the patch
    // number. The minor part is not padded: 105 would give "1.5." and not "1.05.".
    const std::string expected = std::to_string(fresh.kit_version / 100) + "." +
                                 std::to_string(fresh.kit_version % 100) + "." +
                                 std::to_string(MARIGOLD_VERSION_PATCH);
    EXPECT_EQ(std::string(marigold_version()), expected);
}
