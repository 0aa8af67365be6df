#pragma once
#include <cstdint>
// Bytes the door could still allocate (MemAvailable), capped at 32 bits.
uint32_t sys_free_memory();
