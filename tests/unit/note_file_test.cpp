// The note file byte for byte, the colour keys, the caller's control bytes
// and the back text's colour generator.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/composer.h"
#include "app/note_door.h"

namespace {

// The fixed pieces of a note file as they lie on disk: every line feed is
// already the CR LF pair that a text-mode write stores.
#define MAG "\x1b[0;35m=-=-=-=-"
// MAG_HI and CYAN_HI only switch bold on and take their hue from the piece before them, so they
// must follow MAG and CYAN. RED_HI comes first in its run, after yellow text, and so names its
// colour in full.
#define MAG_HI "\x1b[1m=-=-=-=-"
#define RED_HI "\x1b[0;1;31m=-=-=-=-"
#define RED "\x1b[0;31m=-=-=-=-"
#define CYAN "\x1b[0;36m=-=-=-=-"
#define CYAN_HI "\x1b[1m=-=-=-=-"

// Ten pieces of eight characters make each coloured rule 80 columns wide. The closing CR LF CR is
// a line feed and a carriage return after the text-mode write has widened the line feed.
const std::string disk_head =
    "\x1b[D\x0c \x1b[D\x05\x1b[2J"
    MAG MAG_HI MAG MAG_HI MAG MAG_HI MAG MAG_HI MAG MAG_HI
    "\x1b[0;1;33m\xfe \x1b[37mPinw\x1b[0mal\x1b[1;30ml \x1b[0mv\x1b[1m2\x1b[0m.\x1b[1m00 "
    "\x1b[33m\xfe    "
    RED_HI RED RED_HI RED RED_HI RED RED_HI RED RED_HI RED "\r\n\r";

const std::string disk_tail_rule =
    CYAN CYAN_HI CYAN CYAN_HI CYAN CYAN_HI CYAN CYAN_HI CYAN CYAN_HI
    "\x1b[37m                                  PRES\x1b[0mS \x1b[1;30mEN\x1b[0mT\x1b[1mE"
    "\x1b[0mR\x1b[1m\r\n\r";

// Cases are filled by position, so the order of the fields matters: inputs first, then the bytes
// expected on disk.
struct NoteCase {
    const char* name;
    std::string user_name;
    const char* line7;  // as read from PINWAL.DAT, or null when missing
    std::string colour;
    std::string heading;
    // draft_of indexes 0 to 8 without a check, so a shorter vector would be read past its end.
    std::vector<std::string> lines;  // nine
    DosDateTime taken;
    // What the file holds for these inputs.
    std::string disk_name, disk_line7, disk_heading, date, time;
    std::vector<std::string> disk_lines;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of dumping the struct's bytes.
void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

// Works from the disk_ fields, not the raw inputs, so the test never repeats the stripping or
// line-feed conversion it is checking. Only the colour code is used as given.
std::string expected_file(const NoteCase& c) {
    std::string out = disk_head;
    out += "\x1b[0;1;37m " + c.disk_name + " \x1b[0;37m" + c.disk_line7;
    out += "\r\n\r";
    // Two line ends in a row leave one blank line between the heading and the text.
    out += "  " + c.colour + c.disk_heading + "\r\n\r\r\n\r";
    for (const auto& line : c.disk_lines) out += "  " + line + "\r\n\r";
    out += disk_tail_rule;
    out += "\x1b[0;1;32m=-=-=-=-=-\x1b[0;32m=-=\x1b[1;33m\xfe" + c.date +
           "\x1b[0;32m-=-=-=-=-\x1b[1m=-=-=-=-=-\x1b[0;32m=-=-=-=-\x1b[1;33m\xfe";
    // The last line gets no line end; the file stops right after the 0x01 byte.
    out += c.time + "\x1b[32m=-=-=-=-=-=-\x1b[0;32m=-=-=-=-=\x1b[D\x01";
    return out;
}

NoteDraft draft_of(const NoteCase& c) {
    NoteDraft d;
    text_set(d.heading, c.heading);
    for (std::size_t i = 0; i < 9; ++i) text_set(d.text_lines[i], c.lines[i]);
    text_set(d.colour_code, c.colour);
    d.taken = c.taken;
    return d;
}

// Nine empty strings still give nine lines in the file, each with its two-space indent and line
// end.
const std::vector<std::string> empty_lines(9);

// "留言板測試" and four ASCII bytes: the heading's full 14 bytes.
const std::string full_heading = "\xaf\x64\xa8\xa5\xaa\x4f\xb4\xfa\xb8\xd5" "ab!?";

// Nine different lines of 74 bytes each: a digit, "你好世界" nine times, X.
std::vector<std::string> full_lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 9; ++i) {
        // The leading digit makes a swapped or repeated line show up in the comparison.
        std::string line(1, static_cast<char>('1' + i));
        for (int k = 0; k < 9; ++k) line += "\xa7\x41\xa6\x6e\xa5\x40\xac\xc9";
        line += "X";
        lines.push_back(line);
    }
    return lines;
}

std::vector<NoteCase> note_cases() {
    std::vector<NoteCase> cases;
    cases.push_back({"all_empty", "", "", "\x1b[0m", "", empty_lines, {2026, 1, 1, 0, 0, 0},
                     "", "", "", "01/01/2026", "00:00:00", empty_lines});
    // Line 7 "留言:" with its line feed, which the file stores as CR LF.
    cases.push_back({"full_big5", "Chen Mei Ling", "\xaf\x64\xa8\xa5:\n", "\x1b[0;1;36m",
                     full_heading, full_lines(), {1999, 12, 31, 23, 59, 58}, "Chen Mei Ling",
                     "\xaf\x64\xa8\xa5:\r\n", full_heading, "12/31/1999", "23:59:58",
                     full_lines()});
    cases.push_back({"missing_line7", "Ann", nullptr, "\x1b[0;1;37m", "Hi", empty_lines,
                     {2026, 3, 7, 9, 5, 1}, "Ann", "", "Hi", "03/07/2026", "09:05:01",
                     empty_lines});
    std::vector<std::string> dirty(9);
    // The literals are split because a hex escape takes in every hex digit after it: unsplit, \x07
    // would swallow the b.
    dirty[0] = "a\x07" "b\x7f" "c";
    dirty[8] = "\x1b[2J\x1b[31mred";
    std::vector<std::string> clean(9);
    clean[0] = "abc";
    clean[8] = "[2J[31mred";
    cases.push_back({"caller_controls_dropped", "Ev\x1b[5mil", "says\n", "\x1b[0m",
                     "\x1b[2Jhi\x0c", dirty, {2026, 10, 20, 12, 0, 0}, "Ev[5mil", "says\r\n",
                     "[2Jhi", "10/20/2026", "12:00:00", clean});
    return cases;
}

class NoteFileTable : public testing::TestWithParam<NoteCase> {};

TEST_P(NoteFileTable, MatchesTheFileByteForByte) {
    const NoteCase& c = GetParam();
    EXPECT_EQ(note_file_bytes(draft_of(c), c.user_name.c_str(), c.line7), expected_file(c));
}

INSTANTIATE_TEST_SUITE_P(Notes, NoteFileTable, testing::ValuesIn(note_cases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(NoteFile, KeyNineWritesThePlainColourBeforeTheHeading) {
    NoteDraft d;
    text_set(d.heading, "Title");
    text_set(d.colour_code, note_colour_for_key('9'));
    d.taken = {2026, 1, 2, 3, 4, 5};
    std::string file = note_file_bytes(d, "Bo", "");
    // Starting the search at the previous line's end proves that nothing but the indent stands
    // before the colour code.
    EXPECT_NE(file.find("\r\n\r  \x1b[0mTitle\r\n\r\r\n\r"), std::string::npos);
}

struct ColourCase {
    uint16_t key;
    const char* code;
};

// Keys 1 to 7 pick a bright colour; the other keys listed, 8 and 9 included, give the plain reset.
const ColourCase colour_cases[] = {
    {'1', "\x1b[0;1;37m"}, {'2', "\x1b[0;1;33m"}, {'3', "\x1b[0;1;35m"},
    {'4', "\x1b[0;1;31m"}, {'5', "\x1b[0;1;36m"}, {'6', "\x1b[0;1;32m"},
    {'7', "\x1b[0;1;34m"}, {'8', "\x1b[0m"},      {'9', "\x1b[0m"},
    {'0', "\x1b[0m"},      {'x', "\x1b[0m"},      {13, "\x1b[0m"},
    {0x4800, "\x1b[0m"},  // Up: an extended key, low byte 0
};

TEST(NoteColour, KeysPickTheirColour) {
    for (const auto& c : colour_cases) {
        EXPECT_STREQ(note_colour_for_key(c.key), c.code) << "key " << c.key;
    }
}

struct StripCase {
    std::string typed;
    std::string kept;
};

const StripCase strip_cases[] = {
    {"", ""},
    {"plain text", "plain text"},
    {"\x1b[2J", "[2J"},
    {std::string("\x01\x08\x09\x0a\x0d\x1f\x7f"), ""},
    {"a\x7f" "b", "ab"},
    // "你好" in Big5 is kept; a byte of 80h-FFh that is no part of a whole
    // pair is not: a half left behind, a lead 81h-A0h (9Bh is CSI to a
    // terminal of eight-bit controls), or FFh
    {"\xa7\x41\xa6\x6e", "\xa7\x41\xa6\x6e"},
    {"Hi \xa4\xa4\xa4\xe5\xa6", "Hi \xa4\xa4\xa4\xe5"},
    {"\xa6 ab", " ab"},
    {"\x80\xa0\xfe\xff", ""},
    {"\x80\xa1\xfe", "\xa1\xfe"},
    {"\x9b" "5i", "5i"},
    {"\x9b\x69x", "x"},
    {"\xa4\xa4\xff\xa4\x40", "\xa4\xa4\xa4\x40"},
    {"~ !", "~ !"},
};

TEST(NoteStripControls, DropsControlBytesAndBytesOfNoWholeCharacter) {
    for (const auto& c : strip_cases) {
        std::string buf = c.typed;
        note_strip_controls(buf.data());
        EXPECT_EQ(std::string(buf.c_str()), c.kept);
    }
}

TEST(NoteBackColour, KnownSeeds) {
    EXPECT_EQ(note_back_colour(0), 0);       // s = 1, r = 0
    EXPECT_EQ(note_back_colour(65535), 4);   // r = 19674
}

TEST(NoteBackColour, OnlyTheLowSixteenBitsCount) {
    // For 13 the shifted values are 196621 and -65523, so negative times are covered too.
    for (int32_t t : {0, 1, 13, 4000, 65535}) {
        EXPECT_EQ(note_back_colour(t), note_back_colour(t + 65536 * 3)) << t;
        EXPECT_EQ(note_back_colour(t), note_back_colour(t - 65536)) << t;
    }
}

TEST(NoteBackColour, EveryRowIsReachableAndNoneBeyond) {
    std::set<int> seen;
    // Higher bits do not count, as the test above samples, so these 65536 values stand for every
    // time. Comparing whole sets catches both a row never picked and one outside 0 to 6.
    for (int32_t t = 0; t < 65536; ++t) seen.insert(note_back_colour(t));
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
}

}  // namespace
