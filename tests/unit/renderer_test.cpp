// The renderer drawing the text memory on a real pseudo-terminal, read back
// through a terminal emulator (libvterm) the way the sysop would see it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include "platform/renderer.h"
#include "platform/video.h"

namespace {

// The renderer draws on the slave end; the test reads the master end and feeds it to a libvterm
// screen, so the checks see the picture and not the escape sequences. The text memory is global
// and is reset for each test.
struct RendererPty : testing::Test {
    int master = -1, slave = -1;
    VTerm* vt = nullptr;
    VTermScreen* vs = nullptr;
    termios before{};

    void SetUp() override {
        setenv("TERM", "xterm-256color", 1);
        winsize ws{25, 80, 0, 0};
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        // Saved before any renderer touches the terminal, as the reference for what closing and
        // suspending must restore.
        tcgetattr(slave, &before);
        vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 1);
        vs = vterm_obtain_screen(vt);
        vterm_screen_reset(vs, 1);
        video_reset();
    }
    // The renderer closes first, while its terminal still exists. A test may already have closed
    // it, since a second close does nothing. The screen vs belongs to vt and goes with it.
    void TearDown() override {
        renderer_close();
        vterm_free(vt);
        close(slave);
        close(master);
    }
    // Everything the renderer has sent so far, fed to the emulator.
    std::string take_output() {
        std::string all;
        char buf[8192];
        pollfd p{master, POLLIN, 0};
        // There is no end mark in the stream, so 20 ms without new bytes counts as the end of the
        // output.
        while (poll(&p, 1, 20) > 0) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            all.append(buf, static_cast<size_t>(n));
        }
        // Reading also moves the emulator forward, so a test must call this before it looks at
        // cells, even when it ignores the returned bytes.
        vterm_input_write(vt, all.data(), all.size());
        return all;
    }
    VTermScreenCell cell(int row, int col) {
        VTermScreenCell c{};
        vterm_screen_get_cell(vs, VTermPos{row, col}, &c);
        return c;
    }
    // What a row looks like: character (a never written cell is a blank),
    // width and colours of each cell.
    std::vector<std::string> row_look(int row) {
        std::vector<std::string> look;
        for (int col = 0; col < 80; ++col) {
            const VTermScreenCell c = cell(row, col);
            // libvterm gives 0 for a cell that was never written. Mapping it to a blank lets a
            // skipped cell equal one that was drawn as a space.
            const uint32_t ch = c.chars[0] == 0 ? U' ' : c.chars[0];
            look.push_back(std::to_string(ch) + "/" + std::to_string(c.width) + "/" +
                           std::to_string(c.fg.indexed.idx) + "/" + std::to_string(c.bg.indexed.idx));
        }
        return look;
    }
    // The terminal changed size: the kernel tells the terminal's foreground
    // processes, which the test is not, so it tells itself.
    void resize(unsigned short rows, unsigned short cols) {
        // The new size must be in place before the signal, which only says that something changed.
        // SIGWINCH is ignored by default, so this may also be called before the renderer is open.
        winsize ws{rows, cols, 0, 0};
        ioctl(master, TIOCSWINSZ, &ws);
        vterm_set_size(vt, rows, cols);
        raise(SIGWINCH);
    }
    // Writes one byte per cell, the way a pair lies in text memory: its lead byte in one cell and
    // its trail byte in the next. The text must not run past the row.
    void put(int row, int col, const std::string& bytes, uint8_t attr) {
        for (size_t i = 0; i < bytes.size(); ++i)
            video_write_cells(row, col + static_cast<int>(i), static_cast<uint8_t>(bytes[i]), 1, attr);
    }
};

TEST_F(RendererPty, Big5PairsShowAsChineseAndBoxBytesAsBoxGlyphs) {
    put(0, 0, "\xa4\xa4\xa4\xe5", 0x07);  // 中文
    put(1, 0, "\xb3 \xda", 0x07);         // │ ┌ with blanks between them
    // Opening draws the present text memory, so there is no renderer_draw before the checks. A
    // blank, 20h, cannot be a Big5 trail byte, which is why B3h and DAh stand alone and become box
    // glyphs.
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    take_output();
    EXPECT_EQ(cell(0, 0).chars[0], 0x4E2Du);
    EXPECT_EQ(cell(0, 0).width, 2);
    // The first character fills columns 0 and 1, so the second starts at column 2.
    EXPECT_EQ(cell(0, 2).chars[0], 0x6587u);
    EXPECT_EQ(cell(1, 0).chars[0], 0x2502u);
    EXPECT_EQ(cell(1, 2).chars[0], 0x250Cu);
}

// Big5's own box characters are one column on the terminal: the second
// cell continues the line, so a Big5 frame stays closed.
TEST_F(RendererPty, Big5BoxCharactersFillBothCells) {
    put(0, 0, "\xf9\xdd\xf9\xf9\xf9\xdf", 0x07);  // ╔═╗ in Big5
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    take_output();
    // Columns 0-1 are the left corner and its continuation, 2-3 the bar drawn twice, and 4-5 the
    // right corner with a blank, since no line goes on to its right.
    const uint32_t want[] = {0x2554, 0x2550, 0x2550, 0x2550, 0x2557, U' '};
    for (int col = 0; col < 6; ++col) {
        const uint32_t shown = cell(0, col).chars[0];
        EXPECT_EQ(shown == 0 ? U' ' : shown, want[col]) << col;
    }
}

// A Big5 character typed or sent a byte at a time: while only its first
// byte is in, the sysop's terminal shows nothing for it and its cursor
// waits on it, as the caller's Big5 terminal does (once the byte showed as
// a look-alike letter, n for A4h). Whole, it is drawn; a lead byte the
// cursor leaves behind unpaired is a CP437 graphic after all.
TEST_F(RendererPty, Big5CharacterHalfInIsNotDrawnUntilWhole) {
    bios_set_cursor_pos(0, 0);
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    take_output();
    const auto cursor = [this] {
        VTermPos p{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
        return std::pair{p.row, p.col};
    };
    put(0, 0, "ab\xa4", 0x0F);
    bios_set_cursor_pos(0, 3);
    renderer_draw();
    take_output();
    EXPECT_EQ(cell(0, 1).chars[0], U'b');
    EXPECT_EQ(cell(0, 2).chars[0], 0u);  // never written: nothing drawn
    EXPECT_EQ(cursor(), std::pair(0, 2));
    renderer_draw();  // drawn again: still held
    take_output();
    EXPECT_EQ(cell(0, 2).chars[0], 0u);
    put(0, 3, "\xa4", 0x0F);  // 中 whole
    bios_set_cursor_pos(0, 4);
    renderer_draw();
    take_output();
    EXPECT_EQ(cell(0, 2).chars[0], 0x4E2Du);
    EXPECT_EQ(cursor(), std::pair(0, 4));
    // A lone A4h, then the cursor goes elsewhere: the byte is drawn as ñ.
    put(1, 0, "\xa4", 0x07);
    bios_set_cursor_pos(1, 1);
    renderer_draw();
    take_output();
    EXPECT_EQ(cell(1, 0).chars[0], 0u);
    bios_set_cursor_pos(2, 0);
    renderer_draw();
    take_output();
    EXPECT_EQ(cell(1, 0).chars[0], 0x00F1u);
}

TEST_F(RendererPty, Cp437CharsetNeverPairs) {
    // C9h CDh has the form of a Big5 lead and trail byte, so this text would be paired under the
    // other charset.
    put(0, 0, "\xc9\xcd\xbb", 0x07);  // ╔═╗
    ASSERT_EQ(renderer_open(slave, LocalCharset::cp437), 1);
    take_output();
    EXPECT_EQ(cell(0, 0).chars[0], 0x2554u);
    EXPECT_EQ(cell(0, 1).chars[0], 0x2550u);
    EXPECT_EQ(cell(0, 2).chars[0], 0x2557u);
}

TEST_F(RendererPty, PcColoursBrightnessAndBlink) {
    put(2, 0, "A", 0x1E);  // yellow on blue
    put(2, 1, "B", 0x8C);  // blinking light red on black
    put(2, 2, "C", 0x07);
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    take_output();
    const VTermScreenCell a = cell(2, 0), b = cell(2, 1), c = cell(2, 2);
    // The idx member of a colour means something only when the colour is indexed, hence the ASSERT
    // before it is read.
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&a.fg));
    // PC colour 14 is bright 8 plus 6, yellow; ANSI numbers yellow 3, so the index is 8 + 3 = 11.
    // Likewise 0x8C is blink plus 12, bright red, which becomes 8 + 1 = 9.
    EXPECT_EQ(a.fg.indexed.idx, 11) << "bright yellow through colours 8-15";
    EXPECT_EQ(a.bg.indexed.idx, 4) << "blue";
    EXPECT_EQ(a.attrs.blink, 0u);
    EXPECT_EQ(b.fg.indexed.idx, 9);
    EXPECT_EQ(b.attrs.blink, 1u);
    EXPECT_EQ(c.attrs.blink, 0u);
    EXPECT_EQ(c.chars[0], U'C');
}

TEST_F(RendererPty, OnlyChangedCellsAreSent) {
    // Fills the screen so that the opening draw is large enough to serve as the yardstick for a
    // single change.
    for (int row = 0; row < 25; ++row) video_write_cells(row, 0, 'x', 80, 0x17);
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    const size_t full = take_output().size();
    renderer_draw();
    EXPECT_EQ(take_output().size(), 0u) << "nothing changed, nothing sent";
    video_write_cells(12, 40, 'Q', 1, 0x17);
    renderer_draw();
    const size_t one = take_output().size();
    EXPECT_GT(one, 0u);
    // One cell may cost a cursor move and a colour besides its character, so the limit is a
    // twentieth of the full drawing and not an exact count.
    EXPECT_LT(one * 20, full);
    EXPECT_EQ(cell(12, 40).chars[0], U'Q');
}

// A change drawn on top of the last draw must leave the terminal looking
// exactly as a whole new drawing of the same text memory would, also where
// the change splits, joins or shifts the Big5 pairs around it.
TEST_F(RendererPty, ChangedCellsLookAsAFreshDrawingWould) {
    // One case: row 5 starts as row_before, then a single cell at col is overwritten with ch and
    // attr.
    struct Edit {
        const char* what;
        const char* row_before;
        int col;
        uint8_t ch, attr;
    };
    // One byte can change the glyphs of cells that were not written. With a in place of the first
    // byte of A4 A4 A4 E5, the row reads a, the pair A4 A4 and a lone E5, so the pair starts one
    // column later than before.
    const Edit edits[] = {
        {"plain letter", "hello", 1, 'a', 0x07},
        {"colour only", "hello", 4, 'o', 0x4E},
        {"trail byte of a pair becomes ASCII", "\xa4\xa4\xa4\xe5", 1, 'x', 0x07},   // 中文
        {"lead byte becomes ASCII, pairs shift", "\xa4\xa4\xa4\xe5", 0, 'a', 0x07},
        {"ASCII becomes a lead byte", "a\xa4\xa4\xa4", 0, 0xa4, 0x07},
        {"trail byte becomes another character", "\xa4\xa4\xa4\xe5", 3, 0xa4, 0x07},  // 中中
        {"pair loses its trail to the next cell", "\xa4\xa4 z", 2, 0xa4, 0x07},
        {"Big5 box pair becomes a Chinese pair", "\xf9\xf9\xf9\xf9", 1, 0xa4, 0x17},
        {"pair at the row's end", "", 78, 0xa4, 0x07},
        {"attribute of a pair's trail byte", "\xa4\xa4", 1, 0xa4, 0x1F},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        video_reset();
        put(5, 0, e.row_before, 0x07);
        put(5, 78, "\xa4", 0x07);
        put(6, 0, "\xa4\xa4 below", 0x07);
        ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
        take_output();
        video_write_cells(5, e.col, e.ch, 1, e.attr);
        renderer_draw();
        take_output();
        // The look is recorded before closing, because closing may send output that alters the
        // emulator's screen.
        const std::vector<std::string> changed = row_look(5), below = row_look(6);
        renderer_close();
        take_output();

        // The emulator is blanked but the text memory keeps the edit, so the second opening draws
        // the same contents from nothing and gives the picture to compare with.
        vterm_screen_reset(vs, 1);
        ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
        take_output();
        EXPECT_EQ(changed, row_look(5));
        EXPECT_EQ(below, row_look(6)) << "a row that did not change";
        renderer_close();
        // Whatever closing sent is drained before the reset, so that it cannot leak into the next
        // case.
        take_output();
        vterm_screen_reset(vs, 1);
    }
}

TEST_F(RendererPty, AnUnchangedScreenSendsNothingAfterAChange) {
    put(0, 0, "\xa4\xa4 text", 0x1E);
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    take_output();
    video_write_cells(0, 1, 'q', 1, 0x1E);
    renderer_draw();
    EXPECT_GT(take_output().size(), 0u);
    // Runs with the text memory untouched since the last draw, so a single byte here would mean
    // that the renderer lost track of what the terminal shows.
    renderer_draw();
    EXPECT_EQ(take_output(), "") << "the cell, the pen and the cursor are already right";
    bios_set_cursor_pos(3, 4);
    renderer_draw();
    const std::string moved = take_output();
    EXPECT_EQ(moved.find('q'), std::string::npos) << "only the cursor moves: " << moved;
    VTermPos pos{};
    // Both the BIOS position and libvterm's count from 0, so the numbers compare directly.
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    EXPECT_EQ(pos.row, 3);
    EXPECT_EQ(pos.col, 4);
}

TEST_F(RendererPty, CursorFollowsTheBiosCursor) {
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    bios_set_cursor_pos(7, 33);
    renderer_draw();
    take_output();
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    EXPECT_EQ(pos.row, 7);
    EXPECT_EQ(pos.col, 33);
    // Bit 5 of the start line, 20h, turns a PC text cursor off. On the terminal this has to become
    // the sequence ESC [ ? 25 l.
    bios_set_cursor_shape(0x20, 0x07);
    renderer_draw();
    EXPECT_NE(take_output().find("\x1b[?25l"), std::string::npos) << "hidden cursor";
}

TEST_F(RendererPty, SmallTerminalShowsWhatFitsAndResizeRedraws) {
    resize(10, 40);
    put(0, 0, "top", 0x07);
    // This cell lies outside the 10 by 40 terminal. It is not written again later, so it can
    // appear after the resize only if the whole screen is redrawn.
    put(24, 79, "z", 0x07);
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    take_output();
    EXPECT_EQ(cell(0, 0).chars[0], U't');

    resize(25, 80);
    renderer_draw();
    take_output();
    EXPECT_EQ(cell(0, 0).chars[0], U't');
    EXPECT_EQ(cell(24, 79).chars[0], U'z');
}

// A sysop terminal of 24 rows: the status line (row 25) stays on its last
// row with a notice above it; the caller's bottom rows give way.
TEST_F(RendererPty, ShortTerminalKeepsTheStatusLineWithANotice) {
    // Good for ASCII only, since the code point is narrowed to a char.
    auto text_at = [&](int row, int col, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            const uint32_t ch = cell(row, col + i).chars[0];
            out += ch == 0 ? ' ' : static_cast<char>(ch);
        }
        return out;
    };
    resize(24, 80);
    put(21, 0, "row 22", 0x07);
    put(22, 0, "row 23", 0x07);
    put(24, 0, "STATUS", 0x1F);
    // The cursor is on the status line, which moves up one row on this terminal: row 24 of the
    // text memory becomes terminal row 23, and the cursor must follow it.
    bios_set_cursor_pos(24, 3);
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    take_output();
    EXPECT_EQ(text_at(23, 0, 6), "STATUS");
    // The notice counts rows from 1: its 23-24 are rows 22 and 23 of the text memory. It takes
    // terminal row 22, so text row 21 is the last of the caller's rows still shown.
    const std::string notice = " Terminal 80x24: rows 23-24 of the caller's screen are hidden; 80x25 shows all";
    EXPECT_EQ(text_at(22, 0, static_cast<int>(notice.size())), notice);
    EXPECT_EQ(text_at(21, 0, 6), "row 22");
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    EXPECT_EQ(pos.row, 23);
    EXPECT_EQ(pos.col, 3);

    // A change on the status row reaches the terminal's last row; one on a
    // hidden row leaves the notice alone.
    put(24, 0, "PAGE 2", 0x1F);
    put(22, 0, "hidden", 0x07);
    renderer_draw();
    take_output();
    EXPECT_EQ(text_at(23, 0, 6), "PAGE 2");
    EXPECT_EQ(text_at(22, 0, 9), " Terminal");

    // With 25 rows each text row is back in its own place: the text written while row 22 was
    // hidden appears, and row 23, where the status line stood, must be blanked.
    resize(25, 80);
    renderer_draw();
    take_output();
    EXPECT_EQ(text_at(24, 0, 6), "PAGE 2");
    EXPECT_EQ(text_at(22, 0, 6), "hidden");
    EXPECT_EQ(text_at(23, 0, 9), "         ");
}

TEST_F(RendererPty, CloseRestoresTheTerminalAndIsSafeTwice) {
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    EXPECT_EQ(renderer_active(), 1);
    termios during{};
    tcgetattr(slave, &during);
    // Without ICANON, ECHO and ISIG keys arrive one by one, are not echoed, and Ctrl-C is a plain
    // byte and no signal.
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw while drawing";
    EXPECT_EQ(during.c_iflag & ICRNL, 0u) << "Enter arrives as CR for the keyboard";
    renderer_close();
    // The second close must leave the settings alone; they are compared with the saved ones below.
    renderer_close();
    EXPECT_EQ(renderer_active(), 0);
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    renderer_draw();  // nothing to draw on
}

TEST_F(RendererPty, SuspendHandsTheTerminalBackAndResumeRedraws) {
    put(3, 3, "k", 0x07);
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    take_output();
    renderer_suspend();
    termios during{};
    tcgetattr(slave, &during);
    EXPECT_EQ(during.c_lflag & ICANON, before.c_lflag & ICANON) << "the child gets a normal terminal";
    // Drained before the reset, so nothing sent at the suspend reaches the emulator afterwards.
    // From here the k can come back only through the redraw on resume.
    take_output();
    vterm_screen_reset(vs, 1);  // the child wrote over everything
    renderer_resume();
    take_output();
    EXPECT_EQ(cell(3, 3).chars[0], U'k');
}

// Needs no pseudo-terminal, so it stands outside the fixture. The refusal must also leave the
// renderer inactive.
TEST(Renderer, RefusesWhatIsNotATerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(renderer_open(fds[1], LocalCharset::big5), 0);
    EXPECT_EQ(renderer_active(), 0);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
