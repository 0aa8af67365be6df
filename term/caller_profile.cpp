/*
 * Holds the one profile of the run, gives the line a live view of it, and sorts the environment's
 * settings into fixed and auto parts. Reading the settings doesn't touch the profile itself.
 */
#include "term/caller_profile.h"

#include <cstdlib>
#include <string_view>

#include "platform/link.h"

namespace marigold {

CallerProfile caller_profile;

LinkCallerPath caller_profile_link_path() {
    LinkCallerPath path;
    // Looks the charset up through ctx at each call, so a profile changed later counts without a
    // new path.
    path.types_utf8 = [](void* ctx) {
        return static_cast<const CallerProfile*>(ctx)->charset == CallerCharset::utf8 ? 1 : 0;
    };
    path.ctx = &caller_profile;
    return path;
}

namespace {

std::string_view setting(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
}

}  // namespace

CallerProfileSetting caller_profile_setting() {
    CallerProfileSetting s;
    const std::string_view term = setting("MARIGOLD_CALLER_TERM");
    // The match is exact: "VT" stays auto.
    if (term == "ansi-bbs" || term == "vt") {
        s.term_auto = false;
        s.fixed.term = term == "vt" ? CallerTerm::vt : CallerTerm::ansi_bbs;
    }
    const std::string_view charset = setting("MARIGOLD_CALLER_CHARSET");
    if (charset == "big5" || charset == "utf8") {
        s.charset_auto = false;
        s.fixed.charset = charset == "utf8" ? CallerCharset::utf8 : CallerCharset::big5;
    }
    // With only the terminal set to vt, fixed.charset still holds its big5 default, which means
    // nothing while charset_auto is true.
    return s;
}

const char* caller_term_name(CallerTerm term) { return term == CallerTerm::vt ? "vt" : "ansi-bbs"; }

const char* caller_charset_name(CallerCharset charset) {
    return charset == CallerCharset::utf8 ? "utf8" : "big5";
}

}  // namespace marigold
