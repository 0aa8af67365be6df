/*
 * Passes the command line to note_tool_run and exits with its result.
 */
#include "app/note_tool.h"

int main(int argc, char** argv) { return note_tool_run(argc, argv); }
