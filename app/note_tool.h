// pinwall-note, the sysop's tool for the note: run in the board directory,
// it lists the note's history, shows a note as a caller sees it, puts an
// earlier note back and writes a note as a web page.
#pragma once

// Exit codes of the tool.
constexpr int note_tool_ok = 0;
constexpr int note_tool_failed = 1;  // no board, note or such entry; nothing was changed
constexpr int note_tool_usage = 2;   // the command line is not one the tool knows

int note_tool_run(int argc, char** argv);
