// The caller's screen for a VT terminal: the door's byte stream, which is
// written for DOS-dialect ANSI terminals, interpreted under terminal rules
// on 80 x 24 cells of its own, and the picture the caller's terminal was
// last brought to. Rendering sends only what changed since then, in codes
// every VT100/xterm terminal knows (term/vt_render.h).
//
// A value with its own interpreter, console and cells beside the local
// screen's; a run keeps one (term/fossil.cpp), tests make as many as they
// like. Not copyable: the interpreter draws through the console it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/console.h"
#include "platform/video.h"
#include "term/ansi_interp.h"
#include "term/caller_profile.h"
#include "term/vt_render.h"

namespace marigold {

// Bells sent with one render at most; a terminal rings them as one anyway.
constexpr int caller_bells_max = 8;
// Room one caller_screen_render needs.
constexpr std::size_t caller_render_max_bytes = vt_render_max_bytes + caller_bells_max;

struct CallerScreen {
    TextScreen screen;
    Console console;
    AnsiInterp interp;
    CallerFrame sent;         // what the caller's terminal shows, when known
    bool sent_known = false;  // false: the next render redraws everything

    CallerScreen();
    CallerScreen(const CallerScreen&) = delete;
    CallerScreen& operator=(const CallerScreen&) = delete;
};

// Blank screen, interpreter in its start state, the terminal unknown.
void caller_screen_reset(CallerScreen& s);
// The caller's terminal may show anything now (the line was opened again,
// or bytes meant for it were dropped): the next render redraws everything.
void caller_screen_forget_sent(CallerScreen& s);
// The door's bytes as they would reach a DOS-dialect terminal.
void caller_screen_feed(CallerScreen& s, std::span<const uint8_t> bytes);
// The picture now: the cells and where the stream left the cursor.
CallerFrame caller_screen_frame(const CallerScreen& s);
// Writes into `out` (caller_render_max_bytes of room) the bytes that bring
// the caller's terminal to the picture now, then a 07h for each bell rung
// since the last render; records the picture as sent. Nothing when nothing
// changed. Returns the number of bytes written.
std::size_t caller_screen_render(CallerScreen& s, CallerCharset charset, std::span<uint8_t> out);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
