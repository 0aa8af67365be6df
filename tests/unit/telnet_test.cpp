// The telnet filter on byte strings, as real clients send them, and on the
// caller's line: a socket pair and a listener on 127.0.0.1.
#include "platform/telnet.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/link.h"
#include "socket_pair.h"

namespace {

std::string hex(const std::string& h) {
    std::string out;
    // The step is taken inside the loop because a blank moves by one and a pair of digits by two:
    // "41 ff" gives the bytes 41h and FFh. Pairs must not be split by a blank.
    for (std::size_t i = 0; i + 1 < h.size();) {
        if (h[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// The span only points into the string, so the string must live as long as the span is used. A
// temporary passed within a single call is fine, since it lasts to the end of that statement.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Fed {
    std::string data;
    std::string replies;
};

// Feeds `input` in pieces of `piece` bytes, as reads would hand it over.
Fed feed(Telnet& t, const std::string& input, std::size_t piece = 4096) {
    Fed out;
    // telnet_open has already queued the opening offers. They are dropped here so that replies
    // holds only the answers to this input; a test that wants the offers must call opening()
    // before feed().
    telnet_replies_sent(t);
    for (std::size_t at = 0; at < input.size(); at += piece) {
        const std::string part = input.substr(at, piece);
        // Stripping commands and undoubling FFh only shorten the data, so a buffer of the piece's
        // own size is enough.
        std::vector<uint8_t> data(part.size());
        const std::size_t n = telnet_receive(t, bytes_of(part), data);
        out.data.append(reinterpret_cast<const char*>(data.data()), n);
        const auto r = telnet_replies(t);
        out.replies.append(reinterpret_cast<const char*>(r.data()), r.size());
        // Empties the queue once its bytes are copied; otherwise the next piece would report the
        // same answers again.
        telnet_replies_sent(t);
    }
    return out;
}

std::string opening(const Telnet& t) {
    const auto r = telnet_replies(t);
    return {reinterpret_cast<const char*>(r.data()), r.size()};
}

TEST(TelnetFilter, OpensWithEchoGoAheadTerminalTypeAndWindowSize) {
    TelnetHandle t = telnet_open();
    ASSERT_TRUE(t);
    // Five offers of three bytes each. The tests on the line wait for these 15 bytes before they
    // look at anything else.
    EXPECT_EQ(opening(*t), hex("fffb01 fffb03 fffd03 fffd18 fffd1f"));
}

// What reaches the door is the caller's data alone, however the client
// wraps it; the second column is the data, the third what the door answers.
struct Case {
    const char* name;
    std::string input;
    std::string data;
    std::string replies;
};

TEST(TelnetFilter, ClientsDataAndAnswers) {
    // An option the door asked for in its opening needs no further reply when the client agrees,
    // and answering it could go round for ever. So fffd01, fffb03 and fffd03 draw nothing, while
    // an option the door did not ask for, such as 20h or 27h, is turned down.
    const std::vector<Case> cases = {
        {"no negotiation at all", "hello\r", "hello\r", ""},
        {"PuTTY's opening", hex("fffb1f fffb20 fffb18 fffb27 fffd01 fffb03 fffd03"), "",
         // window size taken, speed and environment refused, terminal type asked
         hex("fffe20 fffa1801fff0 fffe27")},
        {"Debian telnet's answers to the opening",
         hex("fffd01 fffd03 fffb03 fffb18 fffb1f fffa1f00500019fff0"), "", hex("fffa1801fff0")},
        {"Enter as CR NUL", "a" + hex("0d00") + "b", "a\rb", ""},
        {"Enter as CR LF", "a\r\nb", "a\rb", ""},
        {"CR CR and a lone LF stay", "\r\r\n\n", "\r\r\n", ""},
        {"data byte FFh arrives doubled", hex("41ffff42"), hex("41ff42"), ""},
        {"window size mid-text", "ab" + hex("fffb1f fffa1f00500018fff0") + "cd", "abcd", ""},
        {"commands without options vanish", "x" + hex("fff1 fff9 fff6") + "y", "xy", ""},
        {"an unknown option is refused", hex("fffd05 fffb27") + "z", "z", hex("fffc05 fffe27")},
        {"the client may not echo", hex("fffb01"), "", hex("fffe01")},
        {"binary both ways is accepted", hex("fffd00 fffb00") + "\xb1\xa1", "\xb1\xa1", hex("fffb00 fffd00")},
        {"an unterminated subnegotiation hides what follows it", hex("fffa1f") + "abc", "", ""},
        // COMPRESS2 was never offered: its start marker is dropped and the
        // bytes after it are typing as they came, nothing is inflated.
        {"the COMPRESS2 marker, then plain typing", hex("fffa56fff0") + "HKScSBB", "HKScSBB", ""},
        {"the COMPRESS2 marker, then compressed typing",
         hex("fffa56fff0 789c8bca2c28484de105000ae7027a"), hex("789c8bca2c28484de105000ae7027a"), ""},
        {"a subnegotiation broken off by a command", "a" + hex("fffa1f0050 fff1") + "b", "ab", ""},
        {"a subnegotiation broken off by another one",
         hex("fffb1f fffa1f0050 fffa1f00500018fff0") + "c", "c", ""},
    };
    for (const Case& c : cases) {
        // With pieces of one byte each command is cut at every possible place, for example ff, fb,
        // 1f in three calls, so the filter has to carry its state from call to call. Both sizes
        // must give the same result.
        for (std::size_t piece : {std::size_t{4096}, std::size_t{1}}) {
            // A new filter for each pass, because agreed options are remembered and would change
            // the answers of the next case.
            TelnetHandle t = telnet_open();
            const Fed got = feed(*t, c.input, piece);
            EXPECT_EQ(got.data, c.data) << c.name << ", pieces of " << piece;
            EXPECT_EQ(got.replies, c.replies) << c.name << ", pieces of " << piece;
        }
    }
}

TEST(TelnetFilter, KeepsWhatTheClientTold) {
    TelnetHandle t = telnet_open();
    // The width is sent as 00 ff ff 00 18: the two FFh stand for one, which leaves 00ffh = 255
    // columns and 0018h = 24 rows.
    feed(*t, hex("fffb18 fffb1f fffa1f00ffff0018fff0 fffa1800") + "XTERM-256COLOR" + hex("fff0"));
    const TelnetFacts& f = telnet_facts(*t);
    EXPECT_EQ(f.terminal_type.view(), "XTERM-256COLOR");
    EXPECT_EQ(f.columns, 255);  // FFh inside a subnegotiation comes doubled
    EXPECT_EQ(f.rows, 24);
    // The part after "us:" is empty because the client never asked the door to use an option; it
    // only offered its own two.
    EXPECT_EQ(telnet_options_text(f).view(), "us:; client: TTYPE NAWS");
}

// Only an option in force may be subnegotiated: the same window size,
// terminal type and character set are taken once the client has agreed to
// send them, and dropped before.
TEST(TelnetFilter, SubnegotiationOnlyOfAnAgreedOption) {
    // 0050h by 0018h is 80 columns by 24 rows.
    const std::string size = hex("fffa1f00500018fff0");
    const std::string type = hex("fffa1800") + "VT100" + hex("fff0");
    const std::string charset = hex("fffa2a02") + "BIG5" + hex("fff0");
    struct Agreement {
        const char* name;
        std::string before;  // what the client said first
        bool agreed;
    };
    for (const Agreement& a : {Agreement{"nothing said", "", false},
                               Agreement{"the client refused", hex("fffc1f fffc18 fffc2a"), false},
                               Agreement{"the client agreed", hex("fffb1f fffb18 fffb2a"), true}}) {
        for (std::size_t piece : {std::size_t{4096}, std::size_t{1}}) {
            TelnetHandle t = telnet_open();
            // The two letters stand between and after the subnegotiations, so "xy" shows that a
            // dropped one is still swallowed and does not leak into the data.
            const Fed got = feed(*t, a.before + size + "x" + type + charset + "y", piece);
            const TelnetFacts& f = telnet_facts(*t);
            EXPECT_EQ(got.data, "xy") << a.name;
            // 0 columns means that no size has been taken.
            EXPECT_EQ(f.columns, a.agreed ? 80 : 0) << a.name;
            EXPECT_EQ(f.terminal_type.view(), a.agreed ? "VT100" : "") << a.name;
            EXPECT_EQ(f.charset, a.agreed ? TelnetCharset::big5 : TelnetCharset::unknown) << a.name;
        }
    }
}

// A subnegotiation longer than the door keeps is dropped whole: none of it
// becomes data, and the option it carried is not taken. Up to the limit it
// is taken as usual.
TEST(TelnetFilter, OverLongSubnegotiationDroppedWhole) {
    const std::size_t cap = telnet_subnegotiation_kept;
    struct Long {
        const char* name;
        // The limit covers the introducing bytes as well, which is why the cases below subtract
        // the length of the prefix from the number of Qs: prefix and Qs together come to exactly
        // the limit, or to one byte more.
        std::string sub;  // from IAC SB up to the IAC SE
        bool kept;
    };
    const std::string ttype = hex("fffa1800");
    const std::string naws = hex("fffa1f");
    const std::vector<Long> cases = {
        {"a terminal type of 16,384 + 10 bytes", ttype + std::string(16384 + 10, 'Q'), false},
        {"a window size of 16,384 + 10 bytes", naws + std::string(16384 + 10, 'Q'), false},
        {"a window size of doubled FFh past the limit", naws + std::string(cap, '\xff'), false},
        {"a terminal type one byte over the limit", ttype + std::string(cap + 1 - ttype.size(), 'Q'), false},
        {"a terminal type at the limit", ttype + std::string(cap - ttype.size(), 'Q'), true},
    };
    for (const Long& c : cases) {
        // Pieces of 7 bytes spread a long subnegotiation over many calls, so the count has to go
        // on from one call to the next.
        for (std::size_t piece : {std::size_t{4096}, std::size_t{7}}) {
            TelnetHandle t = telnet_open();
            // Both options are agreed first, so the length is the only reason left for dropping
            // one.
            const Fed got = feed(*t, hex("fffb18 fffb1f") + "a" + c.sub + hex("fff0") + "b", piece);
            const TelnetFacts& f = telnet_facts(*t);
            EXPECT_EQ(got.data, "ab") << c.name << ", pieces of " << piece;
            // Even a name that is taken is cut to 40 characters, as many as Text<41> holds besides
            // its closing zero.
            EXPECT_EQ(f.terminal_type.view(), c.kept ? std::string(40, 'Q') : "") << c.name;
            EXPECT_EQ(f.columns, 0) << c.name;
            // Set exactly when a subnegotiation was too long, so a caller can tell a dropped one
            // from one that never came.
            EXPECT_EQ(f.protocol_error, !c.kept) << c.name;
        }
    }
}

TEST(TelnetFilter, TerminalTypeRefusedOrUnprintable) {
    TelnetHandle refused = telnet_open();
    feed(*refused, hex("fffc18"));
    EXPECT_TRUE(telnet_facts(*refused).terminal_type.empty());

    TelnetHandle odd = telnet_open();
    // The escape byte is left out and the printable rest kept, so a terminal name cannot carry a
    // control sequence. That leaves 5 + 60 = 65 characters, of which 40 stay.
    feed(*odd, hex("fffb18 fffa1800") + "a\x1b[2Jb" + std::string(60, 'x') + hex("fff0"));
    const Text<41>& name = telnet_facts(*odd).terminal_type;
    EXPECT_EQ(name.view().substr(0, 5), "a[2Jb");
    EXPECT_EQ(name.len(), 40u);
}

TEST(TelnetFilter, CharacterSetOfferedByTheClient) {
    TelnetHandle t = telnet_open();
    const Fed offer = feed(*t, hex("fffb2a"));
    // The client's offer is accepted and followed at once by the door's own list. The first byte
    // of the list is the separator, here a semicolon.
    EXPECT_EQ(offer.replies, hex("fffd2a fffa2a01") + ";UTF-8;BIG5" + hex("fff0"));
    // Sending the list settles nothing; the set stays unknown until the client names one.
    EXPECT_EQ(telnet_facts(*t).charset, TelnetCharset::unknown);
    // Code 02 accepts a name, and its case does not matter. Code 03 further down turns the whole
    // list down, which is kept as refused and not as unknown.
    feed(*t, hex("fffa2a02") + "utf-8" + hex("fff0"));
    EXPECT_EQ(telnet_facts(*t).charset, TelnetCharset::utf8);

    TelnetHandle r = telnet_open();
    feed(*r, hex("fffb2a fffa2a03fff0"));
    EXPECT_EQ(telnet_facts(*r).charset, TelnetCharset::refused);
}

TEST(TelnetFilter, CharacterSetRequestedByTheClient) {
    TelnetHandle t = telnet_open();
    const Fed got = feed(*t, hex("fffd2a fffa2a01") + ";ISO-8859-1;BIG5;UTF-8" + hex("fff0"));
    // The answer is searched for rather than compared whole, because the agreement to the option
    // itself may stand before it.
    EXPECT_NE(got.replies.find(hex("fffa2a02") + "BIG5" + hex("fff0")), std::string::npos);
    EXPECT_EQ(telnet_facts(*t).charset, TelnetCharset::big5);

    TelnetHandle none = telnet_open();
    // The separator is whatever byte comes first, here a blank. Neither name is one the door
    // knows, so it answers with a rejection.
    const Fed no = feed(*none, hex("fffd2a fffa2a01") + " KOI8-R CP437" + hex("fff0"));
    EXPECT_NE(no.replies.find(hex("fffa2a03fff0")), std::string::npos);
    EXPECT_EQ(telnet_facts(*none).charset, TelnetCharset::refused);
}

// A flood of requests is answered as far as the reply queue goes and the
// data after it still arrives.
TEST(TelnetFilter, FloodsAreBounded) {
    TelnetHandle t = telnet_open();
    std::string flood;
    // Each round withdraws the terminal type and offers it again, so each one could draw a new
    // question. The input is 6,000 bytes, which puts the bound on the answers at 12,000.
    for (int i = 0; i < 1000; ++i) flood += hex("fffc18 fffb18");
    const Fed got = feed(*t, flood + "ok");
    EXPECT_EQ(got.data, "ok");
    EXPECT_LE(got.replies.size(), 2 * flood.size());

    TelnetHandle big = telnet_open();
    // This option was never agreed and the text is far too long. What matters is that the filter
    // finds the end and lets the typing after it through.
    const Fed sub = feed(*big, hex("fffa18") + std::string(100000, 'a') + hex("fff0") + "after");
    EXPECT_EQ(sub.data, "after");
}

// ---- on the line ---------------------------------------------------------

std::string read_some(int fd, std::size_t want, int timeout_ms = 2000) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[4096];
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        else usleep(5000);
    }
    return got;
}

class TelnetLine : public testing::Test, protected SocketPair {
protected:
    // The setting and the default reach beyond one test, so both go back to off here; a test that
    // wants telnet has to ask for it.
    void TearDown() override {
        link_close();
        close_socket_pair();
        unsetenv("MARIGOLD_TELNET");
        link_set_telnet_default(0);
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test is still
    // marked as failed.
    void send(const std::string& s) const { ASSERT_EQ(write(peer, s.data(), s.size()), ssize_t(s.size())); }
    std::string receive_all(int timeout_ms = 500) {
        std::string got;
        // Ends at the first negative result, that is, once nothing has come for timeout_ms. Each
        // call therefore costs at least one such wait.
        for (int b; (b = link_receive(timeout_ms)) >= 0;) got.push_back(static_cast<char>(b));
        return got;
    }
};

TEST_F(TelnetLine, OffUnlessAskedFor) {
    ASSERT_TRUE(open_socket_pair(SOCK_STREAM));
    ASSERT_TRUE(link_open(0));
    // A null pointer here means that no filter is on the line; the bytes sent below must then
    // arrive untouched, commands included.
    EXPECT_EQ(link_telnet_facts(), nullptr);
    send(hex("fffb18"));
    EXPECT_EQ(receive_all(100), hex("fffb18"));
}

TEST_F(TelnetLine, DefaultAndSetting) {
    struct Want {
        const char* setting;  // MARIGOLD_TELNET, null when unset
        int by_default;
        bool on;
    };
    // An unknown word such as "sometimes" counts as no setting at all: the default decides, which
    // is why it is tried with both.
    for (const Want& w : {Want{nullptr, 1, true}, Want{"off", 1, false}, Want{"on", 0, true},
                          Want{"sometimes", 0, false}, Want{"sometimes", 1, true}}) {
        ASSERT_TRUE(open_socket_pair(SOCK_STREAM));
        if (w.setting) setenv("MARIGOLD_TELNET", w.setting, 1);
        else unsetenv("MARIGOLD_TELNET");
        // The default and the setting must be in place before link_open, which is where the choice
        // is made.
        link_set_telnet_default(w.by_default);
        ASSERT_TRUE(link_open(0));
        EXPECT_EQ(link_telnet_facts() != nullptr, w.on) << (w.setting ? w.setting : "unset");
        // With telnet on, the 15 bytes of the opening arrive; with it off, the line must stay
        // silent, and 50 ms is waited to see that.
        EXPECT_EQ(read_some(peer, 15, w.on ? 2000 : 50).size(), w.on ? 15u : 0u);
        link_close();
        close_socket_pair();
    }
}

TEST_F(TelnetLine, KeysAndWireAsWithAPlainLine) {
    ASSERT_TRUE(open_socket_pair(SOCK_STREAM));
    setenv("MARIGOLD_TELNET", "on", 1);
    ASSERT_TRUE(link_open(0));
    EXPECT_EQ(read_some(peer, 15), hex("fffb01 fffb03 fffd03 fffd18 fffd1f"));

    // A command in the middle of typing and the NUL after the carriage return vanish, while the
    // two high bytes of a Big5 character pass unchanged.
    send("y" + hex("fffb18") + "\r" + hex("00") + "\xa4\xa4");
    EXPECT_EQ(receive_all(), "y\r\xa4\xa4");
    // The terminal type was asked for at once, without a flush by the door.
    EXPECT_EQ(read_some(peer, 6), hex("fffa1801fff0"));

    // FFh starts a command on a telnet line, so each one in the door's output has to be sent twice
    // to reach the caller as data.
    link_write(bytes_of("a" + hex("ff") + "b" + hex("ffff")));
    link_flush();
    EXPECT_EQ(read_some(peer, 7), "a" + hex("ffff") + "b" + hex("ffffffff"));
}

// More than the output buffer holds, FFh all over: every one arrives
// doubled, also where the buffer fills between the two.
TEST_F(TelnetLine, DoubledBytesSurviveAFullBuffer) {
    ASSERT_TRUE(open_socket_pair(SOCK_STREAM));
    setenv("MARIGOLD_TELNET", "on", 1);
    ASSERT_TRUE(link_open(0));
    // Takes the opening off the line first, so that only the door's own output is compared below.
    read_some(peer, 15);
    std::string sent;
    // Every third byte from the first on is FFh: 16,667 of 50,000. Doubled, they make 66,667 bytes
    // on the wire, which is what sent.size() * 4 / 3 + 1 comes to.
    for (int i = 0; i < 50000; ++i) sent += i % 3 ? 'a' + i % 26 : '\xff';
    std::string got;
    // The reader runs beside the writer because the socket holds only so much; with nobody
    // reading, link_write could wait for room that never comes.
    std::thread reader([&] { got = read_some(peer, sent.size() * 4 / 3 + 1, 10000); });
    link_write(bytes_of(sent));
    link_flush();
    // got belongs to the thread until it has ended, so it must not be read before this.
    reader.join();
    std::string undoubled;
    for (std::size_t i = 0; i < got.size(); ++i) {
        undoubled += got[i];
        if (got[i] == '\xff') {
            // An FFh as the very last byte would mean that its second half was lost; the check
            // also keeps the next line from reading past the end.
            ASSERT_LT(i + 1, got.size());
            ASSERT_EQ(got[i + 1], '\xff') << "a lone FFh at " << i;
            ++i;
        }
    }
    EXPECT_EQ(undoubled, sent);
}

TEST_F(TelnetLine, PurgeStillAnswersTheClient) {
    ASSERT_TRUE(open_socket_pair(SOCK_STREAM));
    setenv("MARIGOLD_TELNET", "on", 1);
    ASSERT_TRUE(link_open(0));
    read_some(peer, 15);
    send("junk" + hex("fffb18 fffb1f fffa1f00500018fff0"));
    usleep(20000);
    // Throws the typing away but still passes it through the filter. Were the raw bytes dropped,
    // the client's agreement and its window size would be lost and the terminal type never asked
    // for.
    link_purge_input();
    EXPECT_EQ(link_receive(50), -1);
    EXPECT_EQ(read_some(peer, 6), hex("fffa1801fff0"));
    EXPECT_EQ(link_telnet_facts()->columns, 80);
}


// The listener exists only once link_open runs in the other thread, so early attempts may be
// refused. 200 tries 10 ms apart allow about two seconds; after that the result is -1.
int connect_with_retries(int port) {
    for (int tries = 0; tries < 200; ++tries) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        // A socket whose connect failed is not used again; each try starts with a new one.
        close(s);
        usleep(10000);
    }
    return -1;
}

TEST_F(TelnetLine, ListenerTakesOneCallerWithTelnet) {
    for (const char* form : {"listen:", "listen:127.0.0.1:"}) {
        const int port = unused_tcp_port();
        const std::string setting_text = form + std::to_string(port);
        const char* setting = setting_text.c_str();
        setenv("MARIGOLD_LINK", setting, 1);
        int caller = -1;
        // link_open waits for a caller, so the call has to come from a second thread. caller is
        // read only after the join.
        std::thread dial([&] { caller = connect_with_retries(port); });
        ASSERT_TRUE(link_open(0)) << setting;
        dial.join();
        ASSERT_GE(caller, 0);
        // Neither the setting nor the default asks for telnet in this test: listening for a caller
        // turns it on by itself.
        ASSERT_NE(link_telnet_facts(), nullptr);
        EXPECT_EQ(read_some(caller, 15), hex("fffb01 fffb03 fffd03 fffd18 fffd1f"));
        ASSERT_EQ(write(caller, "k", 1), 1);
        EXPECT_EQ(link_receive(2000), 'k');
        // The listening socket is gone: a second caller is refused.
        const int second = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel refuses a connection to a port nobody listens on, so a failing connect shows
        // that the port was closed once the first caller was in.
        EXPECT_NE(connect(second, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        close(second);
        close(caller);
        link_close();
    }
}

TEST_F(TelnetLine, ListenerSettingsThatCannotWork) {
    // In turn: no port at all, a port that is not a number, digits followed by a letter, and a
    // bracket that is never closed. Each must make link_open return false instead of waiting for a
    // caller.
    for (const char* bad : {"listen:", "listen:notaport", "listen:192.0.2.1:0x", "listen:[::1"}) {
        setenv("MARIGOLD_LINK", bad, 1);
        EXPECT_FALSE(link_open(0)) << bad;
    }
}

}  // namespace
