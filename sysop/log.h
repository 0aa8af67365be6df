// The activity log: one line per event, each with the macro prefix.
#pragma once

namespace marigold {
// The line a normal end of a door run writes (not the chat's closing text).
extern const char* const log_normal_end_text;
}  // namespace marigold

// Opens `log_path` for appending, creating it when missing; 1 when open.
int door_log_open();
// Appends log_prefix (macros expanded) + the formatted text + line end, in
// one write; 0 when the log is not open.
int door_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void door_log_close();
// Expands the 03h and 06h macros of a NUL-terminated line in place, reading
// the clock once for the whole line; the result is cut to 255 characters
// and to line_size - 1.
char* log_expand_macros(char* line, int line_size);
// One step of the expansion: 0 when c is copied unchanged, 1 when it is
// consumed (and the macro's text, when not empty, takes its place).
int log_macro_char(char c);
namespace marigold {
// The expansion of the last macro step.
const char* log_macro_text();
}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
