// The caller's VT renderer against libvterm standing in for the caller's
// terminal (tests/unit/vt_client.h): a terminal brought to one picture and
// fed the change to the next shows the next, in characters (after the
// substitutes of term/caller_glyphs.h), colours and cursor, for Big5 and
// UTF-8 clients. Every stream is also checked for what must never reach a
// caller (vt_client::wire_problems) and against the stated upper bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "term/vt_render.h"
#include "vt_client.h"

namespace {

using vt_client::Client;

constexpr CallerCharset charsets[] = {CallerCharset::big5, CallerCharset::utf8};

const char* charset_name(CallerCharset cs) { return cs == CallerCharset::big5 ? "big5" : "utf8"; }

// A cell's index in the flat array is row * caller_cols + col, so with 80 columns row 2, column 5
// is cell 165.
constexpr std::size_t frame_cells = caller_rows * caller_cols;

// The cursor keeps CallerFrame's default, and the tests that compare exact bytes count on that
// being the top-left corner.
CallerFrame blank_frame(uint8_t attr = 0x07) {
    CallerFrame f;
    f.cells.fill(make_cell(' ', attr));
    return f;
}

// One byte goes into one cell, so a Big5 character takes two cells, matching the two columns it is
// drawn in. Text is cut at the right edge and never wraps, which can leave a lead byte alone in
// the last column. The row is not checked, so callers must pass one that is on the screen.
void put(CallerFrame& f, int row, int col, std::string_view bytes, uint8_t attr = 0x07) {
    for (char ch : bytes) {
        if (col >= caller_cols) break;
        f.cells[static_cast<std::size_t>(row * caller_cols + col++)] = make_cell(static_cast<uint8_t>(ch), attr);
    }
}

std::string render(const CallerFrame* before, const CallerFrame& after, CallerCharset cs) {
    // The buffer is exactly as large as the stated bound, so each call in these tests also
    // exercises that bound as a sufficient size.
    std::vector<uint8_t> out(vt_render_max_bytes);
    const std::size_t n = vt_render(before, after, cs, out);
    EXPECT_LE(n, vt_render_max_bytes);
    std::string s(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    // The wire check needs to know where the stream starts. After a known frame that is its
    // cursor, clamped as the renderer holds it; -1 stands for a terminal whose cursor position is
    // unknown.
    const int row = before ? std::clamp(before->cursor_row, 0, caller_rows - 1) : -1;
    const int col = before ? std::clamp(before->cursor_col, 0, caller_cols - 1) : -1;
    EXPECT_EQ(vt_client::wire_problems(s, cs, row, col), "") << charset_name(cs);
    return s;
}

std::string describe(const CallerColumn& c) {
    char b[64];
    std::snprintf(b, sizeof b, "U+%04X big5 %04X attr %02X width %d", static_cast<unsigned>(c.code), c.big5, c.attr,
                  c.width);
    return b;
}

// The client shows what vt_shown_columns says, with the cursor in place.
void expect_shows(Client& client, const CallerFrame& f, CallerCharset cs, const std::string& context) {
    std::array<CallerColumn, frame_cells> want{}, got{};
    // The expectation comes from vt_shown_columns rather than from the raw cells, because the same
    // frame may show different characters to a Big5 and a UTF-8 client.
    vt_shown_columns(f, cs, want);
    std::string problems;
    client.columns(got, &problems);
    EXPECT_EQ(problems, "") << context;
    int mismatches = 0;
    // One misplaced move can shift a whole screen, so reporting stops after five mismatches.
    for (std::size_t i = 0; i < frame_cells && mismatches < 5; ++i) {
        if (want[i] == got[i]) continue;
        ++mismatches;
        ADD_FAILURE() << context << " " << charset_name(cs) << ": row " << i / caller_cols << " col "
                      << i % caller_cols << ": want " << describe(want[i]) << ", shows " << describe(got[i]);
    }
    const VTermPos pos = client.cursor();
    // A cursor outside the frame is expected at the nearest edge: row 99 becomes the last row and
    // column -5 becomes column 0.
    EXPECT_EQ(pos.row, std::clamp(f.cursor_row, 0, caller_rows - 1)) << context;
    EXPECT_EQ(pos.col, std::clamp(f.cursor_col, 0, caller_cols - 1)) << context;
}

// ---- frames ----

const std::string zhong = "\xa4\xa4";       // 中
const std::string wen = "\xa4\xe5";         // 文
const std::string big5_box_h = "\xa2\xa4";  // ═ of Big5
const std::string big5_square = "\xa1\xbd"; // ■ of Big5

CallerFrame menu_like() {
    CallerFrame f = blank_frame();
    // '=' is 0x3D, below the lowest Big5 trail byte 0x40, so 0xC9 cannot pair with it and stays a
    // box corner. The right corner lands on column 2 + 1 + 40 = 43, which is where the side bar of
    // the next row is put.
    put(f, 0, 2, "\xc9" + std::string(40, '=') + "\xbb", 0x09);
    put(f, 1, 2, "\xba", 0x09);
    put(f, 1, 5, zhong + wen + " Pinwall", 0x0E);
    put(f, 1, 43, "\xba", 0x09);
    // The text fills columns 2 to 9: two for the symbol and its blank, four for the Chinese, two
    // for the colon and blank. The cursor set below at column 10 therefore sits right behind the
    // prompt.
    put(f, 3, 2, "\xfe " + zhong + wen + ": ", 0x0B);
    put(f, 5, 0, big5_box_h + big5_box_h + big5_box_h + " " + big5_square + " x", 0x1F);
    f.cursor_row = 3;
    f.cursor_col = 10;
    return f;
}

struct FramePair {
    const char* name;
    CallerFrame before;
    CallerFrame after;
};

std::vector<FramePair> frame_pairs() {
    std::vector<FramePair> pairs;
    auto add = [&](const char* name, CallerFrame before, CallerFrame after) {
        pairs.push_back(FramePair{name, std::move(before), std::move(after)});
    };
    const CallerFrame menu = menu_like();
    add("blank to menu", blank_frame(), menu);
    add("menu to blank", menu, blank_frame());
    {
        CallerFrame a = menu;
        put(a, 3, 10, "w", 0x0B);
        a.cursor_col = 11;
        add("one letter typed", menu, a);
    }
    {
        CallerFrame a = menu;
        put(a, 1, 5, "a" + zhong + wen, 0x0E);  // every pair moves one column right
        add("Chinese shifted by one column", menu, a);
        add("Chinese shifted back", a, menu);
    }
    {
        CallerFrame a = menu;
        put(a, 1, 6, "b", 0x0E);  // the trail half of 中 replaced
        add("half of a Chinese character overwritten", menu, a);
    }
    {
        CallerFrame b = blank_frame(), a = blank_frame();
        for (int i = 0; i < 256; ++i) put(b, i / 16, (i % 16) * 5, "x", static_cast<uint8_t>(i));
        for (int i = 0; i < 256; ++i) put(a, i / 16, (i % 16) * 5, "y ", static_cast<uint8_t>(255 - i));
        add("every attribute", b, a);
    }
    {
        CallerFrame b = blank_frame(), a = blank_frame();
        for (int row = 0; row < caller_rows; ++row) put(b, row, 0, std::string(caller_cols, static_cast<char>('A' + row)), 0x1E);
        for (int row = 0; row < caller_rows; ++row) put(a, row, 0, std::string(caller_cols, static_cast<char>('a' + row)), 0x4F);
        a.cursor_row = 23;
        a.cursor_col = 79;
        add("every cell, to the last column of every row", b, a);
        add("full screen to blank", a, blank_frame());
    }
    {
        CallerFrame b = blank_frame(), a = blank_frame();
        for (int row = 0; row < caller_rows; ++row) put(b, row, 0, std::string(caller_cols, '#'), 0x07);
        a = b;
        for (int row = 0; row < caller_rows; row += 2) put(a, row, 10, std::string(70, ' '), 0x07);
        add("line ends erased", b, a);
        CallerFrame c = b;
        for (int row = 0; row < caller_rows; row += 3) put(c, row, 20, std::string(60, ' '), 0x17);
        add("line ends blanked in a colour", b, c);
    }
    {
        CallerFrame b = blank_frame(), a = blank_frame();
        put(b, 23, 70, "0123456789", 0x07);
        put(a, 23, 70, "abcdefghij", 0x2F);
        add("bottom row to its last cell", b, a);
        CallerFrame c = blank_frame();
        put(c, 23, 78, zhong, 0x0E);
        add("Chinese ending on the bottom-right cell", b, c);
        CallerFrame d = blank_frame();
        put(d, 22, 78, zhong, 0x0E);
        put(d, 23, 79, " ", 0x40);
        add("Chinese at the end of a row, coloured bottom-right blank", c, d);
        CallerFrame e = blank_frame();
        put(e, 23, 78, "\xfe ", 0x1B);
        add("a symbol before the bottom-right blank", d, e);
    }
    {
        // CP437 graphics of every kind, alone, before blanks, before
        // letters and in runs (that mostly pair as Big5).
        CallerFrame b = blank_frame(), a = blank_frame();
        int row = 0, col = 0;
        for (int byte = 1; byte < 256; ++byte) {
            if (byte >= 0x20 && byte < 0x7F) continue;
            const auto ch = static_cast<char>(byte);
            std::string piece = std::string(1, ch) + " " + ch + "x" + ch + ch + " ";
            if (col + static_cast<int>(piece.size()) > caller_cols) {
                ++row;
                col = 0;
            }
            put(a, row, col, piece, static_cast<uint8_t>(0x07 + (byte % 7) * 0x10));
            col += static_cast<int>(piece.size());
        }
        a.cursor_row = row;
        add("every graphic", b, a);
        add("graphics away", a, b);
    }
    {
        // Text run off the bottom: the screen moved up two rows, a line and
        // a question on the new ones. The bottom row ran to its last cell,
        // which the terminal never got, and shows again one row up.
        CallerFrame b = blank_frame(), a = blank_frame();
        for (int row = 0; row < caller_rows; ++row)
            put(b, row, 0, std::to_string(row) + " " + zhong + " line " + std::string(row * 3, '.'), 0x07 + row % 4);
        put(b, 23, 0, std::string(caller_cols, '='), 0x1E);
        std::copy(b.cells.begin() + 2 * caller_cols, b.cells.end(), a.cells.begin());
        std::fill(a.cells.end() - 2 * caller_cols, a.cells.end(), make_cell(' ', 0x07));
        put(a, 22, 0, "after " + wen, 0x0F);
        put(a, 23, 2, "Save? (Y/N)", 0x0E);
        a.cursor_row = 23;
        a.cursor_col = 14;
        add("scrolled up two rows", b, a);
    }
    {
        CallerFrame b = menu, a = menu;
        a.cursor_row = 23;
        a.cursor_col = 0;
        add("cursor only", b, a);
        a.cursor_row = 99;
        a.cursor_col = -5;
        add("cursor off the screen is held at its edge", b, a);
    }
    return pairs;
}

TEST(VtRender, TerminalBroughtToBeforeShowsAfter) {
    for (const FramePair& pair : frame_pairs()) {
        for (CallerCharset cs : charsets) {
            // Each pair and charset gets a fresh terminal. It is first brought to the earlier
            // frame by a full redraw and checked, so a failure after the second stream points to
            // the change and not to the starting picture.
            Client client(cs);
            client.feed(render(nullptr, pair.before, cs));
            expect_shows(client, pair.before, cs, std::string(pair.name) + " (before)");
            client.feed(render(&pair.before, pair.after, cs));
            expect_shows(client, pair.after, cs, pair.name);
        }
    }
}

// ---- random frames ----

struct Noise {
    // Seeded with a constant by each test, so a failing step can be reproduced. The standard fixes
    // the output of mt19937 but not that of the library distributions, which is why the numbers
    // are reduced with a plain remainder. The argument of below must be above zero.
    std::mt19937 rng;
    int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    uint8_t attr() {
        constexpr uint8_t common[] = {0x07, 0x07, 0x0F, 0x1E, 0x0B, 0x70, 0x8C, 0x47};
        // One draw in four takes any of the 256 attributes; the rest come from a short list, with
        // 0x07 entered twice, so that neighbouring pieces often share a pen and the renderer gets
        // runs to join.
        return below(4) == 0 ? static_cast<uint8_t>(below(256)) : common[below(8)];
    }

    // A stretch of what door screens hold: text, Chinese, art, blanks.
    std::string piece() {
        static const std::string chinese[] = {zhong, wen, "\xa4\x40", "\xb0\xaa", big5_box_h, big5_square, "\xf9\xf9", "\xa2\x77"};
        std::string s;
        const int n = 1 + below(12);
        for (int i = 0; i < n; ++i) {
            switch (below(6)) {
            case 0: s += static_cast<char>('!' + below(94)); break;
            case 1: s += chinese[below(8)]; break;
            // A single high byte may be a Big5 lead and pair with whatever is appended next, or
            // with a cell already in the frame, which gives pairings nobody listed by hand.
            case 2: s += static_cast<char>(below(2) ? 0x80 + below(128) : 1 + below(31)); break;
            // The zero byte needs the counted constructor; a string made from the literal "\0"
            // would be empty and add no cell.
            case 3: s += below(2) ? " " : std::string(1, '\0'); break;
            case 4: s += "\xfe "; break;
            default: s += static_cast<char>('a' + below(26)); break;
            }
        }
        return s;
    }

    CallerFrame frame() {
        CallerFrame f = blank_frame(attr());
        // Up to 39 pieces land anywhere and may overlap, so later ones cut earlier Chinese
        // characters in half.
        for (int k = below(40); k > 0; --k) put(f, below(caller_rows), below(caller_cols), piece(), attr());
        f.cursor_row = below(caller_rows);
        f.cursor_col = below(caller_cols);
        return f;
    }

    // The next picture: typing, a few edits, an erased line, a scroll or a
    // new screen.
    CallerFrame next(const CallerFrame& f) {
        CallerFrame n = f;
        switch (below(6)) {
        case 0: return frame();
        case 1:
            // Scrolls up by one row. The ranges overlap, which std::copy allows here because the
            // destination begins before the source.
            std::copy(n.cells.begin() + caller_cols, n.cells.end(), n.cells.begin());
            std::fill(n.cells.end() - caller_cols, n.cells.end(), make_cell(' ', attr()));
            break;
        case 2: {
            const int row = below(caller_rows), col = below(caller_cols);
            // Half of these erasures use 0x07 and the others a random attribute, so both plain and
            // coloured line ends occur.
            std::fill(n.cells.begin() + row * caller_cols + col, n.cells.begin() + (row + 1) * caller_cols,
                      make_cell(' ', below(2) ? 0x07 : attr()));
            break;
        }
        case 3: {
            const int row = f.cursor_row, col = f.cursor_col;
            // Typing happens at the old cursor with one or two bytes, and the early return keeps
            // the new cursor beside it instead of moving it at random as the other edits do.
            put(n, row, col, piece().substr(0, 2), attr());
            n.cursor_col = std::min(col + 2, caller_cols - 1);
            return n;
        }
        default:
            for (int k = 1 + below(6); k > 0; --k) put(n, below(caller_rows), below(caller_cols), piece(), attr());
            break;
        }
        n.cursor_row = below(caller_rows);
        n.cursor_col = below(caller_cols);
        return n;
    }

    // Whatever a terminal may show before the door takes it over.
    std::string garbage() {
        // Leaves scattered text, an arbitrary cursor and a pen that may have bold and blink set. A
        // full redraw that relied on any of these being at their defaults would show wrong colours
        // or positions.
        std::string s;
        for (int k = 0; k < 60; ++k) {
            s += "\x1b[" + std::to_string(1 + below(caller_rows)) + ";" + std::to_string(1 + below(caller_cols)) + "H";
            s += "\x1b[" + std::to_string(30 + below(8)) + ";" + std::to_string(40 + below(8)) + (below(2) ? ";1;5m" : "m");
            for (int i = below(30); i > 0; --i) s += static_cast<char>('!' + below(94));
        }
        return s;
    }
};

TEST(VtRender, RandomFramesOneAfterAnother) {
    for (CallerCharset cs : charsets) {
        // The generator is seeded anew for each charset, so both clients go through the same
        // sequence of frames.
        Noise noise{std::mt19937(20261224)};
        Client client(cs);
        CallerFrame shown = noise.frame();
        client.feed(render(nullptr, shown, cs));
        expect_shows(client, shown, cs, "first frame");
        // Each step builds on the terminal left by the one before, so errors would pile up after
        // the first failure. HasFailure covers the whole test, so a failure with the first charset
        // also skips the steps of the second.
        for (int step = 1; step <= 400 && !HasFailure(); ++step) {
            const CallerFrame next = noise.next(shown);
            // vt_render is told the previous frame and nothing else about the terminal. Each
            // stream must therefore leave pen and cursor in the state the next call will infer
            // from that frame; a slip shows up some steps later.
            client.feed(render(&shown, next, cs));
            expect_shows(client, next, cs, "step " + std::to_string(step));
            shown = next;
        }
    }
}

TEST(VtRender, FullRedrawFromAnUnknownState) {
    for (CallerCharset cs : charsets) {
        Noise noise{std::mt19937(7)};
        for (int k = 0; k < 20 && !HasFailure(); ++k) {
            Client client(cs);
            client.feed(noise.garbage());
            const CallerFrame f = noise.frame();
            client.feed(render(nullptr, f, cs));
            expect_shows(client, f, cs, "redraw " + std::to_string(k));
        }
    }
}

// ---- bytes ----

// The longest streams: every column its own character in its own pen, in
// pens that need a reset each time, for UTF-8 characters of three bytes;
// and every other column changed, each with a cursor move before it.
TEST(VtRender, NeverMoreThanTheStatedBound) {
    std::size_t longest = 0;
    for (CallerCharset cs : charsets) {
        CallerFrame a = blank_frame(), b = blank_frame(), c = blank_frame();
        for (std::size_t i = 0; i < frame_cells; ++i) {
            // A digit after a graphic keeps the two from pairing as Big5.
            a.cells[i] = make_cell(i % 2 ? 0xC5 : '1', i % 2 ? 0x8F : 0x1E);
            b.cells[i] = make_cell(i % 2 ? '2' : 0xB3, i % 2 ? 0xF9 : 0x0F);
            c.cells[i] = i % 2 ? a.cells[i] : make_cell(0xB3, 0xF9);
        }
        a.cursor_row = b.cursor_row = c.cursor_row = 23;
        for (const auto& [before, after] : {std::pair{&a, &b}, std::pair{&b, &a}, std::pair{&a, &c}}) {
            longest = std::max(longest, render(before, *after, cs).size());
            longest = std::max(longest, render(nullptr, *after, cs).size());
        }
        Noise noise{std::mt19937(99)};
        for (int k = 0; k < 200; ++k) {
            const CallerFrame x = noise.frame(), y = noise.frame();
            longest = std::max(longest, render(&x, y, cs).size());
        }
    }
    EXPECT_LE(longest, vt_render_max_bytes);
    // A render never sends more than a full drawing, and with no cursor move
    // between neighbouring columns a full drawing stays under half the bound.
    EXPECT_GT(longest, vt_render_max_bytes * 2 / 5) << "the frames are meant to come near the bound";
    RecordProperty("longest", static_cast<int>(longest));
}

TEST(VtRender, TooSmallABufferGetsNothingAndNothingPastIt) {
    const CallerFrame f = menu_like();
    for (CallerCharset cs : charsets) {
        std::vector<uint8_t> buf(200, 0xEE);
        // The menu needs more than 60 bytes, its 40 '=' signs being just part of it. The call must
        // return 0, and the 0xEE filling shows whether anything was written beyond the span; the
        // first 60 bytes are left unchecked.
        const std::size_t n = vt_render(nullptr, f, cs, std::span<uint8_t>(buf).first(60));
        EXPECT_EQ(n, 0u);
        EXPECT_TRUE(std::all_of(buf.begin() + 60, buf.end(), [](uint8_t b) { return b == 0xEE; }));
    }
}

// What a keystroke costs: its own bytes when the cursor is there and the
// terminal's pen is the one the door's stream draws in, in the field editor
// (a coloured field) and in line input (letters on the screen's background);
// an SGR only where the pen changes.
TEST(VtRender, AKeyCostsItsOwnBytes) {
    CallerFrame field = blank_frame();
    put(field, 4, 0, "Title: ", 0x0E);
    put(field, 4, 7, std::string(20, ' '), 0x1F);
    field.cursor_row = 4;
    field.cursor_col = 7;
    field.pen_attr = 0x1F;
    CallerFrame line = blank_frame();
    put(line, 2, 0, "1->", 0x0F);
    line.cursor_row = 2;
    line.cursor_col = 3;
    line.pen_attr = 0x0F;
    struct Key {
        const char* name;
        const CallerFrame& before;
        std::string cells;
        uint8_t attr;
        std::string big5;
        std::string utf8;
    };
    const Key keys[] = {
        {"letter in a field", field, "w", 0x1F, "w", "w"},
        {"Chinese in a field", field, zhong, 0x1F, zhong, "\xe4\xb8\xad"},
        {"letter in line input", line, "a", 0x0F, "a", "a"},
        {"Chinese in line input", line, wen, 0x0F, wen, "\xe6\x96\x87"},
        {"letter in a new colour", line, "a", 0x0C, "\x1b[31;40ma", "\x1b[31;40ma"},
    };
    for (const Key& k : keys) {
        CallerFrame typed = k.before;
        put(typed, k.before.cursor_row, k.before.cursor_col, k.cells, k.attr);
        typed.cursor_col += static_cast<int>(k.cells.size());
        typed.pen_attr = k.attr;
        EXPECT_EQ(render(&k.before, typed, CallerCharset::big5), k.big5) << k.name;
        EXPECT_EQ(render(&k.before, typed, CallerCharset::utf8), k.utf8) << k.name;
        // The next key in the same pen costs its own bytes again.
        CallerFrame again = typed;
        put(again, typed.cursor_row, typed.cursor_col, "x", k.attr);
        again.cursor_col += 1;
        for (CallerCharset cs : charsets) EXPECT_EQ(render(&typed, again, cs), "x") << k.name << " then x";
    }
    for (CallerCharset cs : charsets) EXPECT_EQ(render(&field, field, cs), "") << "nothing changed";
    // Backspace: back one column, a blank, and back onto it, as the door's
    // own echo does it; in the field and in line input alike.
    for (const CallerFrame* before : {&field, &line}) {
        CallerFrame typed = *before;
        put(typed, before->cursor_row, before->cursor_col, "ab", before->pen_attr);
        typed.cursor_col += 2;
        CallerFrame erased = typed;
        put(erased, before->cursor_row, before->cursor_col + 1, " ", before->pen_attr);
        erased.cursor_col -= 1;
        for (CallerCharset cs : charsets) EXPECT_EQ(render(&typed, erased, cs), "\b \b") << charset_name(cs);
    }
}

// Back to the row's first column is a carriage return; far back on the row
// a cursor move is shorter than the backspaces.
TEST(VtRender, LeftOnTheRowTakesTheShortestMove) {
    CallerFrame b = blank_frame();
    put(b, 3, 0, std::string(40, 'k'));
    b.cursor_row = 3;
    b.cursor_col = 40;
    CallerFrame home = b, near = b, far = b;
    home.cursor_col = 0;
    near.cursor_col = 38;
    far.cursor_col = 10;
    for (CallerCharset cs : charsets) {
        EXPECT_EQ(render(&b, home, cs), "\r") << charset_name(cs);
        EXPECT_EQ(render(&b, near, cs), "\b\b") << charset_name(cs);
        EXPECT_EQ(render(&b, far, cs), "\x1b[4;11H") << charset_name(cs);
    }
}

// Short ways to the same picture, each shown right by the terminal: a
// screen moved up by the door's text running off the bottom goes as line
// feeds on the bottom row and the rows that are new, not as every row
// again; a long run of coloured blanks in the middle of a row (a field the
// editor opens) is one erase in its background, with what follows it on
// the row drawn over the erase.
TEST(VtRender, ScrolledTextAndAColouredFieldTakeTheirShortCodes) {
    CallerFrame lines = blank_frame();
    for (int row = 0; row < caller_rows; ++row) put(lines, row, 0, "line " + std::to_string(row) + std::string(60, '-'));
    lines.cursor_row = 23;
    CallerFrame scrolled = blank_frame();
    std::copy(lines.cells.begin() + 3 * caller_cols, lines.cells.end(), scrolled.cells.begin());
    std::fill(scrolled.cells.end() - 3 * caller_cols, scrolled.cells.end(), make_cell(' ', 0x07));
    put(scrolled, 23, 0, "new");
    scrolled.cursor_row = 23;
    scrolled.cursor_col = 3;

    CallerFrame prompt = blank_frame();
    put(prompt, 9, 0, "3-> ", 0x0F);
    put(prompt, 9, 78, "ab", 0x07);
    CallerFrame field = prompt;
    put(field, 9, 4, std::string(74, ' '), 0x1B);
    field.cursor_row = 9;
    field.cursor_col = 4;
    field.pen_attr = 0x1B;

    struct Case {
        const char* name;
        const CallerFrame& before;
        const CallerFrame& after;
        std::string code;
        std::size_t fewer_than;
    };
    const Case cases[] = {
        {"scrolled three rows", lines, scrolled, "\x1b[24H\n\n\n", 120},
        {"field opened", prompt, field, "\x1b[K", 50},
    };
    for (const Case& c : cases) {
        for (CallerCharset cs : charsets) {
            const std::string got = render(&c.before, c.after, cs);
            EXPECT_NE(got.find(c.code), std::string::npos) << c.name << " " << charset_name(cs);
            EXPECT_LT(got.size(), c.fewer_than) << c.name << " " << charset_name(cs);
            Client client(cs);
            client.feed(render(nullptr, c.before, cs));
            client.feed(got);
            expect_shows(client, c.after, cs, c.name);
        }
    }
}

TEST(VtRender, ABlankedLineEndIsOneErase) {
    CallerFrame b = blank_frame();
    put(b, 6, 0, std::string(caller_cols, 'z'));
    CallerFrame a = b;
    put(a, 6, 4, std::string(caller_cols - 4, ' '));
    a.cursor_row = 6;
    a.cursor_col = 4;
    // The erase leaves the cursor where it is, already at row 6, column 4, so no closing move
    // follows. The blanks are in 0x07, as is the cell under the old cursor, so no colour is sent
    // either.
    for (CallerCharset cs : charsets) EXPECT_EQ(render(&b, a, cs), "\x1b[7;5H\x1b[K") << charset_name(cs);
}

TEST(VtRender, ANewScreenComesAsAClearWhenThatIsShorter) {
    CallerFrame b = blank_frame();
    for (int row = 0; row < caller_rows; ++row) put(b, row, 0, std::string(60, 'q'), 0x1E);
    CallerFrame a = blank_frame();
    put(a, 0, 0, "Hello", 0x07);
    a.cursor_col = 5;
    // The reset precedes the clear because many terminals fill erased cells with the current
    // background. Clearing does not move the cursor, hence the separate home, and "Hello" ends on
    // column 5 where the frame wants the cursor.
    for (CallerCharset cs : charsets) EXPECT_EQ(render(&b, a, cs), "\x1b[0m\x1b[2J\x1b[HHello") << charset_name(cs);
}

// The bottom-right cell is never written: what would reach it is a blank,
// and a two-column character ending on it gives way too.
TEST(VtRender, TheBottomRightCellShowsABlank) {
    struct Case {
        const char* name;
        std::string cells;
        // The column left of the corner, as each charset should show it. A Big5 client gets '#'
        // for the square symbol, while a UTF-8 client gets the square itself.
        CallerColumn big5_78, utf8_78;
    };
    const Case cases[] = {
        {"Chinese", zhong, caller_blank(0x1B), caller_blank(0x1B)},
        {"symbol and blank", "\xfe ", CallerColumn{U'#', 0, 0x1B, 1}, CallerColumn{U'■', 0, 0x1B, 1}},
        {"letters", "ab", CallerColumn{U'a', 0, 0x1B, 1}, CallerColumn{U'a', 0, 0x1B, 1}},
    };
    for (const Case& c : cases) {
        CallerFrame f = blank_frame();
        put(f, 23, 78, c.cells, 0x1B);
        for (CallerCharset cs : charsets) {
            std::array<CallerColumn, frame_cells> shown{};
            vt_shown_columns(f, cs, shown);
            EXPECT_EQ(shown[frame_cells - 2], cs == CallerCharset::big5 ? c.big5_78 : c.utf8_78) << c.name;
            // The corner loses its character but keeps its attribute, so a coloured bar still
            // reaches the edge.
            EXPECT_EQ(shown[frame_cells - 1], caller_blank(0x1B)) << c.name;
        }
    }
}

// A Big5 box or block character that Unicode draws one column wide goes to a
// UTF-8 client as its two columns, left to right with nothing between them,
// and what follows it on the row follows without a cursor move, as after
// any narrow character.
TEST(VtRender, BoxCharactersGoLeftToRightWithoutACursorMove) {
    const std::string lower_block = "\xa2\x62";  // ▁ of Big5
    struct Case {
        const char* name;
        std::string cells;
        std::string utf8;
    };
    const Case cases[] = {
        {"double line, and a letter", big5_box_h + big5_box_h + "x", "\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90x"},
        {"block, and a letter", lower_block + "y", "\xe2\x96\x81\xe2\x96\x81y"},
        {"CP437 line and square", "\xcd" "12\xfe" "3", "\xe2\x95\x90" "12\xe2\x96\xa0" "3"},
    };
    for (const Case& c : cases) {
        CallerFrame f = blank_frame();
        put(f, 2, 0, c.cells);
        f.cursor_row = 2;
        f.cursor_col = static_cast<int>(c.cells.size());
        EXPECT_EQ(render(nullptr, f, CallerCharset::utf8), "\x1b[0m\x1b[2J\x1b[H\x1b[3H" + c.utf8) << c.name;
        // As a change: only the changed row, from its first column.
        const CallerFrame before = blank_frame();
        EXPECT_EQ(render(&before, f, CallerCharset::utf8), "\x1b[3H" + c.utf8) << c.name;
    }
}

}  // namespace
