#!/usr/bin/env python3
"""Checks that a static library exports no name at global scope but the door
author's API: every other name of the kit is in namespace marigold or has
internal linkage, so a door may use it for its own.

    exported_names.py LIBRARY

Reads the defined external symbols with nm and takes the outermost name of
each from its mangled form: a function's or variable's own name at global
scope, else the class or namespace it is in (std's and reserved names are
the standard library's, instantiated in the kit; a debug build emits those
and the kit's inline functions too). Exits 1, naming each symbol, when one of
those names is not in API below.
"""
import subprocess
import sys

# The door author's names at global scope: the record and its types, the
# calls and values the kit's guide and installed headers give a door, and the
# namespaces and types whose members the library defines.
API = {
    # namespaces and types with members in the library
    "marigold", "door_texts", "DoorControl", "DosTextReader", "Text",
    # the record and the values beside it
    "door", "chat_active", "minute_latch",
    # start-up and shutdown
    "platform_start", "door_set_name", "door_init", "door_exit", "marigold_version",
    "read_door_info", "prepare_info_path", "trim_blanks", "read_exit_info", "write_exit_info",
    # the run clock and the guards
    "door_carrier_ok", "door_check_guards", "door_hang_up", "door_minute_tick",
    "elapsed_seconds", "elapsed_at_least",
    # output to both screens
    "door_putc", "door_puts", "door_printf", "door_printf_at", "door_write_block",
    "door_repeat_char", "door_set_color", "door_goto", "door_clear_screen", "door_clear_eol",
    "ansi_color", "ansi_goto", "ansi_clear_screen", "ansi_clear_eol",
    "avatar_color", "avatar_goto", "avatar_clear_screen", "avatar_clear_eol",
    "door_send_paced", "door_send_file", "door_menu", "screen_file_byte", "ansi_put",
    # the serial driver's calls
    "fossil_init", "fossil_deinit", "fossil_send_char", "fossil_receive_char", "fossil_status",
    "fossil_set_dtr", "fossil_purge_output", "fossil_purge_input", "fossil_peek",
    "fossil_flow_control", "fossil_write_block", "fossil_carrier",
    # the local screen and the local console
    "screen_cursor", "screen_read_cell", "screen_read_char", "screen_read_text",
    "screen_write_cells", "screen_save_rect", "screen_restore_rect",
    "con_window", "con_goto", "con_where_x", "con_where_y", "con_clear", "con_clear_eol",
    "con_set_attr", "con_put_char", "con_write", "con_key_ready", "con_read_key", "con_delay",
    # keys, the event wait, line input and the field editor
    "local_key", "remote_key", "door_get_key", "door_wait_event", "door_get_choice",
    "door_flush_input", "door_key_whole_character", "door_key_pair_follows", "door_key_take_twin",
    "door_input_line", "door_edit_field", "field_mask_check",
    # Big5 text
    "big5_bytes_at", "big5_bytes_before", "big5_splits_pair", "big5_keep_whole_pairs",
    "is_big5_lead", "is_big5_trail",
    # the sysop's side: status line, hotkeys, chat, shell, log
    "door_status_line", "door_sysop_key", "door_chat", "door_fill_rect", "door_shell",
    "door_log_open", "door_log", "door_log_close", "log_expand_macros", "log_macro_char",
    # bounded texts
    "text_copy", "text_append", "text_format", "text_vformat", "text_printf", "text_set",
    "text_add", "text_length",
    # DOS and shared files
    "dos_find", "dos_target", "dos_exists", "dos_file_size", "dos_file_mtime", "dos_open_regular",
    "dos_read_all", "dos_text_open", "dos_text_getc", "dos_text_gets", "dos_replace_target",
    "dos_replace_file", "dos_update_file", "dos_append_file", "dos_append_record",
    "dos_text_encode", "dos_text_decode",
}

# The compiler's own reference to the exception personality routine.
COMPILER = {"DW.ref.__gxx_personality_v0"}
# AddressSanitizer's marks beside each global variable, named after it.
ASAN_MARK = "__odr_asan."


def source_name(text, i):
    """The <length><identifier> at text[i:]: (identifier, index after it)."""
    j = i
    while j < len(text) and text[j].isdigit():
        j += 1
    if j == i:
        return None, i
    n = int(text[i:j])
    return text[j:j + n], j + n


def outermost(symbol):
    """The outermost name of a mangled symbol; "std" for the standard
    library's; the symbol itself when it is no C++ name."""
    if symbol.startswith(ASAN_MARK):
        return outermost(symbol[len(ASAN_MARK):])
    if not symbol.startswith("_Z"):
        return symbol
    s = symbol[2:]
    while True:
        if s.startswith(("TV", "TI", "TS", "TT", "TH", "TW", "GV")):  # vtables, typeinfo, guards
            s = s[2:]
        elif s.startswith("Z"):  # a local entity: the function it is in
            s = s[1:]
        elif s.startswith("L"):
            s = s[1:]
        else:
            break
    if s.startswith("N"):
        s = s[1:].lstrip("rVKRO")
    if s.startswith("S") or s[:2] in ("nw", "na", "dl", "da"):  # std, or <new>'s operators
        return "std"
    name, _ = source_name(s, 0)
    if name is None:
        return symbol
    # Reserved names (__gnu_cxx and so on) are the standard library's.
    return "std" if name.startswith("__") else name


def main():
    library = sys.argv[1]
    out = subprocess.run(["nm", "--defined-only", "-g", library], check=True,
                         capture_output=True, text=True).stdout
    bad = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) != 3:
            continue
        symbol = parts[2]
        name = outermost(symbol)
        if name in API or name in COMPILER or name == "std":
            continue
        bad.append(symbol)
    if bad:
        demangled = subprocess.run(["c++filt"], input="\n".join(bad), check=True,
                                   capture_output=True, text=True).stdout.splitlines()
        for d in sorted(set(demangled)):
            print(f"exported at global scope, not the door's API: {d}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
