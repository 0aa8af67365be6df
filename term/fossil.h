// The serial driver interface the kit was written against, over the link of
// platform/link.h: initialising answers 1954h, the status word has bit 80h
// for carrier, the read-ahead gives FFFFh when nothing waits.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t fossil_signature = 0x1954;
constexpr uint16_t fossil_nothing = 0xFFFF;

void fossil_send_char(int port, uint8_t ch);  // transmit with wait
uint16_t fossil_receive_char(int port);       // receive with wait
uint16_t fossil_status(int port);
// The next byte, waiting up to timeout_ms for it (0: only one already
// there, and none right after a lone ESC whose next byte came later); -1
// when none came.
namespace marigold {
int fossil_receive_within(int port, int timeout_ms);
}  // namespace marigold
// 1 when the driver answered 1954h; `info` (2 bytes) gets the highest
// function and the revision when given.
int fossil_init(int port, uint8_t* break_flag, uint8_t* info);
void fossil_deinit(int port);
void fossil_set_dtr(int port, int on);
void fossil_purge_output(int port);
void fossil_purge_input(int port);
uint16_t fossil_peek(int port);
void fossil_flow_control(int port, int mask);
uint16_t fossil_write_block(int port, const uint8_t* buf, uint16_t count);
int fossil_carrier(int port);  // 2 carrier present, 1 not (a LinkMode)
// Sends a NUL-terminated text with pacing, carrier checks and, below 9600
// bits per second, the time checks.
void door_send_paced(int port, const char* s);
// The same for a code that holds a 0 byte (AVATAR colour 0): len bytes.
namespace marigold {
void door_send_paced_bytes(int port, const char* s, std::size_t len);
}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
