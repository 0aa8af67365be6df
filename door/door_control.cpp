#include "door/door_control.h"

DoorControl door;

// Default texts. Each Big5 literal has its readable form beside it; a unit
// test converts those readable forms to Big5 and checks every byte.
namespace door_texts {
const char* const log_text[8] = {
    "%s \xb6i\xa4J\xb5{\xa6\xa1",                                        // "%s 進入程式"
    "\xb8\xf5\xa6\xdc DOS \xa4U",                                        // "跳至 DOS 下"
    "\xa5\xd1 DOS \xaa\xf0\xa6^",                                        // "由 DOS 返回"
    "\xb6i\xa4J\xa5\xe6\xbd\xcd\xbc\xd2\xa6\xa1",                        // "進入交談模式"
    "\xb5\xb2\xa7\xf4\xa5\xe6\xbd\xcd\xbc\xd2\xa6\xa1",                  // "結束交談模式"
    "\xae\xc9\xb6\xa1\xa5\xce\xa7\xb9, \xb5\xb2\xa7\xf4\xb5{\xa6\xa1",   // "時間用完, 結束程式"
    "\xa4\xa3\xa5\xbf\xb1`\xc2_\xbdu, \xb5\xb2\xa7\xf4\xb5{\xa6\xa1",    // "不正常斷線, 結束程式"
    "\xb6\xc7\xa6^ errorlevel %d",                                       // "傳回 errorlevel %d"
};
// "站長借玩一下, 請稍候..."
const char* const shell_wait = "\xaf\xb8\xaa\xf8\xad\xc9\xaa\xb1\xa4@\xa4U, \xbd\xd0\xb5y\xad\xd4...";
// "-- [↑:站長 ↓:使用者] ----------------------------------- [ Ctrl-R: 清除畫面 ] --" (↑ ↓ are 18h 19h)
const char* const chat_header =
    "-- [\x18:\xaf\xb8\xaa\xf8 \x19:\xa8\xcf\xa5\xce\xaa\xcc] ----------------------------------- "
    "[ Ctrl-R: \xb2M\xb0\xa3\xb5""e\xad\xb1 ] --";
// " 使用者:%s  等級:%-5u  剩下:%-3u  %uBps  線號:%d"
const char* const status_user =
    " \xa8\xcf\xa5\xce\xaa\xcc:%s  \xb5\xa5\xaf\xc5:%-5u  \xb3\xd1\xa4U:%-3u  %uBps  \xbdu\xb8\xb9:%d";
// "  所在地:%s   生日:%s   年齡:%d"
const char* const status_info = "  \xa9\xd2\xa6""b\xa6""a:%s   \xa5\xcd\xa4\xe9:%s   \xa6~\xc4\xd6:%d";
// "  旗標:  A:[%s]   B:[%s]   C:[%s]   D:[%s]"
const char* const status_flags = "  \xbaX\xbc\xd0:  A:[%s]   B:[%s]   C:[%s]   D:[%s]";
// "  第一次上線:%s   贊助到期日:%s"
const char* const status_dates =
    "  \xb2\xc4\xa4@\xa6\xb8\xa4W\xbdu:%s   \xc3\xd9\xa7U\xa8\xec\xb4\xc1\xa4\xe9:%s";
// "  總上線數: %-ld   最後上線使用者: %s   %s"
const char* const status_calls =
    "  \xc1`\xa4W\xbdu\xbc\xc6: %-ld   \xb3\xcc\xab\xe1\xa4W\xbdu\xa8\xcf\xa5\xce\xaa\xcc: %s   %s";
// "  剩下記憶體: %-ld bytes"
const char* const status_memory = "  \xb3\xd1\xa4U\xb0O\xbe\xd0\xc5\xe9: %-ld bytes";
// " PgUp:加  PgDn:減  Alt: C)交談  J)DOS  H)切線  L)趕出  K)鍵盤"
const char* const status_help =
    " PgUp:\xa5[  PgDn:\xb4\xee  Alt: C)\xa5\xe6\xbd\xcd  J)DOS  H)\xa4\xc1\xbdu  L)\xbb\xb0\xa5X  K)\xc1\xe4\xbdL";
// " F8:說明"
const char* const status_hint = " F8:\xbb\xa1\xa9\xfa";
// "尚未連線!\n\r"
const char* const not_connected = "\xa9|\xa5\xbc\xb3s\xbdu!\n\r";
// "[鍵盤]"
const char* const keyboard_mark = "[\xc1\xe4\xbdL]";
// "對不起, 您今天的時間已用完..."
const char* const time_up = "\xb9\xef\xa4\xa3\xb0_, \xb1z\xa4\xb5\xa4\xd1\xaa\xba\xae\xc9\xb6\xa1\xa4w\xa5\xce\xa7\xb9...";
const char* const month_name[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace door_texts

std::array<const char*, 8> DoorControl::default_log_texts() {
    std::array<const char*, 8> t{};
    for (int i = 0; i < 8; ++i) t[i] = door_texts::log_text[i];
    return t;
}

void door_control_set_defaults() {
    door.clear_on_exit = 1;
    door.on_exit = door.on_chat_start = door.on_chat_end = nullptr;
    door.on_shell_start = door.on_shell_end = nullptr;
    door.chat_sysop_color = 0x1A;
    door.chat_user_color = 0x1B;
    door.chat_header_color = 0x4E;
    text_set(door.log_path, "MGOLD.LOG");
    text_set(door.log_prefix, "> \x03" "D-\x03M \x03H:\x03I:\x03S ");
    door.log_open = 0;
    door.log_events = 1;
    door.keyboard_flag = 1;
    door.time_countdown = 1;

    door.keys.key_chat = 0x2E00;
    door.keys.key_shell = 0x2400;
    door.keys.key_hang_up = 0x2300;
    door.keys.key_keyboard = 0x2500;
    door.keys.key_minus_time = 0x5100;
    door.keys.key_lock_out = 0x2600;
    door.keys.key_plus_time = 0x4900;
    for (int i = 0; i < 10; ++i) door.keys.key_page[i] = static_cast<uint16_t>(0x3B00 + i * 0x100);

    door.shell_wait_text = door_texts::shell_wait;
    door.chat_header_text = door_texts::chat_header;
    door.status_user_fmt = door_texts::status_user;
    door.status_info_fmt = door_texts::status_info;
    door.status_flags_fmt = door_texts::status_flags;
    door.status_dates_fmt = door_texts::status_dates;
    door.status_calls_fmt = door_texts::status_calls;
    door.status_memory_fmt = door_texts::status_memory;
    door.status_help_text = door_texts::status_help;
    door.status_help_hint = door_texts::status_hint;
    door.not_connected_text = door_texts::not_connected;
    door.keyboard_mark_text = door_texts::keyboard_mark;
    door.time_up_text = door_texts::time_up;
    for (int i = 0; i < 12; ++i) door.month_names[i] = door_texts::month_name[i];
}
