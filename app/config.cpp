// PINWAL.DAT: numbered lines and the note file's path. The file is opened
// afresh at every call and nothing of it is kept, so a sysop's edit shows at
// the next read.
#include "app/config.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/dos_file.h"

namespace {

// A line is one read of at most this many bytes, as fgets into a 75-byte
// buffer would take it; a longer line counts as two or more.
constexpr std::size_t line_read_size = sizeof(ConfigLine{}.bytes);

void report_read_error(const char* path) {
    // Long enough for the message around a path of the longest DOS name.
    Text<320> message;
    text_printf(message, "\xfe Error reading file '%s'!!\n", path);
    con_stdout_write(message.c_str());
}

bool is_word_end(int ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

}  // namespace

std::unique_ptr<ConfigLine> read_config_line(const char* path, long n) {
    DosTextReader reader;
    if (n < 1 || !dos_text_open(reader, path)) {
        report_read_error(path);
        return nullptr;
    }
    auto line = std::make_unique<ConfigLine>();
    // The loop stops early when the file's end-of-file flag is set: a last
    // line without a line feed then stands for every line number past it.
    for (long count = 0; count < n && !reader.at_eof; ++count) {
        std::size_t got = dos_text_gets(reader, line->data(), line_read_size);
        if (got == 0 || reader.failed) {
            report_read_error(path);
            return nullptr;
        }
    }
    return line;
}

void read_note_path(NotePath& note_path) {
    note_path.clear();
    DosTextReader reader;
    if (!dos_text_open(reader, config_file_name)) return;
    int ch = dos_text_getc(reader);
    while (ch != EOF && is_word_end(ch)) ch = dos_text_getc(reader);
    std::size_t len = 0;
    // A word longer than the path's room is cut there; the rest is skipped.
    for (; ch != EOF && !is_word_end(ch); ch = dos_text_getc(reader)) {
        if (len < NotePath::capacity) note_path[len++] = static_cast<char>(ch);
    }
}
