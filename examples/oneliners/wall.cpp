/*
 * Turns the shared wall file into a Wall and back. Reading decodes the DOS bytes, splits them at
 * line feeds and passes each parsed line through wall_add, so a longer file keeps its last ten
 * lines. Adding repeats that parse inside dos_update_file's callback, then encodes the result into
 * the same buffer.
 */
#include "wall.h"

#include "platform/dos_file.h"

namespace {

WallLine parse_line(std::string_view line) {
    WallLine out;
    const auto tab1 = line.find('\t');
    const auto tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    int attr = 0;
    // Without a tab, tab1 is npos and fails the upper bound. Three digits at most keep attr within
    // 999, so it cannot overflow before the 255 check.
    bool numeric = tab1 > 0 && tab1 <= 3;
    for (std::size_t i = 0; numeric && i < tab1; ++i) {
        numeric = line[i] >= '0' && line[i] <= '9';
        attr = attr * 10 + (line[i] - '0');
    }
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

struct Addition {
    const WallLine* line;
    Wall* wall;
};

// The change made under the file's lock: the wall as another node may just
// have left it, with this caller's line added.
int add_to_file(std::string& bytes, void* ctx) {
    const auto* add = static_cast<const Addition*>(ctx);
    wall_parse(*add->wall, dos_text_decode(bytes));
    wall_add(*add->wall, *add->line);
    bytes = dos_text_encode(wall_text(*add->wall));
    return 1;
}

}  // namespace

void wall_clean(char* text) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        // Unsigned, so bytes from 0x80 up, as in Chinese text, are kept where char is signed.
        const auto byte = static_cast<unsigned char>(*in);
        if (byte >= 0x20 && byte != 0x7F) *out++ = *in;
    }
    *out = '\0';
}

void wall_add(Wall& wall, const WallLine& line) {
    if (wall.count == wall_size) {
        // With ten lines, 1 to 9 move to 0 to 8 and the new one takes index 9.
        for (int i = 1; i < wall_size; ++i) wall.lines[i - 1] = wall.lines[i];
        wall.count -= 1;
    }
    wall.lines[wall.count++] = line;
}

void wall_parse(Wall& wall, std::string_view text) {
    wall = Wall{};
    while (!text.empty()) {
        const auto end = text.find('\n');
        // An end of npos takes the rest, so a last line without a line feed still counts.
        const std::string_view line = text.substr(0, end);
        if (!line.empty()) wall_add(wall, parse_line(line));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
}

std::string wall_text(const Wall& wall) {
    std::string text;
    for (int i = 0; i < wall.count; ++i) {
        const WallLine& line = wall.lines[i];
        // A line that was not in the format is rewritten in it: "hello" becomes 7, tab, tab,
        // "hello".
        text += std::to_string(line.attr) + '\t' + line.name.c_str() + '\t' + line.text.c_str() + '\n';
    }
    return text;
}

int wall_read(Wall& wall, const char* path) {
    wall = Wall{};
    if (dos_file_size(path) < 0) return 1;  // nothing there yet
    std::string bytes;
    if (!dos_read_all(path, bytes)) return 0;
    wall_parse(wall, dos_text_decode(bytes));
    return 1;
}

int wall_add_line(const char* path, const WallLine& line, Wall& wall, Text<160>& error) {
    // Filled apart from `wall`, which keeps its contents if the update fails.
    Wall stored;
    Addition add{&line, &stored};
    if (!dos_update_file(path, {add_to_file, &add}, error)) return 0;
    wall = stored;
    return 1;
}
