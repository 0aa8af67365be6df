// A history entry file of any bytes beside a note (a file damaged on disk,
// or put there by hand).
//
// What must stay true: the entry is listed exactly when it reads; one that
// reads gives a note of exactly the size its header says, an author and a
// heading of one line each; put back with restore, the note on disk is that
// note byte for byte, and the entry recording the restore reads back with
// the same note and heading. An entry that does not read changes nothing.
#include <filesystem>
#include <string>
#include <vector>

#include "app/history.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* note_name = "NOTE.ANS";
constexpr const char* entry_name = "NOTE.ANS.history/0000000001.note";
const std::string note_before = "the note on disk";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_enter_scratch_dir();
    std::error_code ec;
    std::filesystem::remove_all("NOTE.ANS.history", ec);
    std::filesystem::create_directory("NOTE.ANS.history");
    fuzz_write_file(note_name, {reinterpret_cast<const uint8_t*>(note_before.data()), note_before.size()});
    fuzz_write_file(entry_name, {data, size});

    Text<160> error;
    HistoryEntry entry;
    std::string bytes;
    const int reads = history_read_entry(note_name, 1, entry, bytes, error);
    std::vector<HistoryEntry> listed;
    FUZZ_CHECK(history_list(note_name, listed, error));
    FUZZ_CHECK(listed.size() == (reads ? 1u : 0u));
    if (!reads) {
        HistoryEntry who;
        FUZZ_CHECK(!history_restore_note(note_name, 1, who, error));
        FUZZ_CHECK(fuzz_read_file(note_name) == note_before);
        return 0;
    }
    FUZZ_CHECK(bytes.size() == entry.size);
    FUZZ_CHECK(entry.author.view().find('\n') == std::string_view::npos);
    FUZZ_CHECK(entry.heading.view().find('\n') == std::string_view::npos);

    HistoryEntry who;
    text_set(who.author, "sysop");
    FUZZ_CHECK(history_restore_note(note_name, 1, who, error));
    FUZZ_CHECK(fuzz_read_file(note_name) == bytes);
    FUZZ_CHECK(history_list(note_name, listed, error) && !listed.empty());
    FUZZ_CHECK(listed.front().number == who.number);
    HistoryEntry restored;
    std::string again;
    FUZZ_CHECK(history_read_entry(note_name, listed.front().number, restored, again, error));
    FUZZ_CHECK(again == bytes);
    FUZZ_CHECK(restored.kind == HistoryKind::restored && restored.restored_from == 1);
    FUZZ_CHECK(restored.heading.view() == entry.heading.view());
    return 0;
}
