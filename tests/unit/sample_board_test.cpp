// The sample board's screens on the sysop's screen and on every kind of
// caller: the same frame characters at the same columns everywhere, and no
// ASCII stand-in for any of them.
//
// The sysop's screen is the text memory after the local interpreter showed
// the file, read as the renderer reads it (platform/glyphs.h). Callers:
//   vt + big5 / vt + utf8   the file's picture through vt_render into a
//                           libvterm client of that charset;
//   ansi-bbs on a Big5 terminal   the file's own bytes into a byte-cell Big5 client.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/glyphs.h"
#include "platform/video.h"
#include "term/ansi_interp.h"
#include "term/caller_glyphs.h"
#include "term/vt_render.h"
#include "vt_client.h"

namespace {

constexpr std::size_t frame_cells = caller_rows * caller_cols;

std::string board_file(const char* name) {
    std::ifstream in(std::string(PINWALL_SOURCE_DIR) + "/examples/board/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sysop's screen after the file: rows 1 to 24 as a caller frame.
CallerFrame shown_locally(const std::string& file) {
    video_reset();
    con_reset();
    ansi_reset();
    for (char ch : file) ansi_put(static_cast<uint8_t>(ch));
    CallerFrame f;
    std::copy(text_memory, text_memory + frame_cells, f.cells.begin());
    f.cursor_row = std::min<int>(ansi.row, caller_rows - 1);
    f.cursor_col = std::min<int>(ansi.col, caller_cols - 1);
    return f;
}

// The sysop's glyph of every column: a Chinese or Big5 box character on its
// first column, nothing on its second.
std::vector<char32_t> sysop_glyphs(const CallerFrame& f) {
    std::vector<char32_t> out(frame_cells);
    for (int row = 0; row < caller_rows; ++row) {
        std::vector<CellGlyph> g(caller_cols);
        glyphs_for_row(std::span<const ScreenCell>(f.cells).subspan(row * caller_cols, caller_cols), LocalCharset::big5, g);
        for (int c = 0; c < caller_cols; ++c) out[row * caller_cols + c] = g[c].code;
    }
    return out;
}

std::vector<CallerColumn> client_columns(vt_client::Client& client, std::string* problems) {
    std::vector<CallerColumn> got(frame_cells);
    client.columns(std::span<CallerColumn, frame_cells>(got.data(), frame_cells), problems);
    return got;
}

bool is_art(char32_t u) { return std::u32string_view(U"╔╗╚╝═║▁▂▃▄▅▆▇█■").find(u) != std::u32string_view::npos; }

TEST(SampleBoard, FramesAreTheSameCharactersOnEveryScreen) {
    for (const char* name : {"PWLWEL.ANS", "PWLTOP.ANS", "PWLCHS.ANS"}) {
        SCOPED_TRACE(name);
        const std::string file = board_file(name);
        ASSERT_FALSE(file.empty());
        const CallerFrame frame = shown_locally(file);
        const std::vector<char32_t> sysop = sysop_glyphs(frame);
        const int art = static_cast<int>(std::count_if(sysop.begin(), sysop.end(), is_art));
        EXPECT_GT(art, 50) << "the frames and shading are Big5 characters on the sysop's screen";
        for (char32_t u : sysop) EXPECT_FALSE(u >= 0x2500 && u <= 0x25FF && u != 0 && !is_art(u)) << std::hex << uint32_t(u);

        struct Caller {
            const char* profile;
            CallerCharset charset;
            bool raw;  // the file's own bytes, as under ansi-bbs
        };
        for (const Caller& caller : {Caller{"vt big5", CallerCharset::big5, false}, Caller{"vt utf8", CallerCharset::utf8, false},
                                     Caller{"ansi-bbs big5", CallerCharset::big5, true}}) {
            SCOPED_TRACE(caller.profile);
            vt_client::Client client(caller.charset);
            if (caller.raw) {
                client.feed(file);
            } else {
                std::vector<uint8_t> out(vt_render_max_bytes);
                const std::size_t n = vt_render(nullptr, frame, caller.charset, out);
                client.feed(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)));
            }
            std::string problems;
            const std::vector<CallerColumn> got = client_columns(client, &problems);
            EXPECT_EQ(problems, "");
            int differ = 0;
            for (std::size_t i = 0; i < frame_cells; ++i) {
                // Where the sysop's screen has a character, the caller has it
                // at the same column; a UTF-8 terminal draws the Big5 box
                // characters one column wide and continues them in the next.
                if (sysop[i] == 0 || sysop[i] == U' ') continue;
                if (got[i].code != sysop[i] && ++differ <= 5)
                    ADD_FAILURE() << "row " << i / caller_cols << " col " << i % caller_cols << ": sysop U+" << std::hex
                                  << uint32_t(sysop[i]) << ", caller U+" << uint32_t(got[i].code);
            }
            EXPECT_EQ(differ, 0);
        }
    }
}

std::string rendered(const CallerFrame* before, const CallerFrame& after, CallerCharset cs) {
    std::vector<uint8_t> out(vt_render_max_bytes);
    const std::size_t n = vt_render(before, after, cs, out);
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

// For each column, the stream's byte where the character drawn there starts,
// and whether it came straight after the character of the column before,
// with no code between them. Tracks cursor moves and characters only, as
// the renderer writes them.
struct Drawn {
    std::vector<std::size_t> at = std::vector<std::size_t>(frame_cells, SIZE_MAX);
    std::vector<bool> straight_after = std::vector<bool>(frame_cells, false);
};

Drawn drawn_columns(const std::string& s) {
    Drawn d;
    int row = 0, col = 0;
    bool after_char = false;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '\x1b') {
            std::size_t j = i + 2;
            while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
            if (j < s.size() && s[j] == 'H') {
                int r = 1, c = 1;
                std::sscanf(s.c_str() + i + 2, "%d;%d", &r, &c);
                row = r - 1;
                col = j == i + 2 ? 0 : c - 1;
            }
            after_char = false;
            i = j + 1;
            continue;
        }
        char32_t u = 0;
        const std::size_t n = std::max<std::size_t>(1, vt_client::utf8_char(s, i, &u));
        if (row < caller_rows && col < caller_cols) {
            const auto cell = static_cast<std::size_t>(row * caller_cols + col);
            d.at[cell] = i;
            d.straight_after[cell] = after_char;
        }
        col += always_wide(u) ? 2 : 1;
        after_char = true;
        i += n;
    }
    return d;
}

// A UTF-8 client gets the Big5 frame and block characters that Unicode draws
// one column wide as their two columns, left to right, the second straight
// after the first, both in a full drawing and as the change from the screen
// before.
TEST(SampleBoard, BoxCharactersGoLeftToRightWithNoMoveBetweenTheirColumns) {
    std::vector<CallerFrame> frames;
    frames.reserve(3);
    for (const char* name : {"PWLWEL.ANS", "PWLTOP.ANS", "PWLCHS.ANS"}) frames.push_back(shown_locally(board_file(name)));
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const CallerFrame& frame = frames[k];
        const CallerFrame* previous = k > 0 ? &frames[k - 1] : nullptr;
        for (const CallerFrame* before : {static_cast<const CallerFrame*>(nullptr), previous}) {
            const Drawn d = drawn_columns(rendered(before, frame, CallerCharset::utf8));
            std::array<CallerColumn, frame_cells> shown{};
            vt_shown_columns(frame, CallerCharset::utf8, shown);
            const std::vector<char32_t> sysop = sysop_glyphs(frame);
            int pairs = 0;
            for (std::size_t i = 0; i + 1 < frame_cells; ++i) {
                const bool narrow_pair = is_art(sysop[i]) && sysop[i + 1] == 0 && shown[i].width == 1;
                if (!narrow_pair || d.at[i] == SIZE_MAX || d.at[i + 1] == SIZE_MAX) continue;
                ++pairs;
                EXPECT_LT(d.at[i], d.at[i + 1]) << "screen " << k << " row " << i / caller_cols << " col " << i % caller_cols;
                EXPECT_TRUE(d.straight_after[i + 1]) << "screen " << k << " row " << i / caller_cols << " col " << i % caller_cols;
            }
            if (before == nullptr) {
                EXPECT_GT(pairs, 50) << "screen " << k;
            }
        }
    }
}

}  // namespace
