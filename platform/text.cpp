/*
 * Bounds texts by their buffer size: appending goes through text_copy at the old end, and
 * text_format hands its arguments to text_vformat. Slot reads also end in text_copy, so they gain
 * a NUL that the slot itself lacks.
 */
#include "platform/text.h"

#include <algorithm>
#include <cstdio>

std::size_t text_copy(char* dst, std::size_t size, std::string_view src) {
    if (size == 0) return 0;
    std::size_t n = std::min(src.size(), size - 1);
    // memmove lets src overlap dst; an empty view may carry a null pointer, so it is skipped.
    if (n) std::memmove(dst, src.data(), n);
    dst[n] = '\0';
    return n;
}

std::size_t text_append(char* dst, std::size_t size, std::string_view src) {
    if (size == 0) return 0;
    std::size_t have = strnlen(dst, size);
    if (have >= size) {  // unterminated: cut it first
        dst[size - 1] = '\0';
        return size - 1;
    }
    // With size 8 and 5 characters held, 3 bytes remain: two more characters and the NUL.
    return have + text_copy(dst + have, size - have, src);
}

std::size_t text_vformat(char* dst, std::size_t size, const char* fmt, va_list ap) {
    if (size == 0) return 0;
    int n = std::vsnprintf(dst, size, fmt, ap);
    if (n < 0) {
        dst[0] = '\0';
        return 0;
    }
    // vsnprintf returns the uncut length: 20 characters into size 8 report 7.
    return std::min(static_cast<std::size_t>(n), size - 1);
}

std::size_t text_format(char* dst, std::size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::size_t n = text_vformat(dst, size, fmt, ap);
    va_end(ap);
    return n;
}

std::size_t marigold::pstring_read(std::span<const unsigned char> slot, char* dst, std::size_t dst_size) {
    if (slot.empty()) return text_copy(dst, dst_size, {});
    // A length byte of 200 in a 21-byte slot reads 20 characters.
    std::size_t n = std::min<std::size_t>(slot[0], slot.size() - 1);
    return text_copy(dst, dst_size, {reinterpret_cast<const char*>(slot.data() + 1), n});
}

void marigold::pstring_write(std::string_view src, std::span<unsigned char> slot) {
    if (slot.empty()) return;
    std::size_t n = std::min(src.size(), slot.size() - 1);
    slot[0] = static_cast<unsigned char>(n);
    std::memcpy(slot.data() + 1, src.data(), n);
}
