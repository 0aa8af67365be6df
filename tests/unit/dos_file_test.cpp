#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "board_dir.h"
#include "platform/dos_file.h"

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
    EXPECT_EQ(dos_file_size("NOPE"), -1);
}

TEST(DosTextReader, DropsCarriageReturnsAndEndsAt1A) {
    BoardDir b;
    b.write("T.DAT", std::string("one\r\ntw\ro\r\nthree\x1a" "after\r\n"));
    DosTextReader r;
    ASSERT_TRUE(dos_text_open(r, "t.dat"));
    char line[80];
    EXPECT_EQ(dos_text_gets(r, line, sizeof line), 4u);
    EXPECT_STREQ(line, "one\n");
    EXPECT_FALSE(r.at_eof);
    EXPECT_EQ(dos_text_gets(r, line, sizeof line), 4u);
    EXPECT_STREQ(line, "two\n");
    EXPECT_EQ(dos_text_gets(r, line, sizeof line), 5u);
    EXPECT_STREQ(line, "three");
    EXPECT_TRUE(r.at_eof);  // the 1Ah ended the file
    EXPECT_EQ(dos_text_gets(r, line, sizeof line), 0u);
}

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
    chmod((b.dir / "note.ans").c_str(), 0640);
    Text<160> err;
    std::string bytes = dos_text_encode("new\nnote\n");
    ASSERT_TRUE(dos_replace_file("NOTE.ANS", bytes, err)) << err.c_str();
    EXPECT_EQ(b.read("note.ans"), "new\r\nnote\r\n");
    EXPECT_FALSE(b.exists("NOTE.ANS"));
    struct stat st;
    ASSERT_EQ(stat((b.dir / "note.ans").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing but the note is left in the directory.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(b.dir)) ++entries;
    EXPECT_EQ(entries, 1);
}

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
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        Text<160> err;
        std::string big(100000, 'x');
        _exit(dos_replace_file("note.ans", big, err) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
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
        errno = 0;
        const int fd = dos_open_regular(c.name, c.flags);
        EXPECT_EQ(fd >= 0, c.opens == 1) << c.name;
        if (fd >= 0) {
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

void age_file(const std::filesystem::path& p, long seconds) {
    const time_t then = time(nullptr) - seconds;
    struct utimbuf t = {then, then};
    utime(p.c_str(), &t);
}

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
    const std::string pid_named = "NOTE.ANS." + std::to_string(getpid()) + ".tmp";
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
        age_file(b.dir / l.name, l.age_seconds);
    }
    Text<160> err;
    ASSERT_TRUE(dos_replace_file("NOTE.ANS", std::string("new"), err)) << err.c_str();
    EXPECT_EQ(b.read("NOTE.ANS"), "new");
    for (const Leftover& l : leftovers) EXPECT_EQ(b.exists(l.name), l.stays) << l.name;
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
