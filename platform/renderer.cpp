// The sysop's screen: the text memory drawn on a terminal described by
// terminfo (ncurses' libtinfo).
//
// The renderer keeps its own copy of what the terminal shows (glyph and
// attribute per cell) and sends only the cells whose glyph changed, so an
// idle redraw costs a comparison of 2000 cells and no output. Rows whose
// cells are the same as at the last draw are not looked at again. The
// escape sequences come from the terminal's terminfo entry and are worked
// out once: the colour sequence of each PC attribute and the cursor address
// of each cell are kept after their first use. A draw's bytes leave in one
// write. It never reads keys: the keyboard reads raw bytes from the same
// terminal.
#include "platform/renderer.h"

#include "platform/glyphs.h"
#include "platform/text.h"
#include "platform/video.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

namespace marigold {

namespace {

struct ShownCell {
    char32_t code;
    uint8_t attr;
    uint8_t width;
    bool operator==(const ShownCell&) const = default;
};

// A cleared terminal cell: a blank in the terminal's own colours.
constexpr ShownCell cleared_cell{U' ', 0x07, 1};

// One prepared escape sequence; an empty one is sent as nothing. Every
// member has its value from the start, so the renderer's record is set up
// by the loader rather than by code at start-up that would touch (and keep
// in memory) all of its pages in every door, consoles or not.
constexpr std::size_t sequence_max = 62;
struct Sequence {
    uint8_t length = 0;
    char bytes[sequence_max]{};
};

enum class ColourModel { none, eight_bold, sixteen };

// The capabilities the renderer uses, as the terminfo entry has them;
// nullptr where the terminal has none.
struct Capabilities {
    const char* address = nullptr;  // cup
    const char* home = nullptr;
    const char* clear = nullptr;
    const char* plain = nullptr;  // sgr0
    const char* bold = nullptr;
    const char* blink = nullptr;
    const char* reverse = nullptr;
    const char* foreground = nullptr;  // setaf
    const char* background = nullptr;  // setab
    const char* cursor_hidden = nullptr;
    const char* cursor_underline = nullptr;
    const char* cursor_block = nullptr;
    const char* alternate_on = nullptr;   // smcup
    const char* alternate_off = nullptr;  // rmcup
    const char* ring = nullptr;
    bool last_cell_scrolls = false;  // writing the bottom-right cell scrolls the screen
};

constexpr std::size_t out_buffer_size = 16384;
constexpr int write_wait_ms = 2000;

struct Renderer {
    int fd = -1;  // our own descriptor of the sysop's terminal
    TERMINAL* terminal = nullptr;
    LocalCharset charset = LocalCharset::big5;
    bool active = false;
    bool suspended = false;
    bool redraw_all = true;
    ColourModel colours = ColourModel::none;
    Capabilities caps;
    termios shell_modes{};
    termios program_modes{};
    int term_rows = 0;
    int term_cols = 0;
    int cursor_mode = -1;  // 0 hidden, 1 underline, 2 block; -1 not known
    int at_row = -1;       // where the terminal's cursor is; -1 not known
    int at_col = -1;
    int pen = -1;  // PC attribute the terminal draws in; -1 not known
    int held = -1;  // cell of a Big5 character half in, not drawn yet; -1 none
    ScreenCell last_cells[screen_cells]{};
    ShownCell shown[screen_cells]{};
    bool pen_ready[256]{};
    Sequence pens[256]{};
    Sequence moves[screen_cells]{};  // cursor address of each cell; empty until first used
    std::size_t out_used = 0;
    char out[out_buffer_size]{};
};

Renderer rd;

volatile sig_atomic_t size_may_have_changed = 1;

void note_resize(int) { size_may_have_changed = 1; }

// ---- output ----

bool wait_writable() {
    pollfd p{rd.fd, POLLOUT, 0};
    return poll(&p, 1, write_wait_ms) > 0;
}

// A failed write leaves the terminal in a state we cannot know: the cursor
// and the pen are sent again before the next cell.
void flush_output() {
    std::size_t done = 0;
    while (done < rd.out_used) {
        const ssize_t n = write(rd.fd, rd.out + done, rd.out_used - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable()) continue;
        rd.at_row = rd.at_col = -1;
        rd.pen = -1;
        break;
    }
    rd.out_used = 0;
}

void send(const char* bytes, std::size_t n) {
    if (rd.out_used + n > out_buffer_size) flush_output();
    if (n > out_buffer_size) return;
    std::memcpy(rd.out + rd.out_used, bytes, n);
    rd.out_used += n;
}

void send(const Sequence& s) { send(s.bytes, s.length); }

void send_utf8(char32_t u) {
    char b[4];
    send(b, utf8_encode(u, b));
}

// ---- sequences from terminfo ----

const char* capability(const char* name) {
    char* s = tigetstr(name);
    return (s == nullptr || s == reinterpret_cast<char*>(-1)) ? nullptr : s;
}

// tputs strips the padding marks a terminfo string may carry; what it
// hands over is collected here.
Sequence* capture_into = nullptr;
bool capture_overflow = false;

int capture_byte(int c) {
    if (capture_into->length < sequence_max)
        capture_into->bytes[capture_into->length++] = static_cast<char>(c);
    else
        capture_overflow = true;
    return c;
}

// Appends a capability to s; false when it does not fit.
bool append(Sequence& s, const char* cap) {
    if (cap == nullptr) return true;
    capture_into = &s;
    capture_overflow = false;
    tputs(cap, 1, capture_byte);
    capture_into = nullptr;
    return !capture_overflow;
}

void send_capability(const char* cap) {
    Sequence s;
    if (append(s, cap)) send(s);
}

// PC colour numbers (blue = 1, red = 4) to the terminal's (red = 1, blue = 4).
constexpr int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Light grey on black, the screen's usual colour, is the terminal's own
// colours; every other pair is set explicitly.
Sequence pen_sequence(uint8_t attr) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    const Capabilities& c = rd.caps;
    Sequence s;
    bool fits = append(s, c.plain);
    if (attr & 0x80) fits = fits && append(s, c.blink);
    switch (rd.colours) {
    case ColourModel::sixteen:
        if (fg != 7 || bg != 0) {
            fits = fits && append(s, tiparm(c.foreground, pc_to_ansi[fg & 7] + (fg & 8)));
            fits = fits && append(s, tiparm(c.background, pc_to_ansi[bg]));
        }
        break;
    case ColourModel::eight_bold:
        if (fg & 8) fits = fits && append(s, c.bold);
        if ((fg & 7) != 7 || bg != 0) {
            fits = fits && append(s, tiparm(c.foreground, pc_to_ansi[fg & 7]));
            fits = fits && append(s, tiparm(c.background, pc_to_ansi[bg]));
        }
        break;
    case ColourModel::none:
        if (fg & 8) fits = fits && append(s, c.bold);
        if (bg != 0) fits = fits && append(s, c.reverse);
        break;
    }
    if (!fits) {  // a sequence too long for the table: plain text rather than half a sequence
        s.length = 0;
        append(s, c.plain);
    }
    return s;
}

void set_pen(uint8_t attr) {
    if (rd.pen == attr) return;
    if (!rd.pen_ready[attr]) {
        rd.pens[attr] = pen_sequence(attr);
        rd.pen_ready[attr] = true;
    }
    send(rd.pens[attr]);
    rd.pen = attr;
}

void move_to(int row, int col) {
    if (rd.at_row == row && rd.at_col == col) return;
    Sequence& m = rd.moves[row * screen_cols + col];
    if (m.length == 0) {
        const bool home = row == 0 && col == 0 && rd.caps.home;
        append(m, home ? rd.caps.home : tiparm(rd.caps.address, row, col));
    }
    send(m);
    rd.at_row = row;
    rd.at_col = col;
}

void load_capabilities() {
    Capabilities& c = rd.caps;
    c = Capabilities{};
    c.address = capability("cup");
    c.home = capability("home");
    c.clear = capability("clear");
    c.plain = capability("sgr0");
    c.bold = capability("bold");
    c.blink = capability("blink");
    c.reverse = capability("rev");
    c.foreground = capability("setaf");
    c.background = capability("setab");
    c.cursor_hidden = capability("civis");
    c.cursor_underline = capability("cnorm");
    c.cursor_block = capability("cvvis");
    if (c.cursor_block == nullptr) c.cursor_block = c.cursor_underline;
    c.alternate_on = capability("smcup");
    c.alternate_off = capability("rmcup");
    c.ring = capability("bel");
    c.last_cell_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;

    const int colour_count = tigetnum("colors");
    rd.colours = ColourModel::none;
    if (c.foreground && c.background && colour_count >= 8)
        rd.colours = colour_count >= 16 ? ColourModel::sixteen : ColourModel::eight_bold;
}

void forget_sequences() {
    std::memset(rd.pen_ready, 0, sizeof rd.pen_ready);
    for (Sequence& m : rd.moves) m.length = 0;
}

// ---- drawing ----

// A terminal of fewer than 25 rows keeps the status line on its last row
// and a notice above it that says so; the caller's picture then loses its
// bottom rows rather than the sysop losing the status line unawares.
bool short_terminal() { return rd.term_rows < screen_rows; }

// The terminal row that shows text memory row `row`; -1 when none does.
int shown_row(int row) {
    if (!short_terminal()) return row;
    if (row == screen_rows - 1) return rd.term_rows - 1;
    return row < rd.term_rows - 2 ? row : -1;
}

bool on_terminal(int row, int col) {
    if (row >= rd.term_rows || col >= rd.term_cols) return false;
    return !(rd.caps.last_cell_scrolls && row == rd.term_rows - 1 && col == rd.term_cols - 1);
}

void put_glyph(int row, int col, char32_t code, uint8_t attr, int advance) {
    move_to(row, col);
    set_pen(attr);
    send_utf8(code);
    rd.at_col += advance;
    if (rd.at_col >= rd.term_cols) rd.at_row = rd.at_col = -1;  // the terminal may wrap or not
}

void draw_cell(int memory_row, int col, const ShownCell& want) {
    const int row = shown_row(memory_row);
    if (row < 0 || !on_terminal(row, col) || want.width == 0) return;
    if (want.width == 1) {
        put_glyph(row, col, want.code, want.attr, 1);
        return;
    }
    // A Chinese character needs both columns on the terminal; a Big5 box or
    // block character the terminal shows narrow gets its continuation beside it.
    if (!on_terminal(row, col + 1)) {
        put_glyph(row, col, U' ', want.attr, 1);
        return;
    }
    if (wcwidth(static_cast<wchar_t>(want.code)) == 2) {
        put_glyph(row, col, want.code, want.attr, 2);
        return;
    }
    put_glyph(row, col, want.code, want.attr, 1);
    put_glyph(row, col + 1, narrow_pair_fill(want.code), want.attr, 1);
}

// The first and last cells of a row that differ from the last draw; false
// when none does. An unchanged row costs one memcmp.
bool changed_span(const ScreenCell* cells, const ScreenCell* last, int* first, int* last_col) {
    if (std::memcmp(cells, last, screen_cols * sizeof(ScreenCell)) == 0) return false;
    int a = 0, b = screen_cols - 1;
    while (cells[a] == last[a]) ++a;
    while (cells[b] == last[b]) --b;
    *first = a;
    *last_col = b;
    return true;
}

// Works out the row's glyphs from the cell before the first change, since
// that cell may pair with it, and stops past the last change where the old
// and the new glyphs both start a character at the same cell: from there on
// the row is what it was. Cells whose glyph changed are drawn.
void draw_row(int row) {
    const ScreenCell* cells = text_memory + row * screen_cols;
    ScreenCell* last = rd.last_cells + row * screen_cols;
    int first_changed = 0, last_changed = screen_cols - 1;
    if (!rd.redraw_all && !changed_span(cells, last, &first_changed, &last_changed)) return;
    const std::span<const ScreenCell> row_cells{cells, screen_cols};
    ShownCell* shown = rd.shown + row * screen_cols;
    int col = first_changed > 0 ? first_changed - 1 : 0;
    // Cells left of the first change pair as they did at the last draw.
    bool covered = col > 0 && shown[col].width == 0;
    auto lead_attr = static_cast<uint8_t>(covered ? cells[col - 1] >> 8 : 0);
    const int held_col = rd.held >= 0 && rd.held / screen_cols == row ? rd.held % screen_cols : -1;
    for (; col < screen_cols; ++col) {
        if (col > last_changed && !covered && shown[col].width != 0) break;
        if (col == held_col) {  // what the terminal shows there stays until the pair is whole
            covered = false;
            continue;
        }
        ShownCell want{0, lead_attr, 0};
        if (!covered) {
            const CellGlyph g = glyph_at(row_cells, static_cast<std::size_t>(col), rd.charset);
            lead_attr = static_cast<uint8_t>(cells[col] >> 8);
            want = ShownCell{g.code, lead_attr, g.width};
        }
        covered = want.width == 2;
        if (shown[col] == want) continue;
        shown[col] = want;
        draw_cell(row, col, want);
    }
    const auto changed = static_cast<std::size_t>(last_changed - first_changed + 1);
    std::memcpy(last + first_changed, cells + first_changed, changed * sizeof(ScreenCell));
}

// Rows are compared in bands first, so an unchanged screen costs five
// comparisons and a change in one row ten.
constexpr int band_rows = 5;
static_assert(screen_rows % band_rows == 0);

void draw_changed_rows() {
    constexpr std::size_t band_bytes = band_rows * screen_cols * sizeof(ScreenCell);
    for (int band = 0; band < screen_rows; band += band_rows) {
        const std::size_t at = static_cast<std::size_t>(band) * screen_cols;
        if (!rd.redraw_all && std::memcmp(text_memory + at, rd.last_cells + at, band_bytes) == 0) continue;
        for (int row = band; row < band + band_rows; ++row) draw_row(row);
    }
}

// The notice of a short terminal, drawn whenever the terminal was cleared.
void draw_short_terminal_notice() {
    if (!short_terminal() || rd.term_rows < 2) return;
    Text<128> notice;
    text_printf(notice, " Terminal %dx%d: rows %d-24 of the caller's screen are hidden; 80x25 shows all ",
                rd.term_cols, rd.term_rows, rd.term_rows - 1);
    const int row = rd.term_rows - 2;
    for (int col = 0; col < static_cast<int>(notice.len()) && on_terminal(row, col); ++col)
        put_glyph(row, col, static_cast<unsigned char>(notice[col]), 0x70, 1);
}

// Clears the terminal; every cell that is not a blank in light grey on
// black is drawn at the next pass.
void start_over() {
    send_capability(rd.caps.plain);
    rd.pen = 0x07;
    send_capability(rd.caps.clear);
    rd.at_row = rd.at_col = rd.caps.clear ? 0 : -1;
    for (ShownCell& s : rd.shown) s = rd.caps.clear ? cleared_cell : ShownCell{0, 0, 0xFF};
    rd.redraw_all = true;
}

// The terminal's size, read again after a SIGWINCH; a change redraws everything.
void follow_terminal_size() {
    if (!size_may_have_changed) return;
    size_may_have_changed = 0;
    winsize ws{};
    const int entry_rows = tigetnum("lines");
    const int entry_cols = tigetnum("cols");
    int rows = entry_rows > 0 ? entry_rows : screen_rows;
    int cols = entry_cols > 0 ? entry_cols : screen_cols;
    if (ioctl(rd.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    if (rows == rd.term_rows && cols == rd.term_cols) return;
    rd.term_rows = rows;
    rd.term_cols = cols;
    start_over();
}

void show_cursor_mode(int mode) {
    if (mode == rd.cursor_mode) return;
    const Capabilities& c = rd.caps;
    send_capability(mode == 0 ? c.cursor_hidden : (mode == 2 ? c.cursor_block : c.cursor_underline));
    rd.cursor_mode = mode;
}

// Bit 5 of the start line hides the cursor; a shape from the top scan
// lines is a block, anything else the underline.
void place_cursor() {
    BiosCursor c = bios_get_cursor();
    if (rd.held >= 0) {  // a Big5 terminal's cursor waits on the half-in character
        c.row = static_cast<uint8_t>(rd.held / screen_cols);
        c.col = static_cast<uint8_t>(rd.held % screen_cols);
    }
    const int row = c.row < screen_rows ? shown_row(c.row) : -1;
    const bool fits = row >= 0 && c.col < screen_cols && row < rd.term_rows && c.col < rd.term_cols;
    const int mode = (!bios_cursor_visible() || !fits) ? 0 : ((c.start_line & 0x1F) <= 2 ? 2 : 1);
    show_cursor_mode(mode);
    if (mode != 0) move_to(row, c.col);
}

void ring_bells() {
    int rings = 0;
    while (video_take_bell()) ++rings;
    if (rings == 0) return;
    if (rd.caps.ring)
        send_capability(rd.caps.ring);
    else
        send("\a", 1);
}

// ---- the terminal's modes ----

// Raw bytes in, no echo, Enter as CR; output processing stays as it was.
termios program_modes_from(termios t) {
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

void enter_program_mode() {
    tcsetattr(rd.fd, TCSADRAIN, &rd.program_modes);
    send_capability(rd.caps.alternate_on);
    rd.cursor_mode = -1;
    rd.at_row = rd.at_col = -1;
    rd.pen = -1;
    size_may_have_changed = 1;
    rd.term_rows = rd.term_cols = 0;  // cleared and drawn again whatever the size
}

// Plain colours, the normal cursor at the bottom left, the main screen back.
void leave_program_mode() {
    send_capability(rd.caps.plain);
    send_capability(rd.caps.cursor_underline);
    if (rd.term_rows > 0) send_capability(tiparm(rd.caps.address, rd.term_rows - 1, 0));
    send_capability(rd.caps.alternate_off);
    flush_output();
    tcsetattr(rd.fd, TCSADRAIN, &rd.shell_modes);
}

void ensure_utf8_locale() {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    // Numbers in the door's texts are formatted the same everywhere.
    std::setlocale(LC_NUMERIC, "C");
}

bool load_terminal(int fd) {
    const char* name = std::getenv("TERM");
    int error = 0;
    if (setupterm((name && *name) ? name : "vt100", fd, &error) != OK) return false;
    rd.terminal = cur_term;
    load_capabilities();
    if (rd.caps.address != nullptr) return true;
    del_curterm(rd.terminal);
    rd.terminal = nullptr;
    return false;
}

void release_terminal() {
    if (rd.terminal) del_curterm(rd.terminal);
    rd.terminal = nullptr;
    if (rd.fd >= 0) close(rd.fd);
    rd.fd = -1;
}

}  // namespace

int renderer_open(int fd, LocalCharset charset) {
    if (rd.active || fd < 0 || !isatty(fd)) return 0;
    ensure_utf8_locale();
    rd.fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (rd.fd < 0) return 0;
    if (!load_terminal(rd.fd) || tcgetattr(rd.fd, &rd.shell_modes) != 0) {
        release_terminal();
        return 0;
    }
    rd.program_modes = program_modes_from(rd.shell_modes);
    forget_sequences();

    struct sigaction winch{};
    winch.sa_handler = note_resize;
    sigemptyset(&winch.sa_mask);
    sigaction(SIGWINCH, &winch, nullptr);

    rd.charset = charset;
    rd.active = true;
    rd.suspended = false;
    rd.out_used = 0;
    enter_program_mode();
    renderer_draw();
    return 1;
}

int renderer_active() { return rd.active ? 1 : 0; }

namespace {

// A Big5 character half in is left undrawn; once it is whole, or no longer
// waits for its second byte, its row is looked at again.
void hold_half_pair() {
    const BiosCursor c = bios_get_cursor();
    const int held = rd.charset == LocalCharset::big5 ? big5_half_pair(pc_screen, c.row, c.col) : -1;
    if (rd.held >= 0 && rd.held != held) rd.last_cells[rd.held] = static_cast<ScreenCell>(~text_memory[rd.held]);
    rd.held = held;
}

}  // namespace

void renderer_draw() {
    if (!rd.active || rd.suspended) return;
    hold_half_pair();
    follow_terminal_size();
    if (rd.redraw_all) draw_short_terminal_notice();
    draw_changed_rows();
    rd.redraw_all = false;
    place_cursor();
    ring_bells();
    if (rd.out_used > 0) flush_output();
}

void renderer_suspend() {
    if (!rd.active || rd.suspended) return;
    leave_program_mode();
    rd.suspended = true;
}

// The child has written over the terminal: everything is drawn again.
void renderer_resume() {
    if (!rd.active || !rd.suspended) return;
    rd.suspended = false;
    enter_program_mode();
    renderer_draw();
}

void renderer_close() {
    if (!rd.active) return;
    rd.active = false;
    if (!rd.suspended) leave_program_mode();
    rd.suspended = false;
    release_terminal();
    signal(SIGWINCH, SIG_DFL);
}

}  // namespace marigold
