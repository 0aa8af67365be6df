// The wall: the last lines callers left, kept in a DOS text file of one line
// each, "colour<TAB>name<TAB>text", oldest first.
#pragma once

#include <array>
#include <cstdint>

#include "platform/text.h"

constexpr int wall_size = 10;      // lines kept and shown
constexpr int wall_text_max = 60;  // bytes a caller may type

struct WallLine {
    uint8_t attr = 7;     // PC text attribute the caller chose
    Text<36> name;        // as long as the door record's user_name
    Text<wall_text_max + 1> text;
};

struct Wall {
    std::array<WallLine, wall_size> lines;
    int count = 0;
};

// Reads the wall; a missing file is an empty wall. Lines that are not in the
// format are kept as plain text. 0 when the file is there but unreadable.
int wall_read(Wall& wall, const char* path);
// Appends a line, dropping the oldest once the wall is full.
void wall_add(Wall& wall, const WallLine& line);
// Replaces the file whole and atomically; on failure the old file stays and
// `error` says why.
int wall_save(const Wall& wall, const char* path, Text<160>& error);
// Drops control bytes, which would reach every later caller's terminal.
void wall_clean(char* text);
