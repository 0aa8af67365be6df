#include "input/big5_text.h"

namespace {

// Bytes of the character that starts at byte p.
int character_length_at(const char* text, int length, int p) {
    const bool pair = p + 1 < length && is_big5_lead(static_cast<uint8_t>(text[p])) &&
                      is_big5_trail(static_cast<uint8_t>(text[p + 1]));
    return pair ? 2 : 1;
}

// Where the character that holds byte i starts.
int character_start(const char* text, int length, int i) {
    int p = 0;
    while (p < i) {
        const int next = p + character_length_at(text, length, p);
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
