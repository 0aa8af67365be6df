#include "platform/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/door_name.h"
#include "platform/dos_file.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace marigold {

TraceBlock trace_run;

namespace {

// One line of the block, topic included.
using TraceLine = Text<512>;
// A heading and a closing line around the lines.
constexpr std::size_t frame_room = 160;
constexpr char overflow_line[] = "(more lines than the trace block holds)\n";

// The first line added fixes the start time and pid, so the heading tells when tracing began, not
// when the block was rendered.
void start_block(TraceBlock& block) {
    if (block.started) return;
    block.started = true;
    block.start_time = clock_now();
    block.pid = static_cast<int>(getpid());
}

// Line feeds are replaced too, so a value holding one cannot start a line of its own in the trace.
void make_printable(char* s) {
    for (; *s; ++s) {
        const auto c = static_cast<unsigned char>(*s);
        if (c < 0x20 || c == 0x7F) *s = '?';
    }
}

// After one line fails to fit, later ones are refused even if short, so the stored lines have no
// gap before the notice. The notice takes 41 bytes with its NUL, so used stays at or below 8151 of
// 8192.
void add_line(TraceBlock& block, const TraceLine& line) {
    const std::size_t n = line.len();
    // The last bytes are kept for the overflow notice.
    if (block.overflowed || block.used + n + 1 > block.text.size() - sizeof overflow_line) {
        block.overflowed = true;
        return;
    }
    std::memcpy(block.text.data() + block.used, line.c_str(), n);
    block.used += n;
    block.text[block.used++] = '\n';
}

__attribute__((format(printf, 3, 0)))
void vadd(TraceBlock& block, const char* topic, const char* fmt, va_list ap) {
    start_block(block);
    TraceLine text;
    text_vformat(text.data(), sizeof text.bytes, fmt, ap);
    // Cleaned before the topic is joined on; the topic itself is not filtered.
    make_printable(text.data());
    TraceLine line;
    text_printf(line, "%s: %s", topic, text.c_str());
    add_line(block, line);
}

// `fmt` is one of the literal date-and-time formats below, taking the six
// numbers in this order.
std::size_t format_time(char* out, std::size_t size, const char* fmt, int32_t t) {
    const DosDateTime d = clock_local(t);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return text_format(out, size, fmt, d.year, d.month, d.day, d.hour, d.minute, d.second);
#pragma GCC diagnostic pop
}


}  // namespace

void trace_block_add(TraceBlock& block, const char* topic, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vadd(block, topic, fmt, ap);
    va_end(ap);
}

std::size_t trace_block_render(const TraceBlock& block, int32_t end_time, char* out, std::size_t size) {
    if (size == 0) return 0;
    out[0] = '\0';
    std::size_t n = 0;
    const int32_t start = block.started ? block.start_time : end_time;
    const int pid = block.started ? block.pid : static_cast<int>(getpid());
    Text<96> heading;
    text_printf(heading, "--- %s ", platform_door_name());
    Text<32> when;
    format_time(when.data(), sizeof when.bytes, "%04d-%02d-%02d %02d:%02d:%02d", start);
    text_add(heading, when.view());
    Text<32> pid_text;
    text_printf(pid_text, ", pid %d\n", pid);
    n = text_append(out, size, heading.view());
    n = text_append(out, size, pid_text.view());
    n = text_append(out, size, std::string_view(block.text.data(), block.used));
    if (block.overflowed) n = text_append(out, size, overflow_line);
    Text<64> closing;
    format_time(closing.data(), sizeof closing.bytes, "--- ended %04d-%02d-%02d %02d:%02d:%02d\n", end_time);
    n = text_append(out, size, closing.view());
    return n;
}

int trace_block_append(const TraceBlock& block, const char* path, int32_t end_time) {
    if (path == nullptr || path[0] == '\0') return 0;
    std::array<char, sizeof block.text + frame_room> out{};
    const std::size_t n = trace_block_render(block, end_time, out.data(), out.size());
    // A trace path that is a FIFO or a device is not written: the door's
    // end must never wait on it. Nor is a symbolic link, which in a shared
    // directory anyone may plant to have the door append to, or create, a
    // file of the sysop's elsewhere. A new trace is the sysop's alone: it
    // holds callers' names and what the door found on the board.
    const UniqueFd fd(dos_open_regular(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600));
    return fd.fd >= 0 && dos_append_record(fd.fd, std::span<const char>(out.data(), n));
}

void trace_printf(const char* topic, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vadd(trace_run, topic, fmt, ap);
    va_end(ap);
}

void trace_file_not_written(const char* path, const char* why) {
    trace_printf("not written", "%s (%s)", path, why && why[0] ? why : "no reason known");
}

void trace_exit(int code, const char* why) { trace_printf("exit", "%d, %s", code, why); }

void trace_finish() {
    if (trace_run.written) return;
    // Set before the append, so a failed write is not tried again by a second call.
    trace_run.written = true;
    trace_block_append(trace_run, std::getenv("MARIGOLD_TRACE"), clock_now());
}

}  // namespace marigold
