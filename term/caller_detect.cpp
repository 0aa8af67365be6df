#include "term/caller_detect.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/link.h"
#include "platform/telnet.h"
#include "platform/trace.h"

namespace {

// The first screen's wait is cut into slices so that a telnet answer, which
// brings no data byte, can end it early.
constexpr int slice_ms = 10;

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

int64_t monotonic_ms() { return clock_steady_ms(); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

}  // namespace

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

// The detection as it goes on after the first screen: what is asked, and
// the caller's bytes taken through the answer filter. The profile may be
// whole before every probe is answered (a telnet client names its terminal
// before the terminal reports its cursor); the reports still to come are
// taken out all the same, until each probe sent has had its report or the
// window ends.
struct Watch {
    CallerProfileSetting setting;
    ProbePlan plan;
    AnswerFilter filter;
    int64_t probes_sent = 0;  // ms
    bool open = false;        // an answer may still change the profile
};

Watch watch;

const char* answer_kind() { return watch.filter.reader.count > 0 ? "cursor reports" : "telnet"; }

// One cursor report comes for each probe sent.
std::size_t reports_asked(const ProbePlan& plan) { return (plan.dialect ? 1 : 0) + (plan.charset ? 1 : 0); }

// Answers are looked for until every report is in or the window's time is
// up.
void watch_close_when_answered(int64_t now) {
    if (watch.filter.reader.count >= reports_asked(watch.plan) || now - watch.probes_sent >= answers_window_ms) {
        watch.open = false;
        watch.filter.awaiting = false;
    }
}

// The profile from what has come so far, until it is whole.
void watch_decide(int64_t now) {
    if (watch.open) {
        bool complete = false;
        const CallerProfile p = caller_profile_decide(watch.setting, watch.plan, link_telnet_facts(),
                                                      watch.filter.reader, complete);
        if (p.term != caller_profile.term || p.charset != caller_profile.charset) {
            caller_profile = p;
            trace_printf("caller profile", "changed by %s %lld ms after the probes: terminal %s, text %s",
                         answer_kind(), static_cast<long long>(now - watch.probes_sent), caller_term_name(p.term),
                         caller_charset_name(p.charset));
        }
        if (complete) watch.open = false;
    }
    if (watch.filter.awaiting) watch_close_when_answered(now);
}

// Reads what the caller has sent into the filter, waiting up to timeout_ms
// for a first byte, until a key is ready. Held bytes due meanwhile become
// keys; a wait never outlasts them.
void watch_pull(int timeout_ms) {
    const int64_t deadline = monotonic_ms() + std::max(timeout_ms, 0);
    for (;;) {
        const int64_t now = monotonic_ms();
        answer_filter_expire(watch.filter, now);
        watch_decide(now);
        if (answer_filter_next(watch.filter) >= 0 || !answer_filter_has_room(watch.filter)) return;
        int wait = static_cast<int>(std::max<int64_t>(0, deadline - now));
        const int due = answer_filter_due_ms(watch.filter, now);
        if (due >= 0) wait = std::min(wait, due);
        const int b = link_receive(wait);
        if (b >= 0) {
            answer_filter_feed(watch.filter, static_cast<uint8_t>(b), monotonic_ms());
            continue;
        }
        // Nothing came: done unless held bytes fell due, or the wait was
        // cut short by a signal or the line going.
        const int64_t after = monotonic_ms();
        answer_filter_expire(watch.filter, after);
        if (answer_filter_next(watch.filter) >= 0 || after >= deadline || wait == 0) return;
        if (link_fd() < 0 || signal_end_requested()) return;
    }
}

// Whether the caller's bytes still go through the filter.
bool filtering() { return watch.filter.awaiting || answer_filter_busy(watch.filter); }

}  // namespace

void caller_profile_choose(bool ansi_caller) {
    watch = Watch{};
    const CallerProfileSetting s = caller_profile_setting();
    if (!ansi_caller) {
        caller_profile = CallerProfile{};  // the door's bytes as they are
        trace_choice("the emulation: not an ANSI caller");
        return;
    }
    const ProbePlan plan = probe_plan(s);
    ProbeReader none;
    bool complete = false;
    caller_profile = caller_profile_decide(s, plan, link_telnet_facts(), none, complete);
    if (complete) {
        trace_choice(plan.dialect || plan.charset ? "telnet" : "settings");
        return;
    }

    const std::string_view probe = probe_bytes(plan);
    link_write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(probe.data()), probe.size()));
    link_flush();
    watch.setting = s;
    watch.plan = plan;
    watch.probes_sent = monotonic_ms();
    watch.open = true;
    watch.filter.awaiting = true;
    // Until the profile is whole or the first screen is due; keys typed
    // meanwhile wait in the filter for the key decoder, and reports still
    // to come are looked for after the first screen.
    const int64_t first_screen = watch.probes_sent + first_screen_wait_ms;
    while (watch.open && link_carrier() && answer_filter_has_room(watch.filter)) {
        const int64_t left = first_screen - monotonic_ms();
        if (left <= 0) break;
        const int b = link_receive(static_cast<int>(std::min<int64_t>(left, slice_ms)));
        const int64_t now = monotonic_ms();
        if (b >= 0) answer_filter_feed(watch.filter, static_cast<uint8_t>(b), now);
        bool whole = false;
        caller_profile = caller_profile_decide(s, plan, link_telnet_facts(), watch.filter.reader, whole);
        if (whole) watch.open = false;
        watch_close_when_answered(now);
    }
    const int64_t waited = monotonic_ms() - watch.probes_sent;
    if (!watch.open) {
        trace_choice(answer_kind());
    } else {
        trace_choice("default: no answer in time for the first screen");
    }
    if (watch.filter.awaiting)
        trace_printf("caller profile", "answers looked for until %d ms after the probes", answers_window_ms);
    trace_printf("caller profile", "first screen after %lld ms of waiting for answers",
                 static_cast<long long>(waited));
}

bool caller_answers_awaited() {
    if (watch.open || watch.filter.awaiting) watch_decide(monotonic_ms());
    return watch.open;
}

int caller_input_peek() {
    if (!filtering()) return link_peek();
    watch_pull(0);
    return answer_filter_next(watch.filter);
}

int caller_input_receive(int timeout_ms) {
    if (!filtering()) return link_receive(timeout_ms);
    if (timeout_ms == 0 && watch.filter.pause) return answer_filter_take(watch.filter, true);
    watch_pull(timeout_ms);
    return answer_filter_take(watch.filter, timeout_ms == 0);
}

// The bytes on the line go through the filter before they are dropped, so
// that the rest of a report already there is not taken for keys later.
void caller_input_purge() {
    if (!filtering()) {
        link_purge_input();
        return;
    }
    for (std::size_t n = 0; n < answer_keys_max && link_peek() >= 0; ++n) {
        watch_pull(0);
        answer_filter_drop_keys(watch.filter);
    }
    answer_filter_drop_keys(watch.filter);
    link_purge_input();
}

int caller_input_wait_ms() {
    if (!filtering()) return -1;
    return answer_filter_due_ms(watch.filter, monotonic_ms());
}
