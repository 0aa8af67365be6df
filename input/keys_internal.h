// The caller-key decoder beneath door_get_key: a pure machine from the
// caller's bytes to key codes, for the kit's tests and fuzz targets.
#pragma once

#include <cstdint>

#include "term/caller_profile.h"

namespace marigold {

// Where the caller-key decoder takes the bytes after the first: next(ctx,
// timeout_ms) gives the next byte, waiting up to timeout_ms for it (0: only a
// byte already waiting), or -1 when none came.
struct CallerByteSource {
    int (*next)(void* ctx, int timeout_ms);
    void* ctx;
};

// Turns the first byte of a caller's key, and in ANSI emulation the rest of
// an escape sequence taken from `more`, into one key code. Every byte of a
// sequence is consumed; a sequence that is not a known key gives 1Bh. Under
// the VT dialect (ANSI emulation) 7Fh is Backspace (08h) and ESC [ 3 ~ the
// Delete key (5300h); DOS-dialect terminals send 7Fh for Delete and get it.
uint16_t caller_key_decode(uint8_t first, int emulation, CallerTerm term, CallerByteSource more);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
