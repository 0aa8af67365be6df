// The W command: composing a note and writing the note file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/text.h"

struct NoteDraft {
    Text<15> heading{};
    std::array<Text<75>, 9> text_lines{};
    Text<10> colour_code{};
    DosDateTime taken{};  // date and time when the save question appeared
};
extern NoteDraft note_draft;

void compose_note();
void save_note();
// The note file's bytes as they go to disk (text mode applied).
std::string note_file_bytes(const NoteDraft& draft, const char* user_name, const char* line7);
// The ANSI colour of a key on the colour screen, by the key code's low byte:
// 1 to 8 pick a colour, every other key the plain one.
const char* note_colour_for_key(uint16_t key);
// Drops the control bytes (below 20h and 7Fh) from a text typed by a caller,
// and every byte of 80h-FFh that is no part of a whole Big5 character.
void note_strip_controls(char* text);
// A one-line message on the sysop's status row, never sent to the caller.
void note_sysop_message(const char* text);
