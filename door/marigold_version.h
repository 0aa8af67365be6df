// The kit's version, for a door to test while it is compiled and to show
// at run time. The record's kit_version (hundredths: 131 for 1.31) follows
// the same numbers.
#pragma once

#define MARIGOLD_VERSION_MAJOR 1
#define MARIGOLD_VERSION_MINOR 31
#define MARIGOLD_VERSION_PATCH 0

// "1.31.0": the version of the kit the door was linked with.
const char* marigold_version();
