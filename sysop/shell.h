// The sysop's command shell in the middle of a door run.
#pragma once

#include <array>
#include <cstddef>

#include "platform/text.h"

void door_shell();

namespace marigold {
// Environment entries that give the shell the door's prompt: PROMPT= with
// the DOS prompt as it is, and for sh-like shells PS1= built from it ($_ a
// new line, $p the current directory, $g ">"). Literal runs of the prompt go
// in variables of their own that PS1 names, so no byte of them is ever
// taken as a shell or prompt escape; CP437 bytes are stored as UTF-8.
struct ShellEnvironment {
    static constexpr std::size_t max_entries = 12;
    std::array<Text<512>, max_entries> entries{};
    std::array<const char*, max_entries + 1> pointers{};  // null-terminated list of entries
    std::size_t count = 0;
};
// `dos_prompt` is the DOS command form "PROMPT=text" (or the text alone).
void shell_prompt_environment(const char* dos_prompt, ShellEnvironment& env);
}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
