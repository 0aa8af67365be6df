// Choosing the caller's profile at start: the probe reports picked out of
// the caller's bytes, the decision, and whole detections against simulated
// clients on a socket pair. libvterm stands in for VT terminals (in UTF-8
// and in a single-byte mode, as a Big5 client counts columns the same way
// for these bytes); DOS-dialect and silent clients are scripted.
#include "term/caller_detect.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/link.h"
#include "platform/telnet.h"
#include "socket_pair.h"

namespace {

using namespace std::string_literals;

// Checks the choice of terminal and charset in three layers: the report reader fed byte by byte,
// the decision made from ready-made reports, telnet facts and settings, and whole detections over
// a socket pair. In the last layer the door's side runs in the test's thread and the client acts
// on peer, either from a second thread that answers the probe or through telnet bytes written
// beforehand. The outcome is read from the global caller_profile. Settings come from environment
// variables, which outlast a test, so the Detection fixture clears them before each one.
ProbeReader read_all(const std::string& bytes) {
    ProbeReader r;
    for (unsigned char b : bytes) probe_reader_feed(r, b);
    return r;
}

TEST(ProbeReader, PicksReportsOutOfAnything) {
    struct Case {
        std::string bytes;
        int count;
        uint16_t row0, col0;
    };
    // The row with three reports expects the first to be 1;2 still, so a later report does not
    // push out an earlier one. In the last row ESC [ A ends at its letter and ESC O opens no
    // report, although 5;10R follows it.
    const Case cases[] = {
        {"\x1b[5;10R", 1, 5, 10},
        {"ab\x1b[1;1Rcd\x1b[1;7R", 2, 1, 1},
        {"\x1b[5;10", 0, 0, 0},              // cut short
        {"\x1b[5R\x1b[;R", 1, 0, 0},         // no column: not a report; empty numbers are 0
        {"\x1b[\x1b[3;4R", 1, 3, 4},         // a fresh ESC starts again
        {"\x1b[1;2R\x1b[3;4R\x1b[5;6R", 2, 1, 2},  // two at most
        {"\x1b[" + std::string(80, '9') + ";1R", 0, 0, 0},  // overlong number
        {"\x1b[A\x1bO5;10R", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ProbeReader r = read_all(c.bytes);
        EXPECT_EQ(r.count, c.count) << c.bytes;
        // Rows that expect no report carry zeros only as filler, so the first slot is compared
        // only when something should be in it.
        if (c.count > 0) {
            EXPECT_EQ(r.reports[0].row, c.row0) << c.bytes;
            EXPECT_EQ(r.reports[0].col, c.col0) << c.bytes;
        }
    }
}

TEST(ProfileDecision, FromReportsTelnetAndSettings) {
    CallerProfileSetting automatic;
    TelnetFacts xterm, syncterm, utf8_agreed;
    text_set(xterm.terminal_type, "XTERM-256COLOR");
    text_set(syncterm.terminal_type, "SyncTERM");
    utf8_agreed.charset = TelnetCharset::utf8;
    CallerProfileSetting vt_fixed;
    // Only the terminal is taken out of automatic choice; the charset stays open, which makes the
    // plan for this setting ask one question instead of two.
    vt_fixed.term_auto = false;
    vt_fixed.fixed.term = CallerTerm::vt;

    struct Case {
        const char* name;
        CallerProfileSetting s;
        const TelnetFacts* telnet;
        std::string answers;
        CallerTerm term;
        CallerCharset charset;
        bool complete;
    };
    // The first report settles the terminal: 5;10 means the cursor stayed put over a clear (vt),
    // 1;1 that the clear homed it (ansi_bbs). The second settles the charset by its column, 7 for
    // big5 and 5 for utf8. Without an answer the choice falls to vt and big5. The result is
    // complete only when both are known from a setting, telnet or a report: a telnet charset plus
    // the single report 1;1 is complete, xterm with no reports is not.
    const Case cases[] = {
        {"VT, Big5", automatic, nullptr, "\x1b[5;10R\x1b[1;7R", CallerTerm::vt, CallerCharset::big5, true},
        {"VT, UTF-8", automatic, nullptr, "\x1b[5;10R\x1b[1;5R", CallerTerm::vt, CallerCharset::utf8, true},
        {"DOS dialect", automatic, nullptr, "\x1b[1;1R\x1b[1;7R", CallerTerm::ansi_bbs, CallerCharset::big5, true},
        {"no answer", automatic, nullptr, "", CallerTerm::vt, CallerCharset::big5, false},
        {"one answer", automatic, nullptr, "\x1b[1;1R", CallerTerm::ansi_bbs, CallerCharset::big5, false},
        {"telnet xterm, no reports", automatic, &xterm, "", CallerTerm::vt, CallerCharset::big5, false},
        {"telnet name beats the report", automatic, &syncterm, "\x1b[5;10R\x1b[1;5R", CallerTerm::ansi_bbs,
         CallerCharset::utf8, true},
        {"telnet charset", automatic, &utf8_agreed, "\x1b[1;1R", CallerTerm::ansi_bbs, CallerCharset::utf8, true},
        {"term set, only the charset asked", vt_fixed, nullptr, "\x1b[1;5R", CallerTerm::vt, CallerCharset::utf8,
         true},
    };
    for (const Case& c : cases) {
        bool complete = false;
        // The plan must come from the same setting as the decision, because it says which question
        // the first report answers: with the terminal set, the lone 1;5 is read as the charset's
        // answer.
        const CallerProfile p = caller_profile_decide(c.s, probe_plan(c.s), c.telnet, read_all(c.answers), complete);
        EXPECT_EQ(p.term, c.term) << c.name;
        EXPECT_EQ(p.charset, c.charset) << c.name;
        EXPECT_EQ(complete, c.complete) << c.name;
    }
}

TEST(ProfileDecision, DosDialectNames) {
    for (const char* name : {"ansi-bbs", "ANSI-BBS", "syncterm", "SyncTERM", "ansi", "pcansi"})
        EXPECT_TRUE(terminal_type_is_dos_dialect(name)) << name;
    // Case is ignored but the whole name must match: ansi-bbs2 fails although it begins with a
    // known name, and an empty name matches nothing.
    for (const char* name : {"vt100", "xterm", "XTERM-256COLOR", "linux", "screen", "", "ansi-bbs2"})
        EXPECT_FALSE(terminal_type_is_dos_dialect(name)) << name;
}

TEST(ProfileSetting, FromTheEnvironment) {
    struct Case {
        const char* term;
        const char* charset;
        bool term_auto, charset_auto;
        CallerTerm t;
        CallerCharset c;
    };
    // Unset, auto and unknown words all leave the choice automatic, with ansi_bbs and big5 as the
    // values held in fixed. VT100 counts as unknown here, since the setting takes its own words
    // and not terminal type names.
    const Case cases[] = {
        {nullptr, nullptr, true, true, CallerTerm::ansi_bbs, CallerCharset::big5},
        {"vt", "utf8", false, false, CallerTerm::vt, CallerCharset::utf8},
        {"ansi-bbs", "big5", false, false, CallerTerm::ansi_bbs, CallerCharset::big5},
        {"auto", "auto", true, true, CallerTerm::ansi_bbs, CallerCharset::big5},
        {"VT100", "latin1", true, true, CallerTerm::ansi_bbs, CallerCharset::big5},
    };
    for (const Case& c : cases) {
        // A null has to unset the variable: setenv needs a string, and a value from the
        // surroundings or the previous row would otherwise be read.
        c.term ? setenv("MARIGOLD_CALLER_TERM", c.term, 1) : unsetenv("MARIGOLD_CALLER_TERM");
        c.charset ? setenv("MARIGOLD_CALLER_CHARSET", c.charset, 1) : unsetenv("MARIGOLD_CALLER_CHARSET");
        const CallerProfileSetting s = caller_profile_setting();
        EXPECT_EQ(s.term_auto, c.term_auto);
        EXPECT_EQ(s.charset_auto, c.charset_auto);
        EXPECT_EQ(s.fixed.term, c.t);
        EXPECT_EQ(s.fixed.charset, c.c);
    }
}

// ---- whole detections on a line -------------------------------------------

struct VTermFree {
    void operator()(VTerm* vt) const { vterm_free(vt); }
};

// How a client answers what the door sends it.
enum class Client { vt_big5, vt_utf8, dos, silent };

// A VT terminal: libvterm draws the bytes and its own answers (a cursor
// report for ESC [ 6 n) go back on the line.
void run_vterm(int fd, bool utf8, const std::atomic<bool>& stop) {
    std::unique_ptr<VTerm, VTermFree> vt(vterm_new(24, 80));
    // This switch alone separates the two VT clients. Counted byte by byte, the probe's six bytes
    // move the cursor from column 1 to 7; decoded as UTF-8 they take four columns and leave it at
    // 5.
    vterm_set_utf8(vt.get(), utf8 ? 1 : 0);
    vterm_screen_reset(vterm_obtain_screen(vt.get()), 1);
    // libvterm takes a plain function pointer, so the lambda captures nothing and gets the
    // descriptor through the user pointer. That points at this function's own parameter, which
    // outlives vt.
    vterm_output_set_callback(
        vt.get(), [](const char* s, size_t len, void* user) { (void)!write(*static_cast<int*>(user), s, len); },
        &fd);
    char buf[4096];
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        // The short timeout lets the loop look at stop about every 20 ms; a blocking read on a
        // quiet line would keep the join in detect waiting.
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        vterm_input_write(vt.get(), buf, static_cast<size_t>(n));
    }
}

// A DOS-dialect terminal as far as the probe goes: a clear homes the
// cursor, and the Big5-pairing count of the six bytes gives column 7.
void run_dos(int fd, const std::atomic<bool>& stop) {
    std::string seen;
    char buf[4096];
    int answered = 0;
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        // Everything received is kept, because a request may be split between two reads: ESC [ 6
        // in one and n in the next is found only in the joined text.
        seen.append(buf, static_cast<size_t>(n));
        int asked = 0;
        for (std::size_t at = 0; (at = seen.find("\x1b[6n", at)) != std::string::npos; at += 4) ++asked;
        // Requests are counted from the start each time, and answered remembers how many have had
        // their reply. The first gets the home position, later ones column 7; both replies are six
        // bytes long.
        for (; answered < asked; ++answered) (void)!write(fd, answered == 0 ? "\x1b[1;1R" : "\x1b[1;7R", 6);
    }
}

class Detection : public testing::Test, protected SocketPair {
protected:
    void SetUp() override {
        unsetenv("MARIGOLD_CALLER_TERM");
        unsetenv("MARIGOLD_CALLER_CHARSET");
        unsetenv("MARIGOLD_TELNET");
    }
    void TearDown() override {
        link_close();
        close_socket_pair();
        unsetenv("MARIGOLD_TELNET");
    }
    // Runs the detection against `client`; returns the time it took. The
    // caller types a key before the probes are answered and one after; the
    // answers, whenever they come, are taken out of the keys.
    int detect(Client client, bool ansi_caller = true) {
        std::atomic<bool> stop{false};
        (void)!write(peer, "j", 1);
        std::thread peer_side([&] {
            if (client == Client::vt_big5 || client == Client::vt_utf8) run_vterm(peer, client == Client::vt_utf8, stop);
            if (client == Client::dos) run_dos(peer, stop);
            if (client == Client::silent) {
                char buf[4096];
                while (!stop) {
                    pollfd p{peer, POLLIN, 0};
                    if (poll(&p, 1, 20) > 0 && read(peer, buf, sizeof buf) <= 0) return;
                }
            }
        });
        const auto t0 = std::chrono::steady_clock::now();
        caller_profile_choose(ansi_caller);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        usleep(50000);
        (void)!write(peer, "k", 1);
        keys.clear();
        // Until both keys are in and, for a client that answers, the
        // profile is whole (the answers may come after the first screen).
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < give_up &&
               (keys.size() < 2 || (client != Client::silent && caller_answers_awaited()))) {
            const int b = caller_input_receive(100);
            if (b >= 0) keys += static_cast<char>(b);
        }
        for (int b; (b = caller_input_receive(50)) >= 0;) keys += static_cast<char>(b);
        stop = true;
        peer_side.join();
        return static_cast<int>(ms);
    }
    std::string keys;
};

TEST_F(Detection, SimulatedClients) {
    struct Case {
        const char* name;
        Client client;
        CallerTerm term;
        CallerCharset charset;
        int max_ms;
    };
    const Case cases[] = {
        {"VT/Big5", Client::vt_big5, CallerTerm::vt, CallerCharset::big5, 900},
        {"VT/UTF-8", Client::vt_utf8, CallerTerm::vt, CallerCharset::utf8, 900},
        {"DOS dialect", Client::dos, CallerTerm::ansi_bbs, CallerCharset::big5, 900},
        {"never answers (PCManX without telnet)", Client::silent, CallerTerm::vt, CallerCharset::big5, 900},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(open_socket_pair(SOCK_STREAM));
        ASSERT_TRUE(link_open(0));
        caller_profile = CallerProfile{CallerTerm::ansi_bbs, CallerCharset::utf8};
        const int ms = detect(c.client);
        EXPECT_EQ(caller_profile.term, c.term) << c.name;
        EXPECT_EQ(caller_profile.charset, c.charset) << c.name;
        EXPECT_LE(ms, c.max_ms) << c.name;
        EXPECT_EQ(keys, "jk") << c.name;
        // A silent client's answers may still come; the others are whole.
        EXPECT_EQ(caller_answers_awaited(), c.client == Client::silent) << c.name;
        link_close();
        close_socket_pair();
    }
}

// The probe leaves the caller's screen blank with the cursor at the corner.
TEST_F(Detection, ProbeLeavesAClearScreen) {
    for (bool utf8 : {false, true}) {
        std::unique_ptr<VTerm, VTermFree> vt(vterm_new(24, 80));
        vterm_set_utf8(vt.get(), utf8 ? 1 : 0);
        VTermScreen* screen = vterm_obtain_screen(vt.get());
        vterm_screen_reset(screen, 1);
        // Gives the probe something to erase; on a fresh screen the check below would pass even
        // without a clear.
        vterm_input_write(vt.get(), "old text", 8);
        const std::string_view probe = probe_bytes(ProbePlan{true, true});
        vterm_input_write(vt.get(), probe.data(), probe.size());
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt.get()), &pos);
        EXPECT_EQ(pos.row, 0);
        EXPECT_EQ(pos.col, 0);
        for (int row = 0; row < 24; ++row) {
            for (int col = 0; col < 80; ++col) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
                // libvterm keeps 0 in an erased cell, so even a written space would fail. ASSERT
                // stops at the first bad cell instead of reporting up to 1920.
                ASSERT_EQ(cell.chars[0], 0u) << row << "," << col;
            }
        }
    }
}

TEST_F(Detection, SettingsAndEmulationsThatAreNotProbed) {
    struct Case {
        const char* term;
        const char* charset;
        bool ansi_caller;
        CallerTerm t;
        CallerCharset c;
    };
    // The last row shows that the emulation outranks the settings: a caller without ANSI gets
    // ansi_bbs and big5 even when vt and utf8 are asked for.
    const Case cases[] = {
        {"vt", "utf8", true, CallerTerm::vt, CallerCharset::utf8},
        {"auto", "auto", false, CallerTerm::ansi_bbs, CallerCharset::big5},  // TTY or AVATAR
        {"vt", "utf8", false, CallerTerm::ansi_bbs, CallerCharset::big5},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(open_socket_pair(SOCK_STREAM));
        ASSERT_TRUE(link_open(0));
        setenv("MARIGOLD_CALLER_TERM", c.term, 1);
        setenv("MARIGOLD_CALLER_CHARSET", c.charset, 1);
        const auto t0 = std::chrono::steady_clock::now();
        caller_profile_choose(c.ansi_caller);
        // Nobody answers on peer here, so a probe would have to sit out its wait, and this limit
        // would catch it.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
        EXPECT_EQ(caller_profile.term, c.t);
        EXPECT_EQ(caller_profile.charset, c.c);
        // Pushes out whatever the link still buffers; a probe left in the buffer would go
        // unnoticed by the recv below.
        link_flush();
        char buf[64];
        EXPECT_EQ(recv(peer, buf, sizeof buf, MSG_DONTWAIT), -1) << "nothing sent to the caller";
        link_close();
        close_socket_pair();
    }
}

// A telnet client that names its terminal and agrees on UTF-8 is believed
// at once; a terminal type alone leaves the charset to the probe.
TEST_F(Detection, TelnetClientsTellTheirTerminal) {
    // Has to be set before link_open, and TearDown removes it so that other tests get a line
    // without telnet.
    setenv("MARIGOLD_TELNET", "on", 1);
    struct Case {
        const char* name;
        std::string answer;
        CallerTerm term;
        CallerCharset charset;
        int max_ms;
    };
    const std::string will_ttype = "\xff\xfb\x18", will_charset = "\xff\xfb\x2a";
    // The s suffix matters: these answers contain zero bytes, and a plain C string would end at
    // the first. The second client also reports its window, 0x0050 by 0x0018, or 80 by 24. Its
    // charset stays unknown, so it gets the long limit and big5, while the first client settles
    // both questions by telnet.
    const Case cases[] = {
        {"SyncTERM naming itself, UTF-8 agreed",
         will_ttype + will_charset + "\xff\xfa\x18\x00SyncTERM\xff\xf0\xff\xfa\x2a\x02UTF-8\xff\xf0"s,
         CallerTerm::ansi_bbs, CallerCharset::utf8, 500},
        {"PCManX over telnet: vt100 and no reports", will_ttype + "\xff\xfa\x18\x00vt100\xff\xf0"s
         + "\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s,
         CallerTerm::vt, CallerCharset::big5, 1500},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(open_socket_pair(SOCK_STREAM));
        ASSERT_TRUE(link_open(0));
        (void)!write(peer, c.answer.data(), c.answer.size());
        // The client's answers already wait in the socket, so no second thread is needed.
        const auto t0 = std::chrono::steady_clock::now();
        caller_profile_choose(true);
        EXPECT_LE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(c.max_ms)) << c.name;
        EXPECT_EQ(caller_profile.term, c.term) << c.name;
        EXPECT_EQ(caller_profile.charset, c.charset) << c.name;
        // The negotiation must be consumed by the link; a byte of it arriving here would look like
        // a key the caller typed.
        EXPECT_EQ(link_receive(50), -1) << c.name;
        link_close();
        close_socket_pair();
    }
}

// Answers that come after the first screen change the profile when they
// come: telnet's terminal type and charset, or cursor reports split over
// writes; the caller's keys around them arrive in order, none of the
// answers among them.
TEST_F(Detection, LateAnswersChangeTheProfile) {
    const std::string syncterm_utf8 =
        "\xff\xfb\x18\xff\xfb\x2a\xff\xfa\x18\x00SyncTERM\xff\xf0\xff\xfa\x2a\x02UTF-8\xff\xf0"s;
    struct Case {
        const char* name;
        bool telnet;
        std::vector<std::string> writes;  // 300 ms after the first screen, then 200 ms apart
        CallerTerm term;
        CallerCharset charset;
    };
    const Case cases[] = {
        {"telnet: SyncTERM, UTF-8", true, {"a" + syncterm_utf8 + "b"}, CallerTerm::ansi_bbs, CallerCharset::utf8},
        {"reports split over writes", false, {"a\x1b", "[1;1R\x1b[1", ";5Rb"}, CallerTerm::ansi_bbs,
         CallerCharset::utf8},
    };
    for (const Case& c : cases) {
        c.telnet ? setenv("MARIGOLD_TELNET", "on", 1) : unsetenv("MARIGOLD_TELNET");
        ASSERT_TRUE(open_socket_pair(SOCK_STREAM));
        ASSERT_TRUE(link_open(0));
        caller_profile_choose(true);
        EXPECT_EQ(caller_profile.term, CallerTerm::vt) << c.name;
        EXPECT_EQ(caller_profile.charset, CallerCharset::big5) << c.name;
        EXPECT_TRUE(caller_answers_awaited()) << c.name;
        std::thread client([&] {
            for (const std::string& w : c.writes) {
                usleep(c.telnet ? 300000 : 200000);
                (void)!write(peer, w.data(), w.size());
            }
        });
        keys.clear();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < give_up && (keys.size() < 2 || caller_answers_awaited())) {
            const int b = caller_input_receive(100);
            if (b >= 0) keys += static_cast<char>(b);
        }
        client.join();
        EXPECT_EQ(keys, "ab") << c.name;
        EXPECT_EQ(caller_profile.term, c.term) << c.name;
        EXPECT_EQ(caller_profile.charset, c.charset) << c.name;
        EXPECT_FALSE(caller_answers_awaited()) << c.name;
        link_close();
        close_socket_pair();
    }
}

// A telnet client names its terminal at once and the charset is set, so the
// profile is whole before the terminal's cursor report comes (Debian telnet
// answers the terminal type itself, the terminal reports later): the report
// is still taken out, whole or split, and the keys around it come in order.
TEST_F(Detection, ReportsAfterAWholeProfileAreStillTakenOut) {
    setenv("MARIGOLD_TELNET", "on", 1);
    setenv("MARIGOLD_CALLER_CHARSET", "big5", 1);
    const std::string xterm = "\xff\xfb\x18\xff\xfa\x18\x00xterm\xff\xf0"s;
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // after the first screen, 200 ms apart
    };
    const Case cases[] = {
        {"the report whole", {"a\x1b[5;10Rb"}},
        {"the report split after its ESC", {"a\x1b", "[5;10Rb"}},
        {"the report split in its numbers", {"a\x1b[5", ";10R", "b"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(open_socket_pair(SOCK_STREAM));
        ASSERT_TRUE(link_open(0));
        (void)!write(peer, xterm.data(), xterm.size());
        caller_profile_choose(true);
        EXPECT_EQ(caller_profile.term, CallerTerm::vt) << c.name;
        EXPECT_EQ(caller_profile.charset, CallerCharset::big5) << c.name;
        EXPECT_FALSE(caller_answers_awaited()) << c.name << ": the profile stands";
        std::thread client([&] {
            for (const std::string& w : c.writes) {
                usleep(200000);
                (void)!write(peer, w.data(), w.size());
            }
        });
        keys.clear();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < give_up && keys.size() < 2) {
            const int b = caller_input_receive(100);
            if (b >= 0) keys += static_cast<char>(b);
        }
        client.join();
        EXPECT_EQ(keys, "ab") << c.name;
        EXPECT_EQ(caller_profile.term, CallerTerm::vt) << c.name;
        link_close();
        close_socket_pair();
    }
    unsetenv("MARIGOLD_CALLER_CHARSET");
}

// The first screen's wait, on the detection's own clock driven here: each
// look at it moves it on a millisecond, so the figures do not depend on how
// busy the machine is. A silent client holds the first screen about 100 ms
// and no more; one whose answers are already on the line holds it only as
// long as reading them takes.
int64_t steady_now = 0;
int64_t steady_step() { return steady_now += 1; }

TEST_F(Detection, FirstScreenWaitOnTheDrivenClock) {
    struct Case {
        const char* name;
        std::string on_the_line;  // before the probes go out
        int min_ms, max_ms;
    };
    const Case cases[] = {
        {"silent client", "", 90, 150},
        {"VT/UTF-8 answers already there", "\x1b[5;10R\x1b[1;5R", 0, 60},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(open_socket_pair(SOCK_STREAM));
        ASSERT_TRUE(link_open(0));
        (void)!write(peer, c.on_the_line.data(), c.on_the_line.size());
        clock_set_steady_source(steady_step);
        const int64_t before = steady_now;
        caller_profile_choose(true);
        const int64_t waited = steady_now - before;
        clock_set_steady_source(nullptr);
        EXPECT_GE(waited, c.min_ms) << c.name;
        EXPECT_LE(waited, c.max_ms) << c.name;
        link_close();
        close_socket_pair();
    }
}

}  // namespace
