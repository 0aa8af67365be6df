// The note's history: saves in a row, saves killed at every step, two nodes
// saving at once, a note shared through a link, and the count kept.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/history.h"
#include "board_dir.h"

namespace {

namespace fs = std::filesystem;

// Drives the history functions on real files in a BoardDir and compares three things afterwards:
// the entries listed, the files in the note's history directory, and the note itself. Notes are
// named relative to the working directory while the checks go through board.dir, so both must lead
// to the same place. Small helpers save, list and read back, and report the library's error text
// when a call fails. For interrupted and competing saves the tests fork, let the child stop at a
// chosen step through history_step_hook, and read in the parent what was left.
HistoryEntry by(const char* author, int node, const char* heading) {
    HistoryEntry e;
    text_set(e.author, author);
    e.node = node;
    text_set(e.heading, heading);
    return e;
}

// The default count of 100 is larger than the number of saves in these tests, so a test that
// leaves it out sees nothing dropped. `who` is a copy, so whatever the save fills in does not
// reach the caller's entry.
int save(const std::string& note, const std::string& bytes, HistoryEntry who, int keep = 100) {
    Text<160> error;
    const int ok = history_save_note(note.c_str(), bytes, who, keep, error);
    EXPECT_TRUE(ok) << error.c_str();
    return ok;
}

// Gives the entries newest first. ASSERT macros need a function returning void, so a failed
// listing is only recorded here and the caller goes on with the vector as it stands, possibly
// empty.
std::vector<HistoryEntry> list(const std::string& note) {
    std::vector<HistoryEntry> out;
    Text<160> error;
    EXPECT_TRUE(history_list(note.c_str(), out, error)) << error.c_str();
    return out;
}

// Returns the note bytes stored under `number`; the entry's author and other fields are read too
// but dropped. A failed read marks the test as failed and still returns a string.
std::string entry_bytes(const std::string& note, uint32_t number) {
    HistoryEntry e;
    std::string bytes;
    Text<160> error;
    EXPECT_TRUE(history_read_entry(note.c_str(), number, e, bytes, error)) << error.c_str();
    return bytes;
}

// Gives every name in the directory, dot files such as ".lock" included, since the iterator leaves
// out just "." and "..".
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    // Iterating over a directory that does not exist would throw; for these tests it is the same
    // as an empty one.
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory order is unspecified, so without the sort a comparison with a fixed list of names
    // would depend on the file system.
    std::sort(out.begin(), out.end());
    return out;
}

// Every file of a directory with its bytes, by name.
std::map<std::string, std::string> files_in(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& name : names_in(dir)) {
        std::ifstream f(dir / name, std::ios::binary);
        // The stream-buffer iterator copies raw bytes, white space and NULs included, so two
        // results of this function are equal only when the contents match exactly.
        out[name] = std::string(std::istreambuf_iterator<char>(f), {});
    }
    return out;
}

// Keeps the order of the list: front() is the newest number and back() the oldest one still kept.
std::vector<uint32_t> numbers(const std::string& note) {
    std::vector<uint32_t> out;
    for (const auto& e : list(note)) out.push_back(e.number);
    return out;
}

// A save in a child process killed with SIGKILL at `step`; whether it was.
bool save_killed_at(int step, const std::string& note, const std::string& bytes, HistoryEntry who,
                    int keep) {
    // The hook is a lambda without captures, which can read a static but not the parameter `step`.
    // The value is set before the fork so that the child's copy of memory has it.
    static int stop_at;
    stop_at = step;
    const pid_t child = fork();
    if (child == 0) {
        // Set in the child alone, so later saves in the parent run through without stopping.
        history_step_hook = [](int at) {
            // SIGKILL cannot be caught: no destructor or clean-up code runs, and the kernel closes
            // the files and lets go of their locks, as when a node dies.
            if (at == stop_at) raise(SIGKILL);
        };
        Text<160> error;
        history_save_note(note.c_str(), bytes, who, keep, error);
        // Reached when the save never came to `step`. The normal exit makes the function return
        // false, so callers that assert on it notice. _exit also keeps the child from running the
        // destructors and exit handlers it inherited from the parent, such as the board's.
        _exit(0);
    }
    int status = 0;
    // A failed fork gives -1 and counts as not killed. The wait also makes sure the child is gone
    // before the parent looks at the files.
    return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

// Every entry the list gives is whole and numbered in order, and the newest
// holds the note on disk.
void expect_history_in_step(const BoardDir& board, const std::string& note) {
    const auto entries = list(note);
    // Leaves this helper alone, not the test that called it; it is needed because front() on an
    // empty vector is undefined.
    ASSERT_FALSE(entries.empty());
    // Strictly greater, so a number given twice fails as well as a wrong order. The loop starts at
    // 1 because each entry is compared with the one before it.
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_GT(entries[i - 1].number, entries[i].number);
    EXPECT_EQ(entry_bytes(note, entries.front().number), board.read(note));
    // What a save writes on its way has a longer ending: "0000000002.note.new" does not end with
    // ".note" and is reported as left behind.
    for (const auto& name : names_in(board.dir / (note + ".history")))
        EXPECT_TRUE(name == ".lock" || name == ".state" || name.ends_with(".note")) << "left behind: " << name;
}

// Five saves with a count of 3 leave entries 5, 4 and 3. Numbers go on rising when old entries are
// dropped; the places of 1 and 2 are not filled again. Author, node and bytes differ from save to
// save, so fields mixed up between entries would show.
TEST(History, SavesInARowKeepTheNewestAndRecordWhoWroteThem) {
    BoardDir board;
    for (int i = 1; i <= 5; ++i) {
        const std::string author = "Caller " + std::to_string(i);
        save("NOTE.ANS", "note " + std::to_string(i), by(author.c_str(), i, "heading"), 3);
    }
    const auto entries = list("NOTE.ANS");
    // Must stop the test when it fails, as the loop below indexes three entries.
    ASSERT_EQ(entries.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const int i = 5 - k;  // newest first, the two oldest dropped
        EXPECT_EQ(entries[k].number, static_cast<uint32_t>(i));
        EXPECT_EQ(entries[k].author.view(), "Caller " + std::to_string(i));
        EXPECT_EQ(entries[k].node, i);
        EXPECT_EQ(entries[k].kind, HistoryKind::saved);
        EXPECT_EQ(entries[k].heading.view(), "heading");
        EXPECT_EQ(entry_bytes("NOTE.ANS", entries[k].number), "note " + std::to_string(i));
    }
    EXPECT_EQ(board.read("NOTE.ANS"), "note 5");
    expect_history_in_step(board, "NOTE.ANS");
}

// The note file is changed behind the history's back twice: before the first save and between the
// first and the second. Each time the next save first records what it finds, without author and
// with node -1, then its own note. Three saves and two found notes make five entries; the third
// save replaces a note that already has an entry and so adds one entry only.
TEST(History, ANoteWithoutAnEntryIsRecordedBeforeItIsReplaced) {
    BoardDir board;
    board.write("NOTE.ANS", "from before the history");
    save("NOTE.ANS", "first save", by("Lin Mei", 2, "hello"));
    board.write("NOTE.ANS", "copied in by hand");
    save("NOTE.ANS", "second save", by("Chen", 1, "again"));
    save("NOTE.ANS", "third save", by("Chen", 1, "more"));

    const auto entries = list("NOTE.ANS");
    ASSERT_EQ(entries.size(), 5u);
    // In the order of the list, newest first, so the rows read backwards against the saves above.
    const struct {
        HistoryKind kind;
        const char* author;
        int node;
        const char* bytes;
    } want[] = {
        {HistoryKind::saved, "Chen", 1, "third save"},
        {HistoryKind::saved, "Chen", 1, "second save"},
        {HistoryKind::found, "", -1, "copied in by hand"},
        {HistoryKind::saved, "Lin Mei", 2, "first save"},
        {HistoryKind::found, "", -1, "from before the history"},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].kind, want[i].kind);
        EXPECT_EQ(entries[i].author.view(), want[i].author);
        EXPECT_EQ(entries[i].node, want[i].node);
        EXPECT_EQ(entry_bytes("NOTE.ANS", entries[i].number), want[i].bytes);
    }
}

// A save killed at a step: the note is the old one or the new one, the
// history holds whole entries only, and the note found without an entry is
// recorded once that step is passed.
TEST(History, ASaveKilledAtAnyStepLeavesNoteAndHistoryInStep) {
    // Before each kill the history holds "older note" and "old note", and the file says "edited by
    // hand". At history_step_entry_written the new entry is on disk but the note is not yet
    // replaced, so the found note must still count as newest. From history_step_note_replaced on,
    // the new entry counts, even though the save has not finished with it.
    const struct {
        int step;
        const char* note;    // the note after the kill
        const char* newest;  // the newest entry's bytes and author
        const char* author;
    } cases[] = {
        {history_step_locked, "edited by hand", "old note", "Old"},
        {history_step_found_recorded, "edited by hand", "edited by hand", ""},
        {history_step_entry_written, "edited by hand", "edited by hand", ""},
        {history_step_note_replaced, "new note", "new note", "New"},
        {history_step_entry_done, "new note", "new note", "New"},
        {history_step_pruned, "new note", "new note", "New"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // A new directory for each row, so that the remains of one kill cannot influence the next.
        BoardDir board;
        save("NOTE.ANS", "older note", by("Old", 1, "old"), 2);
        // The second save fills the count of 2, which gives the killed save something to drop when
        // it reaches the pruning step.
        save("NOTE.ANS", "old note", by("Old", 1, "old"), 2);
        // Written directly and not through a save, so the killed save also has a found note to
        // record.
        board.write("NOTE.ANS", "edited by hand");

        // Without the assert, a step that is never reached would leave a finished save, and some
        // rows could pass without having tested a kill.
        ASSERT_TRUE(save_killed_at(c.step, "NOTE.ANS", "new note", by("New", 2, "new"), 2));

        EXPECT_EQ(board.read("NOTE.ANS"), c.note);
        // Readers see the history as the next save will leave it, and
        // write nothing.
        const auto left = files_in(board.dir / "NOTE.ANS.history");
        const auto entries = list("NOTE.ANS");
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entry_bytes("NOTE.ANS", entries.front().number), c.newest);
        EXPECT_EQ(entries.front().author.view(), c.author);
        // Compares names and bytes, so a reader that completed, renamed or removed the entry in
        // flight would be caught.
        EXPECT_EQ(files_in(board.dir / "NOTE.ANS.history"), left);
        // The next save goes on from there, clears what was left and keeps
        // the count.
        save("NOTE.ANS", "after", by("Next", 3, "next"), 2);
        // Checks among other things that no ".new" or temporary file outlives the next successful
        // save.
        expect_history_in_step(board, "NOTE.ANS");
        EXPECT_EQ(list("NOTE.ANS").size(), 2u);
    }
}

TEST(History, PartsOfEntriesLeftByAKilledWriteAreNeverShown) {
    BoardDir board;
    save("NOTE.ANS", "the note", by("Chen", 1, "h"));
    // An entry's file name is its number padded with zeros to ten digits. The real file serves as
    // material for the damaged ones below.
    const std::string whole = board.read("NOTE.ANS.history/0000000001.note");
    // A temporary file cut short, an entry in flight cut short, and one in
    // flight whose note never replaced the file.
    board.write("NOTE.ANS.history/0000000002.note.new.sav-abcdef.tmp", whole.substr(0, 20));
    // One byte short is the smallest cut, so it must be noticed by the entry's contents and not by
    // its name.
    board.write("NOTE.ANS.history/0000000002.note.new", whole.substr(0, whole.size() - 1));
    board.write("NOTE.ANS.history/0000000003.note.new", whole + "x");
    const auto entries = list("NOTE.ANS");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].number, 1u);
    HistoryEntry e;
    std::string bytes;
    Text<160> error;
    // Asking for the number directly must be refused too; leaving the entries out of the list is
    // not enough.
    for (uint32_t n : {2u, 3u}) EXPECT_FALSE(history_read_entry("NOTE.ANS", n, e, bytes, error)) << n;
    // The next save clears them away.
    save("NOTE.ANS", "next", by("Chen", 1, "h"));
    // The save takes number 4 although the files numbered 2 and 3 were not valid entries and are
    // gone now. No found entry appears, since the note on disk still matched entry 1.
    EXPECT_EQ(names_in(board.dir / "NOTE.ANS.history"),
              (std::vector<std::string>{".lock", ".state", "0000000001.note", "0000000004.note"}));
}

// Two nodes at once: the first holds the lock while the second waits for it;
// both notes are recorded, the second after the first, and the second is
// the note.
TEST(History, TwoNodesSavingAtOnceAreBothRecordedInOrder) {
    BoardDir board;
    save("NOTE.ANS", "before", by("Before", 0, "b"));
    // The parent writes one byte into this pipe to let the first child go on; until then that
    // child sits inside its save with the lock held.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // Static for the hook's sake, as a lambda without captures cannot read a local variable.
    static int wait_fd;
    wait_fd = go[0];
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        // With its own copy of the write end open, the child would wait for ever if the parent
        // went away; closed, its read then returns 0.
        close(go[1]);
        history_step_hook = [](int step) {
            char c;
            // The step is tested first, so the child blocks at history_step_locked and passes the
            // other steps without reading. Exit code 2 tells a pipe error from a failed save,
            // which gives 1.
            if (step == history_step_locked && read(wait_fd, &c, 1) < 0) _exit(2);
        };
        Text<160> error;
        _exit(history_save_note("NOTE.ANS", std::string("node 1"), by("One", 1, "1"), 100, error) ? 0 : 1);
    }
    // The second node starts only once the first holds the lock, and the
    // first goes on only once the second waits for it.
    auto lock_line = [](pid_t pid, bool waiting) {
        // Opened anew on each call to get the current state. A held lock reads like "1: FLOCK
        // ADVISORY WRITE 1234 ...", a waiting one like "1: -> FLOCK ADVISORY WRITE 1235 ...".
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line)) {
            std::istringstream in(line);
            std::string n, arrow, kind;
            in >> n >> arrow;
            const bool is_waiting = arrow == "->";
            // In a held lock's line the second word is already the kind; after an arrow the kind
            // is the word that follows.
            kind = is_waiting ? "" : arrow;
            if (is_waiting) in >> kind;
            std::string adv, mode;
            pid_t p = 0;
            in >> adv >> mode >> p;
            // The process id picks the line; which file is locked is not compared.
            if (kind == "FLOCK" && p == pid && is_waiting == waiting) return true;
        }
        return false;
    };
    while (!lock_line(first, false)) usleep(1000);
    // The parent has no hook set, so this child runs its save straight on until the lock stops it.
    const pid_t second = fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        Text<160> error;
        _exit(history_save_note("NOTE.ANS", std::string("node 2"), by("Two", 2, "2"), 100, error) ? 0 : 1);
    }
    while (!lock_line(second, true)) usleep(1000);
    // Sent only after the second child is seen waiting, which fixes the order: node 1 finishes
    // first and node 2 replaces its note.
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[0]);
    close(go[1]);
    for (pid_t p : {first, second}) {
        int status = 0;
        ASSERT_EQ(waitpid(p, &status, 0), p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto entries = list("NOTE.ANS");
    // Exactly three: the second save found node 1's note with its entry complete, and had no found
    // note to record.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].author.view(), "Two");
    EXPECT_EQ(entries[1].author.view(), "One");
    EXPECT_EQ(entries[2].author.view(), "Before");
    EXPECT_EQ(board.read("NOTE.ANS"), "node 2");
    expect_history_in_step(board, "NOTE.ANS");
}

TEST(History, ANoteSharedThroughLinksKeepsOneHistoryBesideItsTarget) {
    BoardDir board;
    fs::create_directories(board.dir / "node1");
    fs::create_directories(board.dir / "node2");
    fs::create_directories(board.dir / "shared");
    // A relative target is resolved from the directory of the link, so node1/NOTE.ANS leads to
    // node1/../shared/WALL.ANS.
    fs::create_symlink("../shared/WALL.ANS", board.dir / "node1/NOTE.ANS");
    fs::create_symlink("../shared/WALL.ANS", board.dir / "node2/NOTE.ANS");
    save("node1/NOTE.ANS", "from node 1", by("One", 1, "1"));
    save("node2/NOTE.ANS", "from node 2", by("Two", 2, "2"));

    DosPath dir1, dir2;
    ASSERT_TRUE(history_dir_of("node1/NOTE.ANS", dir1));
    ASSERT_TRUE(history_dir_of("node2/NOTE.ANS", dir2));
    // The link's target is joined to the link's directory and ".." is kept. The two nodes
    // therefore get different strings for one directory, and the next check compares the
    // directories themselves.
    EXPECT_EQ(dir1.view(), "node1/../shared/WALL.ANS.history");
    EXPECT_TRUE(fs::equivalent(dir1.c_str(), dir2.c_str()));
    // Replacing a file by renaming onto the link's own name would turn the link into a plain file
    // and part the nodes; the target has to be replaced instead.
    EXPECT_TRUE(fs::is_symlink(board.dir / "node1/NOTE.ANS"));
    EXPECT_FALSE(fs::exists(board.dir / "node1/NOTE.ANS.history"));
    EXPECT_EQ(board.read("shared/WALL.ANS"), "from node 2");
    const auto entries = list("node1/NOTE.ANS");
    // Two and not three: the target did not exist before the first save, so there was nothing to
    // record as found.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].author.view(), "Two");
    EXPECT_EQ(entries[1].author.view(), "One");
}

// A count of 0 still writes the note but creates no history directory. The note it leaves has no
// entry, so the next save with a count of 5 records it as found. Going back to 0 also drops the
// entries already kept, and listing the emptied history still succeeds.
TEST(History, CountZeroKeepsNone) {
    BoardDir board;
    save("NOTE.ANS", "no history", by("Chen", 1, "h"), 0);
    EXPECT_EQ(board.read("NOTE.ANS"), "no history");
    EXPECT_FALSE(board.exists("NOTE.ANS.history"));

    save("NOTE.ANS", "one", by("Chen", 1, "h"), 5);
    save("NOTE.ANS", "two", by("Chen", 1, "h"), 5);
    ASSERT_EQ(list("NOTE.ANS").size(), 3u);  // the note found, then two saves
    save("NOTE.ANS", "three", by("Chen", 1, "h"), 0);
    EXPECT_EQ(board.read("NOTE.ANS"), "three");
    EXPECT_TRUE(list("NOTE.ANS").empty());
}

TEST(History, RestorePutsAnEntryBackAndRecordsIt) {
    BoardDir board;
    // The literal has 17 bytes, and the length of 18 takes its closing zero as well. The note thus
    // holds an escape sequence, bytes above 7Fh, a line end, a control byte and a NUL, and all of
    // them must come back unchanged.
    const std::string first = std::string("\x1b[2J\xa4\xa4\xa4\xe5 first\r\n\x01", 18);
    save("NOTE.ANS", first, by("Lin", 1, "one"));
    save("NOTE.ANS", "vandal", by("Vandal", 2, "two"));
    HistoryEntry sysop = by("sysop", 0, "");
    Text<160> error;
    ASSERT_TRUE(history_restore_note("NOTE.ANS", 1, sysop, error)) << error.c_str();
    // The restore writes the number of the entry it made into the caller's HistoryEntry: two saves
    // took 1 and 2, so this is 3.
    EXPECT_EQ(sysop.number, 3u);
    EXPECT_EQ(board.read("NOTE.ANS"), first);
    const auto entries = list("NOTE.ANS");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].kind, HistoryKind::restored);
    EXPECT_EQ(entries[0].restored_from, 1u);
    // The heading comes from the entry restored, since the sysop's was empty, while the author is
    // the one who restored it.
    EXPECT_EQ(entries[0].heading.view(), "one");
    EXPECT_EQ(entries[0].author.view(), "sysop");
    // The note that was replaced stays in the history, so a restore can itself be undone.
    EXPECT_EQ(entry_bytes("NOTE.ANS", 2), "vandal");

    // A number that is not there changes nothing.
    EXPECT_FALSE(history_restore_note("NOTE.ANS", 9, sysop, error));
    EXPECT_NE(error.view().find("no note number 9"), std::string_view::npos);
    EXPECT_EQ(board.read("NOTE.ANS"), first);
    EXPECT_EQ(list("NOTE.ANS").size(), 3u);
}

// The numbers an entry's file name holds, done or in flight, in `dir`.
void add_numbers_on_disk(const fs::path& dir, std::set<uint32_t>& seen) {
    for (const auto& name : names_in(dir)) {
        // Ten digits and ".note" make 15 characters. The length is tested first because substr(10)
        // throws on shorter names such as ".lock". Both "0000000004.note" and
        // "0000000004.note.new" give 4.
        if (name.size() >= 15 && name.substr(10).starts_with(".note"))
            seen.insert(static_cast<uint32_t>(std::stoul(name.substr(0, 10))));
    }
}

// Whatever happened to the history before, the next save's entry takes a
// number no entry has had, listed or left on disk by a killed save.
TEST(History, NumbersAreNeverGivenTwice) {
    // `happen` runs after three ordinary saves. It adds to `seen` the numbers that the lists taken
    // before and after it would miss.
    const struct {
        const char* what;
        void (*happen)(std::set<uint32_t>& seen);
    } cases[] = {
        {"a count of 0 empties the history",
         [](std::set<uint32_t>&) { save("NOTE.ANS", "kept none", by("Zero", 1, "z"), 0); }},
        {"a save killed with its entry written",
         [](std::set<uint32_t>& seen) {
             // The killed save's entry is on disk but not in the list, so its number has to be
             // taken from the file names.
             ASSERT_TRUE(save_killed_at(history_step_entry_written, "NOTE.ANS", "lost", by("Lost", 2, "l"), 5));
             add_numbers_on_disk("NOTE.ANS.history", seen);
         }},
        {"a save killed with its numbers taken",
         [](std::set<uint32_t>&) {
             ASSERT_TRUE(save_killed_at(history_step_found_recorded, "NOTE.ANS", "lost", by("Lost", 2, "l"), 5));
         }},
        {"the newest entry removed by hand",
         [](std::set<uint32_t>& seen) {
             const auto newest = list("NOTE.ANS").front().number;
             // Noted before the file goes, since no later list can show this number.
             seen.insert(newest);
             // Builds the file name by hand: for 3, nine zeros, the digit and ".note".
             fs::remove(fs::path("NOTE.ANS.history") / (std::string(10 - std::to_string(newest).size(), '0') +
                                                       std::to_string(newest) + ".note"));
         }},
        {"the oldest dropped by a count of 1",
         [](std::set<uint32_t>&) { save("NOTE.ANS", "one kept", by("One", 1, "o"), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoardDir board;
        std::set<uint32_t> seen;
        for (int i = 0; i < 3; ++i) save("NOTE.ANS", "note " + std::to_string(i), by("Chen", 1, "h"), 5);
        for (uint32_t n : numbers("NOTE.ANS")) seen.insert(n);
        c.happen(seen);
        for (uint32_t n : numbers("NOTE.ANS")) seen.insert(n);
        board.write("NOTE.ANS", "copied in by hand");  // a found note takes a number too
        save("NOTE.ANS", "the next save", by("Next", 3, "n"), 5);
        const auto entries = list("NOTE.ANS");
        // The rows leave different numbers of old entries, but the last save adds two in each: the
        // found note and its own.
        ASSERT_GE(entries.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(seen.count(entries[i].number), 0u) << "number " << entries[i].number << " given again";
            // The set is ordered, so rbegin() is the highest number seen. New numbers must lie
            // above it; filling an unused gap would not do.
            EXPECT_GT(entries[i].number, *seen.rbegin());
        }
        EXPECT_EQ(entries[0].author.view(), "Next");
        EXPECT_EQ(entries[1].kind, HistoryKind::found);
    }
}

// A restore keeps the count the door's last save kept, and no setting of
// the sysop's own environment: none recorded, it drops nothing.
TEST(History, ARestoreKeepsTheCountTheDoorKept) {
    // With a count of 3, five saves leave 5, 4 and 3; restoring 3 adds 6 and drops 3, which makes
    // three again. With 100, five entries and the restored one make six. Without a recorded count
    // the three kept entries stay and the new one makes four.
    const struct {
        const char* what;
        int door_keep;
        bool count_recorded;
        const char* sysop_setting;  // PINWALL_HISTORY while restoring; nullptr: unset
        std::size_t after;          // entries after the restore
    } cases[] = {
        {"the door keeps 3", 3, true, nullptr, 3},
        {"the door keeps 100, the sysop's shell 0", 100, true, "0", 6},
        {"the door keeps 100, the sysop's shell 2", 100, true, "2", 6},
        {"the door keeps 3, the sysop's shell 100", 3, true, "100", 3},
        {"no count recorded", 3, false, "1", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoardDir board;
        for (int i = 1; i <= 5; ++i) save("NOTE.ANS", "note " + std::to_string(i), by("Chen", 1, "h"), c.door_keep);
        // The count of the last save is kept in this file; removing it stands for a history that
        // has none recorded.
        if (!c.count_recorded) fs::remove(board.dir / "NOTE.ANS.history/.state");
        const auto before = numbers("NOTE.ANS");
        if (c.sysop_setting) setenv("PINWALL_HISTORY", c.sysop_setting, 1);
        else unsetenv("PINWALL_HISTORY");
        HistoryEntry sysop = by("sysop", -1, "");
        Text<160> error;
        const uint32_t from = before.back();  // the oldest kept
        EXPECT_TRUE(history_restore_note("NOTE.ANS", from, sysop, error)) << error.c_str();
        // The environment belongs to the whole test program, so the variable must not remain for
        // later tests.
        unsetenv("PINWALL_HISTORY");
        EXPECT_EQ(board.read("NOTE.ANS"), entry_bytes("NOTE.ANS", sysop.number));
        const auto after = numbers("NOTE.ANS");
        ASSERT_EQ(after.size(), c.after);
        EXPECT_EQ(after.front(), sysop.number);
        EXPECT_GT(sysop.number, before.front());
        // The newest of those before stay, the oldest go first.
        for (std::size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i], before[i - 1]);
    }
}

// A user who may only read the history (a web server's export job, here
// "nobody" when the test runs as root, else the owner with the write bits
// taken away) lists it and reads its entries, a save in flight included as
// a writer would take it, and changes nothing; a restore fails cleanly.
TEST(History, AReaderThatCannotWriteReadsTheHistoryAndChangesNothing) {
    BoardDir board;
    for (int i = 1; i <= 3; ++i) save("NOTE.ANS", "note " + std::to_string(i), by("Chen", 1, "h"));
    // Leaves entry 4 in flight with the note already replaced, so a reader has to count it
    // although no save has finished it.
    ASSERT_TRUE(save_killed_at(history_step_note_replaced, "NOTE.ANS", "in flight", by("Lin", 2, "f"), 100));
    const fs::path history = board.dir / "NOTE.ANS.history";
    board.write("NOTE.ANS.history/0000000009.note.new", "pinwall-history 1\n");  // cut short
    const auto before = files_in(history);
    const auto note = board.read("NOTE.ANS");
    fs::permissions(board.dir, fs::perms(0755));
    for (const auto& name : names_in(history)) fs::permissions(history / name, fs::perms(0444));
    fs::permissions(history, fs::perms(0555));

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        // File permissions do not hold root back, so a child running as root has to become another
        // user first.
        if (geteuid() == 0) {
            const struct passwd* pw = getpwnam("nobody");
            const uid_t uid = pw ? pw->pw_uid : 65534;
            const gid_t gid = pw ? pw->pw_gid : 65534;
            // Groups go first and the user last: once the user id is given up, the process may no
            // longer change its groups. Exit code 77 is turned into a skipped test by the parent.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(77);
        }
        if (access("NOTE.ANS.history", W_OK) == 0) _exit(77);  // no way to take write access away
        // Failures noted by test macros in a forked child stay in its own memory, so it describes
        // what it saw as text and the parent compares that.
        std::string report;
        std::vector<HistoryEntry> entries;
        Text<160> error;
        if (!history_list("NOTE.ANS", entries, error)) report += std::string("list: ") + error.c_str() + "\n";
        for (const auto& e : entries) {
            HistoryEntry read;
            std::string bytes;
            if (!history_read_entry("NOTE.ANS", e.number, read, bytes, error))
                report += std::string("read: ") + error.c_str() + "\n";
            report += std::to_string(e.number) + " " + e.author.c_str() + ": " + bytes + "\n";
        }
        HistoryEntry sysop;
        report += history_restore_note("NOTE.ANS", 1, sysop, error) ? std::string("restored\n")
                                                                     : "restore: " + std::string(error.c_str()) + "\n";
        if (write(out[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(3);
        _exit(0);
    }
    // While the parent holds a write end too, its read loop would never see the end of the pipe.
    close(out[1]);
    std::string report;
    char buf[512];
    // Reads to the end before waiting for the child, so a child blocked on a full pipe cannot hold
    // up both.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Done before the checks that may leave the test, as files cannot be removed from a directory
    // without write permission.
    fs::permissions(history, fs::perms(0755));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user that may only read the history";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string want_restore = "restore: cannot open " + history.filename().string() + "/.lock: ";
    // The entry in flight comes first as number 4. The one cut short, number 9, appears neither as
    // an entry nor as an error.
    EXPECT_EQ(report.substr(0, report.find("restore: ")),
              "4 Lin: in flight\n3 Chen: note 3\n2 Chen: note 2\n1 Chen: note 1\n");
    EXPECT_NE(report.find(want_restore), std::string::npos) << report;
    EXPECT_EQ(files_in(history), before);
    EXPECT_EQ(board.read("NOTE.ANS"), note);
}

TEST(History, TheCountSettingIsACountOrAStartUpFailureNamingIt) {
    const struct {
        const char* value;  // nullptr: unset
        int ok;
        int keep;
    } cases[] = {
        {nullptr, 1, 100}, {"", 1, 100},     {"0", 1, 0},      {"7", 1, 7},     {"100000", 1, 100000},
        {"-1", 0, 0},      {"100001", 0, 0}, {"ten", 0, 0},    {"5x", 0, 0},    {" 5", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) setenv("PINWALL_HISTORY", c.value, 1);
        else unsetenv("PINWALL_HISTORY");
        // No row expects -1, so a successful call that left `keep` alone would be noticed.
        int keep = -1;
        Text<160> problem;
        EXPECT_EQ(history_keep_setting(keep, problem), c.ok);
        // `keep` is compared on success only. A refused value must give a text that starts with
        // the variable's name, so the operator knows which setting to correct.
        if (c.ok) EXPECT_EQ(keep, c.keep);
        else EXPECT_TRUE(problem.view().starts_with("PINWALL_HISTORY=")) << problem.c_str();
    }
    unsetenv("PINWALL_HISTORY");
}

}  // namespace
