// The sysop's screen: the text memory drawn on a terminal with ncursesw.
//
// The renderer keeps its own copy of what the terminal shows (glyph and
// attribute per cell) and hands ncurses only the cells whose glyph changed,
// so an idle redraw costs a comparison of 2000 cells and no output. It never
// reads keys through ncurses: the keyboard reads raw bytes from the same
// terminal.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/renderer.h"

#include "platform/glyphs.h"
#include "platform/video.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

struct ShownCell {
    char32_t code;
    uint8_t attr;
    uint8_t width;
    bool operator==(const ShownCell&) const = default;
};

enum class ColourModel { none, eight_bold, sixteen };

struct Renderer {
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;
    int fd = -1;
    LocalCharset charset = LocalCharset::big5;
    bool active = false;
    bool suspended = false;
    bool redraw_all = true;
    ColourModel colours = ColourModel::none;
    int term_rows = 0;
    int term_cols = 0;
    int cursor_mode = -1;  // last curs_set value
    ScreenCell last_cells[screen_cells];
    ShownCell shown[screen_cells];
};

Renderer rd;

// PC colour numbers (blue = 1, red = 4) to curses colour numbers (red = 1).
constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair numbers chosen so that light grey on black, the screen's usual
// colour, is pair 0, the terminal's fixed pair.
short pair_number(int fg, int bg, int fg_count) {
    return static_cast<short>(bg * fg_count + (fg ^ 7));
}

void setup_colours() {
    rd.colours = ColourModel::none;
    if (!has_colors() || start_color() == ERR) return;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    const bool sixteen = COLORS >= 16 && COLOR_PAIRS >= 128;
    if (!sixteen && COLOR_PAIRS < 64) return;
    const int fg_count = sixteen ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < fg_count; ++fg) {
            const short pair = pair_number(fg, bg, fg_count);
            if (pair == 0) continue;
            const short fg_colour = static_cast<short>(pc_to_curses[fg & 7] + (fg & 8));
            init_pair(pair, fg_colour, pc_to_curses[bg]);
        }
    rd.colours = sixteen ? ColourModel::sixteen : ColourModel::eight_bold;
}

void curses_style(uint8_t attr, attr_t* attrs, short* pair) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    *attrs = (attr & 0x80) ? A_BLINK : A_NORMAL;
    *pair = 0;
    switch (rd.colours) {
    case ColourModel::sixteen:
        *pair = pair_number(fg, bg, 16);
        break;
    case ColourModel::eight_bold:
        *pair = pair_number(fg & 7, bg, 8);
        if (fg & 8) *attrs |= A_BOLD;
        break;
    case ColourModel::none:
        if (fg & 8) *attrs |= A_BOLD;
        if (bg != 0) *attrs |= A_REVERSE;
        break;
    }
}

void put_glyph(int row, int col, char32_t code, uint8_t attr) {
    attr_t attrs;
    short pair;
    curses_style(attr, &attrs, &pair);
    const wchar_t text[2] = {static_cast<wchar_t>(code), L'\0'};
    cchar_t cell;
    setcchar(&cell, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, col, &cell);
}

void draw_cell(int row, int col, const ShownCell& want) {
    if (row >= rd.term_rows || col >= rd.term_cols || want.width == 0) return;
    if (want.width == 1) {
        put_glyph(row, col, want.code, want.attr);
        return;
    }
    // A Chinese character needs both columns on the terminal; a Big5 box or
    // block character the terminal shows narrow gets its continuation beside it.
    if (col + 1 >= rd.term_cols) {
        put_glyph(row, col, U' ', want.attr);
        return;
    }
    put_glyph(row, col, want.code, want.attr);
    if (wcwidth(static_cast<wchar_t>(want.code)) != 2)
        put_glyph(row, col + 1, narrow_pair_fill(want.code), want.attr);
}

void draw_row(int row) {
    const ScreenCell* cells = text_memory + row * screen_cols;
    ScreenCell* last = rd.last_cells + row * screen_cols;
    if (!rd.redraw_all && std::memcmp(cells, last, screen_cols * sizeof(ScreenCell)) == 0) return;
    CellGlyph glyphs[screen_cols];
    glyphs_for_row({cells, screen_cols}, rd.charset, glyphs);
    uint8_t lead_attr = 0;
    for (int col = 0; col < screen_cols; ++col) {
        const auto attr = static_cast<uint8_t>(cells[col] >> 8);
        if (glyphs[col].width != 0) lead_attr = attr;
        const ShownCell want{glyphs[col].code, lead_attr, glyphs[col].width};
        ShownCell& shown = rd.shown[row * screen_cols + col];
        if (!rd.redraw_all && shown == want) continue;
        shown = want;
        draw_cell(row, col, want);
    }
    std::memcpy(last, cells, screen_cols * sizeof(ScreenCell));
}

// The terminal's size, read at each draw; a change redraws everything.
void follow_terminal_size() {
    winsize ws{};
    int rows = LINES;
    int cols = COLS;
    if (ioctl(rd.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    if (rows == rd.term_rows && cols == rd.term_cols) return;
    resize_term(rows, cols);
    rd.term_rows = rows;
    rd.term_cols = cols;
    werase(stdscr);
    clearok(curscr, TRUE);
    rd.redraw_all = true;
}

// Bit 5 of the start line hides the cursor; a shape from the top scan
// lines is a block, anything else the underline.
void place_cursor() {
    const BiosCursor c = bios_get_cursor();
    const bool fits = c.row < screen_rows && c.col < screen_cols && c.row < rd.term_rows &&
                      c.col < rd.term_cols;
    const int mode = (!bios_cursor_visible() || !fits) ? 0 : ((c.start_line & 0x1F) <= 2 ? 2 : 1);
    if (mode != rd.cursor_mode) {
        curs_set(mode);
        rd.cursor_mode = mode;
    }
    if (mode != 0) wmove(stdscr, c.row, c.col);
}

void ring_bells() {
    int rings = 0;
    while (video_take_bell()) ++rings;
    if (rings > 0) beep();
}

void ensure_utf8_locale() {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    // Numbers in the door's texts are formatted the same everywhere.
    std::setlocale(LC_NUMERIC, "C");
}

// ncurses takes over the signals it finds at their defaults; the door
// handles its own ending signals, so those are put back as they were.
constexpr int signals_kept[] = {SIGINT, SIGTERM, SIGQUIT, SIGTSTP, SIGHUP};

void wake_on_resize(int) {}

void release_files() {
    if (rd.out) std::fclose(rd.out);
    if (rd.in) std::fclose(rd.in);
    rd.out = nullptr;
    rd.in = nullptr;
}

bool open_files(int fd) {
    const int out_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int in_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    rd.out = out_fd >= 0 ? fdopen(out_fd, "w") : nullptr;
    rd.in = in_fd >= 0 ? fdopen(in_fd, "r") : nullptr;
    if (rd.out && rd.in) return true;
    if (!rd.out && out_fd >= 0) close(out_fd);
    if (!rd.in && in_fd >= 0) close(in_fd);
    release_files();
    return false;
}

}  // namespace

int renderer_open(int fd, LocalCharset charset) {
    if (rd.active || fd < 0 || !isatty(fd)) return 0;
    ensure_utf8_locale();
    if (!open_files(fd)) return 0;

    struct sigaction before[std::size(signals_kept)];
    for (std::size_t i = 0; i < std::size(signals_kept); ++i) sigaction(signals_kept[i], nullptr, &before[i]);
    const char* term = std::getenv("TERM");
    rd.screen = newterm((term && *term) ? nullptr : "vt100", rd.out, rd.in);
    for (std::size_t i = 0; i < std::size(signals_kept); ++i) sigaction(signals_kept[i], &before[i], nullptr);
    if (rd.screen == nullptr) {
        release_files();
        return 0;
    }
    struct sigaction winch{};
    winch.sa_handler = wake_on_resize;
    sigaction(SIGWINCH, &winch, nullptr);

    set_term(rd.screen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    setup_colours();

    rd.fd = fd;
    rd.charset = charset;
    rd.active = true;
    rd.suspended = false;
    rd.redraw_all = true;
    rd.term_rows = 0;
    rd.term_cols = 0;
    rd.cursor_mode = -1;
    renderer_draw();
    return 1;
}

int renderer_active() { return rd.active ? 1 : 0; }

void renderer_draw() {
    if (!rd.active || rd.suspended) return;
    follow_terminal_size();
    for (int row = 0; row < screen_rows; ++row) draw_row(row);
    rd.redraw_all = false;
    place_cursor();
    ring_bells();
    wrefresh(stdscr);
}

void renderer_suspend() {
    if (!rd.active || rd.suspended) return;
    endwin();
    rd.suspended = true;
}

// The child has written over the terminal: everything is drawn again.
void renderer_resume() {
    if (!rd.active || !rd.suspended) return;
    rd.suspended = false;
    reset_prog_mode();
    clearok(curscr, TRUE);
    rd.redraw_all = true;
    rd.cursor_mode = -1;
    renderer_draw();
}

void renderer_close() {
    if (!rd.active) return;
    rd.active = false;
    if (!rd.suspended) endwin();
    rd.suspended = false;
    delscreen(rd.screen);
    rd.screen = nullptr;
    release_files();
    signal(SIGWINCH, SIG_DFL);
}
