// Finding out the caller's terminal at start, for the parts of the profile
// left on auto, and only for ANSI callers on a remote line (TTY and AVATAR
// callers get the door's bytes as they are).
//
// A telnet client's terminal type and agreed character set decide when it
// gives them. Otherwise two cursor-position probes do:
//   dialect  the cursor is placed away from the corner, the screen cleared,
//            the position asked: a DOS-dialect terminal homes the cursor on
//            a clear (a report of 1;1), a VT terminal leaves it (5;10)
//   charset  at the corner, 中中 in UTF-8 (six bytes), the position asked:
//            a UTF-8 terminal draws two wide characters (column 5), a Big5
//            terminal reads three Big5 pairs (column 7)
// The probes leave a clear screen with the cursor at the corner.
//
// The first screen waits for the answers first_screen_wait_ms at most. A
// terminal still silent then is drawn for as vt + big5, which every dialect
// shows right (VT codes that DOS-dialect terminals know too, Big5 text).
// Answers keep being taken out of the caller's bytes for answers_window_ms
// after the probes, or until each probe sent has had its report, even when
// the profile was whole before (a telnet client's terminal type can come
// first, its terminal's report after it). One that comes late while a part
// is still open changes the profile there and then, and the caller's screen
// is drawn again in it (term/fossil.cpp). Keys typed meanwhile reach the
// door in order; the ESC rule is term/answer_filter.h's.
#pragma once

#include <cstdint>
#include <string_view>

#include "term/answer_filter.h"
#include "term/caller_profile.h"

struct TelnetFacts;

// Which probes a run sends, and in that order their reports come.
struct ProbePlan {
    bool dialect = false;
    bool charset = false;
};
ProbePlan probe_plan(const CallerProfileSetting& s);
// The bytes that ask (and clean up after) the planned probes.
std::string_view probe_bytes(const ProbePlan& plan);

// The profile from what is known; complete says whether every auto part has
// its answer (so the wait can end early).
CallerProfile caller_profile_decide(const CallerProfileSetting& s, const ProbePlan& plan,
                                    const TelnetFacts* telnet, const ProbeReader& r, bool& complete);

// A terminal type name of the DOS dialect (ansi-bbs, syncterm, ...).
bool terminal_type_is_dos_dialect(std::string_view name);

// Chooses caller_profile for this run. `ansi_caller`: the caller's emulation
// is ANSI, so its terminal may be asked.
void caller_profile_choose(bool ansi_caller);

// How long the first screen waits for answers, and how long after the
// probes answers are still looked for.
constexpr int first_screen_wait_ms = 100;
constexpr int answers_window_ms = 5000;

// Whether an answer may still come and change the profile (reports may be
// taken out for longer, while the profile stands).
bool caller_answers_awaited();

// The caller's bytes as the key decoder takes them: from the link, with the
// probes' answers taken out while they may come (each one read is acted on
// at once: the profile follows it). Like link_peek, link_receive and
// link_purge_input otherwise. A receive with timeout 0 finds nothing right
// after a lone ESC whose next byte came later.
int caller_input_peek();
int caller_input_receive(int timeout_ms);
void caller_input_purge();
// Milliseconds a wait for input may sleep before a held ESC is due to be
// passed on as a key; -1 when nothing is held.
int caller_input_wait_ms();
