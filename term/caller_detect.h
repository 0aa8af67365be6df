// Finding out the caller's terminal at start, for the parts of the profile
// left on auto. Bounded to about a second, and only for ANSI callers on a
// remote line (TTY and AVATAR callers get the door's bytes as they are).
//
// A telnet client's terminal type and agreed character set decide when it
// gives them. Otherwise two cursor-position probes do:
//   dialect  the cursor is placed away from the corner, the screen cleared,
//            the position asked: a DOS-dialect terminal homes the cursor on
//            a clear (a report of 1;1), a VT terminal leaves it (5;10)
//   charset  at the corner, 中中 in UTF-8 (six bytes), the position asked:
//            a UTF-8 terminal draws two wide characters (column 5), a Big5
//            terminal reads three Big5 pairs (column 7)
// A terminal that answers nothing is taken for vt + big5. The probes leave
// a clear screen with the cursor at the corner, and every byte that arrives
// while they run is consumed: none becomes a key.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "term/caller_profile.h"

struct TelnetFacts;

// Cursor-position reports (ESC [ row ; col R) picked out of the caller's
// bytes; everything else is dropped.
struct ProbeReader {
    struct Report {
        uint16_t row = 0, col = 0;
    };
    std::array<Report, 2> reports{};
    uint8_t count = 0;
    // Parse state: 0 outside, 1 after ESC, 2 in the row, 3 in the column.
    uint8_t state = 0;
    uint16_t row = 0, col = 0;
};
void probe_reader_feed(ProbeReader& r, uint8_t byte);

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
