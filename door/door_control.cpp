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

namespace {

// The kit's texts and where each goes; the application may point any of
// them elsewhere after door_init.
struct TextDefault {
    const char* DoorControl::*field;
    const char* const* text;
};
constexpr TextDefault text_defaults[] = {
    {&DoorControl::shell_wait_text, &door_texts::shell_wait},
    {&DoorControl::chat_header_text, &door_texts::chat_header},
    {&DoorControl::status_user_fmt, &door_texts::status_user},
    {&DoorControl::status_info_fmt, &door_texts::status_info},
    {&DoorControl::status_flags_fmt, &door_texts::status_flags},
    {&DoorControl::status_dates_fmt, &door_texts::status_dates},
    {&DoorControl::status_calls_fmt, &door_texts::status_calls},
    {&DoorControl::status_memory_fmt, &door_texts::status_memory},
    {&DoorControl::status_help_text, &door_texts::status_help},
    {&DoorControl::status_help_hint, &door_texts::status_hint},
    {&DoorControl::not_connected_text, &door_texts::not_connected},
    {&DoorControl::keyboard_mark_text, &door_texts::keyboard_mark},
    {&DoorControl::time_up_text, &door_texts::time_up},
};

struct KeyDefault {
    uint16_t SysopKeys::*slot;
    uint16_t code;
};
constexpr KeyDefault key_defaults[] = {
    {&SysopKeys::key_chat, 0x2E00},       // Alt-C
    {&SysopKeys::key_shell, 0x2400},      // Alt-J
    {&SysopKeys::key_hang_up, 0x2300},    // Alt-H
    {&SysopKeys::key_keyboard, 0x2500},   // Alt-K
    {&SysopKeys::key_minus_time, 0x5100}, // PgDn
    {&SysopKeys::key_lock_out, 0x2600},   // Alt-L
    {&SysopKeys::key_plus_time, 0x4900},  // PgUp
};
constexpr uint16_t key_f1 = 0x3B00;  // F1 to F10 follow one scan code apart

constexpr Routine DoorControl::*routine_fields[] = {
    &DoorControl::on_exit,        &DoorControl::on_chat_start, &DoorControl::on_chat_end,
    &DoorControl::on_shell_start, &DoorControl::on_shell_end,
};

}  // namespace

void marigold::door_control_set_defaults() {
    door.clear_on_exit = 1;
    for (auto field : routine_fields) door.*field = nullptr;
    door.chat_sysop_color = 0x1A;
    door.chat_user_color = 0x1B;
    door.chat_header_color = 0x4E;
    text_set(door.log_path, "MGOLD.LOG");
    text_set(door.log_prefix, "> \x03" "D-\x03M \x03H:\x03I:\x03S ");
    door.log_open = 0;
    door.log_events = 1;
    door.keyboard_flag = 1;
    door.time_countdown = 1;

    for (const KeyDefault& key : key_defaults) door.keys.*key.slot = key.code;
    for (std::size_t i = 0; i < door.keys.key_page.size(); ++i)
        door.keys.key_page[i] = static_cast<uint16_t>(key_f1 + i * 0x100);

    for (const TextDefault& text : text_defaults) door.*text.field = *text.text;
    for (std::size_t i = 0; i < door.month_names.size(); ++i) door.month_names[i] = door_texts::month_name[i];
}
