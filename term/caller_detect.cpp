/*
 * Settles the terminal dialect and character set of a caller. caller_profile_choose drives it: a
 * first decision from settings and telnet facts alone, then, if an auto part is still open, one
 * write of probes and a timed loop that feeds the received bytes to a ProbeReader and decides
 * again after each slice. The decision function keeps no state and recomputes the profile from
 * everything known so far, so it can be called repeatedly. Plan, probe bytes and decision must
 * agree on the order of the probes, since a cursor report doesn't say which question it answers.
 */
#include "term/caller_detect.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <initializer_list>

#include "platform/link.h"
#include "platform/telnet.h"
#include "platform/trace.h"

namespace {

// The whole detection, telnet answers included, waits no longer than this.
constexpr int detect_ms = 1000;
// The wait is cut into slices so that a telnet answer, which brings no data
// byte, can end it early.
constexpr int slice_ms = 50;
// Digits of a report past this are an overlong number and cannot be a
// position on any screen.
constexpr uint16_t report_max = 999;

// The colour is reset first because some terminals clear in the current colour.
constexpr std::string_view dialect_probe = "\x1b[0m\x1b[5;10H\x1b[2J\x1b[6n";
// Homing first makes the column of the report meaningful: from column 1, two wide characters end
// at 1 + 2 * 2 = 5, three pairs at 1 + 3 * 2 = 7.
constexpr std::string_view charset_probe = "\x1b[1;1H\xe4\xb8\xad\xe4\xb8\xad\x1b[6n";
constexpr std::string_view clean_up = "\x1b[0m\x1b[H\x1b[2J";

// The probes asked for, and the clean-up after them, as one write.
struct ProbeBytes {
    // The longest join, both probes and the clean-up, takes 19 + 16 + 11 = 46 bytes. The table is
    // built at compile time, so text that outgrew the array would fail to compile.
    std::array<char, 64> bytes{};
    std::size_t size = 0;
};

constexpr ProbeBytes join(std::initializer_list<std::string_view> parts) {
    ProbeBytes out;
    for (std::string_view part : parts) {
        for (char c : part) out.bytes[out.size++] = c;
    }
    return out;
}

// Indexed by probe_bytes: 1 for dialect plus 2 for charset. Entry 3 asks for the dialect first,
// which caller_profile_decide relies on.
constexpr std::array<ProbeBytes, 4> probes = {
    join({}),
    join({dialect_probe, clean_up}),
    join({charset_probe, clean_up}),
    join({dialect_probe, charset_probe, clean_up}),
};

// Where the charset probe leaves a UTF-8 terminal's cursor.
constexpr uint16_t utf8_column = 5;

// Unaffected by changes to the wall clock, so the deadline can't be stretched or cut short by one.
int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

// Saturates at 1000, so an overlong number stays recognisably too big instead of wrapping in 16
// bits: 999 then 5 gives 1000, and further digits keep it there.
void add_digit(uint16_t& n, uint8_t digit) {
    n = static_cast<uint16_t>(std::min<int>(report_max + 1, n * 10 + (digit - '0')));
}

}  // namespace

void probe_reader_feed(ProbeReader& r, uint8_t b) {
    const bool digit = b >= '0' && b <= '9';
    switch (r.state) {
    case 1:
        r.state = b == '[' ? 2 : 0;
        r.row = r.col = 0;
        break;
    case 2:
        if (digit) add_digit(r.row, b);
        else r.state = b == ';' ? 3 : 0;
        break;
    case 3:
        if (digit) {
            add_digit(r.col, b);
            break;
        }
        // Reports with a number past the limit, or arriving once the array is full, are dropped.
        if (b == 'R' && r.row <= report_max && r.col <= report_max && r.count < r.reports.size())
            r.reports[r.count++] = ProbeReader::Report{r.row, r.col};
        r.state = 0;
        break;
    default: break;
    }
    // Tested after the switch so that an ESC starts a new report from whatever state the reader
    // was in, even in the middle of a broken one.
    if (b == 0x1B) r.state = 1;
}

ProbePlan probe_plan(const CallerProfileSetting& s) { return ProbePlan{s.term_auto, s.charset_auto}; }

// The view points into the static table, so it stays valid after the call.
std::string_view probe_bytes(const ProbePlan& plan) {
    const ProbeBytes& p = probes[(plan.dialect ? 1 : 0) + (plan.charset ? 2 : 0)];
    return {p.bytes.data(), p.size};
}

bool terminal_type_is_dos_dialect(std::string_view name) {
    for (std::string_view dos : {"ansi-bbs", "ansi", "pcansi", "syncterm", "netrunner"}) {
        if (same_name(name, dos)) return true;
    }
    return false;
}

CallerProfile caller_profile_decide(const CallerProfileSetting& s, const ProbePlan& plan,
                                    const TelnetFacts* telnet, const ProbeReader& r, bool& complete) {
    CallerProfile p = s.fixed;
    const ProbeReader::Report* dialect_report = plan.dialect && r.count >= 1 ? &r.reports[0] : nullptr;
    // The charset report is the second one when both probes were sent, the first when it was asked
    // alone.
    const std::size_t charset_at = plan.dialect ? 1 : 0;
    const ProbeReader::Report* charset_report =
        plan.charset && r.count > charset_at ? &r.reports[charset_at] : nullptr;
    // A default filled in below leaves these false, so a guess is used but doesn't end the wait.
    bool term_known = !s.term_auto, charset_known = !s.charset_auto;

    if (s.term_auto) {
        p.term = CallerTerm::vt;  // what a terminal that answers nothing gets
        if (telnet && !telnet->terminal_type.empty()) {
            p.term = terminal_type_is_dos_dialect(telnet->terminal_type.view()) ? CallerTerm::ansi_bbs
                                                                                 : CallerTerm::vt;
            term_known = true;
        } else if (dialect_report) {
            const bool homed = dialect_report->row == 1 && dialect_report->col == 1;
            p.term = homed ? CallerTerm::ansi_bbs : CallerTerm::vt;
            term_known = true;
        }
    }
    if (s.charset_auto) {
        p.charset = CallerCharset::big5;
        // Any other telnet value leaves the question to the probe.
        if (telnet && (telnet->charset == TelnetCharset::utf8 || telnet->charset == TelnetCharset::big5)) {
            p.charset = telnet->charset == TelnetCharset::utf8 ? CallerCharset::utf8 : CallerCharset::big5;
            charset_known = true;
        } else if (charset_report) {
            p.charset = charset_report->col == utf8_column ? CallerCharset::utf8 : CallerCharset::big5;
            charset_known = true;
        }
    }
    complete = term_known && charset_known;
    return p;
}

namespace {

// How the profile came about (the start-up traces the profile itself), and
// what a telnet client agreed to.
void trace_choice(const char* how) {
    trace_printf("caller profile", "chosen by %s", how);
    if (const TelnetFacts* f = link_telnet_facts()) {
        trace_printf("telnet", "%s; terminal %s, %ux%u%s", telnet_options_text(*f).c_str(),
                     f->terminal_type.empty() ? "not named" : f->terminal_type.c_str(), unsigned{f->columns},
                     unsigned{f->rows}, f->protocol_error ? "; malformed commands seen" : "");
    }
}

}  // namespace

void caller_profile_choose(bool ansi_caller) {
    const CallerProfileSetting s = caller_profile_setting();
    if (!ansi_caller) {
        caller_profile = CallerProfile{};  // the door's bytes as they are
        trace_choice("the emulation: not an ANSI caller");
        return;
    }
    const ProbePlan plan = probe_plan(s);
    ProbeReader reader;
    bool complete = false;
    // The reader is still empty here, so nothing is sent when settings and telnet already answer
    // everything.
    caller_profile = caller_profile_decide(s, plan, link_telnet_facts(), reader, complete);
    if (complete) {
        trace_choice(plan.dialect || plan.charset ? "telnet" : "settings");
        return;
    }

    const std::string_view probe = probe_bytes(plan);
    link_write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(probe.data()), probe.size()));
    link_flush();
    // Fixed once before the loop, so a caller who keeps sending bytes can't extend the wait.
    const int64_t deadline = monotonic_ms() + detect_ms;
    while (!complete && link_carrier()) {
        const int64_t left = deadline - monotonic_ms();
        if (left <= 0) break;
        const int b = link_receive(static_cast<int>(std::min<int64_t>(left, slice_ms)));
        if (b >= 0) probe_reader_feed(reader, static_cast<uint8_t>(b));
        // Decided again even when the slice brought no byte, since the telnet facts may have
        // changed meanwhile.
        caller_profile = caller_profile_decide(s, plan, link_telnet_facts(), reader, complete);
    }
    caller_profile = caller_profile_decide(s, plan, link_telnet_facts(), reader, complete);
    trace_choice(reader.count > 0 ? "cursor reports" : complete ? "telnet" : "default: no answer in time");
}
