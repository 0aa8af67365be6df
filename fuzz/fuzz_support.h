// What every fuzz target shares: taking values from the front of the input,
// a broken invariant that stops the run loudly, and a scratch directory for
// the targets that must hand their input to the door as a file.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

// A broken invariant: libFuzzer keeps the input that did it as a finding.
[[noreturn]] inline void fuzz_fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}
#define FUZZ_CHECK(cond) \
    do {                 \
        if (!(cond)) fuzz_fail(__FILE__, __LINE__, #cond); \
    } while (0)

// The input read from its front: settings first, the rest as data. Past the
// end every value reads as 0, so any input is a whole case.
struct FuzzInput {
    const uint8_t* at;
    std::size_t left;

    FuzzInput(const uint8_t* data, std::size_t size) : at(data), left(size) {}
    bool empty() const { return left == 0; }
    uint8_t byte() {
        if (left == 0) return 0;
        --left;
        return *at++;
    }
    uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
    // Up to n bytes.
    std::span<const uint8_t> take(std::size_t n) {
        if (n > left) n = left;
        std::span<const uint8_t> out(at, n);
        at += n;
        left -= n;
        return out;
    }
    std::span<const uint8_t> rest() { return take(left); }
};

// Keys a target types at most: they are all written before the door reads,
// so they must fit a pipe's or a socket's buffer.
constexpr std::size_t fuzz_max_keys = 16384;

inline std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A directory of this process's own, made once and entered, so that the
// door's relative file names land there; removed when the run ends.
inline const char* fuzz_enter_scratch_dir() {
    // Kept as plain bytes: the removal at exit runs after static strings die.
    static char dir[4096];
    if (dir[0] != '\0') return dir;
    const char* base = std::getenv("TMPDIR");
    std::snprintf(dir, sizeof dir, "%s/pinwall-fuzz-XXXXXX", base && *base ? base : "/tmp");
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        std::perror("scratch directory");
        std::abort();
    }
    std::atexit([] {
        char command[sizeof dir + 16];
        std::snprintf(command, sizeof command, "rm -rf '%s'", dir);
        if (std::system(command) != 0) std::fprintf(stderr, "could not remove %s\n", dir);
    });
    return dir;
}

// Writes bytes as the whole of the file `name` (in the scratch directory).
inline void fuzz_write_file(const char* name, std::span<const uint8_t> bytes) {
    FILE* f = std::fopen(name, "wb");
    if (!f) {
        std::perror(name);
        std::abort();
    }
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline std::string fuzz_read_file(const char* name) {
    std::string out;
    FILE* f = std::fopen(name, "rb");
    if (!f) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}
