// Draws the text memory on the sysop's terminal through ncurses' terminfo
// interface (setupterm, tparm). Only cells that changed since the last draw
// are sent, in one write per draw. Bytes 80h-FFh show as CP437
// glyphs, or, when the charset is Big5, a valid Big5 pair in two
// neighbouring cells of a row shows as its Chinese character.
#pragma once

namespace marigold {

enum class LocalCharset { big5, cp437 };

// Takes over the terminal on fd (the sysop's tty); 1 on success.
int renderer_open(int fd, LocalCharset charset);
int renderer_active();
// Brings the terminal up to date with the text memory and the BIOS cursor.
void renderer_draw();
// Hands the terminal back for a child program (the shell), and takes it again.
void renderer_suspend();
void renderer_resume();
// Restores the terminal; safe to call more than once and from any exit path.
void renderer_close();

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
