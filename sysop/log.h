// The activity log: one line per event, each with the macro prefix.
#pragma once

int door_log_open();
int door_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void door_log_close();
char* log_expand_macros(char* line, int line_size);
int log_macro_char(char c);
