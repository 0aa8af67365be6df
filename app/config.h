// PINWAL.DAT, read afresh at every use.
#pragma once

#include <memory>

#include "platform/text.h"

constexpr const char* config_file_name = "PINWAL.DAT";

using ConfigLine = Text<75>;
using NotePath = Text<80>;

// Line n, with its line feed when it had one; null after the read-error
// message when there is no such line.
std::unique_ptr<ConfigLine> read_config_line(const char* path, long n);
void read_note_path(NotePath& note_path);
