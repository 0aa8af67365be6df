// Caller screen to VT bytes.
//
// Both pictures are first turned into what the client shows column by column
// (term/caller_glyphs.h); only columns that differ are drawn, left to right,
// row by row. What the renderer knows of the terminal is where its cursor is
// and which pen (SGR state) it draws with. A UTF-8 client draws every
// character one column wide but the ideographs, kana, hangul and fullwidth
// forms (always_wide), as terminals do by default; so a Big5 box or block
// character that Unicode draws narrow goes as its two columns, left to
// right. The renderer forgets the cursor after any write into column 80: a
// VT terminal holds the cursor there until the next character, a
// DOS-dialect one has already wrapped to the next row; the next write
// starts with a cursor move either way.
// A picture moved up since the last (text run off the bottom) goes as line
// feeds on the bottom row and the rows that are new; a long run of blanks
// in one colour is erased to the end of its row and what follows redrawn,
// where that is shorter.
// The bottom-right cell is never written: a DOS-dialect terminal scrolls the
// whole screen up when it wraps there. It is erased instead (ESC[K with its
// background), so it always shows as a blank, and a two-column character
// that would end on it shows as two blanks.
//
// Pens: light grey on black is the terminal's own colours (ESC[0m); any other
// attribute sets both colours, the bright bit as bold and the blink bit as
// blink. A blank shows only its background, so it is drawn with whatever pen
// has that background. Turning bold or blink off, or going back to the
// terminal's own colours, starts the SGR with 0, which every dialect knows.
#include "term/vt_render.h"

#include <algorithm>
#include <cstdint>

#include "platform/glyphs.h"
#include "term/caller_glyphs.h"

namespace marigold {

namespace {

constexpr uint8_t plain_attr = 0x07;
constexpr CallerColumn cleared_column{U' ', 0, plain_attr, 1};
constexpr char clear_screen[] = "\x1b[0m\x1b[2J\x1b[H";

// What the terminal draws with. Colours are ANSI numbers, -1 its own.
struct Pen {
    bool known = false;
    int8_t fg = -1;
    int8_t bg = -1;
    bool bold = false;
    bool blink = false;
};

struct Terminal {
    int row = -1;  // cursor; -1 when not known
    int col = -1;
    Pen pen;
};

constexpr std::size_t no_room = SIZE_MAX;

class Writer {
public:
    explicit Writer(std::span<uint8_t> out) : out_(out) {}
    void put(const char* s, std::size_t n) {
        if (n > out_.size() - used_) {
            overflow_ = true;
            return;
        }
        std::copy(s, s + n, out_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += n;
    }
    void put(char c) { put(&c, 1); }
    void put_number(int n) {
        if (n >= 10) put(static_cast<char>('0' + n / 10));
        put(static_cast<char>('0' + n % 10));
    }
    void put_utf8(char32_t u) {
        char b[4];
        put(b, utf8_encode(u, b));
    }
    // The bytes written, or no_room when `out` was too small for them.
    std::size_t used() const { return overflow_ ? no_room : used_; }

private:
    std::span<uint8_t> out_;
    std::size_t used_ = 0;
    bool overflow_ = false;
};

// PC colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
constexpr int8_t pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

Pen pen_of(uint8_t attr) {
    Pen p{true, -1, -1, (attr & 0x08) != 0, (attr & 0x80) != 0};
    if ((attr & 0x77) != plain_attr) {
        p.fg = pc_to_ansi[attr & 7];
        p.bg = pc_to_ansi[attr >> 4 & 7];
    }
    return p;
}

bool is_blank(const CallerColumn& c) { return c.code == U' '; }

// A blank on black looks the same in the terminal's own background and in
// an explicit black one.
bool pen_fits(const Pen& pen, const CallerColumn& c) {
    const Pen want = pen_of(c.attr);
    if (!pen.known) return false;
    if (is_blank(c)) return pen.bg == want.bg || (want.bg == -1 && pen.bg == 0);
    return pen.fg == want.fg && pen.bg == want.bg && pen.bold == want.bold && pen.blink == want.blink;
}

void set_pen(Writer& w, Terminal& t, const CallerColumn& c) {
    if (pen_fits(t.pen, c)) return;
    const Pen want = pen_of(c.attr);
    const Pen& now = t.pen;
    const bool reset = !now.known || (now.bold && !want.bold) || (now.blink && !want.blink) ||
                       (now.fg != -1 && want.fg == -1) || (now.bg != -1 && want.bg == -1);
    w.put("\x1b[", 2);
    bool first = true;
    auto param = [&](int n) {
        if (!first) w.put(';');
        w.put_number(n);
        first = false;
    };
    if (reset) param(0);
    if (want.bold && (reset || !now.bold)) param(1);
    if (want.blink && (reset || !now.blink)) param(5);
    if (want.fg != -1 && (reset || want.fg != now.fg)) param(30 + want.fg);
    if (want.bg != -1 && (reset || want.bg != now.bg)) param(40 + want.bg);
    w.put('m');
    t.pen = want;
}

std::size_t move_length(int row, int col) {
    if (row == 0 && col == 0) return 3;
    const std::size_t r = row + 1 >= 10 ? 2 : 1;
    if (col == 0) return 3 + r;
    return 4 + r + (col + 1 >= 10 ? 2 : 1);
}

void move_cursor(Writer& w, Terminal& t, int row, int col) {
    w.put("\x1b[", 2);
    if (row != 0 || col != 0) w.put_number(row + 1);
    if (col != 0) {
        w.put(';');
        w.put_number(col + 1);
    }
    w.put('H');
    t.row = row;
    t.col = col;
}

// Bytes of a column as the client reads them.
void put_column_bytes(Writer& w, const CallerColumn& c, CallerCharset charset) {
    if (charset == CallerCharset::big5 && c.width == 2) {
        w.put(static_cast<char>(c.big5 >> 8));
        w.put(static_cast<char>(c.big5 & 0xFF));
    } else if (charset == CallerCharset::big5) {
        w.put(static_cast<char>(c.code));
    } else {
        w.put_utf8(c.code);
    }
}

void put_column(Writer& w, Terminal& t, const CallerColumn& c, CallerCharset charset) {
    put_column_bytes(w, c, charset);
    t.col += c.width;
    if (t.col >= caller_cols) t.row = t.col = -1;
}

// Columns the cursor may simply be written over, already showing, because
// that costs fewer bytes than a cursor move.
bool rewrite_gap(Writer& w, Terminal& t, const CallerColumn* shown, int row, int col, CallerCharset charset) {
    if (t.row != row || t.col < 0 || t.col >= col) return false;
    std::size_t cost = 0;
    for (int c = t.col; c < col; c += shown[c].width) {
        const CallerColumn& s = shown[c];
        if (s.width == 0 || !pen_fits(t.pen, s)) return false;
        cost += charset == CallerCharset::utf8 && s.width == 2 ? 3 : s.width;
    }
    if (cost >= move_length(row, col)) return false;
    while (t.col < col) put_column(w, t, shown[t.col], charset);
    return true;
}

// Left on the cursor's row: a carriage return to the first column, or a
// backspace a column, where that costs fewer bytes than a cursor move.
bool step_left(Writer& w, Terminal& t, int row, int col) {
    if (t.row != row || t.col <= col || t.col >= caller_cols) return false;
    const auto back = static_cast<std::size_t>(t.col - col);
    if (col == 0 && back > 1) {
        w.put('\r');
    } else if (back < move_length(row, col)) {
        for (std::size_t k = 0; k < back; ++k) w.put('\b');
    } else {
        return false;
    }
    t.col = col;
    return true;
}

void go_to(Writer& w, Terminal& t, const CallerColumn* shown, int row, int col, CallerCharset charset) {
    if (t.row == row && t.col == col) return;
    if (step_left(w, t, row, col)) return;
    if (!rewrite_gap(w, t, shown, row, col, charset)) move_cursor(w, t, row, col);
}

void erase_to_end(Writer& w, Terminal& t, const CallerColumn* shown, int row, int col, CallerCharset charset) {
    go_to(w, t, shown, row, col, charset);
    set_pen(w, t, shown[col]);
    w.put("\x1b[K", 3);
}

int cursor_row(const CallerFrame& f) { return std::clamp(f.cursor_row, 0, caller_rows - 1); }
int cursor_col(const CallerFrame& f) { return std::clamp(f.cursor_col, 0, caller_cols - 1); }

bool default_blank(const CallerColumn& c) { return c == cleared_column; }

// The first column from which the row is blanks on the terminal's own
// background to its end, and worth erasing with ESC[K rather than drawing
// its changed blanks one by one; caller_cols when there is none.
int erase_from(const CallerColumn* want, const CallerColumn* was) {
    int tail = caller_cols;
    while (tail > 0 && default_blank(want[tail - 1])) --tail;
    int changed = 0, runs = 0, start = caller_cols;
    for (int c = tail; c < caller_cols; ++c) {
        if (want[c] == was[c]) continue;
        if (start == caller_cols) start = c;
        if (c == start || want[c - 1] == was[c - 1]) ++runs;
        ++changed;
    }
    // One cursor move (about six bytes) for each further run, against three for ESC[K.
    const int one_by_one = changed + 6 * (runs - 1);
    return (changed > 0 && one_by_one > 3) ? start : caller_cols;
}

void draw_column(Writer& w, Terminal& t, const CallerColumn* want, int row, int col, CallerCharset charset) {
    go_to(w, t, want, row, col, charset);
    set_pen(w, t, want[col]);
    put_column(w, t, want[col], charset);
}

// A run of blanks this long is worth an erase to the end of the row in its
// background, after which what follows on the row is drawn again.
constexpr int erase_run_min = 12;

int blank_run(const CallerColumn* want, int c) {
    int n = 0;
    while (c + n < caller_cols && is_blank(want[c + n]) && want[c + n] == want[c]) ++n;
    return n;
}

// The row's changed columns, left to right. With erase_runs, a changed run
// of blanks of one background is erased to the row's end instead, and the
// columns after it are drawn over that erase.
void draw_row_columns(Writer& w, Terminal& t, const CallerColumn* want, const CallerColumn* was, int row,
                      CallerCharset charset, bool erase_runs) {
    std::array<CallerColumn, caller_cols> shown;
    std::copy(was, was + caller_cols, shown.begin());
    const bool bottom = row == caller_rows - 1;
    const int erase_at = erase_from(want, shown.data());
    for (int c = 0; c < erase_at;) {
        const int span = want[c].width;
        if (std::equal(want + c, want + c + span, shown.begin() + c)) {
            c += span;
            continue;
        }
        if (bottom && c == caller_cols - 1) {
            erase_to_end(w, t, want, row, c, charset);
            return;
        }
        if (const int run = erase_runs ? blank_run(want, c) : 0; run >= erase_run_min && c + run < erase_at) {
            erase_to_end(w, t, want, row, c, charset);
            std::fill(shown.begin() + c, shown.end(), want[c]);
            c += run;
            continue;
        }
        draw_column(w, t, want, row, c, charset);
        c += span;
    }
    if (erase_at < caller_cols) erase_to_end(w, t, want, row, erase_at, charset);
}

// The row drawn the shorter of the two ways.
void draw_row(Writer& w, Terminal& t, const CallerColumn* want, const CallerColumn* was, int row,
              CallerCharset charset) {
    if (std::equal(want, want + caller_cols, was)) return;
    std::array<uint8_t, 64 * caller_cols> plain_bytes, erased_bytes;
    Writer plain(plain_bytes), erased(erased_bytes);
    Terminal plain_t = t, erased_t = t;
    draw_row_columns(plain, plain_t, want, was, row, charset, false);
    draw_row_columns(erased, erased_t, want, was, row, charset, true);
    const bool take_erased = erased.used() < plain.used();
    const Writer& best = take_erased ? erased : plain;
    w.put(reinterpret_cast<const char*>(take_erased ? erased_bytes.data() : plain_bytes.data()), best.used());
    t = take_erased ? erased_t : plain_t;
}

using RowColumns = std::array<CallerColumn, caller_cols>;

// One row of a frame as the client shows it. On the bottom row the last
// cell is a blank in its background, never written; a two-column character
// that would end there is a blank too, or, when it stands for a CP437
// symbol and the blank after it, the symbol's ASCII look-alike.
RowColumns row_columns(const CallerFrame& f, int row, CallerCharset charset) {
    RowColumns out;
    const auto cells = std::span<const ScreenCell>(f.cells).subspan(static_cast<std::size_t>(row) * caller_cols, caller_cols);
    caller_row_columns(cells, charset, out);
    if (row == caller_rows - 1) {
        CallerColumn& before_last = out[caller_cols - 2];
        const auto byte = static_cast<uint8_t>(cells[caller_cols - 2] & 0xFF);
        const bool substitute = charset == CallerCharset::big5 && before_last.big5 >> 8 != byte;
        if (before_last.width == 2 && substitute)
            before_last = CallerColumn{static_cast<char32_t>(cp437_lookalike(byte)), 0, before_last.attr, 1};
        else if (before_last.width == 2)
            before_last = caller_blank(before_last.attr);
        out[caller_cols - 1] = caller_blank(out[caller_cols - 1].attr);
    }
    return out;
}

bool same_cells(const CallerFrame& a, const CallerFrame& b, int row) {
    const auto first = static_cast<std::ptrdiff_t>(row) * caller_cols;
    return std::equal(a.cells.begin() + first, a.cells.begin() + first + caller_cols, b.cells.begin() + first);
}

// A row the terminal shows otherwise than `was` has it: the bottom row
// moved up by a scroll, whose last cell was never written.
struct ShownRow {
    int row = -1;
    RowColumns columns{};
};

// Draws `after` over `was`, or over a cleared screen when `was` is nullptr
// (after the clear itself when clear_first), with `w` holding what comes
// before. Rows whose cells did not change are not looked at. Ends with the
// cursor in place and the stream's pen, which the next character typed
// there is drawn in.
std::size_t draw(Writer& w, const CallerFrame* was, const CallerFrame& after, Terminal t, bool clear_first,
                 CallerCharset charset, const ShownRow& odd = ShownRow{}) {
    RowColumns cleared;
    cleared.fill(cleared_column);
    if (clear_first) {
        w.put(clear_screen, sizeof clear_screen - 1);
        t = Terminal{0, 0, pen_of(plain_attr)};
    }
    for (int row = 0; row < caller_rows; ++row) {
        if (was != nullptr && row != odd.row && same_cells(*was, after, row)) continue;
        const RowColumns want = row_columns(after, row, charset);
        const RowColumns shown = row == odd.row ? odd.columns : was != nullptr ? row_columns(*was, row, charset) : cleared;
        draw_row(w, t, want.data(), shown.data(), row, charset);
    }
    const int row = cursor_row(after), col = cursor_col(after);
    go_to(w, t, row_columns(after, row, charset).data(), row, col, charset);
    set_pen(w, t, CallerColumn{U'x', 0, after.pen_attr, 1});
    return w.used();
}

std::size_t draw(const CallerFrame* was, const CallerFrame& after, Terminal t, bool clear_first, CallerCharset charset,
                 std::span<uint8_t> out) {
    Writer w(out);
    return draw(w, was, after, t, clear_first, charset);
}

bool rows_equal(const CallerFrame& a, int row_a, const CallerFrame& b, int row_b) {
    const auto* first = a.cells.data() + static_cast<std::ptrdiff_t>(row_a) * caller_cols;
    return std::equal(first, first + caller_cols, b.cells.data() + static_cast<std::ptrdiff_t>(row_b) * caller_cols);
}

bool blank_row(const CallerFrame& f, int row) {
    const auto* first = f.cells.data() + static_cast<std::ptrdiff_t>(row) * caller_cols;
    return std::all_of(first, first + caller_cols, [](ScreenCell c) { return (c & 0xFF) == ' '; });
}

// Rows changed before a scroll is looked for: a typed key changes one.
constexpr int scroll_worth_rows = 4;

// How many rows the picture moved up since `before` when the door's text ran
// off the bottom: the move under which more of after's rows with something
// on them are before's rows further down than stay where they were; 0 when
// none does.
int scrolled_by(const CallerFrame& before, const CallerFrame& after) {
    int changed = 0, stayed = 0;
    for (int row = 0; row < caller_rows; ++row) {
        if (!rows_equal(before, row, after, row)) ++changed;
        else if (!blank_row(after, row)) ++stayed;
    }
    if (changed < scroll_worth_rows) return 0;
    int best = 0, best_rows = stayed;
    for (int k = 1; k < caller_rows; ++k) {
        int moved = 0;
        for (int row = 0; row + k < caller_rows; ++row)
            if (!blank_row(after, row) && rows_equal(before, row + k, after, row)) ++moved;
        if (moved > best_rows) {
            best = k;
            best_rows = moved;
        }
    }
    return best;
}

// The picture drawn by first scrolling the terminal up `k` rows: line feeds
// on the bottom row in the terminal's own colours (the rows that come in are
// blank), then the change from `before` so moved.
std::size_t draw_scrolled(const CallerFrame& before, const CallerFrame& after, int k, Terminal t,
                          CallerCharset charset, std::span<uint8_t> out) {
    CallerFrame moved = before;
    std::copy(before.cells.begin() + k * caller_cols, before.cells.end(), moved.cells.begin());
    std::fill(moved.cells.end() - k * caller_cols, moved.cells.end(), make_cell(' ', plain_attr));
    ShownRow old_bottom;
    old_bottom.row = caller_rows - 1 - k;
    old_bottom.columns = row_columns(before, caller_rows - 1, charset);
    Writer w(out);
    move_cursor(w, t, caller_rows - 1, 0);
    set_pen(w, t, CallerColumn{U'x', 0, plain_attr, 1});
    for (int i = 0; i < k; ++i) w.put('\n');
    return draw(w, &moved, after, t, false, charset, old_bottom);
}

// What a full redraw costs at least: the clear and a byte for each column
// that is not a plain blank.
std::size_t redraw_at_least(const CallerFrame& f, CallerCharset charset) {
    std::size_t n = sizeof clear_screen - 1;
    for (int row = 0; row < caller_rows; ++row)
        for (const CallerColumn& c : row_columns(f, row, charset)) n += (c.width != 0 && !default_blank(c)) ? 1 : 0;
    return n;
}

}  // namespace

void vt_shown_columns(const CallerFrame& frame, CallerCharset charset, std::span<CallerColumn, caller_rows * caller_cols> out) {
    for (int row = 0; row < caller_rows; ++row) {
        const RowColumns r = row_columns(frame, row, charset);
        std::copy(r.begin(), r.end(), out.begin() + static_cast<std::ptrdiff_t>(row) * caller_cols);
    }
}

std::size_t vt_render(const CallerFrame* before, const CallerFrame& after, CallerCharset charset,
                      std::span<uint8_t> out) {
    if (before == nullptr) {
        const std::size_t n = draw(nullptr, after, Terminal{}, true, charset, out);
        return n == no_room ? 0 : n;
    }
    const Terminal as_left{cursor_row(*before), cursor_col(*before), pen_of(before->pen_attr)};
    std::size_t changes = draw(before, after, as_left, false, charset, out);
    if (const int k = scrolled_by(*before, after); k > 0) {
        std::array<uint8_t, vt_render_max_bytes> moved;
        const std::size_t scrolled = draw_scrolled(*before, after, k, as_left, charset, moved);
        if (scrolled < changes && scrolled <= out.size()) {
            std::copy(moved.begin(), moved.begin() + static_cast<std::ptrdiff_t>(scrolled), out.begin());
            changes = scrolled;
        }
    }
    // Only a change bigger than a full redraw could be is worth comparing with one.
    if (changes <= sizeof clear_screen - 1 || changes <= redraw_at_least(after, charset)) return changes;
    std::array<uint8_t, vt_render_max_bytes> again;
    const std::size_t redraw = draw(nullptr, after, as_left, true, charset, again);
    if (changes <= redraw) return changes;
    if (redraw > out.size()) return 0;
    std::copy(again.begin(), again.begin() + static_cast<std::ptrdiff_t>(redraw), out.begin());
    return redraw;
}

}  // namespace marigold
