// Fixed-capacity NUL-terminated byte texts.
//
// A Text<N> owns N bytes and holds at most N - 1 characters followed by a NUL.
// Every copy, append and format cuts the result to the capacity and always
// leaves the NUL in place, so no input can write past a text. Bytes are
// copied as they are: Big5 and CP437 pass through unchanged, and a length is
// a count of bytes (a Chinese character counts two).
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

// Bounded copy into a raw buffer of `size` bytes; returns the length stored.
std::size_t text_copy(char* dst, std::size_t size, std::string_view src);
// Bounded append; returns the new length.
std::size_t text_append(char* dst, std::size_t size, std::string_view src);
// vsnprintf that never writes past `size`; returns the length stored.
std::size_t text_vformat(char* dst, std::size_t size, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));
std::size_t text_format(char* dst, std::size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Length of a possibly unterminated buffer, never past `size`.
inline std::size_t text_length(const char* s, std::size_t size) { return strnlen(s, size); }

template <std::size_t N>
struct Text {
    static_assert(N >= 1, "a text needs room for its NUL");
    static constexpr std::size_t capacity = N - 1;
    std::array<char, N> bytes{};

    char* data() { return bytes.data(); }
    const char* c_str() const { return bytes.data(); }
    std::size_t len() const { return strnlen(bytes.data(), N); }
    bool empty() const { return bytes[0] == '\0'; }
    std::string_view view() const { return {bytes.data(), len()}; }
    // Byte access for the code that edits a text in place; index < N.
    char& operator[](std::size_t i) { return bytes.at(i); }
    char operator[](std::size_t i) const { return bytes.at(i); }
    void clear() { bytes.fill('\0'); }
    // Cut the text to n characters (no effect when it is shorter).
    void truncate(std::size_t n) { if (n < N) bytes[n] = '\0'; }
};

template <std::size_t N>
std::size_t text_set(Text<N>& t, std::string_view src) { return text_copy(t.data(), N, src); }

template <std::size_t N>
std::size_t text_add(Text<N>& t, std::string_view src) { return text_append(t.data(), N, src); }

template <std::size_t N>
__attribute__((format(printf, 2, 3)))
std::size_t text_printf(Text<N>& t, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::size_t n = text_vformat(t.data(), N, fmt, ap);
    va_end(ap);
    return n;
}

namespace marigold {

// Length-prefixed slot texts of the exit record. A slot of `slot_size`
// bytes holds a length byte and at most slot_size - 1 characters.
// Reading takes a length byte above the slot's room as the slot's room.
std::size_t pstring_read(std::span<const unsigned char> slot, char* dst, std::size_t dst_size);
// Writing cuts the text to the slot and leaves the bytes after it as they were.
void pstring_write(std::string_view src, std::span<unsigned char> slot);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
