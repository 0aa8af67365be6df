// The sysop screen's cost: drawing a whole new frame against drawing a frame
// in which one cell changed. The terminal is a pseudo-terminal whose output
// is read and thrown away, so the kernel's cost of the bytes is counted too.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>
#include <atomic>

#include <poll.h>
#include <sys/resource.h>
#include <pty.h>
#include <unistd.h>

#include "platform/renderer.h"
#include "platform/video.h"

namespace {

struct PtySink {
    int master = -1, slave = -1;
    std::atomic<bool> running{true};
    std::thread reader;
    std::atomic<long> bytes{0};

    PtySink() {
        setenv("TERM", "xterm-256color", 1);
        winsize ws{25, 80, 0, 0};
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) std::abort();
        reader = std::thread([this] {
            char buf[65536];
            pollfd p{master, POLLIN, 0};
            while (running) {
                if (poll(&p, 1, 50) <= 0) continue;
                const ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) break;
                bytes += n;
            }
        });
    }
    ~PtySink() {
        running = false;
        reader.join();
        close(slave);
        close(master);
    }
};

// CPU time of the drawing thread: user mode is the renderer's own work,
// system mode mostly the kernel's cost of moving the bytes through the pty.
struct ThreadCpu {
    double user = 0, system = 0;
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

ThreadCpu thread_cpu() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return {seconds(ru.ru_utime), seconds(ru.ru_stime)};
}

// The bytes read so far, once the reader has taken the first drawing, which
// is not counted.
long settled_bytes(const PtySink& sink) {
    usleep(100000);
    return sink.bytes;
}

void report(benchmark::State& state, const PtySink& sink, long start_bytes, ThreadCpu start) {
    const double n = double(state.iterations());
    const ThreadCpu end = thread_cpu();
    const double user = (end.user - start.user) * 1e6 / n;
    const double system = (end.system - start.system) * 1e6 / n;
    state.counters["bytes_per_draw"] = double(sink.bytes - start_bytes) / n;
    state.counters["user_us_per_draw"] = user;
    state.counters["sys_us_per_draw"] = system;
    state.counters["cpu_us_per_draw"] = user + system;
}

// Two frames that differ in every cell: character and colour.
void fill_frame(int phase) {
    for (int i = 0; i < screen_cells; ++i)
        text_memory[i] = make_cell(static_cast<uint8_t>('A' + (i + phase) % 26),
                                   static_cast<uint8_t>(0x07 + ((i / 7 + phase) % 8) * 0x10));
}

void BM_FullRedraw(benchmark::State& state) {
    PtySink sink;
    fill_frame(0);
    if (!renderer_open(sink.slave, LocalCharset::big5)) {
        state.SkipWithError("no terminal");
        return;
    }
    int phase = 0;
    const long start = settled_bytes(sink);
    const ThreadCpu cpu = thread_cpu();
    for (auto _ : state) {
        fill_frame(++phase);
        renderer_draw();
    }
    usleep(100000);  // the reader takes the last bytes
    report(state, sink, start, cpu);
    renderer_close();
}
BENCHMARK(BM_FullRedraw);

void BM_OneCellChanged(benchmark::State& state) {
    PtySink sink;
    fill_frame(0);
    if (!renderer_open(sink.slave, LocalCharset::big5)) {
        state.SkipWithError("no terminal");
        return;
    }
    uint8_t ch = 'a';
    const long start = settled_bytes(sink);
    const ThreadCpu cpu = thread_cpu();
    for (auto _ : state) {
        ch = static_cast<uint8_t>(ch == 'z' ? 'a' : ch + 1);
        video_write_cells(12, 40, ch, 1, 0x1E);
        renderer_draw();
    }
    usleep(100000);
    report(state, sink, start, cpu);
    renderer_close();
}
BENCHMARK(BM_OneCellChanged);

// Nothing changes between two draws: the comparison alone, no output.
void BM_NothingChanged(benchmark::State& state) {
    PtySink sink;
    fill_frame(0);
    if (!renderer_open(sink.slave, LocalCharset::big5)) {
        state.SkipWithError("no terminal");
        return;
    }
    const long start = settled_bytes(sink);
    const ThreadCpu cpu = thread_cpu();
    for (auto _ : state) renderer_draw();
    usleep(100000);
    report(state, sink, start, cpu);
    renderer_close();
}
BENCHMARK(BM_NothingChanged);

// A screen full of Chinese text, where every row pairs its cells.
void BM_OneCellChangedBig5Screen(benchmark::State& state) {
    PtySink sink;
    for (int i = 0; i < screen_cells; i += 2) {
        text_memory[i] = make_cell(0xA4, 0x07);
        text_memory[i + 1] = make_cell(static_cast<uint8_t>(0xA4 + (i / 2) % 64), 0x07);
    }
    if (!renderer_open(sink.slave, LocalCharset::big5)) {
        state.SkipWithError("no terminal");
        return;
    }
    uint8_t trail = 0xA1;
    const long start = settled_bytes(sink);
    const ThreadCpu cpu = thread_cpu();
    for (auto _ : state) {
        trail = static_cast<uint8_t>(trail == 0xFE ? 0xA1 : trail + 1);
        video_write_cells(12, 41, trail, 1, 0x07);
        renderer_draw();
    }
    usleep(100000);
    report(state, sink, start, cpu);
    renderer_close();
}
BENCHMARK(BM_OneCellChangedBig5Screen);

}  // namespace

BENCHMARK_MAIN();
