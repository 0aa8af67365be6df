// A note as a caller's terminal shows it: the note's bytes played, after the
// clear the R command sends, on the kit's model of a caller's screen, and
// that picture drawn for the sysop's terminal or as a web page.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "term/caller_profile.h"
#include "term/vt_render.h"

// The caller's picture of a note.
CallerFrame note_picture(std::span<const char> note);

// The bytes that draw `frame` on a VT/xterm terminal reading `charset`,
// then leave the cursor in the default colours below the last row drawn.
std::string note_picture_vt(const CallerFrame& frame, CallerCharset charset);

// A Big5 text (a name, a heading) in `charset`: itself, or UTF-8 with
// CP437 glyphs for the bytes that are no Big5 character.
std::string note_text_in(std::string_view big5, CallerCharset charset);

// How many rows the picture needs: up to its last row that is not blank.
int note_picture_rows(const CallerFrame& frame);
