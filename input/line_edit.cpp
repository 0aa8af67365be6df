// Line input at the cursor and the field editor: a coloured window at a fixed
// place with horizontal scrolling, insert and overwrite, cursor keys, exit
// keys, a picture mask, a template of fixed characters, hidden input and a
// validation when the field would end. Everything shown goes through the dual
// output, so the caller's screen and the local screen show the same field.
#include "input/line_edit.h"
#include "input/line_edit_internal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "door/door_control.h"
#include "input/big5_text.h"
#include "input/key_codes.h"
#include "input/keys.h"
#include "term/output.h"

marigold::EditWatcher marigold::edit_watcher;

namespace {

constexpr int max_text = 254;      // bytes of the work text, without its NUL
constexpr int screen_columns = 80;  // the window lies on one row of these
constexpr int screen_rows = 25;

bool is_digit(uint16_t c) { return c >= '0' && c <= '9'; }
bool is_upper(uint16_t c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(uint16_t c) { return c >= 'a' && c <= 'z'; }
bool is_letter(uint16_t c) { return is_upper(c) || is_lower(c); }
uint16_t to_upper(uint16_t c) { return is_lower(c) ? static_cast<uint16_t>(c - 'a' + 'A') : c; }
uint16_t to_lower(uint16_t c) { return is_upper(c) ? static_cast<uint16_t>(c - 'A' + 'a') : c; }
// Membership in a small set of characters; the byte 0 is in no set.
bool in_set(uint16_t c, const char* set) {
    return c != 0 && c < 256 && std::memchr(set, c, std::strlen(set)) != nullptr;
}
bool is_mask_letter(char m) { return in_set(static_cast<uint8_t>(m), mask_letters); }

int clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// Bytes below 20h that are no editor key are no text either: drawn, 04h
// would start a colour code and 0Ah break the row. Extended keys that are no
// editor key have a low byte of 0, which would end the text there.
bool is_text_key(uint16_t key) { return key >= 0x20 && (key & 0xFF) != 0; }

// ---------------------------------------------------------------------------
// The editor's state for the time of one call.
// A text of the field's own: as long as the longest work text, with every
// byte below 20h a blank.
using FieldText = std::array<char, max_text + 1>;

struct Field {
    int row, col, width, max_len;
    FieldText mask{};   // "" without a mask
    FieldText templ{};  // "" without a template
    int mask_len = 0, templ_len = 0;
    uint8_t fill, edit_attr;
    uint16_t options;

    FieldText text{};
    int length = 0;
    int index = 0;
    int window_start = 0;
    int cursor_column = 0;
    int right_limit = 0;
    bool insert_mode = true;
    bool end_flag = false;
    bool first_key = true;
    bool literal = false;
    int typed_at = 0;  // index at which the last pass of typing stored

    bool has(uint16_t option) const { return (options & option) != 0; }
    bool hidden() const { return has(edit_hidden); }
    // The key being typed is the first of an edit_clear_first field.
    bool clearing() const { return has(edit_clear_first) && first_key; }
    // A byte below 20h is no cell: 0 would end the drawn text, the others
    // would act on the screen.
    uint8_t fill_byte() const { return fill >= 0x20 ? fill : static_cast<uint8_t>(' '); }
};

// Copies at most max_text bytes of `from` (null: none) into `to`, each byte
// below 20h as a blank; returns the length. A mask or template literal, a
// prefilled byte and the final drawing are then text like any typed byte.
int copy_as_text(FieldText& to, const char* from, std::size_t max) {
    to.fill('\0');
    const std::size_t n = from ? strnlen(from, std::min<std::size_t>(max, max_text)) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<uint8_t>(from[i]);
        to[i] = b < 0x20 ? ' ' : static_cast<char>(b);
    }
    return static_cast<int>(n);
}

// What the cell showing text index i shows.
uint8_t byte_shown(const char* text, int length, int i, bool hidden, uint8_t fill) {
    if (i < length) return hidden ? fill : static_cast<uint8_t>(text[i]);
    return hidden ? static_cast<uint8_t>(' ') : fill;
}

// What one cell of the window shows; k counts from the window's left edge.
char cell_byte(const Field& f, int k) {
    return static_cast<char>(byte_shown(f.text.data(), f.length, f.window_start + k, f.hidden(), f.fill_byte()));
}

// Cells first_cell .. width - 1 as one text.
std::array<char, screen_columns + 1> window_cells(const Field& f, int first_cell) {
    std::array<char, screen_columns + 1> cells{};
    int n = 0;
    for (int k = std::max(first_cell, 0); k < f.width; ++k) cells[n++] = cell_byte(f, k);
    return cells;
}

// Cells go straight into the local screen (door_printf_at), so a window
// whose last cell is the screen's last column neither wraps nor scrolls the
// screen; the caller gets the same bytes after the cursor move and colour.
// No cell holds a byte below 20h, so none of them reads as a colour code.
void draw_cells_at(const Field& f, int column, const char* cells) {
    door_printf_at(f.row, column, f.edit_attr, "%s", cells);
}

void draw_from_cell(const Field& f, int first_cell) {
    first_cell = clamp(first_cell, 0, f.width);
    draw_cells_at(f, f.col + first_cell, window_cells(f, first_cell).data());
}

void redraw_full(const Field& f) { draw_from_cell(f, 0); }
void redraw_from_cursor(const Field& f) { draw_from_cell(f, f.index - f.window_start); }

// The cursor column that shows the byte at the index.
int column_of_index(const Field& f) { return f.col + f.index - f.window_start; }

// The window start nearest to `start` whose window holds the index: the
// cursor stands on the cell that shows the byte it edits, never before the
// window nor after it.
int start_holding_index(const Field& f, int start) {
    return clamp(start, std::max(f.index - f.width + 1, 0), f.index);
}

// Whatever a key did, the index lies in the text and the window holds it,
// with the cursor on its cell; a window moved here is drawn again.
void keep_index_in_window(Field& f) {
    f.index = clamp(f.index, 0, f.length);
    const int start = start_holding_index(f, f.window_start);
    const bool moved = start != f.window_start;
    f.window_start = start;
    f.cursor_column = column_of_index(f);
    if (moved) redraw_full(f);
}

// ---------------------------------------------------------------------------
// Cursor keys and erasing.

void key_home_pressed(Field& f) {
    f.cursor_column = f.col;
    f.index = 0;
    f.window_start = 0;
    f.end_flag = false;
    redraw_full(f);
}

// With a full text the cursor goes onto its last byte, which is the byte the
// next key edits; the column follows from the index so that, in a window
// wider than the maximum, the cursor does not stand a cell right of it.
void key_end_pressed(Field& f) {
    const bool full = f.length == f.max_len;
    f.index = full ? f.length - 1 : f.length;
    if (f.length < f.width)
        f.window_start = 0;
    else
        f.window_start = f.length - f.width + (full ? 0 : 1);
    f.window_start = std::max(f.window_start, 0);
    f.index = std::max(f.index, 0);
    f.cursor_column = column_of_index(f);
    f.end_flag = true;
    redraw_full(f);
}

void key_left_pressed(Field& f) {
    f.index = std::max(f.index - 1, 0);
    f.cursor_column -= 1;
    if (f.cursor_column >= f.col) return;
    f.cursor_column = f.col;
    f.window_start = std::max(f.window_start - 1, 0);
    f.end_flag = false;
    redraw_full(f);
}

// At the window's right edge the window scrolls, except over the end of a
// fixed-length field: there the cursor stays on the last byte, and so does
// the index, which would otherwise stand after the window.
void key_right_pressed(Field& f) {
    if (f.index + 1 > f.length) return;
    f.index += 1;
    f.cursor_column += 1;
    if (f.cursor_column < f.right_limit) return;
    f.cursor_column -= 1;
    if (f.index == f.length) f.end_flag = true;
    if (f.end_flag && f.max_len == f.mask_len)
        f.index -= 1;
    else
        f.window_start += 1;
    redraw_full(f);
}

void remove_byte_at(Field& f, int i) {
    std::memmove(&f.text[i], &f.text[i + 1], static_cast<std::size_t>(f.length - i));
    f.length -= 1;
    f.text[f.length] = '\0';
}

void key_delete_pressed(Field& f) {
    if (f.index < f.length)
        remove_byte_at(f, f.index);
    else
        f.end_flag = true;
    redraw_from_cursor(f);
}

// At the first position of a non-empty text Backspace has nothing before the
// cursor to erase and does nothing. A window that scrolls left shows every
// cell anew, so it is drawn whole.
void key_backspace_pressed(Field& f) {
    if (f.length > 0) {
        if (f.index == 0) return;
        remove_byte_at(f, f.index - 1);
    }
    const int start = f.window_start;
    f.index = std::max(f.index - 1, 0);
    f.cursor_column -= 1;
    if (f.cursor_column < f.col) {
        f.cursor_column = f.col;
        f.end_flag = false;
        f.window_start = std::max(f.window_start - 1, 0);
    }
    if (f.window_start != start)
        redraw_full(f);
    else
        redraw_from_cursor(f);
}

// ---------------------------------------------------------------------------
// Typing.

enum class TypeOutcome { go_on, refused, finish };

// The byte a mask or template places at position i by itself, or 0.
uint8_t fixed_byte_at(const Field& f, int i) {
    if (i < f.templ_len && f.templ[i] != ' ') return static_cast<uint8_t>(f.templ[i]);
    if (i < f.mask_len && !is_mask_letter(f.mask[i])) return static_cast<uint8_t>(f.mask[i]);
    return 0;
}

void echo_at_cursor(const Field& f, uint8_t stored) {
    const char cell[2] = {static_cast<char>(f.hidden() ? f.fill_byte() : stored), '\0'};
    draw_cells_at(f, f.cursor_column, cell);
}

// The first typed byte of an edit_clear_first field replaces the whole old
// text, wherever the cursor was: it starts again at position 0.
void start_cleared_text(Field& f) {
    f.index = 0;
    f.window_start = 0;
    f.cursor_column = f.col;
}

// Stores c (or the fixed byte of the position) at the index; returns 0 when
// the mask refuses it. Sets `cleared` when this byte cut the old text.
// A full text that an insert pushes on loses its last character, a Big5
// pair whole: half of one would pair its lead byte with whatever follows it
// wherever the text is shown.
void drop_last_pair_pushed_off(Field& f) {
    if (!f.insert_mode || f.length < f.max_len || f.clearing()) return;
    if (big5_bytes_before(f.text.data(), f.length, f.length) != 2 || f.length - 2 < f.index) return;
    f.length -= 2;
    f.text[f.length] = f.text[f.length + 1] = '\0';
}

bool store_typed(Field& f, uint16_t c, bool& cleared) {
    if (f.mask_len > 0) {
        c = field_mask_check(f.text.data(), f.mask.data(), f.index, c);
        if (c == 0 || (c & 0xFF) == 0) return false;
    }
    drop_last_pair_pushed_off(f);
    if (f.insert_mode && f.length > f.index) {
        // Bytes from the index to the end move one place right; the last one
        // falls off when the text is already at its maximum.
        const int last = std::min(f.length, f.max_len - 1);
        std::memmove(&f.text[f.index + 1], &f.text[f.index], static_cast<std::size_t>(last - f.index));
    }
    uint8_t stored = static_cast<uint8_t>(c & 0xFF);
    const uint8_t fixed = fixed_byte_at(f, f.index);
    if (fixed) {
        stored = fixed;
        f.literal = true;
    }
    f.text[f.index] = static_cast<char>(stored);
    if (f.clearing()) {
        f.length = 1;
        std::fill(f.text.begin() + 1, f.text.end(), '\0');
        cleared = true;
    }
    echo_at_cursor(f, stored);
    return true;
}

void advance_after_typing(Field& f, bool cleared) {
    f.index += 1;
    // A byte that cut the old text is the whole text, in either mode.
    if (!cleared && (f.index > f.length || f.insert_mode)) {
        f.length = std::min(f.length + 1, f.max_len);
        f.index = std::min(f.index, f.max_len);
    }
    f.text[f.length] = '\0';
}

void move_cursor_after_typing(Field& f) {
    f.cursor_column += 1;
    if (f.cursor_column < f.right_limit && !f.insert_mode && !f.clearing()) return;
    if (f.index == f.length) f.end_flag = true;
    if (f.cursor_column >= f.right_limit) {
        f.cursor_column = f.right_limit - 1;
        if (f.end_flag && (f.max_len == f.mask_len || f.length == f.max_len)) {
            // The window shows the end of a full text, but never leaves the
            // index outside it (the index may stand inside the text when
            // the end was reached before and an insert came later).
            f.index = std::max(f.index - 1, 0);
            const int start = f.length < f.max_len ? 0 : std::max(f.length - f.width, 0);
            f.window_start = start_holding_index(f, start);
            f.cursor_column = column_of_index(f);
        } else {
            f.window_start += 1;
        }
    }
    f.first_key = false;
    redraw_full(f);
}

// One pass of typing c at the index. `finish` means the automatic end.
TypeOutcome type_once(Field& f, uint16_t c, bool& cleared) {
    cleared = false;
    const Field before = f;
    if (f.clearing()) start_cleared_text(f);
    f.typed_at = f.index;
    if (f.index < f.max_len && !store_typed(f, c, cleared)) {
        f = before;
        return TypeOutcome::refused;
    }
    advance_after_typing(f, cleared);
    if (f.has(edit_auto_enter) && f.length == f.max_len) return TypeOutcome::finish;
    return TypeOutcome::go_on;
}

// ---------------------------------------------------------------------------
// Finishing.

bool text_is_valid(const Field& f) {
    const bool with_template = f.templ_len > 0;
    for (int i = 0; i < f.mask_len; ++i) {
        const auto b = static_cast<uint8_t>(f.text[i]);
        if (with_template && i < f.templ_len) {
            const auto t = static_cast<uint8_t>(f.templ[i]);
            if (!is_mask_letter(f.mask[i]) && b != t) return false;
            if (t != ' ' && b != t) return false;
            if (field_mask_check(f.text.data(), f.templ.data(), i, b) == 0) return false;
        }
        if (field_mask_check(f.text.data(), f.mask.data(), i, b) == 0) return false;
    }
    return true;
}

// Copies the text into the caller's buffer; true when the field may end.
bool finish_field(const Field& f, char* buffer) {
    std::memcpy(buffer, f.text.data(), static_cast<std::size_t>(f.length));
    buffer[f.length] = '\0';
    if (!f.has(edit_validate) || f.mask_len == 0) return true;
    return text_is_valid(f);
}

enum class Typed { refused, stored, finished };

// Types one key. A literal or template byte takes its place and the key is
// typed again after it. `may_finish` off: the automatic end waits (for the
// second byte of a pair).
Typed type_key(Field& f, uint16_t key, char* buffer, bool may_finish = true) {
    for (bool first = true;; first = false) {
        bool cleared = false;
        TypeOutcome typed = type_once(f, key, cleared);
        if (typed == TypeOutcome::refused) return first ? Typed::refused : Typed::stored;
        if (!may_finish && typed == TypeOutcome::finish) typed = TypeOutcome::go_on;
        // Bytes an insert pushed right are shown before the field ends.
        const bool drawn_first = typed == TypeOutcome::finish && f.index < f.length;
        if (drawn_first) move_cursor_after_typing(f);
        if (typed == TypeOutcome::finish && finish_field(f, buffer)) return Typed::finished;
        if (!drawn_first) move_cursor_after_typing(f);
        if (!f.literal) return Typed::stored;
        f.literal = false;
        // At the field's end the index may be taken back onto the literal;
        // there is no place after it for the key then.
        if (f.index <= f.typed_at) return Typed::stored;
    }
}

// A Big5 pair typed as one character: both bytes where both fit, else
// neither, and the field never ends between them.
Typed type_pair(Field& f, uint16_t lead, uint16_t trail, char* buffer) {
    const int at = f.clearing() ? 0 : f.index;
    const int length = f.clearing() ? 0 : f.length;
    if (at + 2 > f.max_len || (f.insert_mode && length + 2 > f.max_len)) return Typed::refused;
    if (type_key(f, lead, buffer, false) == Typed::refused) return Typed::refused;
    return type_key(f, trail, buffer);
}

Typed type_typed_key(Field& f, uint16_t key, char* buffer) {
    if (!door_key_pair_follows()) return type_key(f, key, buffer);
    const uint16_t trail = door_get_key(1);
    return type_pair(f, key, trail, buffer);
}

int16_t result_of_key(uint16_t key) {
    switch (key) {
        case key_tab:
        case key_down: return edit_next;
        case key_shift_tab:
        case key_up: return edit_previous;
        case key_esc: return edit_cancelled;
        default: return edit_accepted;
    }
}

void show_watcher(const Field& f, bool ended) {
    if (!edit_watcher.seen) return;
    const EditState state{f.row, f.col, f.width, f.max_len, f.length, f.index, f.window_start,
                          f.cursor_column, f.text.data(), f.fill_byte(), f.hidden(), ended};
    edit_watcher.seen(state, edit_watcher.ctx);
}

// The buffer left-aligned in the window's width. A cancelled field shows the
// caller's own text, which may hold any byte.
void draw_final(const Field& f, const char* buffer, uint8_t done_attr) {
    FieldText shown;
    copy_as_text(shown, buffer, static_cast<std::size_t>(f.width));
    door_printf_at(f.row, f.col, done_attr, "%-*.*s", f.width, f.width, shown.data());
}

// Sets up the field; returns 0 when the editor does not run.
bool open_field(Field& f, const char* buffer, const char* mask, const char* templ) {
    f.mask_len = copy_as_text(f.mask, mask, max_text);
    f.templ_len = copy_as_text(f.templ, templ, max_text);
    if (f.max_len <= 0) f.max_len = f.mask_len;
    f.max_len = std::min(f.max_len, max_text);
    if (f.max_len <= 0 || door.emulation == emu_tty) return false;

    f.row = clamp(f.row, 0, screen_rows - 1);
    f.col = clamp(f.col, 0, screen_columns - 1);
    if (f.width <= 0) f.width = f.max_len;
    f.width = std::min(f.width, screen_columns - f.col);

    f.length = copy_as_text(f.text, buffer, static_cast<std::size_t>(f.max_len));
    f.right_limit = f.col + (f.max_len < f.width ? f.max_len + 1 : f.width);
    f.cursor_column = f.col;
    return true;
}

enum class KeyOutcome { go_on, finish, cancel, typed };

KeyOutcome act_on_editing_key(Field& f, uint16_t key) {
    switch (key) {
        case key_home: key_home_pressed(f); return KeyOutcome::go_on;
        case key_end: key_end_pressed(f); return KeyOutcome::go_on;
        case key_left: key_left_pressed(f); return KeyOutcome::go_on;
        case key_right: key_right_pressed(f); return KeyOutcome::go_on;
        case key_insert: f.insert_mode = !f.insert_mode; return KeyOutcome::go_on;
        case key_delete:
        case key_del: key_delete_pressed(f); return KeyOutcome::go_on;
        case key_backspace: key_backspace_pressed(f); return KeyOutcome::go_on;
        case key_tab:
        case key_shift_tab:
        case key_up:
        case key_down: return f.has(edit_leave_on_move) ? KeyOutcome::finish : KeyOutcome::go_on;
        case key_enter:
            if (f.has(edit_must_fill) && f.length != f.max_len) return KeyOutcome::go_on;
            return KeyOutcome::finish;
        case key_esc: return f.has(edit_esc_cancels) ? KeyOutcome::cancel : KeyOutcome::go_on;
        default: break;
    }
    return is_text_key(key) ? KeyOutcome::typed : KeyOutcome::go_on;
}

// How many times a key acts: once for each byte of the character it moves
// over or erases, so that no pair is ever split. A terminal that sends one
// key per byte sends two for a pair at once: the second is taken with the
// first (one from a terminal that sends one, luit's, moves or erases the
// whole character as well).
int key_repeats(const Field& f, uint16_t key) {
    int bytes = 1;
    switch (key) {
        case key_left:
        case key_backspace: bytes = big5_bytes_before(f.text.data(), f.length, f.index); break;
        case key_right:
        case key_delete:
        case key_del: bytes = big5_bytes_at(f.text.data(), f.length, f.index); break;
        default: return 1;
    }
    if (bytes == 2 && !door_key_whole_character()) door_key_take_twin();
    return bytes;
}

bool erases(uint16_t key) { return key == key_backspace || key == key_delete || key == key_del; }

KeyOutcome act_on_key(Field& f, uint16_t key) {
    if (erases(key) && big5_splits_pair(f.text.data(), f.length, f.index)) {
        // The cursor stands between the bytes of a pair (End on a full
        // text): the whole pair goes.
        act_on_editing_key(f, key_left);
        act_on_editing_key(f, key_delete);
        return act_on_editing_key(f, key_delete);
    }
    const int repeats = key_repeats(f, key);
    for (int i = 1; i < repeats; ++i) act_on_editing_key(f, key);
    return act_on_editing_key(f, key);
}

}  // namespace

// ---------------------------------------------------------------------------

uint8_t marigold::edit_cell_shown(const EditState& s, int k) {
    return byte_shown(s.text, s.length, s.window_start + k, s.hidden, s.fill);
}

uint16_t field_mask_check(const char* text, const char* mask, int pos, uint16_t c) {
    if (c == 0 || !mask || pos < 0 || pos >= static_cast<int>(std::strlen(mask))) return c;
    switch (mask[pos]) {
        case '#': return is_digit(c) ? c : 0;
        case '%': return (is_digit(c) || c == ' ') ? c : 0;
        case '9': return (is_digit(c) || in_set(c, ".-+")) ? c : 0;
        case '?': return c;
        case '*': return (c >= 0x20 && c <= 0x7F) ? c : 0;
        case 'A': return (is_letter(c) || c == ' ') ? c : 0;
        case 'D': return (is_digit(c) || in_set(c, "-/")) ? c : 0;
        case 'H': return (is_digit(c) || in_set(c, "ABCDEFabcdef")) ? c : 0;
        case 'L': return is_letter(c) ? to_lower(c) : 0;
        case 'M': {
            const bool word_start = pos == 0 || !text || text[pos - 1] == ' ';
            return word_start ? to_upper(c) : to_lower(c);
        }
        case 'U': return is_letter(c) ? to_upper(c) : 0;
        case 'X': return (is_letter(c) || is_digit(c) || c == ' ') ? c : 0;
        case 'Y': return in_set(c, "YNyn") ? c : 0;
        default: return c;  // a literal takes anything; the editor stores the literal
    }
}

uint16_t door_input_line(char* buf, int max, int lo, int hi) {
    max = std::max(max, 0);
    buf[0] = '\0';
    int count = 0;
    // An extended key (low byte 0) is never a byte to store, nor is ESC.
    const auto storable = [lo, hi](uint16_t k) { return k != key_esc && k >= lo && k <= hi && (k & 0xFF) != 0; };
    const auto store = [buf, &count](uint16_t k) {
        buf[count++] = static_cast<char>(k);
        door_putc(static_cast<uint8_t>(k));
    };
    for (;;) {
        const uint16_t key = door_get_key(1);
        // Most clients send 7Fh for their Backspace key; both erase here.
        if (key == key_backspace || key == key_del) {
            // A pair is erased whole, as the field editor erases it.
            const int erased = big5_bytes_before(buf, count, count);
            if (erased == 2 && !door_key_whole_character()) door_key_take_twin();
            for (int i = 0; i < erased && count > 0; ++i) {
                count -= 1;
                door_puts("\b \b");
            }
        } else if (key == key_enter) {
            buf[count] = '\0';
            return key_enter;
        } else if (door_key_pair_follows()) {
            // A Big5 pair typed as one character: stored whole or not at all.
            const uint16_t trail = door_get_key(1);
            if (count + 2 <= max && storable(key) && storable(trail)) {
                store(key);
                store(trail);
            }
        } else if (storable(key) && count < max) {
            store(key);
        }
    }
}

int16_t door_edit_field(int row, int col, int width, int max_len, char* buffer, const char* mask,
                        const char* templ, uint8_t fill, uint8_t edit_attr, uint8_t done_attr,
                        uint16_t options) {
    if (!buffer) return edit_none;
    Field f{};
    f.row = row;
    f.col = col;
    f.width = width;
    f.max_len = max_len;
    f.fill = fill;
    f.edit_attr = edit_attr;
    f.options = options;
    if (!open_field(f, buffer, mask, templ)) return edit_none;

    redraw_full(f);
    show_watcher(f, false);

    uint16_t end_key = 0;
    for (;;) {
        door_goto(f.row, f.cursor_column);
        const uint16_t key = door_get_key(1);
        const KeyOutcome outcome = act_on_key(f, key);
        if (outcome == KeyOutcome::cancel || (outcome == KeyOutcome::finish && finish_field(f, buffer)))
            end_key = key;
        else if (outcome == KeyOutcome::typed && type_typed_key(f, key, buffer) == Typed::finished)
            end_key = key_enter;
        // A field that ended is drawn once more, in its final form, and
        // needs no cursor: an automatic end leaves the index after the
        // text's last byte, where no window is moved to show it.
        if (end_key != 0) break;
        keep_index_in_window(f);
        show_watcher(f, false);
    }

    show_watcher(f, true);
    if (!f.has(edit_no_final_draw) && !f.hidden()) draw_final(f, buffer, done_attr);
    return result_of_key(end_key);
}
