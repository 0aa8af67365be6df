// PINWAL.DAT reading: numbered lines as fgets-sized reads in text mode, and
// the first word as the note file's path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "app/config.h"
#include "platform/console.h"
#include "platform/video.h"
#include "board_dir.h"

namespace {

// Each test works in a scratch directory of its own, since the path reader
// opens PINWAL.DAT by its bare name.
class ConfigFile : public testing::Test {
protected:
    // An error message left on the screen by an earlier test would make screen_shows true for the
    // wrong reason, so each test starts on a cleared one.
    void SetUp() override {
        con_reset();
        con_clear();
    }
    // Binary mode keeps the carriage returns and the 1Ah byte as given. The temporary stream
    // closes at the end of the statement, so the bytes are in the file before a reader opens it,
    // and a second call replaces the old contents.
    static void write(const std::string& bytes, const char* name = "PINWAL.DAT") {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    // The text of every screen row, for finding the console's messages.
    static bool screen_shows(const std::string& needle) {
        // The character is the low byte of each cell. Rows are searched one by one, so a message
        // that wraps onto the next row is not found.
        for (int row = 0; row < screen_rows; ++row) {
            std::string line;
            for (int col = 0; col < screen_cols; ++col)
                line += static_cast<char>(text_memory[row * screen_cols + col] & 0xFF);
            if (line.find(needle) != std::string::npos) return true;
        }
        return false;
    }
    BoardDir board_;
};

// The letters run A to Z and repeat, so a cut in the wrong place changes the text: index 74 is 74
// % 26 = 22, a 'W'.
std::string repeat_pattern(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

struct LineCase {
    const char* name;
    std::string file;
    long n;
    std::optional<std::string> line;  // nullopt: no line, and the message
};
// GoogleTest finds this by argument-dependent lookup and shows the case name instead of the raw
// bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// One full read of 74 bytes and a rest of 26. It must stay above line_cases, whose initializers
// use it: objects in one file are constructed in order of definition.
const std::string long_line = repeat_pattern(100);

// n counts reads from 1, and a read ends after a line feed or at 74 bytes. Thus 100 letters and CR
// LF take reads 1 and 2, and the "X" line becomes number 3. Exactly 74 letters leave a lone line
// feed for read 2. Text without a final line feed answers for every later n, while a file ending
// in a line feed gives nothing past its end. The literals are split after \x1a because a hex
// escape would swallow a following hex digit.
const LineCase line_cases[] = {
    {"first_of_two_keeps_line_feed", "A\r\nB\r\n", 1, "A\n"},
    {"second_of_two", "A\r\nB\r\n", 2, "B\n"},
    {"past_last_line_feed", "A\r\nB\r\n", 3, std::nullopt},
    {"far_past_the_end", "A\r\nB\r\n", 40, std::nullopt},
    {"unended_last_line_stands_for_later_lines", "A\r\nB", 3, "B"},
    {"unended_last_line_itself", "A\r\nB", 2, "B"},
    {"unended_last_line_far_past", "A\r\nB", 9, "B"},
    {"long_line_first_read", long_line + "\r\nX\r\n", 1, long_line.substr(0, 74)},
    {"long_line_rest_counts_as_line", long_line + "\r\nX\r\n", 2, long_line.substr(74) + "\n"},
    {"line_after_long_line_moves_down", long_line + "\r\nX\r\n", 3, "X\n"},
    {"exactly_74_bytes_leaves_line_feed", repeat_pattern(74) + "\r\nX\r\n", 2, "\n"},
    {"exactly_74_bytes", repeat_pattern(74) + "\r\nX\r\n", 1, repeat_pattern(74)},
    {"carriage_returns_dropped_anywhere", "a\rb\r\r\n", 1, "ab\n"},
    {"bare_line_feed_ends_line", "one\ntwo\n", 2, "two\n"},
    {"ctrl_z_line_before", "1\r\n2\r\n3\r\n4\r\n\x1a" "5\r\n6\r\n", 4, "4\n"},
    {"ctrl_z_ends_the_file", "1\r\n2\r\n3\r\n4\r\n\x1a" "5\r\n6\r\n", 5, std::nullopt},
    {"ctrl_z_hides_later_lines", "1\r\n2\r\n3\r\n4\r\n\x1a" "5\r\n6\r\n", 6, std::nullopt},
    {"ctrl_z_mid_line_ends_it_unended", "ab\x1a" "cd\r\nef\r\n", 2, "ab"},
    {"empty_file", "", 1, std::nullopt},
    {"empty_line", "\r\nB\r\n", 1, "\n"},
    // "請按任一鍵" passes through as its Big5 bytes
    {"big5_unchanged", "x\r\n\xbd\xd0\xab\xf6\xa5\xf4\xa4\x40\xc1\xe4\r\n", 2,
     "\xbd\xd0\xab\xf6\xa5\xf4\xa4\x40\xc1\xe4\n"},
    {"line_zero_is_no_line", "A\r\n", 0, std::nullopt},
};

class ConfigLineTable : public ConfigFile, public testing::WithParamInterface<LineCase> {};

TEST_P(ConfigLineTable, GivesTheLineOrTheMessage) {
    const LineCase& c = GetParam();
    write(c.file);
    auto line = read_config_line("PINWAL.DAT", c.n);
    if (c.line) {
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->view(), *c.line);
        // A line that was found must leave no message behind.
        EXPECT_FALSE(screen_shows("Error reading file"));
    } else {
        EXPECT_EQ(line, nullptr);
        EXPECT_TRUE(screen_shows("\xfe Error reading file 'PINWAL.DAT'!!"));
    }
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, ConfigLineTable, testing::ValuesIn(line_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ConfigFile, MissingFileGivesMessageAndNoLine) {
    EXPECT_EQ(read_config_line("NOSUCH.DAT", 1), nullptr);
    EXPECT_TRUE(screen_shows("\xfe Error reading file 'NOSUCH.DAT'!!"));
}

TEST_F(ConfigFile, EveryCallReadsTheFileAfresh) {
    write("old\r\n");
    // This result is kept across the second read and checked only afterwards, so the two lines may
    // not share one buffer.
    auto first = read_config_line("PINWAL.DAT", 1);
    write("new\r\n");
    auto second = read_config_line("PINWAL.DAT", 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->view(), "old\n");
    EXPECT_EQ(second->view(), "new\n");
}

struct PathCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no PINWAL.DAT at all
    std::string path;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// The path is the first run of bytes that are not space, tab, CR or LF, and the search goes on
// over line ends: "  \r\nC:\\NOTE\\WALL.ANS more" skips the blank line and stops before " more". A
// 1Ah byte ends the file even inside the word. With no word the path is empty, and a word of 100
// bytes is cut to the capacity.
const PathCase path_cases[] = {
    {"plain_first_line", "NOTE.ANS\r\nBoard\r\n", "NOTE.ANS"},
    {"blank_first_line_then_path_and_more",
     "  \r\nC:\\NOTE\\WALL.ANS more\r\nBoard\r\n", "C:\\NOTE\\WALL.ANS"},
    {"tabs_and_empty_lines_skipped", "\t\r\n\r\n \tX.ANS\tY\r\n", "X.ANS"},
    {"path_ends_the_file", "NOTE.ANS", "NOTE.ANS"},
    {"path_cut_by_ctrl_z", "NO\x1aTE.ANS\r\n", "NO"},
    {"nothing_before_ctrl_z", "  \x1aNOTE.ANS\r\n", ""},
    {"empty_file", "", ""},
    {"only_blanks", " \t\r\n \r\n", ""},
    {"no_file", std::nullopt, ""},
    {"word_longer_than_room_is_cut", repeat_pattern(100) + "\r\n",
     repeat_pattern(NotePath::capacity)},
};

class NotePathTable : public ConfigFile, public testing::WithParamInterface<PathCase> {};

TEST_P(NotePathTable, TakesTheFirstWord) {
    const PathCase& c = GetParam();
    if (c.file) write(*c.file);
    NotePath path;
    // The old text shows that the reader empties the path when there is no word or no file, and
    // does not just leave it alone.
    text_set(path, "stale");
    read_note_path(path);
    EXPECT_EQ(path.view(), c.path);
}

INSTANTIATE_TEST_SUITE_P(Paths, NotePathTable, testing::ValuesIn(path_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ConfigFile, NotePathFindsLowerCaseFileName) {
    // Only the lower-case name exists here; where file names are case-sensitive, opening
    // PINWAL.DAT as spelled would fail and leave the path empty.
    write("NOTE.ANS\r\n", "pinwal.dat");
    NotePath path;
    read_note_path(path);
    EXPECT_EQ(path.view(), "NOTE.ANS");
}

}  // namespace
