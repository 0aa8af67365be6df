// The local ANSI interpreter on any screen-file bytes, in any console window.
//
// What must stay true:
// - the bytes given one at a time (ansi_put) and the same bytes given as
//   blocks cut anywhere (ansi_write) end in the same state: the
//   interpreter's record, every cell, the cursor, the attribute, the bell;
// - the hardware cursor stays on the screen, and in the whole-screen window
//   the console cursor inside it, whatever the interpreter's own (unclamped)
//   cursor says. (In a smaller window the line end the interpreter writes to
//   the DOS standard output may move the cursor below it, as on DOS.)
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/console.h"
#include "platform/video.h"
#include "term/ansi_interp.h"

namespace {

struct Window {
    int left, top, right, bottom;  // 1-based screen corners
};

struct State {
    AnsiState state;
    std::string params;
    uint16_t param_len;
    uint8_t attr;
    uint16_t row, col, saved_row, saved_col;
    std::vector<ScreenCell> cells;
    int cursor_row, cursor_col;
    uint8_t console_attr;
    int bells;
    bool operator==(const State&) const = default;
};

State capture() {
    State s{ansi.state, std::string(ansi.params, ansi.param_len), ansi.param_len, ansi.attr, ansi.row,
            ansi.col, ansi.saved_row, ansi.saved_col, {}, 0, 0, con_attr(), 0};
    s.cells.assign(text_memory, text_memory + screen_cells);
    s.cursor_row = bios_get_cursor().row;
    s.cursor_col = bios_get_cursor().col;
    while (video_take_bell() != 0) ++s.bells;
    return s;
}

// The screen before the bytes: a pattern that no drawing produces by chance.
void start(const Window& w) {
    video_reset();
    for (int i = 0; i < screen_cells; ++i) text_memory[i] = make_cell(static_cast<uint8_t>('a' + i % 26), 0x5A);
    con_reset();
    ansi_reset();
    while (video_take_bell() != 0) {
    }
    con_window(w.left, w.top, w.right, w.bottom);
    con_goto(1, 1);
}

void check_cursor(const Window& w) {
    const BiosCursor c = bios_get_cursor();
    FUZZ_CHECK(video_on_screen(c.row, c.col));
    if (w.top == 1 && w.bottom == screen_rows) {
        FUZZ_CHECK(con_where_x() >= 1 && con_where_x() <= screen_cols);
        FUZZ_CHECK(con_where_y() >= 1 && con_where_y() <= screen_rows);
    }
}

// The windows the kit draws in: the whole screen, the rows above the status
// line, the status line.
constexpr Window kit_windows[] = {
    {1, 1, screen_cols, screen_rows}, {1, 1, screen_cols, screen_rows - 1}, {1, screen_rows, screen_cols, screen_rows}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const Window w = kit_windows[in.byte() % std::size(kit_windows)];
    const std::span<const uint8_t> cuts = in.take(in.byte() % 16);
    const std::span<const uint8_t> bytes = in.rest();

    start(w);
    for (uint8_t b : bytes) {
        ansi_put(b);
        check_cursor(w);
    }
    const State one_by_one = capture();

    start(w);
    std::size_t at = 0;
    for (uint8_t cut : cuts) {
        const std::size_t n = std::min<std::size_t>(cut, bytes.size() - at);
        ansi_write(bytes.subspan(at, n));
        check_cursor(w);
        at += n;
    }
    ansi_write(bytes.subspan(at));
    check_cursor(w);
    const State in_blocks = capture();
    FUZZ_CHECK(one_by_one == in_blocks);

    return 0;
}
