// The sysop terminal's key decoder on any byte stream.
//
// What must stay true:
// - a decode takes no more bytes than it was given, and at least one once
//   no more bytes are coming;
// - it waits for more only at an escape sequence, and never for one longer
//   than the longest sequence it keeps;
// - a key below 100h is the byte itself (7Fh as Backspace, ESC as Escape);
//   an extended key comes only from an escape sequence;
// - the keys do not depend on how the terminal's bytes were split into
//   reads: the stream decoded in the pieces the input names gives the same
//   keys as the stream decoded whole.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/key_decode.h"

namespace {

constexpr uint8_t esc = 0x1B;

void check_one(std::span<const uint8_t> bytes, bool complete, KeyDecode d) {
    FUZZ_CHECK(d.consumed <= bytes.size());
    if (d.consumed == 0) {
        FUZZ_CHECK(d.key == 0);
        FUZZ_CHECK(bytes.empty() || (!complete && bytes[0] == esc && bytes.size() <= key_sequence_max));
        return;
    }
    if (bytes[0] != esc) {
        FUZZ_CHECK(d.consumed == 1);
        FUZZ_CHECK(d.key == (bytes[0] == 0x7F ? 0x08 : bytes[0]));
        return;
    }
    // An escape sequence: Escape alone, a dropped sequence, or an extended key.
    if (d.key != 0 && d.key != esc) FUZZ_CHECK((d.key & 0xFF) == 0 || d.key == 0x0D);
    if (d.consumed == 1) FUZZ_CHECK(d.key == esc);
    FUZZ_CHECK(d.consumed <= key_sequence_max);
}

// Decodes what is buffered, keys into `keys`; the unfinished rest stays.
void drain(std::vector<uint8_t>& buffered, bool complete, std::vector<uint16_t>& keys) {
    std::size_t pos = 0;
    for (;;) {
        const std::span<const uint8_t> rest(buffered.data() + pos, buffered.size() - pos);
        const KeyDecode d = key_decode(rest, complete);
        check_one(rest, complete, d);
        if (d.consumed == 0) break;
        if (d.key != 0) keys.push_back(d.key);
        pos += d.consumed;
    }
    buffered.erase(buffered.begin(), buffered.begin() + static_cast<std::ptrdiff_t>(pos));
}

std::vector<uint16_t> decode_in_pieces(std::span<const uint8_t> stream, std::span<const uint8_t> cuts) {
    std::vector<uint16_t> keys;
    std::vector<uint8_t> buffered;
    std::size_t at = 0;
    for (uint8_t cut : cuts) {
        const std::size_t n = std::min<std::size_t>(cut % 8, stream.size() - at);
        buffered.insert(buffered.end(), stream.begin() + at, stream.begin() + at + n);
        at += n;
        drain(buffered, false, keys);
    }
    buffered.insert(buffered.end(), stream.begin() + at, stream.end());
    drain(buffered, false, keys);
    drain(buffered, true, keys);  // the terminal has gone quiet
    FUZZ_CHECK(buffered.empty());
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    // The first byte says how many read sizes follow; the rest is the stream.
    const std::span<const uint8_t> cuts = in.take(in.byte() % 32);
    const std::span<const uint8_t> stream = in.rest();
    const std::vector<uint16_t> whole = decode_in_pieces(stream, {});
    const std::vector<uint16_t> pieces = decode_in_pieces(stream, cuts);
    FUZZ_CHECK(whole == pieces);
    return 0;
}
