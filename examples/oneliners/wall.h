// The wall: the last lines callers left, kept in a DOS text file of one line
// each, "colour<TAB>name<TAB>text", oldest first. Several nodes share it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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
// The wall from the text of its file (LF line ends), and the text back.
void wall_parse(Wall& wall, std::string_view text);
std::string wall_text(const Wall& wall);
// Appends a line, dropping the oldest once the wall is full.
void wall_add(Wall& wall, const WallLine& line);
// Adds a line to the wall on disk as it is now, whatever other nodes added
// since it was read, with the file locked while it changes; `wall` becomes
// the wall stored. On failure the file stays as it was and `error` says why.
int wall_add_line(const char* path, const WallLine& line, Wall& wall, Text<160>& error);
// Drops control bytes, which would reach every later caller's terminal.
void wall_clean(char* text);
