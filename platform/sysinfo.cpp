// System facts the status line shows: the memory still free for the door.
#include "platform/sysinfo.h"

#include <cstdio>
#include <cstring>

namespace marigold {

namespace {

constexpr unsigned long long max_count = 0xFFFFFFFFull;

// "MemAvailable:   123456 kB" from /proc/meminfo, in bytes; 0 when absent.
unsigned long long meminfo_available_bytes() {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return 0;
    char line[128];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "MemAvailable:", 13) == 0) {
            if (std::sscanf(line + 13, "%llu", &kb) != 1) kb = 0;
            break;
        }
    }
    std::fclose(f);
    // A count that large is capped below anyway; this keeps the product in range.
    if (kb > max_count) return max_count;
    return kb * 1024ull;
}

}  // namespace

uint32_t sys_free_memory() {
    const unsigned long long bytes = meminfo_available_bytes();
    return static_cast<uint32_t>(bytes > max_count ? max_count : bytes);
}

}  // namespace marigold
