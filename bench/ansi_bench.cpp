// The local ANSI interpreter's throughput against libvterm on the same
// generated ANSI art, and the write calls it takes to send a screen file.
// Built only where libvterm (Debian's libvterm-dev) is found.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>

#include "door/door_control.h"
#include "platform/console.h"
#include "platform/link.h"
#include "platform/video.h"
#include "term/ansi_interp.h"
#include "term/fossil.h"
#include "term/screen_file.h"

namespace {

// ---------------------------------------------------------------- the stream

// ANSI art as drawing programs save it: a screen cleared and homed, rows of
// 79 cells of CP437 shading, blocks and text, a colour change every few
// cells, now and then a jump with ESC [ row ; col H, CR LF at row ends.
std::string generate_art(std::size_t size) {
    std::string out;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const char shades[] = "\xb0\xb1\xb2\xdb\xdc\xdf\xc4\xcd\xb3\xba";
    char code[32];
    while (out.size() < size) {
        out += "\x1b[2J\x1b[H";
        for (int row = 1; row <= 23; ++row) {
            if (next(4) == 0) {
                std::snprintf(code, sizeof code, "\x1b[%d;%uH", row, next(10) + 1);
                out += code;
            }
            for (int col = 0; col < 79;) {
                std::snprintf(code, sizeof code, "\x1b[%u;%u;%um", next(2), 30 + next(8), 40 + next(8));
                out += code;
                const uint32_t run = 1 + next(8);
                for (uint32_t i = 0; i < run && col < 79; ++i, ++col)
                    out += next(3) == 0 ? static_cast<char>('A' + next(26)) : shades[next(10)];
            }
            out += "\x1b[0m\r\n";
        }
    }
    return out;
}

const std::string& art() {
    static const std::string stream = generate_art(4 << 20);
    return stream;
}

// ---------------------------------------------------------------- both sides

// Both are given the stream in reads of 4 KB, as a terminal gets it from its
// line and door_send_file from the file; one write of megabytes overflows
// libvterm's stack (it collects a run of printable text in a stack array).
constexpr std::size_t chunk = 4096;

template <class Feed>
void in_chunks(const std::string& bytes, Feed feed) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        feed(std::span<const uint8_t>(data + at, std::min(chunk, bytes.size() - at)));
}

void interpreter_start() {
    video_reset();
    con_reset();
    ansi_reset();
}

void interpreter_feed(const std::string& bytes) {
    in_chunks(bytes, [](std::span<const uint8_t> b) { ansi_write(b); });
    benchmark::DoNotOptimize(text_memory);
}

VTerm* vterm_start() {
    VTerm* vt = vterm_new(screen_rows, screen_cols);
    vterm_set_utf8(vt, 0);  // one byte, one cell, as the door's screen files
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
    return vt;
}

void vterm_feed(VTerm* vt, const std::string& bytes) {
    in_chunks(bytes, [vt](std::span<const uint8_t> b) {
        vterm_input_write(vt, reinterpret_cast<const char*>(b.data()), b.size());
    });
}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// One pass of each over the whole stream, in seconds.
double interpreter_pass(const std::string& bytes) {
    interpreter_start();
    const auto t0 = Clock::now();
    interpreter_feed(bytes);
    return seconds_since(t0);
}

double vterm_pass(const std::string& bytes) {
    VTerm* vt = vterm_start();
    const auto t0 = Clock::now();
    vterm_feed(vt, bytes);
    const double s = seconds_since(t0);
    vterm_free(vt);
    return s;
}

void BM_InterpreterArt(benchmark::State& state) {
    const std::string& bytes = art();
    for (auto _ : state) {
        state.PauseTiming();
        interpreter_start();
        state.ResumeTiming();
        interpreter_feed(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_InterpreterArt)->Unit(benchmark::kMillisecond);

// The same stream one ansi_put call per byte, for comparison.
void BM_InterpreterArtPerByte(benchmark::State& state) {
    const std::string& bytes = art();
    for (auto _ : state) {
        state.PauseTiming();
        interpreter_start();
        state.ResumeTiming();
        for (char c : bytes) ansi_put(static_cast<uint8_t>(c));
        benchmark::DoNotOptimize(text_memory);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_InterpreterArtPerByte)->Unit(benchmark::kMillisecond);

void BM_LibvtermArt(benchmark::State& state) {
    const std::string& bytes = art();
    for (auto _ : state) {
        state.PauseTiming();
        VTerm* vt = vterm_start();
        state.ResumeTiming();
        vterm_feed(vt, bytes);
        state.PauseTiming();
        vterm_free(vt);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LibvtermArt)->Unit(benchmark::kMillisecond);

// Both in one run, alternating, so the ratio is measured under the same
// conditions. Goal: ratio of at least 5.
void BM_InterpreterVsLibvterm(benchmark::State& state) {
    const std::string& bytes = art();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += interpreter_pass(bytes);
        theirs += vterm_pass(bytes);
    }
    const double mb = static_cast<double>(bytes.size()) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["ours_MB_per_s"] = mb / ours;
    state.counters["libvterm_MB_per_s"] = mb / theirs;
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK(BM_InterpreterVsLibvterm)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---------------------------------------------------------------- sending

// The caller's end of a datagram-keeping socket pair: every write call of
// the door arrives as one message, so counting messages counts writes.
struct CallerEnd {
    int fd = -1;
    std::atomic<long> bytes{0};
    std::atomic<long> messages{0};
    std::atomic<bool> stop{false};
    std::thread reader;

    void start() {
        reader = std::thread([this] {
            char buf[65536];
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                bytes += n;
                ++messages;
            }
        });
    }
    void wait_for(long total) {
        while (bytes < total) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~CallerEnd() {
        stop = true;
        if (reader.joinable()) reader.join();
    }
};

CallerEnd* caller() {
    static CallerEnd* end = [] {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) return static_cast<CallerEnd*>(nullptr);
        setenv("MARIGOLD_LINK", ("fd:" + std::to_string(sv[1])).c_str(), 1);
        if (!fossil_init(0, nullptr, nullptr)) return static_cast<CallerEnd*>(nullptr);
        auto* c = new CallerEnd;
        c->fd = sv[0];
        c->start();
        return c;
    }();
    return end;
}

std::string write_screen_file(std::size_t size) {
    char name[] = "/tmp/ansibenchXXXXXX.ANS";
    const int fd = mkstemps(name, 4);
    const std::string bytes = generate_art(size).substr(0, size);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return {};
    close(fd);
    return name;
}

// Sends a 16 KB screen file to the caller; counts the write calls it took.
// Goal without pacing: a handful. Argument: char_delay (0, or 1 for paced).
void BM_SendScreenFile16K(benchmark::State& state) {
    CallerEnd* end = caller();
    const std::string file = write_screen_file(16384);
    if (end == nullptr || file.empty()) {
        state.SkipWithError("no link");
        return;
    }
    door.link_mode = link_remote;
    door.emulation = emu_ansi;
    door.char_delay = static_cast<uint16_t>(state.range(0));
    long writes = 0;
    for (auto _ : state) {
        const long bytes0 = end->bytes, messages0 = end->messages;
        if (!door_send_file(file.c_str())) {
            state.SkipWithError("screen file not sent");
            break;
        }
        link_flush();
        end->wait_for(bytes0 + 16384);
        writes += end->messages - messages0;
    }
    unlink(file.c_str());
    door.char_delay = 0;
    state.counters["writes_per_file"] =
        benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 16384));
}
BENCHMARK(BM_SendScreenFile16K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
