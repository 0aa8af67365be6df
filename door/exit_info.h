// The exit information record EXITINFO.BBS, in its four kinds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"

constexpr std::size_t exitinfo_max_size = 2363;
// Size in bytes of a kind (0 for none or an unknown kind).
std::size_t exitinfo_kind_size(int kind);
int exitinfo_kind_of_size(long size);

int read_exit_info(Text<60>& info_path);
int write_exit_info(const Text<60>& info_path);
// The image read at start and written back at exit.
extern uint8_t exitinfo_image[exitinfo_max_size];
