// The door information file DORINFOn.DEF.
#pragma once

#include "platform/text.h"

int read_door_info(Text<60>& info_path);
void prepare_info_path(Text<60>& info_path);
char* trim_blanks(char* text);
