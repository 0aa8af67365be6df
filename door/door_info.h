// The door information file DORINFOn.DEF.
#pragma once

#include "platform/text.h"

int read_door_info(Text<60>& info_path);
void prepare_info_path(Text<60>& info_path);
char* trim_blanks(char* text);

// Name of the door information file that read_door_info opened (empty
// before), so the exit record can be compared with it.
extern Text<80> door_info_name;
