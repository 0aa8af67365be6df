/*
 * Joins the version numbers into one literal at compile time.
 */
#include "door/marigold_version.h"

#define MARIGOLD_TEXT_OF(n) #n
// The extra step expands n first; MARIGOLD_TEXT_OF alone would quote the macro's name.
#define MARIGOLD_TEXT(n) MARIGOLD_TEXT_OF(n)

const char* marigold_version() {
    return MARIGOLD_TEXT(MARIGOLD_VERSION_MAJOR) "." MARIGOLD_TEXT(MARIGOLD_VERSION_MINOR) "." MARIGOLD_TEXT(
        MARIGOLD_VERSION_PATCH);
}
