// EXITINFO.BBS: reading each kind into the door record and writing it back.
//
// The fixtures are built from this file's own map of the record (below),
// written independently of the door's tables: every field the door takes
// gets a known value, every other byte a filler pattern, so a field read
// from or written to the wrong place, or a byte not given back as read,
// shows up in the byte-for-byte comparison of the file written at exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "door/door_control.h"
#include "door/door_info.h"
#include "door/exit_info.h"
#include "platform/trace.h"
#include "sysop/log.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// The record map of the tests: where each field the door takes lives.

enum class Form { number, text, texts, block };

// One slot of the record and the way to look at the same field in the global door. The form
// decides which accessor is filled in; the other two stay empty, and calling an empty
// std::function throws, so code must switch on form first.
struct MapEntry {
    const char* name;
    uint16_t offset;
    Form form;
    // For texts the width leaves out the length byte in front, so a slot takes width + 1 bytes:
    // user_name at 0x0F1 with 35 characters ends where user_location starts, at 0x115.
    int width;  // number: bytes; text: characters N; block: bytes
    // What the door holds for this field after reading.
    std::function<uint64_t()> number;
    // A plain text ignores the index; only a text list uses it.
    std::function<std::string(int)> text;  // argument: index in a text list
    std::function<const uint8_t*()> block;
    // Neighbouring entries of a list lie width + 1 bytes apart, each with its own length byte.
    int count = 1;  // entries of a text list
};

// The field name serves twice, as the string entry() looks up and as the member read from door
// when the accessor is called. Conversion to uint64_t sign-extends a negative signed field, which
// get_number does not do, so compared values of such fields must not be negative.
#define NUM(f, off, w) MapEntry{#f, off, Form::number, w, [] { return uint64_t(door.f); }, {}, {}}
#define TXT(f, off, n) MapEntry{#f, off, Form::text, n, {}, [](int) { return std::string(door.f.view()); }, {}}
#define TXTS(f, off, n, c) \
    MapEntry{#f, off, Form::texts, n, {}, [](int i) { return std::string(door.f[i].view()); }, {}, c}
// The pointer leads into door itself and is no copy, so the block has to be compared before the
// test changes it.
#define BLK(f, off, n) MapEntry{#f, off, Form::block, n, {}, {}, [] { return door.f.data(); }}

// The part that all four kinds share. Its last block ends at 0x0E3 + 14 = 0x0F1, where both user
// maps begin.
std::vector<MapEntry> head_map() {
    return {NUM(baud, 0x000, 2), NUM(total_calls, 0x002, 4), TXT(last_caller, 0x006, 35),
            TXT(stats_start_date, 0x0AA, 8), BLK(busy_per_hour, 0x0B3, 48), BLK(busy_per_day, 0x0E3, 14)};
}

// User, event and login slots of kinds 1, 3 and 4, ending at 0x1C5, where the kinds part ways.
// Bytes between slots, such as the three from 0x18C to 0x18E, are left out on purpose of the
// comparison: they keep the filler and must come back unchanged.
std::vector<MapEntry> short_user_map() {
    return {TXT(user_name, 0x0F1, 35),       TXT(user_location, 0x115, 25),    TXT(user_password, 0x12F, 15),
            TXT(user_data_phone, 0x13F, 12), TXT(user_voice_phone, 0x14C, 12), TXT(user_last_time, 0x159, 5),
            TXT(user_last_date, 0x15F, 8),   NUM(user_attrib, 0x168, 1),       BLK(user_flags, 0x169, 4),
            NUM(credit, 0x16D, 2),           NUM(user_pending, 0x16F, 2),      NUM(user_messages_posted, 0x171, 2),
            NUM(user_last_read, 0x173, 2),   NUM(user_security, 0x175, 2),     NUM(user_calls, 0x177, 2),
            NUM(user_uploads, 0x179, 2),     NUM(user_downloads, 0x17B, 2),    NUM(user_upload_kb, 0x17D, 2),
            NUM(user_download_kb, 0x17F, 2), NUM(user_today_kb, 0x181, 2),     NUM(user_time_used, 0x183, 2),
            NUM(user_screen_length, 0x185, 2), NUM(user_password_change, 0x187, 1),
            NUM(user_attrib2, 0x188, 1),     NUM(user_group, 0x189, 1),        NUM(user_xi_record, 0x18A, 2),
            NUM(event_status, 0x18F, 1),     TXT(event_start_time, 0x190, 5),  NUM(event_errorlevel, 0x196, 1),
            NUM(event_days, 0x197, 1),       NUM(event_forced, 0x198, 1),      TXT(event_last_run, 0x199, 8),
            NUM(netmail_entered, 0x1A2, 1),  NUM(echomail_entered, 0x1A3, 1),  TXT(login_time, 0x1A4, 5),
            TXT(login_date, 0x1AA, 8),       NUM(time_left, 0x1B3, 2),         NUM(login_seconds, 0x1B5, 4),
            NUM(user_record_number, 0x1BD, 2), NUM(read_thru, 0x1BF, 2),       NUM(sysop_pages, 0x1C1, 2),
            NUM(download_limit, 0x1C3, 2)};
}

// What only kind 1 has after the short user part. The menu stack takes 50 * 9 = 450 bytes, from
// 0x1DE up to the pointer at 0x3A0. The last slot ends at byte 1393, so the final 100 bytes of the
// 1493 are filler.
std::vector<MapEntry> tail_1493_map() {
    return {TXT(time_of_creation, 0x1C5, 5),  TXT(logon_password, 0x1CB, 15),  NUM(wants_chat, 0x1DB, 1),
            NUM(deducted_time, 0x1DC, 2),     TXTS(menu_stack, 0x1DE, 8, 50),  NUM(menu_stack_pointer, 0x3A0, 1),
            TXT(user_handle, 0x3A1, 35),      TXT(user_comment, 0x3C5, 80),    TXT(first_call_date, 0x416, 8),
            BLK(user_combined, 0x41F, 25),    TXT(user_birthday, 0x438, 8),    TXT(subscription_date, 0x441, 8),
            NUM(user_screen_width, 0x44A, 1), NUM(user_message_area, 0x44B, 1), NUM(user_file_area, 0x44C, 1),
            NUM(user_language, 0x44D, 1),     NUM(user_date_format, 0x44E, 1), TXT(user_forward_to, 0x44F, 35),
            NUM(error_free_connect, 0x49E, 1), NUM(sysop_next, 0x49F, 1),      NUM(emsi_used, 0x4A0, 1),
            TXTS(emsi_texts, 0x4A1, 40, 5),   NUM(hold_attr1, 0x56E, 1),       NUM(hold_attr2, 0x56F, 1),
            NUM(hold_len, 0x570, 1)};
}

// Kind 2 shares only the head with the others. Many counts are wider here (credit has 4 bytes
// instead of 2), the phone slots hold 15 characters instead of 12, and the two passwords appear as
// CRC numbers rather than texts. An offset from another map must therefore not be reused for this
// kind.
std::vector<MapEntry> user_2363_map() {
    return {TXT(user_name, 0x0F1, 35),          TXT(user_location, 0x115, 25),
            TXTS(user_address, 0x12F, 50, 4),   TXT(user_handle, 0x1FB, 35),
            TXT(user_comment, 0x21F, 80),       NUM(user_password_crc, 0x270, 4),
            TXT(user_data_phone, 0x274, 15),    TXT(user_voice_phone, 0x284, 15),
            TXT(user_last_time, 0x294, 5),      TXT(user_last_date, 0x29A, 8),
            NUM(user_attrib, 0x2A3, 1),         NUM(user_attrib2, 0x2A4, 1),
            BLK(user_flags, 0x2A5, 4),          NUM(credit, 0x2A9, 4),
            NUM(user_pending, 0x2AD, 4),        NUM(user_messages_posted, 0x2B1, 2),
            NUM(user_security, 0x2B3, 2),       NUM(user_last_read, 0x2B5, 4),
            NUM(user_calls, 0x2B9, 4),          NUM(user_uploads, 0x2BD, 4),
            NUM(user_downloads, 0x2C1, 4),      NUM(user_upload_kb, 0x2C5, 4),
            NUM(user_download_kb, 0x2C9, 4),    NUM(user_today_kb, 0x2CD, 4),
            NUM(user_time_used, 0x2D1, 2),      NUM(user_screen_length, 0x2D3, 2),
            NUM(user_password_change, 0x2D5, 1), NUM(user_group, 0x2D6, 2),
            BLK(user_combined, 0x2D8, 400),     TXT(first_call_date, 0x468, 8),
            TXT(user_birthday, 0x471, 8),       TXT(subscription_date, 0x47A, 8),
            NUM(user_screen_width, 0x483, 1),   NUM(user_language, 0x484, 1),
            NUM(user_date_format, 0x485, 1),    TXT(user_forward_to, 0x486, 35),
            NUM(user_message_area, 0x4AA, 2),   NUM(user_file_area, 0x4AC, 2),
            NUM(user_default_protocol, 0x4AE, 1), NUM(user_file_group, 0x4AF, 2),
            NUM(user_birthday_check, 0x4B1, 1), NUM(user_sex, 0x4B2, 1),
            NUM(user_xi_record, 0x4B3, 4),      NUM(user_message_group, 0x4B7, 2),
            NUM(event_status, 0x4E9, 1),        TXT(event_start_time, 0x4EA, 5),
            NUM(event_errorlevel, 0x4F0, 1),    NUM(event_days, 0x4F1, 1),
            NUM(event_forced, 0x4F2, 1),        TXT(event_last_run, 0x4F3, 8),
            NUM(netmail_entered, 0x4FC, 1),     NUM(echomail_entered, 0x4FD, 1),
            TXT(login_time, 0x4FE, 5),          TXT(login_date, 0x504, 8),
            NUM(time_left, 0x50D, 2),           NUM(login_seconds, 0x50F, 4),
            NUM(user_record_number, 0x513, 2),  NUM(read_thru, 0x515, 2),
            NUM(sysop_pages, 0x517, 2),         NUM(download_limit, 0x519, 2),
            TXT(time_of_creation, 0x51B, 5),    NUM(logon_password_crc, 0x521, 4),
            NUM(wants_chat, 0x525, 1),          NUM(deducted_time, 0x526, 2),
            TXTS(menu_stack, 0x528, 8, 50),     NUM(menu_stack_pointer, 0x6EA, 1),
            NUM(error_free_connect, 0x7B3, 1),  NUM(sysop_next, 0x7B4, 1),
            NUM(emsi_used, 0x7B5, 1),           TXTS(emsi_texts, 0x7B6, 40, 5),
            NUM(hold_attr1, 0x883, 1),          NUM(hold_attr2, 0x884, 1),
            NUM(hold_len, 0x885, 1)};
}

struct KindMap {
    int kind;
    // The exact length of the file, which is what the reader tells the kinds apart by.
    std::size_t size;
    std::vector<MapEntry> fields;
};

// Puts a kind's map together from the shared parts. Join takes its first list by value, so it can
// append to it and hand it on.
KindMap map_of(int kind) {
    auto join = [](std::vector<MapEntry> a, const std::vector<MapEntry>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    switch (kind) {
    case 1: return {1, 1493, join(join(head_map(), short_user_map()), tail_1493_map())};
    case 2: return {2, 2363, join(head_map(), user_2363_map())};
    case 3: return {3, 644, join(join(head_map(), short_user_map()), {NUM(wants_chat, 0x1C5, 1)})};
    // Any other number lands here too, so callers must pass 1 to 4. Kind 4 has the same slots as
    // kind 3 and differs by 702 - 644 = 58 more bytes of filler.
    default: return {4, 702, join(join(head_map(), short_user_map()), {NUM(wants_chat, 0x1C5, 1)})};
    }
}

// The result refers into m, so the map has to be a named object that outlives it. An unknown name
// marks the test as failed but still returns the first field, since a function with a return value
// cannot use the ASSERT macros.
const MapEntry& entry(const KindMap& m, std::string_view name) {
    for (const auto& e : m.fields)
        if (name == e.name) return e;
    ADD_FAILURE() << "no field " << name;
    return m.fields.front();
}

// ---------------------------------------------------------------------------
// Fixture images.

void put_number(Bytes& img, std::size_t at, int width, uint64_t v) {
    // Low byte first: 2400 (0x0960) in two bytes becomes 60 09. Higher bytes that do not fit the
    // width are dropped, and at() throws if the slot passes the end of the image.
    for (int i = 0; i < width; ++i) img.at(at + i) = uint8_t(v >> (8 * i));
}
uint64_t get_number(const Bytes& img, std::size_t at, int width) {
    uint64_t v = 0;
    // Goes from the highest byte down, shifting the earlier ones up: 60 09 gives 0x09, then
    // 0x0960.
    for (int i = width; i-- > 0;) v = v << 8 | img.at(at + i);
    return v;
}
void put_text(Bytes& img, std::size_t at, std::string_view s) {
    // A length byte and then the characters. Bytes after a short text keep what they held. The
    // slot's width is not checked here, so the caller must pass a text that fits.
    img.at(at) = uint8_t(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) img.at(at + 1 + i) = uint8_t(s[i]);
}

// A value for the number at `offset`: every byte non-zero and unlike its
// neighbours, so a shifted or mis-sized copy cannot give the same value.
uint64_t number_value(uint16_t offset, int width) {
    uint64_t v = 0;
    // Each byte falls between 0x11 and 0xF0. For baud at offset 0 the bytes are 0x11 and 0x11 + 29
    // = 0x2E, giving 0x2E11.
    for (int i = 0; i < width; ++i) v |= uint64_t(0x11 + (offset * 7 + i * 29) % 0xE0) << (8 * i);
    return v;
}
// A text for the slot at `offset`: between 1 and N letters, some full.
std::string text_value(uint16_t offset, int chars) {
    // The length runs from 1 to chars. For user_location at 0x115 (277) it is 1 + 3601 % 25 = 2,
    // and the letters start at 'A' + 277 % 26, giving "RS". An offset that divides by 3 fills the
    // slot, so text_value(0, n) is always n letters from 'A' on.
    int len = 1 + (offset * 13) % chars;
    if (offset % 3 == 0) len = chars;
    std::string s;
    for (int i = 0; i < len; ++i) s += char('A' + (offset + i) % 26);
    return s;
}

// Values with a meaning of their own, put over the generated ones.
struct Special {
    const char* name;
    uint64_t value;
};
// The minutes left and used add up to the 90 the tests expect as the total at start. Bit 0x08 of
// user_attrib stands for ANSI and bit 0x02 of user_attrib2 for AVATAR; the other bit set in each
// shows that neighbours survive. The names must exist in the map of each kind.
constexpr Special specials[] = {
    {"time_left", 60},   {"user_time_used", 30}, {"user_attrib", 0x08 | 0x01},
    {"user_attrib2", 0x02 | 0x80}, {"user_security", 100},
};

// The map travels with the image, so a test finds its slots and its expected bytes in one place.
struct Fixture {
    KindMap map;
    Bytes image;
};

// Builds the image in three layers, each over the last: filler, generated field values, then the
// special values. The order matters, as a later layer must win in the slots it shares with an
// earlier one.
Fixture make_fixture(int kind) {
    Fixture f{map_of(kind), {}};
    f.image.resize(f.map.size);
    // The odd factor makes any 256 bytes in a row all different (7, 138, 13, ...), so a block
    // copied from one byte off does not match.
    for (std::size_t i = 0; i < f.image.size(); ++i) f.image[i] = uint8_t(i * 131 + 7);
    for (const auto& e : f.map.fields) {
        switch (e.form) {
        case Form::number: put_number(f.image, e.offset, e.width, number_value(e.offset, e.width)); break;
        case Form::text: put_text(f.image, e.offset, text_value(e.offset, e.width)); break;
        case Form::texts:
            for (int i = 0; i < e.count; ++i) {
                // Each entry gets a text made from its own offset, so a wrong stride shows: the
                // second menu_stack entry lies at 0x1DE + 9 = 0x1E7.
                auto at = uint16_t(e.offset + i * (e.width + 1));
                put_text(f.image, at, text_value(at, e.width));
            }
            break;
        case Form::block: break;  // the filler pattern is the block's value
        }
    }
    for (const auto& s : specials) {
        const auto& e = entry(f.map, s.name);
        put_number(f.image, e.offset, e.width, s.value);
    }
    return f;
}

// ---------------------------------------------------------------------------
// Files.

struct TempBoard {
    std::string dir;
    TempBoard() {
        // A writable array, because mkdtemp puts the chosen name in place of the X characters.
        char tmpl[] = "/tmp/exitinfo-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~TempBoard() { std::filesystem::remove_all(dir); }
    // Clears the contents but keeps the directory, so paths already handed out stay valid between
    // the cases of a table.
    void empty_out() const {
        for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    }
    std::string path(const char* name = "EXITINFO.BBS") const { return dir + "/" + name; }
    // info_path as an application gives it: 59 characters, blank padded.
    Text<60> info_path() const {
        Text<60> p;
        // The made directory name has 20 characters, so 39 blanks follow. The subtraction is
        // unsigned and would wrap for a name longer than 59.
        text_set(p, dir + std::string(59 - dir.size(), ' '));
        return p;
    }
};

void write_file(const std::string& path, const Bytes& b) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the caller goes on.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
Bytes read_file(const std::string& path) {
    // A file that is not there gives an empty vector, which then shows up as a failed comparison.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
bool exists(const std::string& path) {
    struct stat st;
    // Looks for exactly this spelling, unlike the door's own lookup, so a test can tell whether a
    // second file was made under another case.
    return stat(path.c_str(), &st) == 0;
}
void set_mtime(const std::string& path, time_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    // A failed ASSERT returns from this helper only; the calling test runs on, already marked as
    // failed.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Base of the tests that read and write a record. They work on the global door, so the fixture
// resets it along with the directory; otherwise values from one case would pass for values read in
// the next.
class ExitInfo : public ::testing::Test {
protected:
    TempBoard board;
    // Also called between the cases of a table: a fresh board and record.
    void SetUp() override {
        board.empty_out();
        // Clears the path as well, so info_path has to be set after this line.
        door = DoorControl{};
        // Minus one means the time is unknown, in which case no record counts as left over from an
        // earlier call.
        exit_info_set_door_file_mtime(-1);
        door.info_path = board.info_path();
    }
    int read() { return read_exit_info(door.info_path); }
    int write() { return write_exit_info(door.info_path); }
    // Compares door with the image through the map, so it must run after read() and before the
    // test changes a field.
    void expect_fields_read(const Fixture& f) {
        for (const auto& e : f.map.fields) {
            SCOPED_TRACE(e.name);
            switch (e.form) {
            case Form::number:
                EXPECT_EQ(e.number(), get_number(f.image, e.offset, e.width));
                break;
            case Form::text:
                // The expected length comes from the image's own length byte, so filler behind a
                // short text is not part of the comparison.
                EXPECT_EQ(e.text(0), std::string(reinterpret_cast<const char*>(&f.image[e.offset + 1]),
                                                 f.image[e.offset]));
                break;
            case Form::texts:
                for (int i = 0; i < e.count; ++i) {
                    std::size_t at = e.offset + i * (e.width + 1);
                    EXPECT_EQ(e.text(i), std::string(reinterpret_cast<const char*>(&f.image[at + 1]), f.image[at]))
                        << "entry " << i;
                }
                break;
            case Form::block:
                EXPECT_EQ(0, std::memcmp(e.block(), &f.image[e.offset], std::size_t(e.width)));
                break;
            }
        }
    }
};

// ---------------------------------------------------------------------------

class EachKind : public ExitInfo, public ::testing::WithParamInterface<int> {};

TEST_P(EachKind, ReadsEveryFieldAndWritesBackOnlyWhatTheRunChanged) {
    Fixture f = make_fixture(GetParam());
    write_file(board.path(), f.image);
    // Start from a mode that is wrong for three of the four kinds, so the check below proves that
    // the size of the file decides it.
    door.exitinfo_mode = exitinfo_1493;
    door.ansi_flag = 0;

    ASSERT_EQ(read(), 1);
    EXPECT_EQ(door.exitinfo_mode, GetParam());
    expect_fields_read(f);
    EXPECT_EQ(door.start_minutes_total, 90);

    // A run: 15 minutes pass, then the sysop locks the caller out.
    door.time_left = 45;
    door.user_security = 0;
    ASSERT_EQ(write(), 1);

    // The expected file is the fixture with three slots changed. Minutes used become 90 - 45 = 45,
    // the same number as the minutes left. Comparing whole files also proves that filler and
    // unchanged fields come back as read.
    Bytes want = f.image;
    put_number(want, entry(f.map, "time_left").offset, 2, 45);
    put_number(want, entry(f.map, "user_time_used").offset, 2, 45);
    put_number(want, entry(f.map, "user_security").offset, 2, 0);
    EXPECT_EQ(read_file(board.path()), want);
}

TEST_P(EachKind, LengthBytesBeyondTheSlotTakeTheWholeSlot) {
    // A full slot of letters behind a length byte that claims more. The
    // phone slot of the short kinds is narrower than its field: the text
    // must stop at the slot, not run into the next one.
    const char* const slots[] = {"last_caller", "user_name", "user_data_phone", "login_time"};
    // 36 is just past the longest of these slots, and 128 and above would be negative if the
    // length byte were taken as a signed char.
    for (int length : {36, 128, 200, 255}) {
        SCOPED_TRACE(length);
        SetUp();
        Fixture f = make_fixture(GetParam());
        for (const char* name : slots) {
            const auto& e = entry(f.map, name);
            // Write a full text first and then falsify its length byte alone; put_text by itself
            // would store the true length.
            put_text(f.image, e.offset, text_value(0, e.width));
            f.image[e.offset] = uint8_t(length);
        }
        write_file(board.path(), f.image);

        ASSERT_EQ(read(), 1);
        for (const char* name : slots) {
            const auto& e = entry(f.map, name);
            EXPECT_EQ(e.text(0), text_value(0, e.width)) << name;
        }
    }
}

TEST_P(EachKind, FieldsOfOtherKindsStayEmpty) {
    Fixture f = make_fixture(GetParam());
    write_file(board.path(), f.image);
    ASSERT_EQ(read(), 1);
    // Kind 2 has no plain passwords and leaves user_credit at zero. The short kinds fill
    // user_credit from the same word as credit, and have no address or CRC slots.
    if (GetParam() == 2) {
        EXPECT_TRUE(door.user_password.empty());
        EXPECT_TRUE(door.logon_password.empty());
        EXPECT_EQ(door.user_credit, 0u);
    } else {
        EXPECT_EQ(door.user_credit, door.credit);
        EXPECT_TRUE(door.user_address[0].empty());
        EXPECT_EQ(door.user_password_crc, 0u);
        EXPECT_EQ(door.logon_password_crc, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EachKind, ::testing::Values(1, 2, 3, 4),
                         [](const auto& param_info) { return "kind" + std::to_string(param_info.param); });

// What is saved at exit and what stays as the file had it.
struct SaveCase {
    const char* what;
    std::vector<int> kinds;
    // Only this slot is compared in the written file; that all others are kept is proved by the
    // byte-for-byte tests.
    const char* field;  // slot looked at
    std::function<void()> change;
    int64_t written;  // value expected in the slot; -1: as read
};

// A value in the door can be wider than its slot, and then the low bytes are what is written:
// 0x12345 in a two-byte slot leaves 0x2345. Changes to fields the board does not take back must
// leave the slot as read.
TEST_F(ExitInfo, SavesTheFieldsTheBbsTakesBackAndNoOthers) {
    const SaveCase cases[] = {
        {"baud is never saved", {1, 2, 3, 4}, "baud", [] { door.baud = 1200; }, -1},
        {"record number read only in kind 2", {2}, "user_record_number", [] { door.user_record_number = 7; }, -1},
        {"record number saved in the short kinds", {1, 3, 4}, "user_record_number",
         [] { door.user_record_number = 7; }, 7},
        {"user_credit alone is not saved", {1, 3, 4}, "credit", [] { door.user_credit = 5; }, -1},
        {"credit saved as its low word", {1, 3, 4}, "credit", [] { door.credit = 0x12345; }, 0x2345},
        {"credit saved whole in kind 2", {2}, "credit", [] { door.credit = 0x12345678; }, 0x12345678},
        {"a widened count saved as its low word", {1, 3, 4}, "user_calls", [] { door.user_calls = 0x10007; }, 7},
        {"a widened byte saved as its low byte", {1}, "user_message_area",
         [] { door.user_message_area = 0x1FE; }, 0xFE},
        {"ansi_flag is not saved", {1, 2}, "user_attrib", [] { door.ansi_flag = 0; }, -1},
        {"avatar_flag is not saved", {2}, "user_attrib2", [] { door.avatar_flag = 0; }, -1},
    };
    for (const auto& c : cases) {
        for (int kind : c.kinds) {
            SCOPED_TRACE(std::string(c.what) + ", kind " + std::to_string(kind));
            SetUp();
            Fixture f = make_fixture(kind);
            write_file(board.path(), f.image);
            ASSERT_EQ(read(), 1);
            c.change();
            ASSERT_EQ(write(), 1);
            const auto& e = entry(f.map, c.field);
            // For -1 the expected value is taken from the fixture, so the case holds for whatever
            // value was generated there.
            uint64_t want = c.written < 0 ? get_number(f.image, e.offset, e.width) : uint64_t(c.written);
            EXPECT_EQ(get_number(read_file(board.path()), e.offset, e.width), want);
        }
    }
}

// A word of 65535 has its top bit set. Read as signed it would become -1 and spread into the wider
// field, so both credit fields must hold exactly 65535.
TEST_F(ExitInfo, CreditWordOf65535ReadsAsAnUnsignedCount) {
    for (int kind : {1, 3, 4}) {
        SCOPED_TRACE(kind);
        SetUp();
        Fixture f = make_fixture(kind);
        put_number(f.image, entry(f.map, "credit").offset, 2, 65535);
        write_file(board.path(), f.image);
        ASSERT_EQ(read(), 1);
        EXPECT_EQ(door.credit, 65535u);
        EXPECT_EQ(door.user_credit, 65535u);
    }
}

TEST_F(ExitInfo, TextsWrittenBackKeepTheSlotsRest) {
    Fixture f = make_fixture(1);
    write_file(board.path(), f.image);
    ASSERT_EQ(read(), 1);
    text_set(door.user_name, "Bo");
    // The field holds more than the slot does, so the write has to cut it. A thirteenth character
    // would land at 0x14C, on the length byte of user_voice_phone.
    text_set(door.user_data_phone, "123456789012345");  // 15 into a 12-character slot
    ASSERT_EQ(write(), 1);

    Bytes want = f.image;
    // The slot held 19 letters before. Only the length and the first two are replaced; the 17 old
    // letters behind them stay, as want is a copy of the image.
    want[0x0F1] = 2;
    want[0x0F2] = 'B';
    want[0x0F3] = 'o';
    want[0x13F] = 12;
    for (int i = 0; i < 12; ++i) want[0x140 + i] = uint8_t("123456789012"[i]);
    EXPECT_EQ(read_file(board.path()), want);
}

struct GraphicsCase {
    int kind;
    // The two attribute bytes put in the record, and the ansi_flag held before reading.
    uint8_t attrib, attrib2, ansi_before;
    uint8_t ansi, avatar;
};

// In kinds 1 and 2 ANSI follows bit 0x08 of user_attrib; AVATAR follows bit 0x02 of user_attrib2
// in kind 2 alone. 0xF7 and 0xFD have all bits but those two set, so a test of the wrong bit
// fails.
TEST_F(ExitInfo, GraphicsFlagsComeFromTheRecordInKindsOneAndTwoOnly) {
    const GraphicsCase cases[] = {
        {2, 0x00, 0x02, 1, 0, 1},  // AVATAR without ANSI
        {2, 0x08, 0x00, 0, 1, 0},
        {2, 0xF7, 0xFD, 1, 0, 0},  // every other bit set
        {1, 0x00, 0x02, 1, 0, 0},  // kind 1 never gives AVATAR
        {1, 0x08, 0x00, 0, 1, 0},
        {3, 0x00, 0x02, 2, 2, 0},  // the door information file's value stays
        {4, 0x08, 0x02, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " attrib " + std::to_string(c.attrib));
        SetUp();
        Fixture f = make_fixture(c.kind);
        f.image[entry(f.map, "user_attrib").offset] = c.attrib;
        f.image[entry(f.map, "user_attrib2").offset] = c.attrib2;
        write_file(board.path(), f.image);
        // Where the record decides, this is the opposite of the expected flag, so a reader that
        // left it alone would fail. In kinds 3 and 4 it must come through unchanged, even the
        // value 2.
        door.ansi_flag = c.ansi_before;
        ASSERT_EQ(read(), 1);
        EXPECT_EQ(door.ansi_flag, c.ansi);
        EXPECT_EQ(door.avatar_flag, c.avatar);
    }
}

struct MinutesCase {
    int kind;  // 0: no record, one is created
    int16_t left_read;
    uint16_t used_read;
    int16_t left_at_end;
    uint16_t used_written;
};

// Minutes used are the total at start less the minutes left at the end, and zero if that is
// negative: 60 + 30 - 45 = 45, but 60 + 30 - 100 gives 0.
TEST_F(ExitInfo, MinutesUsedAreTheMinutesTakenAndNeverBelowZero) {
    const MinutesCase cases[] = {
        {1, 60, 30, 45, 45}, {2, 60, 30, 45, 45}, {3, 60, 30, 0, 90}, {4, 60, 30, 60, 30},
        {1, 60, 30, 100, 0},   // the sysop gave more time than was used
        {2, 10, 0, 300, 0},
        {0, 60, 0, 40, 20},    // created record: counted from the minutes left at start
        {0, 60, 0, 90, 0},
        // Minutes used and left that pass 65535 together, or minutes left
        // below 0: a run that took no time gives the minutes used back.
        {1, 255, 65485, 255, 65485},
        {2, -20, 10, -20, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " ending with " + std::to_string(c.left_at_end));
        SetUp();
        const int kind = c.kind ? c.kind : 1;
        KindMap m = map_of(kind);
        if (c.kind) {
            Fixture f = make_fixture(c.kind);
            // The slot is an unsigned word, so -20 is stored as 65516 and has to be read back as
            // -20.
            put_number(f.image, entry(m, "time_left").offset, 2, uint16_t(c.left_read));
            put_number(f.image, entry(m, "user_time_used").offset, 2, uint16_t(c.used_read));
            write_file(board.path(), f.image);
        }
        door.exitinfo_mode = exitinfo_1493;
        // When no record exists this is the only source of the minutes left.
        door.time_left = c.left_read;  // as the door information file gave it
        read();
        // Comes after the read, as in a run. Without a record it sets the total from time_left;
        // after a record was read the total must still include the minutes used.
        exit_info_start_minutes();
        // The sum is made in int and can leave the 16-bit range: 255 + 65485 = 65740. Cut to a
        // word the total would be 204, and the minutes used would come out wrong.
        EXPECT_EQ(door.start_minutes_total, c.left_read + c.used_read);
        door.time_left = c.left_at_end;
        ASSERT_EQ(write(), 1);
        Bytes out = read_file(board.path());
        EXPECT_EQ(get_number(out, entry(m, "user_time_used").offset, 2), c.used_written);
        EXPECT_EQ(get_number(out, entry(m, "time_left").offset, 2), uint16_t(c.left_at_end));
    }
}

TEST_F(ExitInfo, WithoutARecordTheAskedKindIsCreatedFromTheDoorInformation) {
    for (int kind : {1, 2, 3, 4}) {
        SCOPED_TRACE(kind);
        SetUp();
        door.exitinfo_mode = int8_t(kind);
        text_set(door.user_name, "Ada Lovelace");
        text_set(door.user_location, "London");
        door.user_security = 50;
        door.time_left = 60;
        door.baud = 2400;
        door.ansi_flag = 1;

        // Zero means no record was taken. The asked mode stays, and that is what lets write()
        // create a file of this kind.
        EXPECT_EQ(read(), 0);
        EXPECT_EQ(door.exitinfo_mode, kind);
        exit_info_start_minutes();
        door.time_left = 52;
        ASSERT_EQ(write(), 1);

        KindMap m = map_of(kind);
        // A created record has no earlier bytes to keep, so whatever the door does not know must
        // be zero.
        Bytes want(m.size, 0);
        put_text(want, entry(m, "user_name").offset, "Ada Lovelace");
        put_text(want, entry(m, "user_location").offset, "London");
        put_number(want, entry(m, "user_security").offset, 2, 50);
        put_number(want, entry(m, "time_left").offset, 2, 52);
        // 60 minutes at start less the 52 left.
        put_number(want, entry(m, "user_time_used").offset, 2, 8);
        // The call's rate and, where the kind carries the graphics in the
        // user's attributes, its ANSI: what this call was.
        put_number(want, 0x000, 2, 2400);
        if (kind == 1 || kind == 2) want[entry(m, "user_attrib").offset] = 0x08;
        EXPECT_EQ(read_file(board.path()), want);

        // The next run, its door file not rewritten: the record is the door's
        // own from this exit, not the board's for that call, and is left.
        door = DoorControl{};
        door.info_path = board.info_path();
        door.exitinfo_mode = int8_t(kind);
        door.time_left = 60;
        // The file is there and has a valid size, yet it is refused: the name stays empty and the
        // time given by the test stays 60.
        EXPECT_EQ(read(), 0);
        EXPECT_EQ(door.exitinfo_mode, kind);
        EXPECT_EQ(door.user_name.view(), "");
        EXPECT_EQ(door.time_left, 60);
        // Once the board writes its own record for a call, that one is taken.
        put_text(want, entry(m, "user_name").offset, "Ada Byron");
        write_file(board.path(), want);
        // For kinds 1 and 2 start without ANSI, so the 1 expected below can only come from bit
        // 0x08 in the record.
        door.ansi_flag = kind == 1 || kind == 2 ? 0 : 1;  // kinds 3, 4 keep the door file's
        ASSERT_EQ(read(), 1);
        EXPECT_EQ(door.user_name.view(), "Ada Byron");
        EXPECT_EQ(door.baud, 2400);
        EXPECT_EQ(door.ansi_flag, 1);
    }
}

TEST_F(ExitInfo, ASizeOfNoKindIsIgnoredAndNeverRewritten) {
    // The sizes lie one byte to either side of each kind, with an empty file, a single byte and a
    // far larger one besides.
    for (std::size_t size : {0, 1, 643, 645, 701, 703, 1492, 1494, 2362, 2364, 4096}) {
        SCOPED_TRACE(size);
        SetUp();
        Bytes junk(size);
        for (std::size_t i = 0; i < size; ++i) junk[i] = uint8_t(i * 7 + 3);
        write_file(board.path(), junk);
        door.exitinfo_mode = exitinfo_1493;
        EXPECT_EQ(read(), 0);
        // Unlike a missing file, a file of unknown size turns the mode off. The write that follows
        // then refuses, and the sysop's file is not replaced by a new record.
        EXPECT_EQ(door.exitinfo_mode, exitinfo_none);
        EXPECT_EQ(write(), 0);
        EXPECT_EQ(read_file(board.path()), junk);
    }
}

TEST_F(ExitInfo, AModeOutsideTheKindsLeavesTheFileUntouched) {
    for (int mode : {0, 5, 9, -1, 127}) {
        SCOPED_TRACE(mode);
        SetUp();
        Fixture f = make_fixture(1);
        write_file(board.path(), f.image);
        ASSERT_EQ(read(), 1);
        // A changed field, so that a write which ignored the mode would show in the file.
        door.time_left = 1;
        door.exitinfo_mode = int8_t(mode);
        EXPECT_EQ(write(), 0);
        EXPECT_EQ(read_file(board.path()), f.image);
    }
}

struct StaleCase {
    const char* what;
    long long door_file_age;  // door information file mtime minus the record's; unset: unknown
    bool known;
    bool taken;
};

// A record counts as left over once it is more than two seconds older than the door information
// file: a gap of 2 is still taken, 3 is not. A newer record, or an unknown door file time, is
// taken.
TEST_F(ExitInfo, ARecordLeftByAnEarlierCallIsReplaced) {
    const StaleCase cases[] = {
        {"three seconds older", 3, true, false},
        {"an hour older", 3600, true, false},
        {"two seconds older", 2, true, true},
        {"written after the door file", -10, true, true},
        {"door file time unknown", 3600, false, true},
    };
    const time_t record_time = 1700000000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Fixture f = make_fixture(2);
        write_file(board.path(), f.image);
        // Must follow write_file, because writing sets the time to now.
        set_mtime(board.path(), record_time);
        exit_info_set_door_file_mtime(c.known ? record_time + c.door_file_age : -1);
        door.exitinfo_mode = exitinfo_1493;
        door.time_left = 20;

        EXPECT_EQ(read(), c.taken ? 1 : 0);
        // A taken record brings its own kind, 2. A refused one leaves the asked kind 1, so the
        // file written at exit changes from 2363 to 1493 bytes.
        EXPECT_EQ(door.exitinfo_mode, c.taken ? exitinfo_2363 : exitinfo_1493);
        if (c.taken) continue;
        EXPECT_TRUE(door.last_caller.empty());
        exit_info_start_minutes();
        door.baud = 1200;
        ASSERT_EQ(write(), 1);
        Bytes out = read_file(board.path());
        // Stops the case on a wrong size before slots are read from the bytes.
        ASSERT_EQ(out.size(), 1493u);
        EXPECT_EQ(get_number(out, 0x000, 2), 1200u);  // this call's rate, not the last caller's
        EXPECT_EQ(get_number(out, 0x1B3, 2), 20u);
    }
}

// Makes every write of more than `bytes` bytes fail, as a full disk would.
struct FileSizeLimit {
    rlimit old{};
    sighandler_t old_handler;
    explicit FileSizeLimit(rlim_t bytes) {
        // Without this the signal sent for passing the limit would end the whole test program
        // instead of making the write fail.
        old_handler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        // Only the soft limit is lowered. Lowering the hard one too would keep a process without
        // root from raising it again in the destructor.
        rlimit small{bytes, old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, old_handler);
    }
};

TEST_F(ExitInfo, ARecordThatCannotBeWrittenLeavesTheOldFileWhole) {
    Fixture f = make_fixture(1);
    write_file(board.path(), f.image);
    ASSERT_EQ(read(), 1);
    door.time_left = 5;
    text_set(door.log_path, board.dir + "/MGOLD.LOG");
    // The failure has to reach the log even with this at zero.
    door.log_events = 0;
    ASSERT_EQ(door_log_open(), 1);
    // Empties the trace, so that the text found below comes from this write.
    trace_run = TraceBlock{};
    {
        // 100 bytes are too few for the 1493 of the record. The limit holds for the whole process
        // and must end with this scope, or the last write of the test would fail too.
        FileSizeLimit limit(100);
        EXPECT_EQ(write(), 0);
    }
    door_log_close();
    EXPECT_EQ(read_file(board.path()), f.image);
    // The sysop learns of it from the log and the trace.
    const Bytes log = read_file(board.dir + "/MGOLD.LOG");
    EXPECT_NE(std::string(log.begin(), log.end()).find("EXITINFO.BBS not written: cannot write"),
              std::string::npos);
    // Takes just the used part of the buffer, without relying on a terminating zero.
    const std::string trace(trace_run.text.data(), trace_run.used);
    EXPECT_NE(trace.find("not written: "), std::string::npos) << trace;
    EXPECT_NE(trace.find("EXITINFO.BBS"), std::string::npos) << trace;
    EXPECT_EQ(write(), 1);  // and the image is still whole for a later try
}

// Root writes into read-only directories, so the write is tried by a child
// that has given root up (as a board's door running under its own user).
TEST_F(ExitInfo, AReadOnlyDirectoryLeavesTheOldFileWhole) {
    Fixture f = make_fixture(3);
    write_file(board.path(), f.image);
    ASSERT_EQ(read(), 1);
    door.time_left = 5;
    // No entry can now be made or renamed in the directory, though it can still be searched. The
    // write must fail rather than fall back on overwriting the record in place.
    ASSERT_EQ(chmod(board.dir.c_str(), 0555), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, since after setuid the process no longer has the right to change
        // it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        // _exit ends the child without running the test program's exit handlers a second time. The
        // child's changes to door stay in its own memory, so the parent can still write the same
        // record below.
        _exit(write() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Restored before the checks that may leave the test early, so that the directory can be
    // cleaned up in any case.
    chmod(board.dir.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write went through; 2: could not give root up";
    EXPECT_EQ(read_file(board.path()), f.image);
    EXPECT_EQ(write(), 1);  // the same record, once the directory may be written
}

TEST_F(ExitInfo, ARecordNamedInAnotherCaseIsReadAndWrittenUnderItsName) {
    Fixture f = make_fixture(3);
    write_file(board.path("exitinfo.bbs"), f.image);
    ASSERT_EQ(read(), 1);
    door.time_left = 50;
    ASSERT_EQ(write(), 1);
    // The write must find the lower-case file again; creating the upper-case name would leave the
    // board with two records.
    EXPECT_FALSE(exists(board.path()));
    EXPECT_EQ(get_number(read_file(board.path("exitinfo.bbs")), 0x1B3, 2), 50u);
}

TEST_F(ExitInfo, TheRecordIsFoundBesideTheDoorInformationFile) {
    // As in a run: read_door_info settles info_path before the record is read.
    Fixture f = make_fixture(1);
    write_file(board.path(), f.image);
    // Turns the blank-padded path into the directory followed by one backslash. Reading and
    // writing must both accept this form, and reading must not alter it.
    prepare_info_path(door.info_path);
    ASSERT_EQ(door.info_path.view(), board.dir + "\\");
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(door.info_path.view(), board.dir + "\\");
    door.time_left = 50;
    ASSERT_EQ(write(), 1);
    EXPECT_EQ(get_number(read_file(board.path()), 0x1B3, 2), 50u);
}

TEST(ExitInfoKinds, SizesAndKindsCorrespond) {
    const std::pair<long, int> table[] = {{644, 3}, {702, 4}, {1493, 1}, {2363, 2}, {645, 0}, {0, 0}, {-1, 0}};
    for (auto [size, kind] : table) EXPECT_EQ(exitinfo_kind_of_size(size), kind) << size;
    for (auto [size, kind] : table) {
        // Sizes of no kind give 0, and the size of kind 0 is 0 rather than the size in the table,
        // so only real kinds can be checked both ways.
        if (kind) {
            EXPECT_EQ(exitinfo_kind_size(kind), std::size_t(size));
        }
    }
    for (int kind : {0, -1, 5}) EXPECT_EQ(exitinfo_kind_size(kind), 0u);
}

}  // namespace
