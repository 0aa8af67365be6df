/*
 * Separates a caller's telnet stream into typed data, protocol replies and facts about the client.
 * telnet_open creates the state and queues the opening negotiation; telnet_receive then feeds
 * bytes to libtelnet, which calls on_event before returning. That handler writes data to the
 * caller's buffer, adds outgoing commands to the reply queue and updates the facts, all in the one
 * Telnet value. Replies pile up across receives until telnet_replies_sent, so they have to be
 * fetched and sent between reads.
 */
#include "platform/telnet.h"

#include <libtelnet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

constexpr unsigned char opt_charset = 42;
// Subnegotiation commands of the character-set option.
constexpr unsigned char charset_request = 1, charset_accepted = 2, charset_rejected = 3;

// Every option the door takes part in; libtelnet refuses all others.
// us: the door may do it when asked; him: the client may do it.
constexpr std::array<telnet_telopt_t, 7> supported{{
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {opt_charset, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
}};

// The line hands over one read of at most 4 KB at a time and sends the
// replies before the next; no input makes more than twice its size in
// replies (a refusal and a renewed offer of the terminal type: 6 bytes in,
// 12 out), plus the opening negotiation.
constexpr std::size_t replies_size = 2 * 4096 + 64;

}  // namespace

// libtelnet keeps this object's address as its user pointer, so the object must stay where it was
// allocated; moving the owning handle is fine.
struct Telnet {
    telnet_t* protocol = nullptr;
    TelnetFacts facts;
    std::array<uint8_t, replies_size> replies{};
    std::size_t replies_len = 0;
    std::span<uint8_t> data;  // where the current receive puts data
    std::size_t data_len = 0;
    // Kept between receives, so a CR ending one read and the LF opening the next still make one
    // Enter.
    bool after_cr = false;    // the last data byte was CR
    bool charset_asked = false;
};

namespace {

void queue_reply(Telnet& t, const char* bytes, std::size_t n) {
    // Only a client flooding the line with requests fills the queue; what
    // does not fit is not answered.
    n = std::min(n, t.replies.size() - t.replies_len);
    std::memcpy(t.replies.data() + t.replies_len, bytes, n);
    // The cut above keeps replies_len at or below the queue's size, so the room computed next time
    // cannot wrap.
    t.replies_len += n;
}

// CR NUL and CR LF are how a client sends Enter: the door sees one CR.
void take_data(Telnet& t, const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        const bool second_of_enter = t.after_cr && (b == 0 || b == '\n');
        // Updated before the skip below, so just one byte after a CR is swallowed: CR LF LF gives
        // CR, LF, and CR CR gives two CRs.
        t.after_cr = b == '\r';
        if (second_of_enter || t.data_len == t.data.size()) continue;
        t.data[t.data_len++] = b;
    }
}

void set_option(uint64_t& bits, unsigned char option, bool on) {
    // Option numbers go up to 255, but the masks have 64 bits and a shift by 64 or more is
    // undefined.
    if (option >= 64) return;
    const uint64_t bit = uint64_t{1} << option;
    bits = on ? bits | bit : bits & ~bit;
}

TelnetCharset charset_named(std::string_view name) {
    std::array<char, 16> up{};
    // Keeps the upper-case copy inside its 16 bytes; the longest name known below has 10.
    if (name.size() >= up.size()) return TelnetCharset::refused;
    std::transform(name.begin(), name.end(), up.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    const std::string_view n(up.data(), name.size());
    if (n == "UTF-8" || n == "UTF8") return TelnetCharset::utf8;
    if (n == "BIG5" || n == "BIG-5" || n == "CP950" || n == "BIG5-HKSCS") return TelnetCharset::big5;
    return TelnetCharset::refused;
}

void ask_charset(Telnet& t) {
    // Both DO and WILL for this option lead here, and the offer must go out once.
    if (t.charset_asked) return;
    t.charset_asked = true;
    // The byte after the command sets the separator, and the names follow in order of preference,
    // UTF-8 first.
    static constexpr char offer[] = {charset_request, ';', 'U', 'T', 'F', '-', '8', ';', 'B', 'I', 'G', '5'};
    telnet_subnegotiation(t.protocol, opt_charset, offer, sizeof offer);
}

// A client's own request: the first name the door can use is accepted.
void answer_charset_request(Telnet& t, std::string_view list) {
    // The marker is 8 characters and the version byte makes 9; min covers a request that ends
    // right after the marker.
    if (list.starts_with("[TTABLE]")) list.remove_prefix(std::min<std::size_t>(9, list.size()));  // and its version byte
    if (list.empty()) return;
    const char separator = list.front();
    list.remove_prefix(1);
    while (!list.empty()) {
        // The last name has no separator after it, so find gives npos and min makes it the rest of
        // the list. With "latin1;big5", end is 6 and 7 bytes go; then end is 4 and "big5" is the
        // name.
        const std::size_t end = std::min(list.find(separator), list.size());
        const std::string_view name = list.substr(0, end);
        const TelnetCharset found = charset_named(name);
        if (found != TelnetCharset::refused) {
            std::array<char, 20> reply{};
            reply[0] = static_cast<char>(charset_accepted);
            // The reply repeats the client's own spelling, not the upper-case copy. A recognised
            // name has at most 10 bytes, so it fits behind the command byte.
            std::memcpy(reply.data() + 1, name.data(), name.size());
            telnet_subnegotiation(t.protocol, opt_charset, reply.data(), name.size() + 1);
            t.facts.charset = found;
            return;
        }
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    static constexpr char rejected[] = {charset_rejected};
    telnet_subnegotiation(t.protocol, opt_charset, rejected, sizeof rejected);
    // This also replaces a character set agreed earlier.
    t.facts.charset = TelnetCharset::refused;
}

void take_charset(Telnet& t, std::string_view sub) {
    if (sub.empty()) return;
    const auto command = static_cast<unsigned char>(sub.front());
    sub.remove_prefix(1);
    if (command == charset_request) answer_charset_request(t, sub);
    // An accepted name that charset_named does not know counts as refused.
    if (command == charset_accepted) t.facts.charset = charset_named(sub);
    if (command == charset_rejected) t.facts.charset = TelnetCharset::refused;
}

void take_window_size(Telnet& t, std::string_view sub) {
    if (sub.size() != 4) return;
    // The inner cast stops sign extension: a byte C8h must count as 200, not as -56.
    const auto at = [&](std::size_t i) { return static_cast<uint16_t>(static_cast<uint8_t>(sub[i])); };
    // High byte first: 0, 80, 0, 24 means 80 columns by 24 rows, and 1, 44 means 300.
    t.facts.columns = static_cast<uint16_t>(at(0) << 8 | at(1));
    t.facts.rows = static_cast<uint16_t>(at(2) << 8 | at(3));
}

// Printable ASCII only: the name is shown and logged.
void take_terminal_type(Telnet& t, const char* name) {
    Text<41> clean;
    for (const char* p = name; p && *p && clean.len() < clean.capacity; ++p) {
        // Spaces are dropped as well, so "VT 100" becomes "VT100". Where char is signed, high
        // bytes are negative and fail the first test; otherwise they fail the second.
        if (*p > ' ' && *p < 0x7F) text_add(clean, std::string_view(p, 1));
    }
    t.facts.terminal_type = clean;
}

// Runs inside telnet_recv, and also inside the telnet_negotiate and telnet_subnegotiation calls
// made here, so a SEND event can arrive while another event is still being handled.
void on_event(telnet_t*, telnet_event_t* ev, void* user) {
    Telnet& t = *static_cast<Telnet*>(user);
    switch (ev->type) {
    case TELNET_EV_DATA: take_data(t, ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND: queue_reply(t, ev->data.buffer, ev->data.size); break;
    case TELNET_EV_WILL:
        set_option(t.facts.theirs, ev->neg.telopt, true);
        // Agreeing to the option does not yet give the name; this asks for it, and the answer
        // comes back as TELNET_EV_TTYPE.
        if (ev->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(t.protocol);
        if (ev->neg.telopt == opt_charset) ask_charset(t);
        break;
    case TELNET_EV_WONT: set_option(t.facts.theirs, ev->neg.telopt, false); break;
    case TELNET_EV_DO:
        set_option(t.facts.ours, ev->neg.telopt, true);
        if (ev->neg.telopt == opt_charset) ask_charset(t);
        break;
    case TELNET_EV_DONT: set_option(t.facts.ours, ev->neg.telopt, false); break;
    case TELNET_EV_TTYPE:
        if (ev->ttype.cmd == TELNET_TTYPE_IS) take_terminal_type(t, ev->ttype.name);
        break;
    case TELNET_EV_SUBNEGOTIATION: {
        const std::string_view sub(ev->sub.buffer ? ev->sub.buffer : "", ev->sub.size);
        if (ev->sub.telopt == TELNET_TELOPT_NAWS) take_window_size(t, sub);
        if (ev->sub.telopt == opt_charset) take_charset(t, sub);
        break;
    }
    case TELNET_EV_WARNING:
    // The flag stays set for the life of the state, and later input is still processed.
    case TELNET_EV_ERROR: t.facts.protocol_error = true; break;
    default: break;  // other commands (NOP, GA, AYT, ...) are dropped
    }
}

// Indexed by option number, so 43 entries just reach opt_charset at 42; a larger index would not
// compile. Entries not set stay empty, and add_option_names skips them.
constexpr std::array<std::string_view, 43> option_names = [] {
    std::array<std::string_view, 43> n{};
    n[TELNET_TELOPT_BINARY] = "BINARY";
    n[TELNET_TELOPT_ECHO] = "ECHO";
    n[TELNET_TELOPT_SGA] = "SGA";
    n[TELNET_TELOPT_TTYPE] = "TTYPE";
    n[TELNET_TELOPT_NAWS] = "NAWS";
    n[opt_charset] = "CHARSET";
    return n;
}();

// Names come out in option number order, each with a space in front: bits 1 and 3 give " ECHO
// SGA".
void add_option_names(Text<160>& out, uint64_t bits) {
    for (std::size_t opt = 0; opt < 64; ++opt) {
        if (!(bits >> opt & 1)) continue;
        if (opt < option_names.size() && !option_names[opt].empty()) {
            text_add(out, " ");
            text_add(out, option_names[opt]);
        }
    }
}

}  // namespace

void TelnetFree::operator()(Telnet* t) const {
    if (t == nullptr) return;
    // protocol is still null when telnet_init failed and telnet_open gives up its handle.
    if (t->protocol) telnet_free(t->protocol);
    delete t;
}

TelnetHandle telnet_open() {
    TelnetHandle t(new Telnet);
    t->protocol = telnet_init(supported.data(), on_event, 0, t.get());
    if (t->protocol == nullptr) return nullptr;
    // Each call sends 3 bytes through on_event into the reply queue, 15 in all, within the 64
    // spare bytes of replies_size.
    telnet_negotiate(t->protocol, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(t->protocol, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(t->protocol, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(t->protocol, TELNET_DO, TELNET_TELOPT_TTYPE);
    telnet_negotiate(t->protocol, TELNET_DO, TELNET_TELOPT_NAWS);
    return t;
}

std::size_t telnet_receive(Telnet& t, std::span<const uint8_t> in, std::span<uint8_t> data) {
    t.data = data;
    t.data_len = 0;
    if (!in.empty()) telnet_recv(t.protocol, reinterpret_cast<const char*>(in.data()), in.size());
    // The buffer belongs to the caller, so the span is not kept past this call.
    t.data = {};
    return t.data_len;
}

// The view points into the queue itself: use it before telnet_replies_sent and a further receive
// overwrite those bytes.
std::span<const uint8_t> telnet_replies(const Telnet& t) { return {t.replies.data(), t.replies_len}; }

void telnet_replies_sent(Telnet& t) { t.replies_len = 0; }

const TelnetFacts& telnet_facts(const Telnet& t) { return t.facts; }

// With all six names on both sides the text has 82 characters, so it is not cut.
Text<160> telnet_options_text(const TelnetFacts& f) {
    Text<160> out;
    text_set(out, "us:");
    add_option_names(out, f.ours);
    text_add(out, "; client:");
    add_option_names(out, f.theirs);
    return out;
}
