// The renderer drawing the text memory on a real pseudo-terminal, read back
// through a terminal emulator (libvterm) the way the sysop would see it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

struct RendererPty : testing::Test {
    int master = -1, slave = -1;
    VTerm* vt = nullptr;
    VTermScreen* vs = nullptr;
    termios before{};

    void SetUp() override {
        setenv("TERM", "xterm-256color", 1);
        winsize ws{25, 80, 0, 0};
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        tcgetattr(slave, &before);
        vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 1);
        vs = vterm_obtain_screen(vt);
        vterm_screen_reset(vs, 1);
        video_reset();
    }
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
        while (poll(&p, 1, 20) > 0) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            all.append(buf, static_cast<size_t>(n));
        }
        vterm_input_write(vt, all.data(), all.size());
        return all;
    }
    VTermScreenCell cell(int row, int col) {
        VTermScreenCell c{};
        vterm_screen_get_cell(vs, VTermPos{row, col}, &c);
        return c;
    }
    void put(int row, int col, const std::string& bytes, uint8_t attr) {
        for (size_t i = 0; i < bytes.size(); ++i)
            video_write_cells(row, col + static_cast<int>(i), static_cast<uint8_t>(bytes[i]), 1, attr);
    }
};

TEST_F(RendererPty, Big5PairsShowAsChineseAndBoxBytesAsBoxGlyphs) {
    put(0, 0, "\xa4\xa4\xa4\xe5", 0x07);  // 中文
    put(1, 0, "\xb3 \xda", 0x07);         // │ ┌ with blanks between them
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    take_output();
    EXPECT_EQ(cell(0, 0).chars[0], 0x4E2Du);
    EXPECT_EQ(cell(0, 0).width, 2);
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
    const uint32_t want[] = {0x2554, 0x2550, 0x2550, 0x2550, 0x2557, 0};  // 0: blank
    for (int col = 0; col < 6; ++col) EXPECT_EQ(cell(0, col).chars[0], want[col]) << col;
}

TEST_F(RendererPty, Cp437CharsetNeverPairs) {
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
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&a.fg));
    EXPECT_EQ(a.fg.indexed.idx, 11) << "bright yellow through colours 8-15";
    EXPECT_EQ(a.bg.indexed.idx, 4) << "blue";
    EXPECT_EQ(a.attrs.blink, 0u);
    EXPECT_EQ(b.fg.indexed.idx, 9);
    EXPECT_EQ(b.attrs.blink, 1u);
    EXPECT_EQ(c.attrs.blink, 0u);
    EXPECT_EQ(c.chars[0], U'C');
}

TEST_F(RendererPty, OnlyChangedCellsAreSent) {
    for (int row = 0; row < 25; ++row) video_write_cells(row, 0, 'x', 80, 0x17);
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    const size_t full = take_output().size();
    renderer_draw();
    EXPECT_EQ(take_output().size(), 0u) << "nothing changed, nothing sent";
    video_write_cells(12, 40, 'Q', 1, 0x17);
    renderer_draw();
    const size_t one = take_output().size();
    EXPECT_GT(one, 0u);
    EXPECT_LT(one * 20, full);
    EXPECT_EQ(cell(12, 40).chars[0], U'Q');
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
    bios_set_cursor_shape(0x20, 0x07);
    renderer_draw();
    EXPECT_NE(take_output().find("\x1b[?25l"), std::string::npos) << "hidden cursor";
}

TEST_F(RendererPty, SmallTerminalShowsWhatFitsAndResizeRedraws) {
    winsize small{10, 40, 0, 0};
    ioctl(master, TIOCSWINSZ, &small);
    vterm_set_size(vt, 10, 40);
    put(0, 0, "top", 0x07);
    put(24, 79, "z", 0x07);
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    take_output();
    EXPECT_EQ(cell(0, 0).chars[0], U't');

    winsize full{25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &full);
    vterm_set_size(vt, 25, 80);
    renderer_draw();
    take_output();
    EXPECT_EQ(cell(0, 0).chars[0], U't');
    EXPECT_EQ(cell(24, 79).chars[0], U'z');
}

TEST_F(RendererPty, CloseRestoresTheTerminalAndIsSafeTwice) {
    ASSERT_EQ(renderer_open(slave, LocalCharset::big5), 1);
    EXPECT_EQ(renderer_active(), 1);
    termios during{};
    tcgetattr(slave, &during);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw while drawing";
    EXPECT_EQ(during.c_iflag & ICRNL, 0u) << "Enter arrives as CR for the keyboard";
    renderer_close();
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
    take_output();
    vterm_screen_reset(vs, 1);  // the child wrote over everything
    renderer_resume();
    take_output();
    EXPECT_EQ(cell(3, 3).chars[0], U'k');
}

TEST(Renderer, RefusesWhatIsNotATerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(renderer_open(fds[1], LocalCharset::big5), 0);
    EXPECT_EQ(renderer_active(), 0);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
