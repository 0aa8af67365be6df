// How the door speaks to the caller's terminal. The door's own byte stream
// is always the one its output primitives build for DOS-dialect terminals;
// the profile says what reaches the line:
//   ansi_bbs  that stream as it is (SyncTERM-style terminals)
//   vt        the stream's picture, modelled on a caller screen and sent as
//             the changed cells in codes every VT100/xterm terminal knows
// and in which character set the caller's terminal reads and types text.
// TTY and AVATAR callers always get the stream as it is.
#pragma once

#include <cstdint>

namespace marigold {

enum class CallerTerm : uint8_t { ansi_bbs, vt };
enum class CallerCharset : uint8_t { big5, utf8 };

struct CallerProfile {
    CallerTerm term = CallerTerm::ansi_bbs;
    CallerCharset charset = CallerCharset::big5;
};

// The run's profile, chosen at start-up after the line opens; an answer to
// the start-up probes that comes after the first screen may still change it
// (term/caller_detect.h).
extern CallerProfile caller_profile;
// The line's view of the profile: a UTF-8 caller's typing becomes Big5 as
// the line reads it. Handed to the line when it opens.
struct LinkCallerPath;
LinkCallerPath caller_profile_link_path();

// MARIGOLD_CALLER_TERM = ansi-bbs | vt | auto and MARIGOLD_CALLER_CHARSET =
// big5 | utf8 | auto (unset or any other value: auto). What is auto is left
// to the detection at start (term/caller_detect.h).
struct CallerProfileSetting {
    bool term_auto = true;
    bool charset_auto = true;
    CallerProfile fixed;  // the parts that are not auto
};
CallerProfileSetting caller_profile_setting();

const char* caller_term_name(CallerTerm term);           // "ansi-bbs", "vt"
const char* caller_charset_name(CallerCharset charset);  // "big5", "utf8"

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
