// Screen files: every byte goes unchanged to the caller and is shown on the
// local screen, through the ANSI interpreter in ANSI and AVATAR emulation.

#include "term/screen_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "door/door_control.h"
#include "input/keys.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "term/ansi_interp.h"
#include "term/fossil.h"

namespace {

// 79 characters and the NUL. A base name without a dot keeps 75 of them so
// that a four-character extension always fits whole.
using ScreenName = Text<80>;
constexpr std::size_t extension_len = 4;
constexpr std::size_t read_block = 1024;

ScreenName with_extension(const ScreenName& base, const char* ext) {
    ScreenName n = base;
    n.truncate(ScreenName::capacity - extension_len);
    text_add(n, ext);
    return n;
}

// The version of a screen the caller's emulation can show best; the ".ASC"
// name is the last resort and is not tested.
ScreenName choose_version(const ScreenName& base) {
    if (door.emulation == emu_avatar) {
        ScreenName avt = with_extension(base, ".AVT");
        if (dos_exists(avt.c_str())) return avt;
    }
    if (door.emulation == emu_avatar || door.emulation == emu_ansi) {
        ScreenName ans = with_extension(base, ".ANS");
        if (dos_exists(ans.c_str())) return ans;
    }
    return with_extension(base, ".ASC");
}

void show_local(uint8_t ch) {
    if (door.emulation == emu_tty)
        con_put_char(ch);
    else
        ansi_put(ch);  // AVATAR files too: locally only ANSI is understood
}

// A block read from the file, shown as show_local shows each of its bytes.
void show_local_block(std::span<const uint8_t> bytes) {
    if (door.emulation == emu_tty) {
        for (uint8_t ch : bytes) con_put_char(ch);
        return;
    }
    ansi_write(bytes);
}

// Screen files are sent unpaced: the link gathers the block and writes it at
// the next flush point; should it take only part, the rest goes byte by byte
// so the caller still gets every byte in order.
void send_remote_block(const uint8_t* buf, uint16_t count) {
    if (door.link_mode != link_remote) return;
    uint16_t sent = fossil_write_block(door.com_port, buf, count);
    if (sent > count) sent = count;
    for (uint16_t i = sent; i < count; ++i) fossil_send_char(door.com_port, buf[i]);
}

// One raw read, retried when a signal interrupts it; 0 at the end or on error.
ssize_t read_some(int fd, uint8_t* buf, std::size_t size) {
    for (;;) {
        ssize_t n = read(fd, buf, size);
        if (n >= 0 || errno != EINTR) return n < 0 ? 0 : n;
    }
}

}  // namespace

void screen_file_byte(uint8_t ch) {
    show_local(ch);
    if (door.link_mode == link_remote) fossil_send_char(door.com_port, ch);
}

int door_send_file(const char* name) {
    ScreenName wanted;
    text_set(wanted, name != nullptr ? std::string_view(name) : std::string_view());
    ScreenName chosen = std::strchr(wanted.c_str(), '.') != nullptr ? wanted : choose_version(wanted);

    DosPath path = dos_find(chosen.c_str());
    UniqueFd file(dos_open_regular(path.c_str(), O_RDONLY));
    if (file.fd < 0) return 0;

    uint8_t block[read_block];
    for (;;) {
        ssize_t n = read_some(file.fd, block, sizeof block);
        if (n <= 0) break;
        show_local_block(std::span<const uint8_t>(block, static_cast<std::size_t>(n)));
        send_remote_block(block, static_cast<uint16_t>(n));
    }
    ansi.row = 0;
    ansi.col = 0;
    return 1;
}

uint16_t door_menu(const char* name, const char* keys, uint8_t restrict_keys) {
    door_send_file(name);
    if (restrict_keys != 0) return door_get_choice(keys);
    return door_get_key(1);
}
