// A caller's VT terminal for tests: libvterm at 80 x 24, reading the bytes as
// a Big5 or a UTF-8 client does, and read back column by column in the form
// vt_shown_columns gives (term/caller_glyphs.h), so a test compares the two
// directly.
//
//  - utf8: the bytes go to libvterm as they are (it draws East Asian
//    ambiguous characters one column wide).
//  - big5: the terminal keeps one byte per cell, as byte-cell Big5 clients
//    (PCManX, DOS-dialect Big5 terminals) do, and a row is read back by
//    pairing its bytes left to right, so a byte left alone or paired with
//    the wrong neighbour shows up. Bytes 80h-FFh are handed to libvterm as
//    the one-column characters U+E080-U+E0FF.
// Colours are read back as a PC attribute (the terminal's own colours as
// light grey on black, bold as the bright bit), and a blank by its
// background only, as vt_shown_columns has it.
//
// wire_problems() checks a stream for what must never be on the caller's
// line; "" when there is nothing to report.
#pragma once

#include <vterm.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/glyphs.h"
#include "term/caller_glyphs.h"
#include "term/vt_render.h"

namespace vt_client {

constexpr uint8_t pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr char32_t byte_cell_base = 0xE000;

struct VTermDeleter {
    void operator()(VTerm* vt) const { vterm_free(vt); }
};

inline void append_utf8(std::string& out, char32_t u) {
    char b[4];
    out.append(b, utf8_encode(u, b));
}

struct Client {
    std::unique_ptr<VTerm, VTermDeleter> vt{vterm_new(caller_rows, caller_cols)};
    VTermScreen* screen = nullptr;
    CallerCharset charset;

    explicit Client(CallerCharset cs) : charset(cs) {
        vterm_set_utf8(vt.get(), 1);
        screen = vterm_obtain_screen(vt.get());
        vterm_screen_reset(screen, 1);
    }

    void feed(std::string_view bytes) {
        std::string in;
        if (charset == CallerCharset::utf8) {
            in = bytes;
        } else {
            for (char ch : bytes) {
                const auto b = static_cast<uint8_t>(ch);
                if (b < 0x80)
                    in += ch;
                else
                    append_utf8(in, byte_cell_base + b);
            }
        }
        vterm_input_write(vt.get(), in.data(), in.size());
    }

    VTermPos cursor() {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt.get()), &pos);
        return pos;
    }

    struct Raw {
        char32_t code;
        uint8_t attr;
        int width;
    };

    Raw raw(int row, int col) {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
        int fg = 7, bg = 0;
        if (!VTERM_COLOR_IS_DEFAULT_FG(&c.fg) && VTERM_COLOR_IS_INDEXED(&c.fg)) fg = pc_colour[c.fg.indexed.idx & 7];
        if (!VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && VTERM_COLOR_IS_INDEXED(&c.bg)) bg = pc_colour[c.bg.indexed.idx & 7];
        const int attr = fg | (c.attrs.bold ? 0x08 : 0) | bg << 4 | (c.attrs.blink ? 0x80 : 0);
        const char32_t code = c.chars[0] == 0 ? U' ' : c.chars[0];
        return Raw{code, static_cast<uint8_t>(attr), c.width};
    }

    static CallerColumn narrow(char32_t code, uint8_t attr) {
        if (code == U' ') return caller_blank(attr);
        return CallerColumn{code, 0, attr, 1};
    }

    // What one row shows; `problems` gets a line for every byte a Big5
    // client could not pair.
    void row_columns(int row, CallerColumn* out, std::string* problems) {
        for (int c = 0; c < caller_cols;) {
            const Raw r = raw(row, c);
            if (charset == CallerCharset::utf8) {
                if (r.width == 2 && c + 1 < caller_cols) {
                    out[c] = CallerColumn{r.code, 0, r.attr, 2};
                    out[c + 1] = CallerColumn{0, 0, r.attr, 0};
                    c += 2;
                } else {
                    out[c++] = narrow(r.code, r.attr);
                }
                continue;
            }
            const bool high = r.code >= byte_cell_base + 0x80 && r.code <= byte_cell_base + 0xFF;
            if (!high) {
                out[c++] = narrow(r.code, r.attr);
                continue;
            }
            const auto lead = static_cast<uint8_t>(r.code - byte_cell_base);
            const Raw next = c + 1 < caller_cols ? raw(row, c + 1) : Raw{U' ', 0, 1};
            const bool next_high = next.code >= byte_cell_base + 0x40 && next.code <= byte_cell_base + 0xFF;
            const auto trail = static_cast<uint8_t>(next_high ? next.code - byte_cell_base : next.code);
            const char32_t u = (next.code < 0x80 || next_high) ? big5_to_unicode(lead, trail) : 0;
            if (u == 0) {
                if (problems) *problems += "lone byte " + std::to_string(lead) + " at " + std::to_string(row) + "," + std::to_string(c) + "\n";
                out[c++] = CallerColumn{0xFFFD, 0, r.attr, 1};
                continue;
            }
            if (next.attr != r.attr && problems)
                *problems += "two colours in one character at " + std::to_string(row) + "," + std::to_string(c) + "\n";
            out[c] = CallerColumn{u, static_cast<uint16_t>(lead << 8 | trail), r.attr, 2};
            out[c + 1] = CallerColumn{0, 0, r.attr, 0};
            c += 2;
        }
    }

    void columns(std::span<CallerColumn, caller_rows * caller_cols> out, std::string* problems = nullptr) {
        for (int row = 0; row < caller_rows; ++row) row_columns(row, out.data() + row * caller_cols, problems);
    }
};

// Decodes one UTF-8 character at s[i]; returns its length, 0 when invalid.
inline std::size_t utf8_char(std::string_view s, std::size_t i, char32_t* u) {
    const auto b = static_cast<uint8_t>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    char32_t v = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<uint8_t>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        v = v << 6 | (c & 0x3F);
    }
    constexpr char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *u = v;
    return n;
}

// What must never reach the caller: a code other than CUP, SGR, EL and a
// clear followed by CUP; a control byte other than a carriage return, a
// backspace from a known column inside the row, or a line feed on the
// bottom row (which scrolls); a character written into the
// bottom-right cell or past column 80; for big5 a byte 80h-FFh that is not
// half of a Big5 character; for utf8 invalid UTF-8 or a C1 control. A UTF-8
// character is one column wide unless it is always wide (ideographs, kana,
// hangul, fullwidth forms).
// The cursor starts at (row, col), -1 when not known.
inline std::string wire_problems(std::string_view s, CallerCharset charset, int row = -1, int col = -1) {
    std::string p;
    auto at = [&](std::size_t i) { return " at byte " + std::to_string(i) + "\n"; };
    auto printed = [&](std::size_t i, int width) {
        if (row < 0 || col < 0) p += "character at an unknown position" + at(i);
        else if (col + width > caller_cols) p += "character past column 80" + at(i);
        else if (row == caller_rows - 1 && col + width == caller_cols) p += "character in the bottom-right cell" + at(i);
        if (col >= 0) col += width;
    };
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        if (b == 0x1B) {
            if (i + 1 >= s.size() || s[i + 1] != '[') return p + "ESC not followed by [" + at(i);
            std::size_t j = i + 2;
            while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
            if (j >= s.size()) return p + "unfinished sequence" + at(i);
            const std::string params(s.substr(i + 2, j - i - 2));
            const char final = s[j];
            if (final == 'H') {
                int r = 1, c = 1;
                if (!params.empty()) std::sscanf(params.c_str(), "%d;%d", &r, &c);
                if (params.size() > 0 && params[0] == ';') p += "empty row number" + at(i);
                row = r - 1;
                col = c - 1;
                if (row < 0 || row >= caller_rows || col < 0 || col >= caller_cols) p += "move off the screen" + at(i);
            } else if (final == 'J') {
                if (params != "2" || s.substr(j + 1, 2) != "\x1b[") p += "clear not 2J or not followed by a move" + at(i);
                else {
                    std::size_t k = j + 3;
                    while (k < s.size() && ((s[k] >= '0' && s[k] <= '9') || s[k] == ';')) ++k;
                    if (k >= s.size() || s[k] != 'H') p += "clear not followed by a move" + at(i);
                }
            } else if (final != 'm' && final != 'K') {
                p += std::string("code ") + final + at(i);
            }
            i = j + 1;
            continue;
        }
        if (b == '\n') {
            if (row != caller_rows - 1) p += "line feed off the bottom row" + at(i);
            ++i;
            continue;
        }
        if (b == '\r' || b == '\b') {
            if (b == '\b' && (col <= 0 || col >= caller_cols)) p += "backspace from an unknown or edge column" + at(i);
            col = b == '\r' ? 0 : col - 1;
            ++i;
            continue;
        }
        if (b < 0x20 || b == 0x7F) {
            p += "control byte " + std::to_string(b) + at(i);
            ++i;
            continue;
        }
        if (b < 0x80) {
            printed(i, 1);
            ++i;
            continue;
        }
        if (charset == CallerCharset::big5) {
            const uint8_t trail = i + 1 < s.size() ? static_cast<uint8_t>(s[i + 1]) : 0;
            if (b <= 0xA0 || big5_to_unicode(b, trail) == 0) {
                p += "lone byte " + std::to_string(b) + at(i);
                ++i;
                continue;
            }
            printed(i, 2);
            i += 2;
            continue;
        }
        char32_t u = 0;
        const std::size_t n = utf8_char(s, i, &u);
        if (n == 0) {
            p += "invalid UTF-8" + at(i);
            ++i;
            continue;
        }
        if (u < 0xA0) p += "C1 control" + at(i);
        printed(i, always_wide(u) ? 2 : 1);
        i += n;
    }
    return p;
}

}  // namespace vt_client
