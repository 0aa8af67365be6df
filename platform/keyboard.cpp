// The sysop's keyboard: bytes read from the terminal, decoded into a queue
// of PC key codes.
//
// The terminal descriptor is shared with the renderer's output, so it stays
// blocking; every read is preceded by a poll() that says bytes are there.
#include "platform/keyboard.h"

#include "platform/key_decode.h"
#include "platform/utf8_input.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>

#include <poll.h>
#include <iconv.h>
#include <unistd.h>

namespace marigold {

namespace {

using Clock = std::chrono::steady_clock;

// A terminal sends a whole escape sequence in one write; an ESC with nothing
// after it for this long was the Escape key.
constexpr int escape_wait_ms = 50;
// Bytes beyond the queue's room stay in the terminal's own buffer until the
// door has read the keys before them.
constexpr std::size_t byte_buffer_size = 256;
constexpr std::size_t key_queue_size = 128;

struct Keyboard {
    int fd = -1;
    uint8_t bytes[byte_buffer_size];
    std::size_t byte_count = 0;
    Clock::time_point last_byte_time{};
    uint16_t keys[key_queue_size];
    std::size_t key_head = 0;
    std::size_t key_count = 0;
};

Keyboard kb;

bool queue_full() { return kb.key_count == key_queue_size; }

void queue_key(uint16_t key) {
    if (key == 0) return;
    kb.keys[(kb.key_head + kb.key_count) % key_queue_size] = key;
    ++kb.key_count;
}

// UTF-8 characters typed on the sysop's terminal, to the local charset.
iconv_t typed_text = reinterpret_cast<iconv_t>(-1);

bool converting() { return typed_text != reinterpret_cast<iconv_t>(-1); }
// The conversion is to Big5, whose characters are two bytes.
bool typed_big5 = false;

constexpr std::size_t wait_for_rest = std::size_t(-1);

// Converts one typed UTF-8 character at `pos`. Returns the bytes it took,
// wait_for_rest while the character's last bytes may still come, or 0 for
// bytes that are not UTF-8 (or whose rest never came): those pass as typed.
// A character the charset lacks is dropped.
std::size_t decode_typed_character(std::size_t pos, bool quiet) {
    const std::size_t len = utf8_length(kb.bytes[pos]);
    if (len == 0) return 0;
    if (kb.byte_count - pos < len) return quiet ? 0 : wait_for_rest;
    for (std::size_t i = 1; i < len; ++i)
        if ((kb.bytes[pos + i] & 0xC0) != 0x80) return 0;
    char out[8];
    char* in_p = reinterpret_cast<char*>(kb.bytes + pos);
    std::size_t in_left = len;
    char* out_p = out;
    std::size_t out_left = sizeof out;
    iconv(typed_text, nullptr, nullptr, nullptr, nullptr);
    if (iconv(typed_text, &in_p, &in_left, &out_p, &out_left) != std::size_t(-1))
        for (char* c = out; c < out_p; ++c) queue_key(static_cast<uint8_t>(*c));
    return len;
}

bool bytes_waiting(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Reads what is there; end of file or an error on the terminal (a hang-up)
// ends the keyboard, so that nobody polls a dead descriptor.
void read_available() {
    while (kb.fd >= 0 && kb.byte_count < byte_buffer_size && bytes_waiting(kb.fd, 0)) {
        const ssize_t n = read(kb.fd, kb.bytes + kb.byte_count, byte_buffer_size - kb.byte_count);
        if (n > 0) {
            kb.byte_count += static_cast<std::size_t>(n);
            kb.last_byte_time = Clock::now();
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
        kb.fd = -1;
    }
}

int ms_since_last_byte() {
    const auto elapsed = Clock::now() - kb.last_byte_time;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Decodes the buffered bytes; returns 1 when an unfinished sequence is left.
int decode_buffered(bool quiet) {
    std::size_t pos = 0;
    int unfinished = 0;
    while (pos < kb.byte_count && !queue_full()) {
        if (converting() && kb.bytes[pos] >= 0x80 && kb.key_count + 4 <= key_queue_size) {
            const std::size_t taken = decode_typed_character(pos, quiet);
            if (taken == wait_for_rest) {
                unfinished = 1;
                break;
            }
            if (taken > 0) {
                pos += taken;
                continue;
            }
        }
        const KeyDecode d = key_decode({kb.bytes + pos, kb.byte_count - pos}, quiet);
        if (d.consumed == 0) {
            unfinished = 1;
            break;
        }
        queue_key(d.key);
        pos += d.consumed;
    }
    std::copy(kb.bytes + pos, kb.bytes + kb.byte_count, kb.bytes);
    kb.byte_count -= pos;
    return unfinished;
}

bool terminal_quiet() { return kb.fd < 0 || ms_since_last_byte() >= escape_wait_ms; }

}  // namespace

void keyboard_open(int fd) {
    kb = Keyboard{};
    kb.fd = fd < 0 ? -1 : fd;
}

void keyboard_close() { kb = Keyboard{}; }

int keyboard_fd() { return kb.fd; }

// An escape sequence cut at the end of a read waits here, in poll(), for
// the rest of it, at most the escape wait.
// A key held down that repeats an ESC cannot hold the door past twice the
// escape wait; what is left unfinished then waits for the next pump.
void keyboard_pump() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(2 * escape_wait_ms);
    for (;;) {
        read_available();
        const int unfinished = decode_buffered(terminal_quiet());
        if (queue_full() || kb.fd < 0) return;
        if (unfinished) {
            const int left = escape_wait_ms - ms_since_last_byte();
            if (Clock::now() >= deadline) return;
            if (left > 0) bytes_waiting(kb.fd, left);
            continue;
        }
        if (kb.byte_count == 0 && !bytes_waiting(kb.fd, 0)) return;
    }
}

uint16_t keyboard_next() {
    if (kb.key_count == 0) decode_buffered(terminal_quiet());
    if (kb.key_count == 0) return 0;
    const uint16_t key = kb.keys[kb.key_head];
    kb.key_head = (kb.key_head + 1) % key_queue_size;
    --kb.key_count;
    return key;
}

int keyboard_pending() { return static_cast<int>(kb.key_count); }

uint16_t keyboard_peek() { return kb.key_count ? kb.keys[kb.key_head] : 0; }

void keyboard_set_charset(const char* iconv_name) {
    if (converting()) iconv_close(typed_text);
    typed_text = iconv_name ? iconv_open(iconv_name, "UTF-8") : reinterpret_cast<iconv_t>(-1);
    typed_big5 = converting() && std::string_view(iconv_name) == "BIG5";
}

bool keyboard_whole_characters() { return typed_big5; }

}  // namespace marigold
