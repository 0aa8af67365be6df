// The caller-key decoder on any byte stream from the line.
//
// What must stay true:
// - outside ANSI emulation, and for any first byte but ESC, the key is that
//   byte and nothing more is read (but for a VT terminal's 7Fh, which is
//   Backspace);
// - after ESC the key is Escape or one of the cursor and editing keys a
//   caller's terminal sends;
// - once the line has been silent the decoder asks for no further byte, so
//   a stray ESC "[" holds the door for one wait at most;
// - it waits for a late byte only near the start of a sequence, and reads a
//   bounded number of bytes for one key;
// - every byte of the stream is taken by exactly one key, in order.
#include <array>
#include <cstdint>

#include "door/door_control.h"
#include "fuzz/fuzz_support.h"
#include "input/key_codes.h"
#include "input/keys.h"
#include "input/keys_internal.h"

namespace {

// The line as the decoder sees it: the stream's bytes, then silence.
struct Line {
    std::span<const uint8_t> bytes;
    std::size_t pos = 0;
    int reads = 0;          // bytes asked for while decoding one key
    int waits = 0;          // asks that allowed a wait for a late byte
    bool silent = false;    // a read found nothing
    bool asked_after_silence = false;
};

int next_byte(void* ctx, int timeout_ms) {
    auto& line = *static_cast<Line*>(ctx);
    if (line.silent) line.asked_after_silence = true;
    ++line.reads;
    FUZZ_CHECK(timeout_ms >= 0);
    if (timeout_ms > 0) ++line.waits;
    if (line.pos == line.bytes.size()) {
        line.silent = true;
        return -1;
    }
    return line.bytes[line.pos++];
}

constexpr std::array<uint16_t, 9> keys_after_esc = {key_esc,  key_up,   key_down, key_right, key_left,
                                                    key_home, key_end,  key_del,  key_delete};

bool is_key_after_esc(uint16_t k) {
    for (uint16_t known : keys_after_esc)
        if (k == known) return true;
    return false;
}

// Longest read for one key: the introducer and a sequence the decoder gives
// up on; its late-byte waits stay within the first bytes of a sequence.
constexpr int max_reads_per_key = 1 + 256;
constexpr int max_waits_per_key = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const int emulation = mode % 3;  // tty, ansi, avatar
    const CallerTerm term = (mode & 0x80) != 0 ? CallerTerm::vt : CallerTerm::ansi_bbs;
    Line line;
    line.bytes = in.rest();
    while (line.pos < line.bytes.size() && !line.silent) {
        const uint8_t first = line.bytes[line.pos++];
        const std::size_t before = line.pos;
        line.reads = line.waits = 0;
        const uint16_t key = caller_key_decode(first, emulation, term, CallerByteSource{next_byte, &line});
        FUZZ_CHECK(!line.asked_after_silence);
        FUZZ_CHECK(line.reads <= max_reads_per_key);
        FUZZ_CHECK(line.waits <= max_waits_per_key);
        if (emulation != emu_ansi || first != key_esc) {
            const bool vt_backspace = emulation == emu_ansi && term == CallerTerm::vt && first == key_del;
            FUZZ_CHECK(key == (vt_backspace ? key_backspace : first));
            FUZZ_CHECK(line.reads == 0);
            continue;
        }
        FUZZ_CHECK(is_key_after_esc(key));
        // A key other than Escape came from a whole sequence: ESC, "[" or
        // "O", and a final byte at least.
        if (key != key_esc) FUZZ_CHECK(line.pos - before >= 2);
        // Bytes asked for and bytes taken agree: a read that found nothing
        // took nothing.
        FUZZ_CHECK(static_cast<std::size_t>(line.reads) == line.pos - before + (line.silent ? 1 : 0));
    }
    return 0;
}
