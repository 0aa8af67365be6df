// PINWAL.DAT of any bytes: every numbered line and the note's path.
//
// What must stay true, stated on its own terms: the file is read in DOS
// text mode (CR dropped, 1Ah ends it) in pieces of at most 74 bytes, each
// ending after a line feed; line n is the n-th piece, except that once a
// piece has met the end of the file it stands for every number after it; a
// number past the pieces there are, or an empty file, gives no line. The
// note's path is the file's first word, cut to the path's room.
#include <cstdint>
#include <string>
#include <vector>

#include "app/config.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::size_t piece_size = 74;

std::string text_mode(std::string_view file) {
    std::string out;
    for (char c : file) {
        if (c == '\x1a') break;
        if (c != '\r') out += c;
    }
    return out;
}

// Line n as the reader should give it; false when there is none.
bool expected_line(const std::string& content, long n, std::string& line) {
    std::size_t pos = 0;
    bool at_end = false;
    for (long count = 0; count < n && !at_end; ++count) {
        line.clear();
        while (line.size() < piece_size) {
            if (pos == content.size()) {
                at_end = true;
                break;
            }
            line += content[pos++];
            if (line.back() == '\n') break;
        }
        if (line.empty()) return false;
    }
    line = line.substr(0, line.find('\0'));
    return true;
}

bool is_word_end(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string expected_path(const std::string& content) {
    std::size_t i = 0;
    while (i < content.size() && is_word_end(content[i])) ++i;
    std::string word;
    for (; i < content.size() && !is_word_end(content[i]); ++i) word += content[i];
    word = word.substr(0, NotePath::capacity);
    return word.substr(0, word.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_enter_scratch_dir();
    fuzz_write_file(config_file_name, {data, size});
    const std::string content = text_mode(as_text({data, size}));

    for (long n = 0; n <= 12; ++n) {
        std::string want;
        const bool exists = n >= 1 && expected_line(content, n, want);
        const std::unique_ptr<ConfigLine> line = read_config_line(config_file_name, n);
        FUZZ_CHECK((line != nullptr) == exists);
        if (line) FUZZ_CHECK(line->view() == want);
    }
    NotePath path;
    read_note_path(path);
    FUZZ_CHECK(path.view() == expected_path(content));
    return 0;
}
