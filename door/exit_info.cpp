#include "door/exit_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>

#include "door/door_control.h"
#include "door/door_info.h"
#include "door/exit_stamp.h"
#include "platform/dos_file.h"
#include "platform/session.h"
#include "platform/trace.h"
#include "platform/unique_fd.h"
#include "sysop/log.h"

uint8_t marigold::exitinfo_image[exitinfo_max_size];

namespace {

// ---------------------------------------------------------------------------
// Field descriptors. Each row names a slot of the record (offset, size, form)
// and the DoorControl field it is copied to and from. Numbers are
// little-endian; a text N slot is a length byte and N characters.

enum class FieldForm : uint8_t { byte, word, long_, text, bytes };

enum FieldNote : uint8_t {
    note_none = 0,
    note_widened = 1,      // the DoorControl field is wider than the slot
    note_not_written = 2,  // read only: the value read stays in the file
    note_minutes_used = 4, // written as the minutes used by the end of the run
    note_ansi_bit = 8,     // bit 3 of the slot gives ansi_flag (kinds 1, 2)
    note_avatar_bit = 16,  // bit 1 of the slot gives avatar_flag (kind 2)
};

using SlotIn = std::span<const uint8_t>;
using SlotOut = std::span<uint8_t>;

struct ExitField {
    uint16_t offset;
    uint16_t size;
    FieldForm form;
    uint8_t notes;
    void (*load)(DoorControl&, SlotIn);
    void (*save)(const DoorControl&, SlotOut);
};

template <class M> struct member_of;
template <class C, class T> struct member_of<T C::*> { using type = T; };
template <auto Member> using member_t = typename member_of<decltype(Member)>::type;

template <auto Member>
void load_number(DoorControl& d, SlotIn slot) {
    uint32_t v = 0;
    for (std::size_t i = slot.size(); i-- > 0;) v = v << 8 | slot[i];
    d.*Member = static_cast<member_t<Member>>(v);  // widened with zeros
}

// The low bytes of v, as many as the slot holds.
void put_number(uint32_t v, SlotOut slot) {
    for (auto& b : slot) {
        b = static_cast<uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

template <auto Member>
void save_number(const DoorControl& d, SlotOut slot) {
    put_number(static_cast<uint32_t>(d.*Member), slot);
}

template <auto Member>
void load_text(DoorControl& d, SlotIn slot) {
    auto& t = d.*Member;
    pstring_read(slot, t.data(), sizeof t.bytes);
}

template <auto Member>
void save_text(const DoorControl& d, SlotOut slot) {
    pstring_write((d.*Member).view(), slot);
}

// An array of texts stored as equal slots one after the other.
template <auto Member>
void load_texts(DoorControl& d, SlotIn slot) {
    auto& list = d.*Member;
    const std::size_t each = slot.size() / list.size();
    for (std::size_t i = 0; i < list.size(); ++i)
        pstring_read(slot.subspan(i * each, each), list[i].data(), sizeof list[i].bytes);
}

template <auto Member>
void save_texts(const DoorControl& d, SlotOut slot) {
    const auto& list = d.*Member;
    const std::size_t each = slot.size() / list.size();
    for (std::size_t i = 0; i < list.size(); ++i) pstring_write(list[i].view(), slot.subspan(i * each, each));
}

// A block of bytes copied as it stands into the front of a byte array.
template <auto Member>
void load_bytes(DoorControl& d, SlotIn slot) {
    std::memcpy((d.*Member).data(), slot.data(), slot.size());
}

template <auto Member>
void save_bytes(const DoorControl& d, SlotOut slot) {
    std::memcpy(slot.data(), (d.*Member).data(), slot.size());
}

// Row builders. They run at compile time and refuse a row that would lose
// data: a slot wider than its field, a field wider than its slot without
// note_widened, a text slot with more room than its field.

template <auto Member, FieldForm Form, uint8_t Notes>
consteval ExitField number_at(uint16_t offset) {
    using T = member_t<Member>;
    constexpr uint16_t size = Form == FieldForm::byte ? 1 : Form == FieldForm::word ? 2 : 4;
    static_assert(std::is_integral_v<T>, "a number slot needs an integer field");
    static_assert(size <= sizeof(T), "slot wider than its field");
    static_assert(size == sizeof(T) || (Notes & note_widened), "narrow slot not marked widened");
    return {offset, size, Form, Notes, &load_number<Member>, &save_number<Member>};
}

template <auto Member, uint8_t Notes = note_none>
consteval ExitField byte_at(uint16_t offset) {
    return number_at<Member, FieldForm::byte, Notes>(offset);
}
template <auto Member, uint8_t Notes = note_none>
consteval ExitField word_at(uint16_t offset) {
    return number_at<Member, FieldForm::word, Notes>(offset);
}
template <auto Member, uint8_t Notes = note_none>
consteval ExitField long_at(uint16_t offset) {
    return number_at<Member, FieldForm::long_, Notes>(offset);
}

// A text N slot: the length byte and N characters.
template <auto Member, uint16_t Chars>
consteval ExitField text_at(uint16_t offset) {
    static_assert(Chars <= member_t<Member>::capacity, "text slot larger than its field");
    return {offset, static_cast<uint16_t>(Chars + 1), FieldForm::text, note_none, &load_text<Member>,
            &save_text<Member>};
}

// As many text N slots as the field's array has entries.
template <auto Member, uint16_t Chars>
consteval ExitField texts_at(uint16_t offset) {
    using List = member_t<Member>;
    static_assert(Chars <= List::value_type::capacity, "text slot larger than its field");
    constexpr auto size = static_cast<uint16_t>(std::tuple_size_v<List> * (Chars + 1u));
    return {offset, size, FieldForm::text, note_none, &load_texts<Member>, &save_texts<Member>};
}

template <auto Member, uint16_t Size>
consteval ExitField bytes_at(uint16_t offset) {
    static_assert(Size <= std::tuple_size_v<member_t<Member>>, "block larger than its field");
    return {offset, Size, FieldForm::bytes, note_none, &load_bytes<Member>, &save_bytes<Member>};
}

using D = DoorControl;

// Every kind begins with these 241 bytes.
constexpr ExitField record_head[] = {
    word_at<&D::baud, note_not_written>(0x000),
    long_at<&D::total_calls>(0x002),
    text_at<&D::last_caller, 35>(0x006),
    // 0x02A: 128 bytes not taken
    text_at<&D::stats_start_date, 8>(0x0AA),
    bytes_at<&D::busy_per_hour, 48>(0x0B3),
    bytes_at<&D::busy_per_day, 14>(0x0E3),
};

// Kinds 1, 3 and 4 from offset 0x0F1 to 0x1C4.
constexpr ExitField user_short[] = {
    text_at<&D::user_name, 35>(0x0F1),
    text_at<&D::user_location, 25>(0x115),
    text_at<&D::user_password, 15>(0x12F),
    text_at<&D::user_data_phone, 12>(0x13F),
    text_at<&D::user_voice_phone, 12>(0x14C),
    text_at<&D::user_last_time, 5>(0x159),
    text_at<&D::user_last_date, 8>(0x15F),
    byte_at<&D::user_attrib, note_ansi_bit>(0x168),
    bytes_at<&D::user_flags, 4>(0x169),
    // One word read into both credit fields; only credit goes back.
    word_at<&D::credit, note_widened>(0x16D),
    word_at<&D::user_credit, note_widened | note_not_written>(0x16D),
    word_at<&D::user_pending, note_widened>(0x16F),
    word_at<&D::user_messages_posted>(0x171),
    word_at<&D::user_last_read, note_widened>(0x173),
    word_at<&D::user_security>(0x175),
    word_at<&D::user_calls, note_widened>(0x177),
    word_at<&D::user_uploads, note_widened>(0x179),
    word_at<&D::user_downloads, note_widened>(0x17B),
    word_at<&D::user_upload_kb, note_widened>(0x17D),
    word_at<&D::user_download_kb, note_widened>(0x17F),
    word_at<&D::user_today_kb, note_widened>(0x181),
    word_at<&D::user_time_used, note_minutes_used>(0x183),
    word_at<&D::user_screen_length>(0x185),
    byte_at<&D::user_password_change>(0x187),
    byte_at<&D::user_attrib2>(0x188),
    byte_at<&D::user_group, note_widened>(0x189),
    word_at<&D::user_xi_record, note_widened>(0x18A),
    // 0x18C: 3 bytes not taken
    byte_at<&D::event_status>(0x18F),
    text_at<&D::event_start_time, 5>(0x190),
    byte_at<&D::event_errorlevel>(0x196),
    byte_at<&D::event_days>(0x197),
    byte_at<&D::event_forced>(0x198),
    text_at<&D::event_last_run, 8>(0x199),
    byte_at<&D::netmail_entered>(0x1A2),
    byte_at<&D::echomail_entered>(0x1A3),
    text_at<&D::login_time, 5>(0x1A4),
    text_at<&D::login_date, 8>(0x1AA),
    word_at<&D::time_left>(0x1B3),
    long_at<&D::login_seconds>(0x1B5),
    // 0x1B9: 4 bytes not taken
    word_at<&D::user_record_number>(0x1BD),
    word_at<&D::read_thru>(0x1BF),
    word_at<&D::sysop_pages>(0x1C1),
    word_at<&D::download_limit>(0x1C3),
};

// The end of kinds 3 (644 bytes) and 4 (702 bytes); the rest is not taken.
constexpr ExitField tail_short[] = {
    byte_at<&D::wants_chat>(0x1C5),
};

// The end of kind 1 (1,493 bytes).
constexpr ExitField tail_1493[] = {
    text_at<&D::time_of_creation, 5>(0x1C5),
    text_at<&D::logon_password, 15>(0x1CB),
    byte_at<&D::wants_chat>(0x1DB),
    word_at<&D::deducted_time>(0x1DC),
    texts_at<&D::menu_stack, 8>(0x1DE),
    byte_at<&D::menu_stack_pointer>(0x3A0),
    text_at<&D::user_handle, 35>(0x3A1),
    text_at<&D::user_comment, 80>(0x3C5),
    text_at<&D::first_call_date, 8>(0x416),
    bytes_at<&D::user_combined, 25>(0x41F),
    text_at<&D::user_birthday, 8>(0x438),
    text_at<&D::subscription_date, 8>(0x441),
    byte_at<&D::user_screen_width>(0x44A),
    byte_at<&D::user_message_area, note_widened>(0x44B),
    byte_at<&D::user_file_area, note_widened>(0x44C),
    byte_at<&D::user_language>(0x44D),
    byte_at<&D::user_date_format>(0x44E),
    text_at<&D::user_forward_to, 35>(0x44F),
    // 0x473: 43 bytes not taken
    byte_at<&D::error_free_connect>(0x49E),
    byte_at<&D::sysop_next>(0x49F),
    byte_at<&D::emsi_used>(0x4A0),
    texts_at<&D::emsi_texts, 40>(0x4A1),
    byte_at<&D::hold_attr1>(0x56E),
    byte_at<&D::hold_attr2>(0x56F),
    byte_at<&D::hold_len>(0x570),
    // 0x571: 100 bytes not taken
};

// Kind 2 (2,363 bytes) from offset 0x0F1.
constexpr ExitField user_2363[] = {
    text_at<&D::user_name, 35>(0x0F1),
    text_at<&D::user_location, 25>(0x115),
    texts_at<&D::user_address, 50>(0x12F),
    text_at<&D::user_handle, 35>(0x1FB),
    text_at<&D::user_comment, 80>(0x21F),
    long_at<&D::user_password_crc>(0x270),
    text_at<&D::user_data_phone, 15>(0x274),
    text_at<&D::user_voice_phone, 15>(0x284),
    text_at<&D::user_last_time, 5>(0x294),
    text_at<&D::user_last_date, 8>(0x29A),
    byte_at<&D::user_attrib, note_ansi_bit>(0x2A3),
    byte_at<&D::user_attrib2, note_avatar_bit>(0x2A4),
    bytes_at<&D::user_flags, 4>(0x2A5),
    long_at<&D::credit>(0x2A9),
    long_at<&D::user_pending>(0x2AD),
    word_at<&D::user_messages_posted>(0x2B1),
    word_at<&D::user_security>(0x2B3),
    long_at<&D::user_last_read>(0x2B5),
    long_at<&D::user_calls>(0x2B9),
    long_at<&D::user_uploads>(0x2BD),
    long_at<&D::user_downloads>(0x2C1),
    long_at<&D::user_upload_kb>(0x2C5),
    long_at<&D::user_download_kb>(0x2C9),
    long_at<&D::user_today_kb>(0x2CD),
    word_at<&D::user_time_used, note_minutes_used>(0x2D1),
    word_at<&D::user_screen_length>(0x2D3),
    byte_at<&D::user_password_change>(0x2D5),
    word_at<&D::user_group>(0x2D6),
    bytes_at<&D::user_combined, 400>(0x2D8),
    text_at<&D::first_call_date, 8>(0x468),
    text_at<&D::user_birthday, 8>(0x471),
    text_at<&D::subscription_date, 8>(0x47A),
    byte_at<&D::user_screen_width>(0x483),
    byte_at<&D::user_language>(0x484),
    byte_at<&D::user_date_format>(0x485),
    text_at<&D::user_forward_to, 35>(0x486),
    word_at<&D::user_message_area>(0x4AA),
    word_at<&D::user_file_area>(0x4AC),
    byte_at<&D::user_default_protocol>(0x4AE),
    word_at<&D::user_file_group>(0x4AF),
    byte_at<&D::user_birthday_check>(0x4B1),
    byte_at<&D::user_sex>(0x4B2),
    long_at<&D::user_xi_record>(0x4B3),
    word_at<&D::user_message_group>(0x4B7),
    // 0x4B9: 48 bytes not taken
    byte_at<&D::event_status>(0x4E9),
    text_at<&D::event_start_time, 5>(0x4EA),
    byte_at<&D::event_errorlevel>(0x4F0),
    byte_at<&D::event_days>(0x4F1),
    byte_at<&D::event_forced>(0x4F2),
    text_at<&D::event_last_run, 8>(0x4F3),
    byte_at<&D::netmail_entered>(0x4FC),
    byte_at<&D::echomail_entered>(0x4FD),
    text_at<&D::login_time, 5>(0x4FE),
    text_at<&D::login_date, 8>(0x504),
    word_at<&D::time_left>(0x50D),
    long_at<&D::login_seconds>(0x50F),
    word_at<&D::user_record_number, note_not_written>(0x513),
    word_at<&D::read_thru>(0x515),
    word_at<&D::sysop_pages>(0x517),
    word_at<&D::download_limit>(0x519),
    text_at<&D::time_of_creation, 5>(0x51B),
    long_at<&D::logon_password_crc>(0x521),
    byte_at<&D::wants_chat>(0x525),
    word_at<&D::deducted_time>(0x526),
    texts_at<&D::menu_stack, 8>(0x528),
    byte_at<&D::menu_stack_pointer>(0x6EA),
    // 0x6EB: 200 bytes not taken
    byte_at<&D::error_free_connect>(0x7B3),
    byte_at<&D::sysop_next>(0x7B4),
    byte_at<&D::emsi_used>(0x7B5),
    texts_at<&D::emsi_texts, 40>(0x7B6),
    byte_at<&D::hold_attr1>(0x883),
    byte_at<&D::hold_attr2>(0x884),
    byte_at<&D::hold_len>(0x885),
    // 0x886: 181 bytes not taken
};

struct ExitKindLayout {
    uint16_t size;
    bool derives_graphics;  // ansi_flag (and avatar_flag) come from the record
    std::array<std::span<const ExitField>, 3> parts;
};

// Indexed by ExitInfoKind; entry 0 is "no record".
constexpr ExitKindLayout kinds[] = {
    {0, false, {}},
    {1493, true, {record_head, user_short, tail_1493}},
    {2363, true, {record_head, user_2363, {}}},
    {644, false, {record_head, user_short, tail_short}},
    {702, false, {record_head, user_short, tail_short}},
};
constexpr int kind_count = static_cast<int>(std::size(kinds));

// Rows of a kind in ascending order, inside the record, never overlapping;
// only a read-only row may share its slot with the row before it.
consteval bool layout_is_sound(const ExitKindLayout& k) {
    unsigned end = 0, last_offset = 0;
    bool first = true;
    for (auto part : k.parts) {
        for (const auto& f : part) {
            const bool shares = !first && f.offset == last_offset && (f.notes & note_not_written);
            if (!shares && f.offset < end) return false;
            if (f.offset + f.size > k.size) return false;
            if (!shares) end = f.offset + f.size;
            last_offset = f.offset;
            first = false;
        }
    }
    return true;
}
static_assert(layout_is_sound(kinds[1]) && layout_is_sound(kinds[2]) && layout_is_sound(kinds[3]) &&
              layout_is_sound(kinds[4]));
static_assert(kinds[2].size == exitinfo_max_size);

// ---------------------------------------------------------------------------

long long door_file_mtime = -1;
bool record_taken = false;

// A record last modified more than this before the door information file
// was left by an earlier call (a BBS writes both as it starts the door).
constexpr long long stale_after_seconds = 2;

const ExitKindLayout* layout_of(int kind) {
    if (kind < 1 || kind >= kind_count) return nullptr;
    return &kinds[kind];
}

void load_fields(const ExitKindLayout& k) {
    const std::span<const uint8_t> image(exitinfo_image, k.size);
    for (auto part : k.parts) {
        for (const auto& f : part) {
            auto slot = image.subspan(f.offset, f.size);
            f.load(door, slot);
            if (!k.derives_graphics) continue;
            if (f.notes & note_ansi_bit) door.ansi_flag = (slot[0] & 0x08) ? 1 : 0;
            if (f.notes & note_avatar_bit) door.avatar_flag = (slot[0] & 0x02) ? 1 : 0;
        }
    }
    door.start_minutes_total = int32_t{door.user_time_used} + door.time_left;
}

// Minutes used today by the end of the run. When the sysop has given more
// time than the caller used, the count would go below 0: 0 is written.
uint16_t minutes_used_at_exit() {
    const int32_t used = door.start_minutes_total - door.time_left;
    if (used < 0) return 0;
    if (used > 0xFFFF) return 0xFFFF;
    return static_cast<uint16_t>(used);
}

// A record the door makes itself (none was taken) says what this call was:
// its rate, and whether the caller has ANSI.
void store_fields(const ExitKindLayout& k, bool made_here) {
    const std::span<uint8_t> image(exitinfo_image, k.size);
    const uint16_t used = minutes_used_at_exit();
    for (auto part : k.parts) {
        for (const auto& f : part) {
            if ((f.notes & note_not_written) && !made_here) continue;
            auto slot = image.subspan(f.offset, f.size);
            if (f.notes & note_minutes_used)
                put_number(used, slot);
            else
                f.save(door, slot);
            if (made_here && k.derives_graphics && (f.notes & note_ansi_bit))
                slot[0] = static_cast<uint8_t>(door.ansi_flag ? slot[0] | 0x08 : slot[0] & ~0x08);
        }
    }
}

// A board's node directory holds the record beside the door file.
const char* record_dir(const Text<60>& info_path) {
    return door_node_dir()[0] ? door_node_dir() : info_path.c_str();
}

DosPath record_name(const Text<60>& info_path) {
    DosPath name;
    text_printf(name, "%sEXITINFO.BBS", record_dir(info_path));
    return name;
}

// Nodes told apart only by MARIGOLD_NODE read their DORINFOn.DEF from one
// directory, where one EXITINFO.BBS would be every node's: no record there
// is this node's, so none is taken and none written.
bool nodes_share_the_directory() {
    const char* node = std::getenv("MARIGOLD_NODE");
    return node != nullptr && node[0] != '\0' && door_node_dir()[0] == '\0';
}

// Reads up to `want` bytes; returns the count read.
std::size_t read_up_to(int fd, uint8_t* dst, std::size_t want) {
    std::size_t got = 0;
    while (got < want) {
        ssize_t n = read(fd, dst + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// read_door_info has already made info_path the directory of the door
// information file, ending in a backslash. Preparing that again would empty
// it and send us to the current directory instead of the record beside the
// door information file, so a settled path is used as it stands.
void settle_record_dir(Text<60>& info_path) {
    const std::size_t n = info_path.len();
    if (n > 0 && info_path[n - 1] == '\\') return;
    prepare_info_path(info_path);
}

bool is_stale(long long record_mtime) {
    return door_file_mtime >= 0 && door_file_mtime - record_mtime > stale_after_seconds;
}

}  // namespace

std::size_t marigold::exitinfo_kind_size(int kind) {
    const ExitKindLayout* k = layout_of(kind);
    return k ? k->size : 0;
}

int marigold::exitinfo_kind_of_size(long size) {
    for (int kind = 1; kind < kind_count; ++kind)
        if (kinds[kind].size == size) return kind;
    return 0;
}

void marigold::exit_info_set_door_file_mtime(long long mtime) { door_file_mtime = mtime < 0 ? -1 : mtime; }

void marigold::exit_info_start_minutes() {
    if (record_taken) return;
    door.start_minutes_total = door.time_left > 0 ? door.time_left : 0;
}

int marigold::exit_info_record_taken() { return record_taken ? 1 : 0; }

int read_exit_info(Text<60>& info_path) {
    record_taken = false;
    std::memset(exitinfo_image, 0, sizeof exitinfo_image);
    settle_record_dir(info_path);
    if (nodes_share_the_directory()) {
        door.exitinfo_mode = exitinfo_none;
        trace_printf("exit record", "none in a directory all nodes share (MARIGOLD_NODE without MARIGOLD_NODE_DIR)");
        return 0;
    }

    const DosPath name = dos_find(record_name(info_path).c_str());
    UniqueFd file(dos_open_regular(name.c_str(), O_RDONLY));
    if (file.fd < 0) return 0;
    struct stat st {};
    if (fstat(file.fd, &st) != 0) return 0;

    const int kind = exitinfo_kind_of_size(static_cast<long>(st.st_size));
    if (kind == 0) {
        door.exitinfo_mode = exitinfo_none;
        return 0;
    }
    if (is_stale(static_cast<long long>(st.st_mtime))) {
        trace_printf("exit record", "%s is older than the door file: left by an earlier call", name.c_str());
        return 0;
    }

    const ExitKindLayout& k = kinds[kind];
    if (read_up_to(file.fd, exitinfo_image, k.size) < k.size) {
        // Cut short while we read it: not a record we can trust.
        std::memset(exitinfo_image, 0, sizeof exitinfo_image);
        return 0;
    }
    if (exit_stamp_matches(record_dir(info_path), st, std::span<const uint8_t>(exitinfo_image, k.size))) {
        // The board wrote no record for this call: this one is ours.
        std::memset(exitinfo_image, 0, sizeof exitinfo_image);
        trace_printf("exit record", "%s is the one the door wrote at an earlier exit", name.c_str());
        return 0;
    }
    door.exitinfo_mode = static_cast<int8_t>(kind);
    load_fields(k);
    record_taken = true;
    return 1;
}

// The BBS reads back the old record, or none, as if the door had changed
// nothing: the sysop is told on the screen the door leaves, in the log and
// in the trace.
static void tell_record_not_written(const DosPath& name, const Text<160>& error) {
    door_log("EXITINFO.BBS not written: %s", error.c_str());
    trace_file_not_written(name.c_str(), error.c_str());
    Text<160> note;
    text_printf(note, "EXITINFO.BBS not written: %s", error.c_str());
    platform_tell_sysop(note.c_str());
}

int write_exit_info(const Text<60>& info_path) {
    const ExitKindLayout* k = layout_of(door.exitinfo_mode);
    if (!k) return 0;
    store_fields(*k, !record_taken);
    const DosPath name = dos_target(record_name(info_path).c_str());
    Text<160> error;
    const std::span<const char> bytes(reinterpret_cast<const char*>(exitinfo_image), k->size);
    if (!dos_replace_file(name.c_str(), bytes, error)) {
        tell_record_not_written(name, error);
        return 0;
    }
    exit_stamp_write(record_dir(info_path), name.c_str(), std::span<const uint8_t>(exitinfo_image, k->size));
    return 1;
}
