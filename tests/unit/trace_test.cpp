// The run's trace: the block's text, its bounds, and the one append to a
// regular file only.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "board_dir.h"
#include "platform/clock.h"
#include "platform/door_name.h"
#include "platform/trace.h"

namespace {

// The tests build their expected headings from this same value, so a block's text can be compared
// exactly.
int32_t fixed_now() { return 1700000000; }

// Returns the block as it would be written. The 256 bytes beyond the block's own text leave room
// for the heading and closing lines, and the string is then cut to the length the renderer
// returns. The default end lies 65 seconds after the start, so minute and second both differ and a
// closing line that repeated the start time would show.
std::string render(const TraceBlock& b, int32_t end_time = fixed_now() + 65) {
    std::string out(sizeof b.text + 256, '\0');
    out.resize(trace_block_render(b, end_time, out.data(), out.size()));
    return out;
}

class TraceTest : public ::testing::Test {
protected:
    // The door name outlives a test and HeadingNamesTheDoor changes it, so it is set anew each
    // time.
    void SetUp() override {
        clock_set_source(fixed_now);
        platform_set_door_name("pinwall");
    }
    void TearDown() override { clock_set_source(nullptr); }
    BoardDir board;
};

TEST_F(TraceTest, BlockHasHeadingLinesInOrderAndClosing) {
    TraceBlock b;
    trace_block_add(b, "door file", "%s (%s)", "./DOOR32.SYS", "DOOR32.SYS");
    trace_block_add(b, "link", "fd:%d, telnet %s", 5, "on");
    const std::string text = render(b);
    // The expected time goes through the same local conversion as the block's, so the test holds
    // in any time zone.
    const DosDateTime start = clock_local(fixed_now());
    char heading[80];
    snprintf(heading, sizeof heading, "--- pinwall %04d-%02d-%02d %02d:%02d:%02d, pid %d\n", start.year,
             start.month, start.day, start.hour, start.minute, start.second, static_cast<int>(getpid()));
    // rfind from position 0 can only match at the very start, so 0 means that the text begins with
    // the heading.
    EXPECT_EQ(text.rfind(heading, 0), 0u) << text;
    const auto door_line = text.find("door file: ./DOOR32.SYS (DOOR32.SYS)\n");
    const auto link_line = text.find("link: fd:5, telnet on\n");
    ASSERT_NE(door_line, std::string::npos) << text;
    ASSERT_NE(link_line, std::string::npos) << text;
    EXPECT_LT(door_line, link_line);
    const DosDateTime end = clock_local(fixed_now() + 65);
    char closing[64];
    snprintf(closing, sizeof closing, "--- ended %04d-%02d-%02d %02d:%02d:%02d\n", end.year, end.month,
             end.day, end.hour, end.minute, end.second);
    EXPECT_EQ(text.substr(text.size() - strlen(closing)), closing);
}

TEST_F(TraceTest, ControlBytesFromOutsideAreMaskedBig5Kept) {
    TraceBlock b;
    // ESC, CR, LF and DEL each become one '?', so "Ada" is followed by three. A line feed let
    // through would start a line of its own in the trace. The pair A7 41 stays whole.
    trace_block_add(b, "door file says", "user %s", "\x1b[2JAda\r\n\x7f\xa7\x41");
    EXPECT_NE(render(b).find("door file says: user ?[2JAda???\xa7\x41\n"), std::string::npos);
}

TEST_F(TraceTest, OverflowingBlockStaysBoundedAndSaysSo) {
    TraceBlock b;
    const std::string long_text(400, 'x');
    // Offers some 40,000 characters, more than the block holds. The earliest lines must survive,
    // and the notice of the loss must still fit right before the closing line.
    for (int i = 0; i < 100; ++i) trace_block_add(b, "line", "%d %s", i, long_text.c_str());
    EXPECT_TRUE(b.overflowed);
    EXPECT_LE(b.used, b.text.size());
    const std::string text = render(b);
    EXPECT_NE(text.find("(more lines than the trace block holds)\n--- ended"), std::string::npos);
    EXPECT_NE(text.find("line: 0 x"), std::string::npos);
}

TEST_F(TraceTest, BlocksAppendWholeToOneFile) {
    TraceBlock first, second;
    trace_block_add(first, "run", "first");
    trace_block_add(second, "run", "second");
    const std::string path = (board.dir / "trace.txt").string();
    board.write("trace.txt", "older text\n");
    ASSERT_EQ(trace_block_append(first, path.c_str(), fixed_now()), 1);
    ASSERT_EQ(trace_block_append(second, path.c_str(), fixed_now()), 1);
    const std::string got = board.read("trace.txt");
    // The end time passed here must be the one given to the appends; render's default would make
    // the closing lines differ.
    EXPECT_EQ(got, "older text\n" + render(first, fixed_now()) + render(second, fixed_now()));
}

TEST_F(TraceTest, OnlyARegularFileIsWrittenAndTheOpenNeverWaits) {
    TraceBlock b;
    trace_block_add(b, "run", "x");
    // A FIFO with a reader would take the bytes; it is refused anyway, and
    // one without a reader must not hold the door at its end.
    const std::string fifo = (board.dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // With no reader, a blocking open for writing would wait here for good.
    EXPECT_EQ(trace_block_append(b, fifo.c_str(), fixed_now()), 0);
    // O_NONBLOCK lets this open return although no writer exists.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(trace_block_append(b, fifo.c_str(), fixed_now()), 0);
    char c;
    // 0 is end of file: no byte is waiting and no writer still holds the FIFO. A writer left open
    // would give -1 instead.
    EXPECT_EQ(read(reader, &c, 1), 0);  // nothing arrived
    close(reader);
    EXPECT_EQ(trace_block_append(b, board.dir.c_str(), fixed_now()), 0);
    EXPECT_EQ(trace_block_append(b, "", fixed_now()), 0);
    EXPECT_EQ(trace_block_append(b, (board.dir / "no" / "such").c_str(), fixed_now()), 0);
}

// The heading names the door that runs: the program's own file name until
// the door sets one, and only what fits one line of a log.
TEST_F(TraceTest, HeadingNamesTheDoor) {
    // Null and empty both fall back to the program's file name, so the test binary must be called
    // trace_test. The third name loses its line feed, ESC and space; the last is cut to 32 bytes.
    // The blank ending each heading proves that the name stops there.
    const struct {
        const char* set;
        const char* heading;
    } cases[] = {
        {nullptr, "--- trace_test "},
        {"", "--- trace_test "},
        {"oneliners", "--- oneliners "},
        {"last\ncallers\x1b[2J vote", "--- lastcallers[2Jvote "},
        {"a_name_longer_than_thirty_two_bytes_is_cut", "--- a_name_longer_than_thirty_two_by "},
    };
    for (const auto& c : cases) {
        platform_set_door_name(c.set);
        TraceBlock b;
        trace_block_add(b, "link", "none");
        EXPECT_EQ(render(b).rfind(c.heading, 0), 0u) << (c.set ? c.set : "(none)") << "\n" << render(b);
    }
}

// A trace named by a symbolic link is not written, wherever the link
// leads: the file it names stays as it was, or is not made. A new trace
// is made for its owner alone, whatever the umask lets others have.
TEST_F(TraceTest, NeverThroughALinkAndNewOnesPrivate) {
    TraceBlock b;
    trace_block_add(b, "run", "x");
    board.write("victim", "the sysop's file\n");
    const std::string victim = (board.dir / "victim").string();
    const std::string absent = (board.dir / "absent").string();
    struct Link {
        const char* name;
        std::string target;
    };
    for (const Link& l : {Link{"to an existing file", victim}, Link{"dangling", absent}}) {
        const std::string link = (board.dir / "trace.link").string();
        // symlink fails on a name that exists, so the link of the round before has to go first.
        unlink(link.c_str());
        ASSERT_EQ(symlink(l.target.c_str(), link.c_str()), 0);
        EXPECT_EQ(trace_block_append(b, link.c_str(), fixed_now()), 0) << l.name;
    }
    EXPECT_EQ(board.read("victim"), "the sysop's file\n");
    EXPECT_NE(access(absent.c_str(), F_OK), 0);

    // Under a mask such as 077 even a file requested with 0666 would come out as 0600; with the
    // mask cleared, the mode seen is the one the append asked for.
    const mode_t old_mask = umask(0);
    const std::string fresh = (board.dir / "fresh.trace").string();
    EXPECT_EQ(trace_block_append(b, fresh.c_str(), fixed_now()), 1);
    // The mask belongs to the whole process, so it is put back before anything else creates files.
    umask(old_mask);
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// These calls share one block for the whole process, unlike the local blocks above. Its lines are
// kept in call order and written by the first trace_finish; what is added later is lost, and a
// second finish writes nothing.
TEST_F(TraceTest, RunBlockGoesToMarigoldTraceOnce) {
    const std::string path = (board.dir / "run.trace").string();
    setenv("MARIGOLD_TRACE", path.c_str(), 1);
    trace_printf("door file", "%s", "DORINFO1.DEF");
    trace_file_not_written("/x/EXITINFO.BBS", "Permission denied");
    trace_exit(0, "normal end");
    trace_finish();
    trace_printf("late", "never");
    trace_finish();
    unsetenv("MARIGOLD_TRACE");
    const std::string got = board.read("run.trace");
    EXPECT_NE(got.find("door file: DORINFO1.DEF\nnot written: /x/EXITINFO.BBS (Permission denied)\n"
                       "exit: 0, normal end\n--- ended"),
              std::string::npos)
        << got;
    EXPECT_EQ(got.find("late"), std::string::npos);
    // The first and the last heading found are the same one, so the block was not appended twice.
    EXPECT_EQ(got.find("--- pinwall"), got.rfind("--- pinwall"));
}

}  // namespace
