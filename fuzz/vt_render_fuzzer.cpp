// The caller's VT renderer on any two pictures of the caller's screen, for a
// Big5 and a UTF-8 terminal.
//
// What must stay true: a full drawing of the first picture and then the
// change to the second, played on a VT terminal (libvterm, read back as the
// tests' client reads it), leave the terminal showing exactly what
// vt_shown_columns says of each picture, with the cursor where the picture
// has it; nothing on the wire is a code other than CUP, SGR, EL or a clear
// and a move, nor a control byte, a lone byte or a character in the
// bottom-right cell; no drawing is longer than vt_render_max_bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "term/vt_render.h"
#include "vt_client.h"

namespace {

using Columns = std::array<CallerColumn, caller_rows * caller_cols>;

// Runs of one cell laid over the picture: where, how many, what.
void paint(FuzzInput& in, CallerFrame& frame, int runs) {
    for (int r = 0; r < runs && !in.empty(); ++r) {
        const std::size_t at = in.word() % frame.cells.size();
        const std::size_t n = std::min<std::size_t>(1 + in.byte() % 24, frame.cells.size() - at);
        const uint8_t ch = in.byte(), attr = in.byte();
        for (std::size_t i = 0; i < n; ++i) frame.cells[at + i] = make_cell(ch, attr);
    }
    frame.cursor_row = in.byte() % caller_rows;
    frame.cursor_col = in.byte() % caller_cols;
}

Columns shown(const CallerFrame& frame, CallerCharset charset) {
    Columns columns{};
    vt_shown_columns(frame, charset, columns);
    return columns;
}

std::string render(const CallerFrame* before, const CallerFrame& after, CallerCharset charset) {
    std::vector<uint8_t> out(vt_render_max_bytes);
    const std::size_t n = vt_render(before, after, charset, out);
    FUZZ_CHECK(n <= vt_render_max_bytes);
    // Nothing to send only when nothing a terminal shows changed.
    if (n == 0) {
        FUZZ_CHECK(before != nullptr);
        FUZZ_CHECK(shown(*before, charset) == shown(after, charset));
        FUZZ_CHECK(before->cursor_row == after.cursor_row && before->cursor_col == after.cursor_col);
    }
    return std::string(reinterpret_cast<const char*>(out.data()), n);
}

void check_shows(vt_client::Client& client, const CallerFrame& frame, CallerCharset charset) {
    const Columns want = shown(frame, charset);
    Columns got{};
    std::string problems;
    client.columns(got, &problems);
    FUZZ_CHECK(problems.empty());
    FUZZ_CHECK(got == want);
    const VTermPos cursor = client.cursor();
    FUZZ_CHECK(cursor.row == frame.cursor_row && cursor.col == frame.cursor_col);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const uint8_t setting = in.byte();
    const CallerCharset charset = setting & 1 ? CallerCharset::utf8 : CallerCharset::big5;
    CallerFrame first;
    first.cells.fill(make_cell(' ', 0x07));
    paint(in, first, 1 + (setting >> 1) % 32);
    CallerFrame second = first;
    paint(in, second, 64);

    vt_client::Client client(charset);
    const std::string full = render(nullptr, first, charset);
    FUZZ_CHECK(vt_client::wire_problems(full, charset).empty());
    client.feed(full);
    check_shows(client, first, charset);

    const std::string change = render(&first, second, charset);
    FUZZ_CHECK(vt_client::wire_problems(change, charset, first.cursor_row, first.cursor_col).empty());
    client.feed(change);
    check_shows(client, second, charset);
    return 0;
}
