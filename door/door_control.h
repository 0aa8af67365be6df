// The kit's one global record: settings an application may change, the
// caller and BBS data read from the door files, and the state of the run.
// Every layer reads and writes it directly; there is exactly one, `door`.
#pragma once

#include <array>
#include <cstdint>

#include "door/marigold_version.h"
#include "platform/text.h"

namespace marigold {
// Names a door writes often itself (link_local, Routine) are the kit's in
// its namespace; the record's types stay at global scope.
enum LinkMode : int16_t { link_local = 1, link_remote = 2 };
using Routine = void (*)();
}  // namespace marigold
using marigold::LinkMode;
enum Emulation : int8_t { emu_tty = 0, emu_ansi = 1, emu_avatar = 2 };
enum ExitReason : int16_t {
    exit_normal = 0,
    exit_carrier_lost = 1,
    exit_sysop = 2,
    exit_time_up = 3,
    exit_idle = 4,
};
// Kind of EXITINFO.BBS by its size; 0 means no record is written.
enum ExitInfoKind : int8_t {
    exitinfo_none = 0,
    exitinfo_1493 = 1,
    exitinfo_2363 = 2,
    exitinfo_644 = 3,
    exitinfo_702 = 4,
};

// Local key codes of the sysop functions, compared in door_sysop_key in the
// order of the table there (not in the order stored).
struct SysopKeys {
    uint16_t key_chat;
    uint16_t key_shell;
    uint16_t key_hang_up;
    uint16_t key_keyboard;
    uint16_t key_minus_time;
    uint16_t key_lock_out;
    uint16_t key_plus_time;
    std::array<uint16_t, 10> key_page;
};

struct DoorControl {
    // --- settings and clocks with fixed start values ---
    int16_t kit_version = MARIGOLD_VERSION_MAJOR * 100 + MARIGOLD_VERSION_MINOR;
    int16_t link_mode = marigold::link_local;
    int16_t status_page = 0;
    uint16_t char_delay = 0;
    int32_t idle_limit = 180;
    int32_t time_limit = 3600;
    int32_t last_activity = 0;
    int32_t start_time = 0;
    std::array<Text<9>, 4> flag_text{};
    Text<40> kit_title{};
    std::array<const char*, 8> log_texts = default_log_texts();

    // --- caller and BBS data (door information file, exit record) ---
    // Minutes used today + minutes left, as the record gave them. Wider than
    // the record's words, so that their sum never wraps: a record whose two
    // counts pass 65535 together still gets its minutes used back.
    int32_t start_minutes_total = 0;
    Text<60> info_path{};
    int8_t com_port = 0;
    uint16_t baud = 0;
    Text<40> bbs_name{};
    Text<40> sysop_name{};
    uint32_t total_calls = 0;
    Text<36> last_caller{};
    Text<9> stats_start_date{};
    std::array<uint8_t, 48> busy_per_hour{};  // 24 little-endian words, kept as bytes
    std::array<uint8_t, 14> busy_per_day{};   // 7 little-endian words
    Text<36> user_name{};
    Text<26> user_location{};
    Text<16> user_password{};
    Text<16> user_data_phone{};
    Text<16> user_voice_phone{};
    Text<6> user_last_time{};
    Text<9> user_last_date{};
    uint8_t user_attrib = 0;
    std::array<uint8_t, 4> user_flags{};
    uint32_t user_credit = 0;
    uint32_t user_pending = 0;
    uint16_t user_messages_posted = 0;
    uint32_t user_last_read = 0;
    uint16_t user_security = 0;
    uint32_t user_calls = 0;
    uint32_t user_uploads = 0;
    uint32_t user_downloads = 0;
    uint32_t user_upload_kb = 0;
    uint32_t user_download_kb = 0;
    uint32_t user_today_kb = 0;
    uint16_t user_time_used = 0;
    uint16_t user_screen_length = 0;
    uint8_t user_password_change = 0;
    uint8_t user_attrib2 = 0;
    uint16_t user_group = 0;
    uint8_t event_status = 0;
    Text<6> event_start_time{};
    uint8_t event_errorlevel = 0;
    uint8_t event_days = 0;
    uint8_t event_forced = 0;
    Text<9> event_last_run{};
    uint8_t netmail_entered = 0;
    uint8_t echomail_entered = 0;
    Text<6> login_time{};
    Text<9> login_date{};
    int16_t time_left = 0;
    uint32_t login_seconds = 0;
    uint32_t credit = 0;
    uint16_t user_record_number = 0;
    uint16_t read_thru = 0;
    uint16_t sysop_pages = 0;
    uint16_t download_limit = 0;
    Text<6> time_of_creation{};
    Text<16> logon_password{};
    uint8_t wants_chat = 0;
    uint8_t ansi_flag = 0;
    uint16_t deducted_time = 0;
    std::array<Text<9>, 50> menu_stack{};
    uint8_t menu_stack_pointer = 0;
    Text<36> user_handle{};
    Text<81> user_comment{};
    Text<9> first_call_date{};
    std::array<uint8_t, 400> user_combined{};
    Text<9> user_birthday{};
    Text<9> subscription_date{};
    uint8_t user_screen_width = 0;
    uint8_t user_language = 0;
    uint8_t user_date_format = 0;
    Text<36> user_forward_to{};
    uint8_t error_free_connect = 0;
    uint8_t sysop_next = 0;
    uint8_t emsi_used = 0;
    std::array<Text<41>, 5> emsi_texts{};
    uint8_t hold_attr1 = 0;
    uint8_t hold_attr2 = 0;
    uint8_t hold_len = 0;
    uint16_t user_message_area = 0;
    uint16_t user_file_area = 0;
    uint8_t user_default_protocol = 0;
    uint16_t user_file_group = 0;
    uint8_t user_birthday_check = 0;
    uint8_t user_sex = 0;
    uint32_t user_xi_record = 0;
    uint16_t user_message_group = 0;
    uint8_t avatar_flag = 0;
    std::array<Text<51>, 4> user_address{};
    uint32_t user_password_crc = 0;
    uint32_t logon_password_crc = 0;

    // --- run state and kit settings (defaults put in place by door_init) ---
    int8_t exitinfo_mode = exitinfo_none;
    int16_t node = 0;
    int8_t emulation = emu_tty;
    uint8_t keyboard_flag = 0;
    int8_t user_age = 0;
    uint8_t time_countdown = 0;
    uint8_t clear_on_exit = 0;
    Text<80> log_path{};
    Text<40> log_prefix{};
    uint8_t log_open = 0;
    uint8_t log_events = 0;
    uint8_t chat_sysop_color = 0;
    uint8_t chat_user_color = 0;
    uint8_t chat_header_color = 0;
    uint16_t direct_video = 0;
    SysopKeys keys{};
    marigold::Routine on_exit = nullptr;
    marigold::Routine on_chat_start = nullptr;
    marigold::Routine on_chat_end = nullptr;
    marigold::Routine on_shell_start = nullptr;
    marigold::Routine on_shell_end = nullptr;
    const char* shell_wait_text = nullptr;
    const char* chat_header_text = nullptr;
    const char* status_user_fmt = nullptr;
    const char* status_info_fmt = nullptr;
    const char* status_flags_fmt = nullptr;
    const char* status_dates_fmt = nullptr;
    const char* status_calls_fmt = nullptr;
    const char* status_memory_fmt = nullptr;
    const char* status_help_text = nullptr;
    const char* status_help_hint = nullptr;
    const char* not_connected_text = nullptr;
    const char* keyboard_mark_text = nullptr;
    const char* time_up_text = nullptr;
    std::array<const char*, 12> month_names{};

    static std::array<const char*, 8> default_log_texts();
};

extern DoorControl door;

namespace marigold {
// Puts the defaults of the kit's texts, keys, colours and log settings in
// place, as door_init does once the door files are read.
void door_control_set_defaults();
}  // namespace marigold
// Default texts, Big5 on the wire and on disk.
namespace door_texts {
extern const char* const log_text[8];
extern const char* const shell_wait;
extern const char* const chat_header;
extern const char* const status_user;
extern const char* const status_info;
extern const char* const status_flags;
extern const char* const status_dates;
extern const char* const status_calls;
extern const char* const status_memory;
extern const char* const status_help;
extern const char* const status_hint;
extern const char* const not_connected;
extern const char* const keyboard_mark;
extern const char* const time_up;
extern const char* const month_name[12];
}  // namespace door_texts

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
