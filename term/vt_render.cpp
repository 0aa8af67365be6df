// Caller screen to VT bytes. This first version always draws the whole
// picture: reset, clear, home, then every row from its first column.
#include "term/vt_render.h"

#include <cstdio>

#include "platform/glyphs.h"

namespace {

struct Writer {
    std::span<uint8_t> out;
    std::size_t used = 0;
    bool overflow = false;
    void put(const char* s, std::size_t n) {
        if (used + n > out.size()) {
            overflow = true;
            return;
        }
        for (std::size_t i = 0; i < n; ++i) out[used++] = static_cast<uint8_t>(s[i]);
    }
    void put(const char* s) {
        std::size_t n = 0;
        while (s[n]) ++n;
        put(s, n);
    }
    void utf8(char32_t u) {
        char b[3];
        if (u < 0x80) {
            b[0] = static_cast<char>(u);
            put(b, 1);
        } else if (u < 0x800) {
            b[0] = static_cast<char>(0xC0 | u >> 6);
            b[1] = static_cast<char>(0x80 | (u & 0x3F));
            put(b, 2);
        } else {
            b[0] = static_cast<char>(0xE0 | (u >> 12 & 0x0F));
            b[1] = static_cast<char>(0x80 | (u >> 6 & 0x3F));
            b[2] = static_cast<char>(0x80 | (u & 0x3F));
            put(b, 3);
        }
    }
};

constexpr int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void move(Writer& w, int row, int col) {
    char b[16];
    std::snprintf(b, sizeof b, "\x1b[%d;%dH", row + 1, col + 1);
    w.put(b);
}

void pen(Writer& w, uint8_t attr) {
    char b[24];
    std::snprintf(b, sizeof b, "\x1b[0%s%s;3%d;4%dm", (attr & 0x08) ? ";1" : "", (attr & 0x80) ? ";5" : "",
                  pc_to_ansi[attr & 7], pc_to_ansi[attr >> 4 & 7]);
    w.put(b);
}

}  // namespace

std::size_t vt_render(const CallerFrame*, const CallerFrame& after, CallerCharset charset,
                      std::span<uint8_t> out) {
    Writer w{out};
    w.put("\x1b[0m\x1b[2J\x1b[H");
    for (int r = 0; r < caller_rows; ++r) {
        const std::span<const ScreenCell> row{after.cells.data() + r * caller_cols, caller_cols};
        for (int c = 0; c < caller_cols; ++c) {
            if (r == caller_rows - 1 && c == caller_cols - 1) break;  // writing there scrolls some terminals
            const CellGlyph g = glyph_at(row, static_cast<std::size_t>(c), LocalCharset::big5);
            if (g.width == 2 && r == caller_rows - 1 && c == caller_cols - 2) break;
            move(w, r, c);
            pen(w, static_cast<uint8_t>(row[c] >> 8));
            const auto ch = static_cast<uint8_t>(row[c] & 0xFF);
            if (g.width == 2) {
                if (charset == CallerCharset::big5) {
                    const char pair[2] = {static_cast<char>(ch), static_cast<char>(row[c + 1] & 0xFF)};
                    w.put(pair, 2);
                } else {
                    w.utf8(g.code);
                }
                ++c;
            } else if (ch >= 0x20 && ch < 0x7F) {
                w.put(reinterpret_cast<const char*>(&ch), 1);
            } else if (charset == CallerCharset::utf8 && ch != 0) {
                w.utf8(g.code);
            } else {
                w.put(ch == 0 ? " " : "?");
            }
        }
    }
    move(w, after.cursor_row, after.cursor_col);
    return w.overflow ? 0 : w.used;
}
