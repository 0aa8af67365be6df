// The caller's screen: an interpreter under terminal rules on a 24-row
// screen, and the picture last sent, so a render costs only the change.
#include "term/caller_screen.h"

#include <algorithm>
#include <cstring>

#include "platform/glyphs.h"

namespace marigold {

CallerScreen::CallerScreen() { caller_screen_reset(*this); }

void caller_screen_reset(CallerScreen& s) {
    video_reset(s.screen, caller_rows);
    con_reset(s.console, s.screen);
    ansi_reset(s.interp, s.console, AnsiRules{true, caller_rows - 1});
    s.sent = CallerFrame{};
    s.sent_known = false;
}

void caller_screen_forget_sent(CallerScreen& s) { s.sent_known = false; }

void caller_screen_feed(CallerScreen& s, std::span<const uint8_t> bytes) { ansi_write(s.interp, bytes); }

// The interpreter's column is 80 only while a byte in the bottom-right cell
// waits to scroll, and its row 24 is the one below the screen; the
// terminal's cursor stands on the last cell or row meanwhile.
CallerFrame caller_screen_frame(const CallerScreen& s) {
    CallerFrame f;
    std::copy_n(s.screen.cells, f.cells.size(), f.cells.begin());
    f.cursor_row = std::min<int>(s.interp.row, caller_rows - 1);
    f.cursor_col = std::min<int>(s.interp.col, caller_cols - 1);
    f.pen_attr = s.interp.attr;
    // A Big5 character half in is not drawn yet; the cursor waits on it.
    const int held = big5_half_pair(s.screen, s.interp.row, s.interp.col);
    if (held >= 0) {
        f.cells[held] = s.sent_known ? s.sent.cells[held] : make_cell(' ', 0x07);
        f.cursor_row = held / caller_cols;
        f.cursor_col = held % caller_cols;
    }
    return f;
}

namespace {

bool same_frame(const CallerFrame& a, const CallerFrame& b) {
    return a.cursor_row == b.cursor_row && a.cursor_col == b.cursor_col && a.cells == b.cells;
}

}  // namespace

std::size_t caller_screen_render(CallerScreen& s, CallerCharset charset, std::span<uint8_t> out) {
    if (out.size() < caller_render_max_bytes) return 0;
    const CallerFrame now = caller_screen_frame(s);
    std::size_t n = 0;
    if (!s.sent_known || !same_frame(s.sent, now)) {
        n = vt_render(s.sent_known ? &s.sent : nullptr, now, charset, out.first(vt_render_max_bytes));
        s.sent = now;
        s.sent_known = true;
    }
    for (int rung = 0; video_take_bell(s.screen) != 0;) {
        if (rung++ < caller_bells_max) out[n++] = 0x07;
    }
    return n;
}

}  // namespace marigold
