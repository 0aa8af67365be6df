// Sysop terminal sequences to PC key codes.
//
// An escape sequence is reduced to a short name before the table lookup:
// the introducer ("[" for CSI, "O" for SS3, "[[" for the Linux console's
// function keys), then, for a sequence ending in "~", its first parameter,
// then the final byte. Modifier parameters are dropped, so ESC [ 1 ; 5 A is
// "[A" (Up) and ESC [ 1 5 ; 2 ~ is "[15~" (F5).
#include "platform/key_decode.h"

#include <string_view>

namespace marigold {

namespace {

constexpr uint8_t esc = 0x1B;

struct NamedKey {
    std::string_view name;
    uint16_t key;
};

constexpr uint16_t scan(int code) { return static_cast<uint16_t>(code << 8); }

constexpr NamedKey sequence_keys[] = {
    {"[A", scan(0x48)},   {"[B", scan(0x50)},   {"[C", scan(0x4D)},   {"[D", scan(0x4B)},
    {"OA", scan(0x48)},   {"OB", scan(0x50)},   {"OC", scan(0x4D)},   {"OD", scan(0x4B)},
    {"[H", scan(0x47)},   {"[F", scan(0x4F)},   {"OH", scan(0x47)},   {"OF", scan(0x4F)},
    {"[1~", scan(0x47)},  {"[7~", scan(0x47)},  {"[4~", scan(0x4F)},  {"[8~", scan(0x4F)},
    {"[2~", scan(0x52)},  {"[3~", scan(0x53)},  {"[5~", scan(0x49)},  {"[6~", scan(0x51)},
    {"[Z", scan(0x0F)},
    {"OP", scan(0x3B)},   {"OQ", scan(0x3C)},   {"OR", scan(0x3D)},   {"OS", scan(0x3E)},
    {"[P", scan(0x3B)},   {"[Q", scan(0x3C)},   {"[R", scan(0x3D)},   {"[S", scan(0x3E)},
    {"[11~", scan(0x3B)}, {"[12~", scan(0x3C)}, {"[13~", scan(0x3D)}, {"[14~", scan(0x3E)},
    {"[15~", scan(0x3F)}, {"[17~", scan(0x40)}, {"[18~", scan(0x41)}, {"[19~", scan(0x42)},
    {"[20~", scan(0x43)}, {"[21~", scan(0x44)}, {"[23~", scan(0x85)}, {"[24~", scan(0x86)},
    {"[[A", scan(0x3B)},  {"[[B", scan(0x3C)},  {"[[C", scan(0x3D)},  {"[[D", scan(0x3E)},
    {"[[E", scan(0x3F)},
    {"OM", 0x0D},  // keypad Enter in application mode
};

// Alt-letter: the scan code of the letter's key on a PC keyboard.
constexpr uint8_t alt_letter_scan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};

bool is_letter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }
bool is_parameter(uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

uint16_t alt_key(uint8_t letter) {
    const int index = (letter | 0x20) - 'a';
    return scan(alt_letter_scan[index]);
}

// Alt with a digit: the PC gives scan codes 78h (Alt-1) to 81h (Alt-0).
uint16_t alt_digit_key(uint8_t digit) {
    return digit == '0' ? scan(0x81) : scan(0x78 + (digit - '1'));
}

uint16_t plain_key(uint8_t b) {
    if (b == 0x7F) return 0x08;  // the terminal's Backspace
    return b;                    // a NUL gives no key
}

uint16_t lookup(std::string_view name) {
    for (const NamedKey& k : sequence_keys)
        if (k.name == name) return k.key;
    return 0;
}

// `bytes` holds a whole sequence: ESC, introducer, parameters, final byte.
uint16_t sequence_key(std::span<const uint8_t> bytes, std::size_t introducer_len) {
    char name[key_sequence_max + 1];
    std::size_t n = 0;
    for (std::size_t i = 1; i <= introducer_len; ++i) name[n++] = static_cast<char>(bytes[i]);
    const uint8_t final_byte = bytes.back();
    if (final_byte == '~') {
        for (std::size_t i = 1 + introducer_len; i + 1 < bytes.size() && is_digit(bytes[i]); ++i)
            name[n++] = static_cast<char>(bytes[i]);
    }
    name[n++] = static_cast<char>(final_byte);
    return lookup(std::string_view(name, n));
}

// An escape sequence that has not ended within the bytes at hand.
KeyDecode unfinished(bool complete) {
    if (!complete) return {0, 0};
    return {1, esc};
}

KeyDecode decode_control_sequence(std::span<const uint8_t> bytes, bool complete) {
    // bytes[0] is ESC, bytes[1] is "[" or "O".
    std::size_t introducer_len = 1;
    if (bytes[1] == '[' && bytes.size() >= 3 && bytes[2] == '[') {
        if (bytes.size() < 4) return unfinished(complete);
        return {4, sequence_key(bytes.first(4), 2)};
    }
    for (std::size_t i = 1 + introducer_len; i < bytes.size(); ++i) {
        if (i >= key_sequence_max) return {i, 0};  // overlong: dropped
        if (is_final(bytes[i])) return {i + 1, sequence_key(bytes.first(i + 1), introducer_len)};
        if (!is_parameter(bytes[i])) return {i, 0};  // broken: dropped up to here
    }
    return unfinished(complete);
}

KeyDecode decode_escape(std::span<const uint8_t> bytes, bool complete) {
    if (bytes.size() == 1) return unfinished(complete);
    const uint8_t next = bytes[1];
    if (next == '[') return decode_control_sequence(bytes, complete);
    if (next == 'O') {
        // ESC O alone is Alt-O; with more bytes it is an SS3 sequence.
        if (bytes.size() == 2) return complete ? KeyDecode{2, alt_key('O')} : KeyDecode{0, 0};
        return decode_control_sequence(bytes, complete);
    }
    if (is_letter(next)) return {2, alt_key(next)};
    if (is_digit(next)) return {2, alt_digit_key(next)};
    return {1, esc};  // Escape, then the next byte as its own key
}

}  // namespace

KeyDecode key_decode(std::span<const uint8_t> bytes, bool complete) {
    if (bytes.empty()) return {0, 0};
    if (bytes[0] != esc) return {1, plain_key(bytes[0])};
    return decode_escape(bytes, complete);
}

}  // namespace marigold
