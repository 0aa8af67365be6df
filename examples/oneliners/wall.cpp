/*
 * Keeps the wall in memory and in its text file. Reading passes each usable line through
 * parse_line and wall_add, so a file with more than wall_size lines yields its last ones. Saving
 * adds tabs and line feeds without checking the fields, so they must have been through wall_clean
 * first.
 */
#include "wall.h"

#include <string>
#include <string_view>

#include "platform/dos_file.h"

namespace {

// Longer lines than this cannot come from the door; the rest of one is
// skipped so that it does not become lines of its own.
constexpr std::size_t line_room = 256;

WallLine parse_line(std::string_view line) {
    WallLine out;
    const auto tab1 = line.find('\t');
    const auto tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    int attr = 0;
    // Allows one to three digits. A missing tab is npos, far above 3, so the loop below stays
    // inside the line.
    bool numeric = tab1 > 0 && tab1 <= 3;
    for (std::size_t i = 0; numeric && i < tab1; ++i) {
        numeric = line[i] >= '0' && line[i] <= '9';
        attr = attr * 10 + (line[i] - '0');
    }
    // A colour of 300 fails here, for instance, and the whole line becomes text.
    if (tab2 == std::string_view::npos || !numeric || attr > 255) {
        text_set(out.text, line);  // not ours: shown as it stands, in grey
    } else {
        out.attr = static_cast<uint8_t>(attr);
        text_set(out.name, line.substr(tab1 + 1, tab2 - tab1 - 1));
        text_set(out.text, line.substr(tab2 + 1));
    }
    wall_clean(out.name.data());
    wall_clean(out.text.data());
    return out;
}

}  // namespace

void wall_clean(char* text) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        // Unsigned, because a byte from 0x80 up could otherwise compare as negative and be
        // dropped.
        const auto byte = static_cast<unsigned char>(*in);
        if (byte >= 0x20 && byte != 0x7F) *out++ = *in;
    }
    *out = '\0';
}

void wall_add(Wall& wall, const WallLine& line) {
    if (wall.count == wall_size) {
        for (int i = 1; i < wall_size; ++i) wall.lines[i - 1] = wall.lines[i];
        wall.count -= 1;
    }
    wall.lines[wall.count++] = line;
}

int wall_read(Wall& wall, const char* path) {
    wall = Wall{};
    if (dos_file_size(path) < 0) return 1;  // nothing there yet
    DosTextReader file;
    if (!dos_text_open(file, path)) return 0;
    char piece[line_room];
    bool continuing = false;  // inside an overlong line
    while (std::size_t n = dos_text_gets(file, piece, sizeof piece)) {
        const bool ends = piece[n - 1] == '\n';
        if (ends) piece[--n] = '\0';
        // Only the first piece of an overlong line is parsed; empty lines are skipped.
        if (!continuing && n > 0) wall_add(wall, parse_line({piece, n}));
        continuing = !ends;
    }
    return file.failed ? 0 : 1;
}

int wall_save(const Wall& wall, const char* path, Text<160>& error) {
    std::string bytes;
    for (int i = 0; i < wall.count; ++i) {
        const WallLine& line = wall.lines[i];
        // to_string writes the colour as digits; appending the uint8_t itself would add a raw
        // byte.
        bytes += std::to_string(line.attr) + '\t' + line.name.c_str() + '\t' + line.text.c_str() + '\n';
    }
    return dos_replace_file(path, dos_text_encode(bytes), error);
}
