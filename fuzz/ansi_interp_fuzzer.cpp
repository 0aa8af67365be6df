// The ANSI interpreter on any bytes, under the screen-file rules of the local
// screen and under the terminal rules of a caller's screen.
//
// What must stay true:
// - the bytes given one at a time (ansi_put) and the same bytes given as
//   blocks cut anywhere (ansi_write) end in the same state: the
//   interpreter's record, every cell, the cursor, the attribute, the bell;
// - the screen's cursor stays on the screen, and in a whole-screen window
//   the console cursor inside it. (In a smaller window the line end the
//   screen-file rules write to the DOS standard output may move the cursor
//   below it, as on DOS.)
// - under the terminal rules the interpreter's own cursor is held to the
//   screen too (or stands just past the bottom-right cell, or on the
//   invisible row just below the screen).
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

// One interpreter drawing on a screen of its own.
struct Model {
    TextScreen screen;
    Console console;
    AnsiInterp interp;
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

State capture(Model& m) {
    const AnsiInterp& a = m.interp;
    State s{a.state, std::string(a.params, a.param_len), a.param_len, a.attr, a.row, a.col, a.saved_row,
            a.saved_col, {}, m.screen.cursor.row, m.screen.cursor.col, con_attr(m.console), 0};
    s.cells.assign(m.screen.cells, m.screen.cells + screen_cells);
    while (video_take_bell(m.screen) != 0) ++s.bells;
    return s;
}

// The screen before the bytes holds a pattern that no drawing gives by chance.
void start(Model& m, int rows, const Window& w, AnsiRules rules) {
    video_reset(m.screen, rows);
    for (int i = 0; i < screen_cells; ++i) m.screen.cells[i] = make_cell(static_cast<uint8_t>('a' + i % 26), 0x5A);
    con_reset(m.console, m.screen);
    con_window(m.console, w.left, w.top, w.right, w.bottom);
    con_goto(m.console, 1, 1);
    ansi_reset(m.interp, m.console, rules);
}

void check_cursor(Model& m, const Window& w) {
    const TextScreen& s = m.screen;
    FUZZ_CHECK(video_on_screen(s, s.cursor.row, s.cursor.col));
    if (w.top == 1 && w.bottom == s.rows) {
        FUZZ_CHECK(con_where_x(m.console) >= 1 && con_where_x(m.console) <= screen_cols);
        FUZZ_CHECK(con_where_y(m.console) >= 1 && con_where_y(m.console) <= s.rows);
    }
    const AnsiInterp& a = m.interp;
    if (a.rules.terminal) {
        // The row just below the bottom one stands for the rows a taller
        // screen would have there; nothing drawn on it is kept.
        FUZZ_CHECK(a.row <= a.rules.bottom_row + 1);
        // A byte drawn into the bottom-right cell leaves the cursor just past
        // it until the next byte settles the scroll.
        FUZZ_CHECK(a.col < screen_cols || (a.col == screen_cols && a.row == a.rules.bottom_row));
    }
}

// The local screen's windows: the whole screen, the rows above the status
// line, the status line; a caller's screen is used whole.
constexpr Window local_windows[] = {
    {1, 1, screen_cols, screen_rows}, {1, 1, screen_cols, screen_rows - 1}, {1, screen_rows, screen_cols, screen_rows}};

Model one_by_one, in_blocks;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const uint8_t setting = in.byte();
    const bool terminal = setting & 1;
    const int rows = terminal ? 24 : screen_rows;
    const Window w = terminal ? Window{1, 1, screen_cols, rows} : local_windows[(setting >> 1) % std::size(local_windows)];
    const AnsiRules rules{terminal, static_cast<uint16_t>(rows - 1)};
    const std::span<const uint8_t> cuts = in.take(in.byte() % 16);
    const std::span<const uint8_t> bytes = in.rest();

    start(one_by_one, rows, w, rules);
    for (uint8_t b : bytes) {
        ansi_put(one_by_one.interp, b);
        check_cursor(one_by_one, w);
    }

    start(in_blocks, rows, w, rules);
    std::size_t at = 0;
    for (uint8_t cut : cuts) {
        const std::size_t n = std::min<std::size_t>(cut, bytes.size() - at);
        ansi_write(in_blocks.interp, bytes.subspan(at, n));
        check_cursor(in_blocks, w);
        at += n;
    }
    ansi_write(in_blocks.interp, bytes.subspan(at));
    check_cursor(in_blocks, w);
    FUZZ_CHECK(capture(one_by_one) == capture(in_blocks));
    return 0;
}
