// The door's DOS-dialect stream for a UTF-8 terminal: Big5 pairs and CP437
// glyphs as UTF-8, control bytes and sequences as they are, the same however
// the stream is cut into writes; and a DOS-dialect repaint of a picture that
// draws the same picture again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/caller_screen.h"
#include "term/dos_repaint.h"
#include "term/utf8_stream.h"

namespace {

std::string convert(Utf8Stream& s, const std::string& in) {
    std::vector<uint8_t> out(utf8_stream_out_max(in.size()));
    const std::size_t n = utf8_stream_convert(
        s, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(in.data()), in.size()), out);
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

struct StreamCase {
    const char* name;
    std::string in;
    std::string out;
};

const StreamCase stream_cases[] = {
    {"text, controls and sequences as they are", "\x1b[0;1;40;37mHi\r\n\x08\x07\x1b[2J\x1b[5;10H",
     "\x1b[0;1;40;37mHi\r\n\x08\x07\x1b[2J\x1b[5;10H"},
    {"a Big5 pair", "\xa4\xa4\xa4\xe5", "中文"},
    {"a pair whose trail is ASCII", "\xa4\x40", "一"},
    {"a box pair one column wide, then its second cell", "\xa2\x77\xa1\xbd", "──■ "},
    {"CP437 bytes that pair with nothing", "\x80\xb0\r\xdb\n", "Ç░\r█\n"},
    {"the no-break space as a blank", "\xff", " "},
    {"a character of two colours takes its first half's", "\xa4\x1b[0;1;40;31m\xa4x", "中\x1b[0;1;40;31mx"},
    {"a cursor move between lead and trail: two glyphs", "\xa4\x1b[2;1H\xa4\xa4", "ñ\x1b[2;1H中"},
    {"a lead before a control byte", "\xa4\r\n", "ñ\r\n"},
    {"a lead before ESC and no sequence", "\xa4\x1b" "7", "ñ\x1b" "7"},
    {"a lead before a byte that is no trail", "\xa4\x30", "ñ0"},
};

TEST(Utf8Stream, Big5AndCp437AsUtf8SequencesAsTheyAre) {
    for (const StreamCase& c : stream_cases) {
        Utf8Stream s;
        EXPECT_EQ(convert(s, c.in), c.out) << c.name;
    }
}

TEST(Utf8Stream, TheSameWhereverTheWritesAreCut) {
    for (const StreamCase& c : stream_cases) {
        for (std::size_t cut = 1; cut < c.in.size(); ++cut) {
            Utf8Stream s;
            std::string out = convert(s, c.in.substr(0, cut));
            out += convert(s, c.in.substr(cut));
            EXPECT_EQ(out, c.out) << c.name << " cut at " << cut;
        }
    }
}

TEST(Utf8Stream, HoldIsBoundedAndRoomChecked) {
    // SGR after SGR between lead and trail: past the hold the lead is given
    // up, and no byte is lost.
    std::string in = "\xa4";
    for (int i = 0; i < 20; ++i) in += "\x1b[0m";
    in += "\xa4";
    Utf8Stream s;
    const std::string out = convert(s, in);
    EXPECT_EQ(out.substr(0, 2), "ñ");
    EXPECT_EQ(out.size(), 2 + 20 * 4u);  // every code kept; the last lead waits for a trail
    std::vector<uint8_t> small(4);
    const uint8_t pair[] = {0xA4, 0xA4};
    Utf8Stream t;
    EXPECT_EQ(utf8_stream_convert(t, pair, small), 0u);
}

// ---- the repaint ----------------------------------------------------------

ScreenCell cell(uint8_t byte, uint8_t attr) { return static_cast<ScreenCell>(attr << 8 | byte); }

void put_text(CallerFrame& f, int row, int col, const std::string& text, uint8_t attr) {
    for (unsigned char b : text) f.cells[row * caller_cols + col++] = cell(b, attr);
}

// The repaint played on the DOS-dialect model of a terminal that showed
// something else gives back the frame, its cursor and the pen.
TEST(DosRepaint, DrawsThePictureAgain) {
    struct Frame {
        const char* name;
        CallerFrame frame;
        uint8_t pen;
    };
    std::vector<Frame> frames;
    CallerFrame blank;
    for (ScreenCell& c : blank.cells) c = cell(' ', 0x07);
    frames.push_back({"blank", blank, 0x07});
    CallerFrame text = blank;
    put_text(text, 0, 0, "Pinwall \xa4\xa4\xa4\xe5", 0x1F);
    put_text(text, 5, 10, "\xa2\x77\xa2\x77 \xdb\xb0 x", 0x4E);
    put_text(text, 12, 70, "          ", 0x30);  // blanks on a background
    put_text(text, 23, 0, "last row", 0x8C);
    text.cursor_row = 5;
    text.cursor_col = 17;
    frames.push_back({"text, Big5, CP437 and colours", text, 0x1E});
    CallerFrame full = blank;
    for (int r = 0; r < caller_rows; ++r) put_text(full, r, 0, std::string(caller_cols, static_cast<char>('a' + r)), 0x02);
    full.cursor_row = 23;
    full.cursor_col = 79;
    frames.push_back({"every cell", full, 0x07});

    for (const Frame& f : frames) {
        std::vector<uint8_t> out(dos_repaint_max_bytes);
        const std::size_t n = dos_repaint(f.frame, f.pen, out);
        ASSERT_GT(n, 0u) << f.name;
        CallerScreen model;
        const std::string before = "\x1b[1;44mold\x1b[10;10Hstuff";
        caller_screen_feed(model, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(before.data()), before.size()));
        caller_screen_feed(model, std::span<const uint8_t>(out.data(), n));
        const CallerFrame shown = caller_screen_frame(model);
        CallerFrame want = f.frame;
        // The bottom-right cell is left to the clear, which scrolls no terminal.
        want.cells.back() = cell(' ', 0x07);
        for (int i = 0; i < caller_rows * caller_cols; ++i) {
            const bool blank_cell = (want.cells[i] & 0xFF) == ' ' && (shown.cells[i] & 0xFF) == ' ';
            if (blank_cell) {  // only a blank's background shows
                EXPECT_EQ(want.cells[i] >> 12 & 7, shown.cells[i] >> 12 & 7) << f.name << " cell " << i;
            } else {
                EXPECT_EQ(want.cells[i], shown.cells[i]) << f.name << " cell " << i;
            }
        }
        EXPECT_EQ(shown.cursor_row, f.frame.cursor_row) << f.name;
        EXPECT_EQ(shown.cursor_col, f.frame.cursor_col) << f.name;
        EXPECT_EQ(model.interp.attr, f.pen) << f.name;
    }
    std::vector<uint8_t> small(100);
    EXPECT_EQ(dos_repaint(blank, 0x07, small), 0u);
}

}  // namespace
