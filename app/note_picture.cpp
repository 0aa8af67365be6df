// A note drawn as a caller sees it, through the kit's caller screen (the
// same interpreter and cells a VT caller's line is rendered from).
#include "app/note_picture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/glyphs.h"
#include "term/caller_glyphs.h"
#include "term/caller_screen.h"
#include "term/output.h"

namespace {

std::span<const uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

void add_utf8(std::string& out, char32_t u) {
    char buf[4];
    const std::size_t n = utf8_encode(u, buf);
    out.append(buf, n);
}

}  // namespace

CallerFrame note_picture(std::span<const char> note) {
    // Caller screens are large; one at a time lives on the heap.
    auto screen = std::make_unique<CallerScreen>();
    // What R sends before the note: the plain colour and a clear.
    caller_screen_feed(*screen, as_bytes(ansi_color(7)));
    caller_screen_feed(*screen, as_bytes(ansi_clear_screen()));
    caller_screen_feed(*screen, as_bytes(std::string_view(note.data(), note.size())));
    return caller_screen_frame(*screen);
}

int note_picture_rows(const CallerFrame& frame) {
    for (int row = caller_rows - 1; row >= 0; --row) {
        for (int col = 0; col < caller_cols; ++col) {
            const ScreenCell cell = frame.cells[static_cast<std::size_t>(row * caller_cols + col)];
            const auto ch = static_cast<uint8_t>(cell & 0xFF);
            const auto attr = static_cast<uint8_t>(cell >> 8);
            const bool blank = ch == ' ' || ch == 0 || ch == 0xFF;
            if (!blank || (attr & 0x70) != 0) return row + 1;
        }
    }
    return 0;
}

std::string note_picture_vt(const CallerFrame& frame, CallerCharset charset) {
    std::vector<uint8_t> out(vt_render_max_bytes);
    const std::size_t n = vt_render(nullptr, frame, charset, out);
    std::string bytes(reinterpret_cast<const char*>(out.data()), n);
    // The sysop's prompt comes back under the note, in the default colours.
    const int below = std::min(note_picture_rows(frame) + 1, caller_rows);
    bytes += "\x1b[0m";
    bytes += ansi_goto(below, 1);
    return bytes;
}

std::string note_text_in(std::string_view big5, CallerCharset charset) {
    if (charset == CallerCharset::big5) return std::string(big5);
    std::vector<ScreenCell> cells;
    for (char c : big5) cells.push_back(static_cast<ScreenCell>(0x0700 | static_cast<uint8_t>(c)));
    std::vector<CallerColumn> columns(cells.size());
    caller_row_columns(cells, CallerCharset::utf8, columns);
    std::string out;
    for (const CallerColumn& column : columns)
        if (column.width != 0) add_utf8(out, column.code ? column.code : U' ');
    return out;
}
