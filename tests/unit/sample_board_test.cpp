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

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/glyphs.h"
#include "platform/video.h"
#include "term/ansi_interp.h"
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

// A UTF-8 terminal that draws box characters two columns wide, as East Asian
// terminals may: the screens one after another, each as the change from the
// last. Every character of the sysop's screen is at its own column there,
// and a Big5 frame character covers both of its columns.
TEST(SampleBoard, FramesHoldOnATerminalThatDrawsAmbiguousCharactersWide) {
    vt_client::WideAmbiguousScreen screen;
    const CallerFrame* before = nullptr;
    std::vector<CallerFrame> frames;
    frames.reserve(3);
    for (const char* name : {"PWLWEL.ANS", "PWLTOP.ANS", "PWLCHS.ANS"}) {
        SCOPED_TRACE(name);
        frames.push_back(shown_locally(board_file(name)));
        const CallerFrame& frame = frames.back();
        screen.feed(rendered(before, frame, CallerCharset::utf8));
        before = &frame;
        EXPECT_EQ(screen.problems, "");
        const std::vector<char32_t> sysop = sysop_glyphs(frame);
        int differ = 0;
        for (std::size_t i = 0; i < frame_cells; ++i) {
            if (sysop[i] == 0 || sysop[i] == U' ' || i == frame_cells - 1) continue;
            if (screen.cells[i] != sysop[i] && ++differ <= 5)
                ADD_FAILURE() << "row " << i / caller_cols << " col " << i % caller_cols << ": sysop U+" << std::hex
                              << uint32_t(sysop[i]) << ", terminal U+" << uint32_t(screen.cells[i]);
        }
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace
