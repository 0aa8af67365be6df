#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "board_dir.h"
#include "platform/dos_file.h"

// A lookup gives the path as spelled on disk, directories included, with backslashes turned into
// slashes. A name that matches nothing comes back unchanged, so the same call can serve before a
// file is created.
TEST(DosNames, BackslashesAndCaseInsensitiveLookup) {
    BoardDir b;
    b.write("dorinfo1.def", "x");
    b.write("Boards/Main/note.ans", "y");
    struct Case {
        const char* asked;
        const char* found;
    } cases[] = {
        {"DORINFO1.DEF", "dorinfo1.def"},
        {"dorinfo1.def", "dorinfo1.def"},
        {"BOARDS\\MAIN\\NOTE.ANS", "Boards/Main/note.ans"},
        {"Boards/Main/note.ans", "Boards/Main/note.ans"},
        {"MISSING.DAT", "MISSING.DAT"},  // created as given
    };
    for (const auto& c : cases) EXPECT_STREQ(dos_find(c.asked).c_str(), c.found) << c.asked;
    EXPECT_TRUE(dos_exists("DorInfo1.Def"));
    EXPECT_FALSE(dos_exists("Boards"));  // a directory is not a file
    EXPECT_EQ(dos_file_size("DORINFO1.DEF"), 1);
    // -1 marks a missing file, which keeps it apart from an empty one with size 0.
    EXPECT_EQ(dos_file_size("NOPE"), -1);
}

TEST(DosTextReader, DropsCarriageReturnsAndEndsAt1A) {
    BoardDir b;
    // The literal is split after \x1a because the a and f of "after" are hex digits and would be
    // taken into the escape.
    b.write("T.DAT", std::string("one\r\ntw\ro\r\nthree\x1a" "after\r\n"));
    DosTextReader r;
    ASSERT_TRUE(dos_text_open(r, "t.dat"));
    char line[80];
    EXPECT_EQ(dos_text_gets(r, line, sizeof line), 4u);
    EXPECT_STREQ(line, "one\n");
    EXPECT_FALSE(r.at_eof);
    // A carriage return is dropped wherever it stands, not just before a line feed, so "tw\ro"
    // reads as "two" and the count is 4 with its line feed.
    EXPECT_EQ(dos_text_gets(r, line, sizeof line), 4u);
    EXPECT_STREQ(line, "two\n");
    EXPECT_EQ(dos_text_gets(r, line, sizeof line), 5u);
    EXPECT_STREQ(line, "three");
    EXPECT_TRUE(r.at_eof);  // the 1Ah ended the file
    // The bytes after the 1Ah stay unread, although the file on disk goes on.
    EXPECT_EQ(dos_text_gets(r, line, sizeof line), 0u);
}

// at_eof is set when a read runs into the end, not when the last byte has been handed out. After a
// final line feed it is still false and the next read returns 0, so a loop should go by the
// returned length and not by the flag alone.
TEST(DosTextReader, EndOfFileFlagFollowsTheStream) {
    BoardDir b;
    b.write("A.DAT", "A\r\nB\r\n");
    b.write("B.DAT", "A\r\nB");
    char line[80];
    DosTextReader with_lf, without_lf;
    ASSERT_TRUE(dos_text_open(with_lf, "A.DAT"));
    dos_text_gets(with_lf, line, sizeof line);
    dos_text_gets(with_lf, line, sizeof line);
    EXPECT_FALSE(with_lf.at_eof);  // the last line ended at its line feed
    ASSERT_TRUE(dos_text_open(without_lf, "B.DAT"));
    dos_text_gets(without_lf, line, sizeof line);
    dos_text_gets(without_lf, line, sizeof line);
    EXPECT_STREQ(line, "B");
    EXPECT_TRUE(without_lf.at_eof);
}

// Four bytes hold three characters and the closing zero. The rest of the line is not lost but
// comes with the next call, and a line without a line feed at its end may therefore be just a
// part.
TEST(DosTextReader, ShortBufferReadsLikeFgets) {
    BoardDir b;
    b.write("L.DAT", "abcdefgh\n");
    DosTextReader r;
    ASSERT_TRUE(dos_text_open(r, "L.DAT"));
    char line[4];
    EXPECT_EQ(dos_text_gets(r, line, sizeof line), 3u);
    EXPECT_STREQ(line, "abc");
    EXPECT_EQ(dos_text_gets(r, line, sizeof line), 3u);
    EXPECT_STREQ(line, "def");
}

TEST(DosReplaceFile, ReplacesWholeKeepingPermissionsAndCaseOfTheName) {
    BoardDir b;
    b.write("note.ans", "old note");
    // An unusual mode, so that a new file made with default permissions would be noticed.
    chmod((b.dir / "note.ans").c_str(), 0640);
    Text<160> err;
    // Encoding is a separate step: it turns each line feed into CR LF, and dos_replace_file then
    // writes the bytes as they are.
    std::string bytes = dos_text_encode("new\nnote\n");
    ASSERT_TRUE(dos_replace_file("NOTE.ANS", bytes, err)) << err.c_str();
    EXPECT_EQ(b.read("note.ans"), "new\r\nnote\r\n");
    // The request was in capitals, but the existing lower-case file is the one replaced; a second
    // file differing just in case would leave two notes.
    EXPECT_FALSE(b.exists("NOTE.ANS"));
    struct stat st;
    ASSERT_EQ(stat((b.dir / "note.ans").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing but the note is left in the directory.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(b.dir)) ++entries;
    EXPECT_EQ(entries, 1);
}

// Three targets that cannot be written: a path whose directory does not exist, an empty name, and
// a directory. The message has to name the path, so that the sysop can tell which file failed.
TEST(DosReplaceFile, FailureLeavesTheOldFileAndSaysWhy) {
    BoardDir b;
    b.write("keep.ans", "old");
    Text<160> err;
    EXPECT_FALSE(dos_replace_file("no/such/dir/keep.ans", std::string("x"), err));
    EXPECT_NE(std::string(err.c_str()).find("no/such/dir"), std::string::npos) << err.c_str();
    EXPECT_FALSE(dos_replace_file("", std::string("x"), err));
    std::filesystem::create_directory(b.dir / "adir");
    EXPECT_FALSE(dos_replace_file("adir", std::string("x"), err));
    EXPECT_EQ(b.read("keep.ans"), "old");
}

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

// A full disk: the file size limit makes the write fail part way.
TEST(DosReplaceFile, AWriteThatCannotCompleteKeepsTheOldFile) {
    BoardDir b;
    b.write("note.ans", "the old note");
    // The limit is set in a child process, because it applies to the whole process and an ordinary
    // user cannot raise a lowered hard limit again. The tests that follow would otherwise be bound
    // by it.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default this signal ends the process. When it is ignored, the write returns an error
        // instead, which is the path under test.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        Text<160> err;
        // 100000 bytes against a limit of 4096: the first part can be written and the rest cannot.
        std::string big(100000, 'x');
        // _exit skips destructors and exit handlers, so the child does not clean up objects that
        // the parent still uses. Status 0 means that the replace failed, as it should.
        _exit(dos_replace_file("note.ans", big, err) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // This fails if the child was ended by a signal, in which case the exit status would mean
    // nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the replace should have failed";
    EXPECT_EQ(b.read("note.ans"), "the old note");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(b.dir)) ++entries;
    EXPECT_EQ(entries, 1) << "temporary file left behind";
}

#include <fcntl.h>

#include <cerrno>

// Nothing the board holds can make an open wait: a FIFO with no writer (the
// open would block), a FIFO with a reader, a device or a directory counts as
// missing, by its name and through links alike.
TEST(DosOpenRegular, OnlyRegularFilesOpenAndNothingBlocks) {
    BoardDir b;
    b.write("NOTE.ANS", "note");
    // One entry of each kind goes into the directory. The device is reached through a link to
    // /dev/zero, since making a device node needs special rights.
    ASSERT_EQ(mkfifo((b.dir / "FIFO.ANS").c_str(), 0644), 0);
    std::filesystem::create_directory(b.dir / "DIR.ANS");
    std::filesystem::create_symlink(b.dir / "NOTE.ANS", b.dir / "LINK.ANS");
    std::filesystem::create_symlink(b.dir / "FIFO.ANS", b.dir / "FIFOLINK.ANS");
    std::filesystem::create_symlink("/dev/zero", b.dir / "DEV.ANS");
    struct Case {
        const char* name;
        int flags;
        int opens;
        int err;  // errno when it does not
    } cases[] = {
        {"NOTE.ANS", O_RDONLY, 1, 0},
        {"LINK.ANS", O_RDONLY, 1, 0},
        {"NOTE.ANS", O_WRONLY | O_APPEND | O_CREAT, 1, 0},
        {"NEW.LOG", O_WRONLY | O_APPEND | O_CREAT, 1, 0},
        {"MISSING.ANS", O_RDONLY, 0, ENOENT},
        {"FIFO.ANS", O_RDONLY, 0, EINVAL},
        {"FIFO.ANS", O_WRONLY | O_APPEND | O_CREAT, 0, EINVAL},
        {"FIFOLINK.ANS", O_RDONLY, 0, EINVAL},
        {"DEV.ANS", O_RDONLY, 0, EINVAL},
        {"DEV.ANS", O_WRONLY | O_APPEND | O_CREAT, 0, EINVAL},
        {"DIR.ANS", O_RDONLY, 0, EINVAL},
    };
    for (const Case& c : cases) {
        // Cleared so that the value checked below comes from this call and not from an earlier
        // one.
        errno = 0;
        const int fd = dos_open_regular(c.name, c.flags);
        EXPECT_EQ(fd >= 0, c.opens == 1) << c.name;
        if (fd >= 0) {
            // The descriptor must be close-on-exec, or a program started by the door would inherit
            // the open file.
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.name;
            close(fd);
        } else {
            EXPECT_EQ(errno, c.err) << c.name;
        }
    }
    EXPECT_TRUE(b.exists("NEW.LOG"));
    // The readers built on it see a FIFO as no file, with a writer waiting
    // on the other end too.
    const int writer_side = open((b.dir / "FIFO.ANS").c_str(), O_RDWR | O_NONBLOCK);
    // Opening a FIFO for both reading and writing does not wait on Linux. While it is held, a
    // plain read-only open would succeed at once, so the refusals below come from the kind of file
    // and not from a missing writer.
    ASSERT_GE(writer_side, 0);
    DosTextReader r;
    EXPECT_FALSE(dos_text_open(r, "FIFO.ANS"));
    std::string all;
    EXPECT_FALSE(dos_read_all("fifo.ans", all));
    EXPECT_FALSE(dos_read_all("DEV.ANS", all));
    EXPECT_TRUE(dos_read_all("link.ans", all));
    EXPECT_EQ(all, "note");
    close(writer_side);
}

#include <utime.h>

namespace {

// Sets the access and modification times back by the given number of seconds, so a test can have
// an old file without waiting.
void age_file(const std::filesystem::path& p, long seconds) {
    const time_t then = time(nullptr) - seconds;
    struct utimbuf t = {then, then};
    utime(p.c_str(), &t);
}

// Sorted, because a directory is listed in no fixed order and the results are compared with fixed
// lists.
std::vector<std::string> entries_of(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A save killed before its rename leaves its temporary file; a later door
// (pids come round again) must still save, and clears what is stale.
TEST(DosReplaceFile, LeftoversOfKilledSavesNeitherBlockNorStay) {
    BoardDir b;
    b.write("NOTE.ANS", "old");
    // Uses this process's own number, as if an earlier process with the same number had been
    // killed during its save.
    const std::string pid_named = "NOTE.ANS." + std::to_string(getpid()) + ".tmp";
    // A file is cleared when its name is one that a save of this very note makes and it is old
    // enough. Eleven minutes counts as stale and one minute does not; near misses in the name stay
    // whatever their age.
    struct Leftover {
        std::string name;
        long age_seconds;
        bool stays;
    } leftovers[] = {
        {pid_named, 11 * 60, false},             // the old pid-named kind
        {"NOTE.ANS.sav-Ab12Cd.tmp", 11 * 60, false},
        {"NOTE.ANS.sav-Zz99Yy.tmp", 60, true},   // may be a save in progress elsewhere
        {"OTHER.ANS.sav-Ab12Cd.tmp", 11 * 60, true},  // another file's
        {"NOTE.ANS.backup.tmp", 11 * 60, true},  // not a name a save makes
        {"NOTE.ANS.sav-Ab12Cd.tmpx", 11 * 60, true},
    };
    for (const Leftover& l : leftovers) {
        b.write(l.name, "half a note");
        // The age is set after the write, which would itself make the file new again.
        age_file(b.dir / l.name, l.age_seconds);
    }
    Text<160> err;
    ASSERT_TRUE(dos_replace_file("NOTE.ANS", std::string("new"), err)) << err.c_str();
    EXPECT_EQ(b.read("NOTE.ANS"), "new");
    for (const Leftover& l : leftovers) EXPECT_EQ(b.exists(l.name), l.stays) << l.name;
    // Giving a file to another user needs root, so this part is skipped for anyone else. The file
    // has a matching name and is eleven minutes old, which leaves its owner as the one reason for
    // it to stay.
    if (geteuid() == 0) {
        // Someone else's stale file is not ours to remove.
        b.write("NOTE.ANS.sav-Qq11Qq.tmp", "x");
        ASSERT_EQ(chown((b.dir / "NOTE.ANS.sav-Qq11Qq.tmp").c_str(), 65534, 65534), 0);
        age_file(b.dir / "NOTE.ANS.sav-Qq11Qq.tmp", 11 * 60);
        ASSERT_TRUE(dos_replace_file("NOTE.ANS", std::string("newer"), err)) << err.c_str();
        EXPECT_TRUE(b.exists("NOTE.ANS.sav-Qq11Qq.tmp"));
    }
}

// A note shared between boards through a symbolic link stays one note: the
// file the link names is replaced (its temporary file made beside it), the
// link stays a link; set-ID bits never come across.
TEST(DosReplaceFile, ALinkedFileIsReplacedWhereItLies) {
    BoardDir b;
    b.write("shared/WALL.ANS", "shared note");
    ASSERT_EQ(chmod((b.dir / "shared/WALL.ANS").c_str(), 06777), 0);
    std::filesystem::create_directory(b.dir / "board1");
    std::filesystem::create_symlink("../shared/WALL.ANS", b.dir / "board1/NOTE.ANS");
    std::filesystem::create_symlink(b.dir / "board1/NOTE.ANS", b.dir / "CHAIN.ANS");
    std::filesystem::create_symlink("shared/NEW.ANS", b.dir / "DANGLING.ANS");
    std::filesystem::create_symlink("LOOP2.ANS", b.dir / "LOOP1.ANS");
    std::filesystem::create_symlink("LOOP1.ANS", b.dir / "LOOP2.ANS");
    Text<160> err;
    ASSERT_TRUE(dos_replace_file("board1\\note.ans", std::string("from board 1"), err)) << err.c_str();
    ASSERT_TRUE(dos_replace_file("CHAIN.ANS", std::string("through two links"), err)) << err.c_str();
    EXPECT_TRUE(std::filesystem::is_symlink(b.dir / "board1/NOTE.ANS"));
    EXPECT_TRUE(std::filesystem::is_symlink(b.dir / "CHAIN.ANS"));
    EXPECT_EQ(b.read("shared/WALL.ANS"), "through two links");
    struct stat st;
    ASSERT_EQ(stat((b.dir / "shared/WALL.ANS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    ASSERT_TRUE(dos_replace_file("DANGLING.ANS", std::string("made"), err)) << err.c_str();
    EXPECT_TRUE(std::filesystem::is_symlink(b.dir / "DANGLING.ANS"));
    EXPECT_EQ(b.read("shared/NEW.ANS"), "made");
    EXPECT_FALSE(dos_replace_file("LOOP1.ANS", std::string("x"), err));
    EXPECT_TRUE(std::filesystem::is_symlink(b.dir / "LOOP1.ANS"));
    EXPECT_EQ(entries_of(b.dir / "shared"), (std::vector<std::string>{"NEW.ANS", "WALL.ANS"}));
    EXPECT_EQ(entries_of(b.dir / "board1"), (std::vector<std::string>{"NOTE.ANS"}));
}

// ---------------------------------------------------------------------------
// Files several nodes share

#include <sys/file.h>

#include <set>
#include <sstream>

namespace {

// Forked nodes that start together when the gate opens, so that their
// writes meet. Each runs `work(node)` and ends with its result.
template <typename Work>
void run_nodes_at_once(int nodes, Work work) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int node = 0; node < nodes; ++node) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) > 0) {}
            _exit(work(node) ? 0 : 1);
        }
        pids.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "node " << pid << " failed";
    }
}

std::multiset<std::string> lines_of(const std::string& text) {
    std::multiset<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

std::string node_line(int node, int i) { return "node " + std::to_string(node) + " line " + std::to_string(i); }

// Every line `nodes` nodes of `each` lines store, as the tests expect them.
std::multiset<std::string> node_lines(int nodes, int each) {
    std::multiset<std::string> lines;
    for (int node = 0; node < nodes; ++node)
        for (int i = 0; i < each; ++i) lines.insert(node_line(node, i));
    return lines;
}

int add_line(std::string& bytes, void* ctx) {
    bytes += *static_cast<const std::string*>(ctx) + "\n";
    return 1;
}

int leave_alone(std::string& bytes, void*) {
    bytes = "never stored";
    return 0;
}

}  // namespace

// A descriptor opened without O_APPEND writes at its offset, over the first
// record: the append refuses it and the file keeps every byte.
TEST(DosAppend, ADescriptorWithoutAppendWritesNothing) {
    BoardDir b;
    b.write("MGOLD.LOG", "first record\n");
    const int fd = open("MGOLD.LOG", O_WRONLY);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(dos_append_record(fd, std::string_view("over it\n")), 0);
    EXPECT_EQ(errno, EBADF);
    close(fd);
    EXPECT_EQ(b.read("MGOLD.LOG"), "first record\n");
}

TEST(DosAppend, ByNameCreatesThenAddsUnderTheFoundName) {
    BoardDir b;
    Text<160> err;
    ASSERT_TRUE(dos_append_file("votes.dat", std::string_view("one\r\n"), err)) << err.c_str();
    b.write("WALL.DAT", "old\r\n");
    ASSERT_TRUE(dos_append_file("wall.dat", std::string_view("new\r\n"), err)) << err.c_str();
    EXPECT_EQ(b.read("votes.dat"), "one\r\n");
    EXPECT_EQ(b.read("WALL.DAT"), "old\r\nnew\r\n");
    EXPECT_FALSE(b.exists("wall.dat"));
    EXPECT_FALSE(dos_append_file("no/such/dir/x.dat", std::string_view("x"), err));
    EXPECT_NE(std::string(err.c_str()).find("no/such/dir/x.dat"), std::string::npos) << err.c_str();
}

TEST(DosAppend, TwentyNodesAppendingAtOnceKeepEveryLineWhole) {
    BoardDir b;
    constexpr int nodes = 20, each = 50;
    run_nodes_at_once(nodes, [](int node) {
        Text<160> err;
        for (int i = 0; i < each; ++i)
            if (!dos_append_file("SHARED.DAT", node_line(node, i) + "\n", err)) return false;
        return true;
    });
    EXPECT_EQ(lines_of(b.read("SHARED.DAT")), node_lines(nodes, each));
}

TEST(DosUpdate, ChangesTheWholeFileOrLeavesIt) {
    BoardDir b;
    Text<160> err;
    std::string line = "first";
    ASSERT_TRUE(dos_update_file("wall.dat", {add_line, &line}, err)) << err.c_str();
    EXPECT_EQ(b.read("wall.dat"), "first\n");
    line = "second";
    ASSERT_TRUE(dos_update_file("WALL.DAT", {add_line, &line}, err)) << err.c_str();
    EXPECT_EQ(b.read("wall.dat"), "first\nsecond\n");
    EXPECT_FALSE(b.exists("WALL.DAT"));
    ASSERT_TRUE(dos_update_file("wall.dat", {leave_alone, nullptr}, err)) << err.c_str();
    EXPECT_EQ(b.read("wall.dat"), "first\nsecond\n");
    std::filesystem::create_directory(b.dir / "adir");
    EXPECT_FALSE(dos_update_file("adir", {add_line, &line}, err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(entries_of(b.dir), (std::vector<std::string>{"adir", "wall.dat"}));
}

// Each node reads the wall, adds its line and replaces the file; without
// the lock two nodes read the same wall and one line is lost.
TEST(DosUpdate, TwentyNodesUpdatingAtOnceLoseNoLine) {
    BoardDir b;
    constexpr int nodes = 20, each = 10;
    run_nodes_at_once(nodes, [](int node) {
        Text<160> err;
        for (int i = 0; i < each; ++i) {
            std::string line = node_line(node, i);
            if (!dos_update_file("WALL.DAT", {add_line, &line}, err)) return false;
        }
        return true;
    });
    EXPECT_EQ(lines_of(b.read("WALL.DAT")), node_lines(nodes, each));
    EXPECT_EQ(entries_of(b.dir), (std::vector<std::string>{"WALL.DAT"}));
}

// A node killed in the middle of its change holds the lock no longer, and
// the file is as it was before that change.
namespace {
int hold_until_killed(std::string&, void* ctx) {
    const int* fds = static_cast<const int*>(ctx);
    if (write(fds[0], "L", 1) != 1) _exit(2);
    char c;
    while (read(fds[1], &c, 1) != 0) {}  // the parent never writes: killed here
    _exit(3);
}
}  // namespace

TEST(DosUpdate, AKilledNodeLeavesNoLockAndNoChange) {
    BoardDir b;
    b.write("WALL.DAT", "before\n");
    int locked[2], never[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(never), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fds[2] = {locked[1], never[0]};
        Text<160> err;
        dos_update_file("WALL.DAT", {hold_until_killed, fds}, err);
        _exit(4);
    }
    char c = 0;
    ASSERT_EQ(read(locked[0], &c, 1), 1);
    const int probe = open("WALL.DAT", O_RDONLY);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the node's change runs without the lock";
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
    close(probe);
    for (int fd : {locked[0], locked[1], never[0], never[1]}) close(fd);
    EXPECT_EQ(b.read("WALL.DAT"), "before\n");
    Text<160> err;
    std::string line = "after";
    ASSERT_TRUE(dos_update_file("WALL.DAT", {add_line, &line}, err)) << err.c_str();
    EXPECT_EQ(b.read("WALL.DAT"), "before\nafter\n");
}

TEST(DosTextDecode, DropsCarriageReturnsAndEndsAt1A) {
    EXPECT_EQ(dos_text_decode(std::string_view("a\r\nb\r\n\x1a" "after", 10)), "a\nb\n");
    EXPECT_EQ(dos_text_decode(dos_text_encode("one\ntwo\n")), "one\ntwo\n");
}

// A relative path of exactly `length` bytes: directories of at most 200
// characters, then the file's own name.
static std::string path_of_length(std::size_t length, const std::string& file) {
    std::size_t room = length - file.size();  // for the "ddd/" parts
    std::string path;
    while (room > 0) {
        std::size_t part = std::min<std::size_t>(room, 201);
        if (room - part == 1) part -= 1;  // never leave room for a "/" alone
        path += std::string(part - 1, 'd') + "/";
        room -= part;
    }
    return path + file;
}

// A link's target is read whole however long it is: the save goes to the
// file it names, never to a name cut from it; a target that cannot be
// followed is a failed save with the reason.
TEST(DosReplaceFile, LongLinkTargetsAreFollowedWhole) {
    BoardDir b;
    for (std::size_t length : {255u, 256u, 258u, 263u, 1000u, 4000u}) {
        SCOPED_TRACE(length);
        const std::string target = "shared/" + path_of_length(length - 7, "WALL.ANS");
        ASSERT_EQ(target.size(), length);
        b.write(target, "old note");
        std::filesystem::create_symlink(target, b.dir / "NOTE.ANS");
        Text<160> err;
        ASSERT_TRUE(dos_replace_file("NOTE.ANS", std::string("new note"), err)) << err.c_str();
        EXPECT_EQ(b.read(target), "new note");
        EXPECT_TRUE(std::filesystem::is_symlink(b.dir / "NOTE.ANS"));
        EXPECT_EQ(entries_of(b.dir), (std::vector<std::string>{"NOTE.ANS", "shared"}));
        EXPECT_EQ(entries_of(std::filesystem::path(b.dir / target).parent_path()),
                  (std::vector<std::string>{"WALL.ANS"}));
        std::filesystem::remove(b.dir / "NOTE.ANS");
        std::filesystem::remove_all(b.dir / "shared");
    }
    // A relative target that, put after the link's directory, is longer than
    // any path: the save fails and says so, and nothing is written.
    const std::string deep = path_of_length(3000, "NOTE.ANS");
    std::filesystem::create_directories(b.dir / std::filesystem::path(deep).parent_path());
    std::filesystem::create_symlink(path_of_length(2000, "WALL.ANS"), b.dir / deep);
    Text<160> err;
    EXPECT_FALSE(dos_replace_file(deep.c_str(), std::string("x"), err));
    EXPECT_NE(std::string(err.c_str()).find("File name too long"), std::string::npos) << err.c_str();
    EXPECT_EQ(entries_of(std::filesystem::path(b.dir / deep).parent_path()), (std::vector<std::string>{"NOTE.ANS"}));
}

// A file whose path is as long as a path can be is still replaced: the
// temporary file beside it needs no longer path.
TEST(DosReplaceFile, APathAsLongAsAPathMayBeIsReplaced) {
    BoardDir b;
    const std::string absolute_dir = b.dir.string() + "/";
    const std::string rest = path_of_length(PATH_MAX - 1 - absolute_dir.size(), "EXITINFO.BBS");
    const std::string file = absolute_dir + rest;
    ASSERT_EQ(file.size(), std::size_t{PATH_MAX - 1});
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    Text<160> err;
    ASSERT_TRUE(dos_replace_file(file.c_str(), std::string("record"), err)) << err.c_str();
    EXPECT_EQ(b.read(rest), "record");
    EXPECT_EQ(entries_of(std::filesystem::path(file).parent_path()), (std::vector<std::string>{"EXITINFO.BBS"}));
}
