// The caller's VT renderer: CPU and bytes for the changes a caller's screen
// goes through, Big5 and UTF-8 alike. No terminal: the bytes are only counted.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "term/vt_render.h"

namespace {

void put(CallerFrame& f, int row, int col, const std::string& bytes, uint8_t attr) {
    for (char ch : bytes)
        if (col < caller_cols) f.cells[static_cast<std::size_t>(row * caller_cols + col++)] = make_cell(static_cast<uint8_t>(ch), attr);
}

// A composer-like screen: a Big5 frame, Chinese headings, a coloured field.
CallerFrame composer() {
    CallerFrame f;
    f.cells.fill(make_cell(' ', 0x07));
    std::string line = "\xf9\xdd";
    for (int i = 0; i < 36; ++i) line += "\xa2\xa4";
    put(f, 0, 2, line + "\xf9\xdf", 0x09);
    for (int row = 2; row < 12; ++row) {
        put(f, row, 0, "\xa4\xa4\xa4\xe5: ", 0x0E);
        put(f, row, 6, std::string(74, ' '), 0x1F);
    }
    f.cursor_row = 2;
    f.cursor_col = 6;
    return f;
}

CallerCharset charset_of(const benchmark::State& state) {
    return state.range(0) == 0 ? CallerCharset::big5 : CallerCharset::utf8;
}

void report(benchmark::State& state, std::size_t bytes) {
    state.SetLabel(state.range(0) == 0 ? "big5" : "utf8");
    state.counters["bytes_per_render"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

// One letter typed into the field: the cell and the cursor move on.
void BM_KeyTyped(benchmark::State& state) {
    const CallerCharset cs = charset_of(state);
    std::vector<uint8_t> out(vt_render_max_bytes);
    CallerFrame before = composer(), after = before;
    std::size_t bytes = 0;
    int col = 6;
    for (auto _ : state) {
        after.cells[static_cast<std::size_t>(2 * caller_cols + col)] = make_cell('a', 0x1F);
        after.cursor_col = col + 1;
        bytes += vt_render(&before, after, cs, out);
        before = after;
        if (++col == caller_cols - 1) {
            col = 6;
            after = before = composer();
        }
    }
    report(state, bytes);
}

// The composer screen drawn again and again, over a terminal that shows it
// already (only the comparison) or over one in an unknown state.
void draw_composer(benchmark::State& state, bool shown) {
    const CallerCharset cs = charset_of(state);
    std::vector<uint8_t> out(vt_render_max_bytes);
    const CallerFrame f = composer();
    std::size_t bytes = 0;
    for (auto _ : state) bytes += vt_render(shown ? &f : nullptr, f, cs, out);
    report(state, bytes);
}

void BM_FullRedraw(benchmark::State& state) { draw_composer(state, false); }
void BM_NothingChanged(benchmark::State& state) { draw_composer(state, true); }

BENCHMARK(BM_KeyTyped)->Arg(0)->Arg(1);
BENCHMARK(BM_FullRedraw)->Arg(0)->Arg(1);
BENCHMARK(BM_NothingChanged)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
