/*
 * Every question about an index is answered by a fresh walk from byte 0, with no state kept
 * between calls; the filter makes one walk and compacts the text in place.
 */
#include "input/big5_text.h"

namespace {

// Bytes of the character that starts at byte p.
int character_length_at(const char* text, int length, int p) {
    // Without the casts, a signed char would turn A4h into FFA4h, which is no lead.
    const bool pair = p + 1 < length && is_big5_lead(static_cast<uint8_t>(text[p])) &&
                      is_big5_trail(static_cast<uint8_t>(text[p + 1]));
    return pair ? 2 : 1;
}

// Where the character that holds byte i starts.
int character_start(const char* text, int length, int i) {
    int p = 0;
    while (p < i) {
        const int next = p + character_length_at(text, length, p);
        // In A4h A4h A4h, byte 1 gives 0 and byte 2 gives 2.
        if (next > i) return p;
        p = next;
    }
    return p;
}

}  // namespace

int big5_bytes_before(const char* text, int length, int i) {
    return i <= 0 ? 1 : i - character_start(text, length, i - 1);
}

int big5_bytes_at(const char* text, int length, int i) {
    if (i < 0 || i >= length || character_start(text, length, i) != i) return 1;
    return character_length_at(text, length, i);
}

bool big5_splits_pair(const char* text, int length, int i) {
    if (i <= 0 || i >= length) return false;
    return character_start(text, length, i) == i - 1;
}

int big5_keep_whole_pairs(char* text, int length) {
    int out = 0;
    for (int i = 0; i < length;) {
        const auto b = static_cast<uint8_t>(text[i]);
        const int n = character_length_at(text, length, i);
        // A pair led by 81h-A0h loses its trail too: 81h 41h 42h leaves 42h.
        if (n == 2 && b >= 0xA1) {
            text[out++] = text[i];
            text[out++] = text[i + 1];
        } else if (b < 0x80) {
            text[out++] = text[i];
        }
        i += n;
    }
    // When nothing is dropped this writes text[length], so the buffer needs length + 1 bytes.
    text[out] = '\0';
    return out;
}
