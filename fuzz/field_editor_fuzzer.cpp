// The field editor with any field (place, width, maximum, mask, template,
// fill, options, text at the start) driven by any keys: the sysop's, on a
// terminal of bytes or on a UTF-8 one that edits whole characters, or a
// caller's over the line.
//
// What must stay true, after every key and when the field ends:
// - 0 <= window start <= index <= length <= maximum, and the work text is
//   exactly `length` bytes;
// - the cursor stays inside the window, on the cell of its index while the
//   field is open;
// - the window's cells show the text from the window start (the fill after
//   its end; with hidden input the fill for each byte, blanks after), in the
//   editing colour, and no other cell of the screen changes;
// - no byte below 20h is text (a prefilled one shows and stays a blank);
// - the field ends on the keys that end it; at its end the caller's buffer
//   holds the text (or, cancelled, what it held before or the last text
//   that failed its validation), and the final drawing shows it cut and
//   filled to the window's width;
// - a caller sees the field as the local screen shows it: the bytes sent
//   to the line, played on a model of the caller's ANSI terminal, give the
//   window the same cells after every key.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/caller_line.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/local_keys.h"
#include "input/line_edit.h"
#include "input/line_edit_internal.h"
#include "platform/video.h"

namespace {

constexpr int max_text = 254;

struct Field {
    int row, col, width, max_len;
    std::string mask, templ, start;
    uint8_t fill, edit_attr, done_attr;
    uint16_t options;
};

std::string text_of(FuzzInput& in, std::size_t most) {
    std::string s(as_text(in.take(in.byte() % (most + 1))));
    return s.substr(0, s.find('\0'));
}

bool has_control_byte(const std::string& s) {
    for (char c : s)
        if (static_cast<uint8_t>(c) < 0x20) return true;
    return false;
}

CallerScreen caller_screen;

struct Watch {
    const Field* field = nullptr;
    bool caller_side = false;
    int effective_max = 0;
    std::vector<ScreenCell> before;  // the screen before the field
    int calls = 0;
    bool ended = false;
    std::string final_text;
};

bool in_window(const EditState& s, int cell) {
    return cell / screen_cols == s.row && cell % screen_cols >= s.col && cell % screen_cols < s.col + s.width;
}

void check_drawn_state(const EditState& s, void* ctx) {
    auto& w = *static_cast<Watch*>(ctx);
    const Field& f = *w.field;
    ++w.calls;
    FUZZ_CHECK(!w.ended);
    FUZZ_CHECK(s.row == f.row && s.col == f.col);
    FUZZ_CHECK(s.width >= 1 && s.col + s.width <= screen_cols);
    FUZZ_CHECK(s.max_len == w.effective_max);
    FUZZ_CHECK(0 <= s.window_start && s.window_start <= s.index);
    FUZZ_CHECK(s.index <= s.length && s.length <= s.max_len);
    FUZZ_CHECK(std::strlen(s.text) == static_cast<std::size_t>(s.length));
    FUZZ_CHECK(s.cursor_column >= s.col && s.cursor_column < s.col + s.width);
    // While the field is open the cursor stands on the cell of its index.
    FUZZ_CHECK(s.ended || s.cursor_column == s.col + s.index - s.window_start);
    const uint8_t fill = f.fill >= 0x20 ? f.fill : ' ';
    for (int k = 0; k < s.width; ++k) {
        const int i = s.window_start + k;
        uint8_t shown;
        if (i < s.length)
            shown = s.hidden ? fill : static_cast<uint8_t>(s.text[i]);
        else
            shown = s.hidden ? ' ' : fill;
        FUZZ_CHECK(video_read_cell(s.row, s.col + k) == make_cell(shown, f.edit_attr));
    }
    for (int cell = 0; cell < screen_cells; ++cell)
        if (!in_window(s, cell)) FUZZ_CHECK(text_memory[cell] == w.before[cell]);
    FUZZ_CHECK(!has_control_byte(s.text));
    if (w.caller_side) {
        caller_screen.play(caller_line_received());
        for (int k = 0; k < s.width; ++k)
            FUZZ_CHECK(video_read_cell(caller_screen.screen, s.row, s.col + k) == video_read_cell(s.row, s.col + k));
    }
    if (s.ended) {
        w.ended = true;
        w.final_text = s.text;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const uint8_t side = in.byte();
    const bool caller_side = side & 1;
    // A UTF-8 sysop terminal: its typing arrives as Big5 whole characters.
    const bool utf8_terminal = !caller_side && (side & 2);
    Field f{};
    f.row = in.byte() % screen_rows;
    f.col = in.byte() % screen_cols;
    f.width = in.byte() % (screen_cols + 8);
    f.max_len = in.byte() % 4 == 0 ? 0 : in.byte() % (max_text + 8);
    f.options = in.byte();
    f.fill = in.byte();
    f.edit_attr = in.byte();
    f.done_attr = in.byte();
    f.mask = text_of(in, 24);
    f.templ = text_of(in, 24);
    f.start = text_of(in, max_text + 4);
    // A field that only a valid or a full text may end can always be left
    // with ESC, so that every run ends.
    if (f.options & (edit_must_fill | edit_validate)) f.options |= edit_esc_cancels;
    // Keys that leave no sequence unfinished and end any field.
    const std::string ending = "\r\r\x1b";
    if (caller_side) {
        local_keys_start({}, "", false);
        caller_line_start(in.take(fuzz_max_keys), ending);
        caller_screen.reset();
    } else {
        local_keys_start(in.take(fuzz_max_keys), ending, utf8_terminal);
    }

    video_reset();
    for (int i = 0; i < screen_cells; ++i) text_memory[i] = make_cell(static_cast<uint8_t>('a' + i % 26), 0x5A);
    Watch w;
    w.field = &f;
    w.caller_side = caller_side;
    w.effective_max = std::min(f.max_len > 0 ? f.max_len : static_cast<int>(f.mask.size()), max_text);
    w.before.assign(text_memory, text_memory + screen_cells);
    edit_watcher = {check_drawn_state, &w};

    char buffer[max_text + 2] = {};
    std::memcpy(buffer, f.start.data(), f.start.size());
    const int16_t result = door_edit_field(f.row, f.col, f.width, f.max_len, buffer, f.mask.c_str(),
                                           f.templ.c_str(), f.fill, f.edit_attr, f.done_attr, f.options);
    edit_watcher = {};

    if (w.effective_max <= 0) {
        FUZZ_CHECK(result == edit_none && w.calls == 0);
        FUZZ_CHECK(buffer == f.start);
        return 0;
    }
    FUZZ_CHECK(result != edit_none && w.ended);
    // A text that failed its validation was handed back already.
    if (result == edit_cancelled && !(f.options & edit_validate))
        FUZZ_CHECK(buffer == f.start);
    else if (result != edit_cancelled)
        FUZZ_CHECK(buffer == w.final_text);
    const int width = std::min(f.width > 0 ? f.width : w.effective_max, screen_cols - f.col);
    // The final drawing shows the buffer as it stands, a byte below 20h (in
    // a cancelled field's old text) as a blank.
    if (!(f.options & (edit_no_final_draw | edit_hidden))) {
        std::string shown = std::string(buffer).substr(0, static_cast<std::size_t>(width));
        shown.resize(static_cast<std::size_t>(width), ' ');
        for (char& ch : shown)
            if (static_cast<uint8_t>(ch) < 0x20) ch = ' ';
        for (int k = 0; k < width; ++k)
            FUZZ_CHECK(video_read_cell(f.row, f.col + k) ==
                       make_cell(static_cast<uint8_t>(shown[k]), f.done_attr));
    }
    return 0;
}
