// Key codes as door_get_key delivers them: an ordinary key is its byte, an
// extended key its PC scan code x 256.
#pragma once

#include <cstdint>

namespace marigold {

constexpr uint16_t key_backspace = 0x08;
constexpr uint16_t key_tab = 0x09;
constexpr uint16_t key_enter = 0x0D;
constexpr uint16_t key_ctrl_r = 0x12;
constexpr uint16_t key_esc = 0x1B;
constexpr uint16_t key_del = 0x7F;
constexpr uint16_t key_shift_tab = 0x0F00;
constexpr uint16_t key_home = 0x4700;
constexpr uint16_t key_up = 0x4800;
constexpr uint16_t key_left = 0x4B00;
constexpr uint16_t key_right = 0x4D00;
constexpr uint16_t key_end = 0x4F00;
constexpr uint16_t key_down = 0x5000;
constexpr uint16_t key_insert = 0x5200;
constexpr uint16_t key_delete = 0x5300;

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
