// DOS file conventions on Linux.
//
// Names: a backslash is a directory separator. When a file is opened for
// reading and no file of exactly that name exists, a case-insensitive match
// in the same directory is used (boards copied from DOS have names like
// dorinfo1.def). A file is written back under the name it was found under,
// and created with the name as given.
//
// Text mode: on reading a CR is dropped and a 1Ah byte ends the file; on
// writing every LF is stored as CR LF.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

#include <sys/types.h>

#include "platform/text.h"

// Room for any path the system can open (PATH_MAX): a board's node
// directory may be deep.
using DosPath = Text<4096>;

// The name a file should be opened under for reading.
DosPath dos_find(const char* name);
// The name a file should be written under (an existing case variant wins).
DosPath dos_target(const char* name);
int dos_exists(const char* name);
// Size in bytes, -1 when the file cannot be examined.
long dos_file_size(const char* name);
// Modification time in seconds, -1 when unknown.
long long dos_file_mtime(const char* name);

// The one way the door opens a file of the board or node directory (screen
// files, the note, PINWAL.DAT, the door files, EXITINFO.BBS, the log, the
// trace). `path` is used as given (resolve DOS names first); `flags` are
// open(2) flags such as O_RDONLY or O_WRONLY | O_APPEND | O_CREAT. The open
// never blocks (a FIFO with no writer, a device) and the descriptor is kept
// only when it is a regular file after links are followed: anything else
// counts as missing. A device is never opened at all where its name already
// shows it is one, since opening some devices has effects. Returns the
// descriptor (close-on-exec, never a controlling terminal), or -1 with errno
// set (ENOENT for a missing file, EINVAL for one that is no regular file).
int dos_open_regular(const char* path, int flags, mode_t mode = 0644);
// Writes a whole record in one write() to a descriptor opened with O_APPEND,
// so the records of doors writing one file at once never interleave. A short
// write means a full disk and is not retried: the rest would no longer be
// one piece with it. 1 when all of it was written. A descriptor without
// O_APPEND would write over the file's first bytes: it gets nothing written,
// 0, and errno EBADF.
int dos_append_record(int fd, std::span<const char> bytes);
// Appends a record to the file `name` (created when missing, DOS name rules)
// in one write, opening it with O_APPEND itself: the lines of doors adding
// to one file at once all stay, whole. 1 when all of it was written, else 0
// and `error` says why.
int dos_append_file(const char* name, std::span<const char> bytes, Text<160>& error);

// A change to a shared file: given its whole bytes (empty for a file that
// was not there), change(bytes, ctx) edits them in place and returns 1 to
// store them, 0 to leave the file as it was.
struct DosFileChange {
    int (*change)(std::string& bytes, void* ctx);
    void* ctx;
};
// A read-modify-write no other node can cut into: the file (created empty
// when missing) is locked with flock(), read whole, changed, and replaced
// atomically as dos_replace_file does, all before the lock goes. A door
// waiting for the lock then reads the new file. The kernel releases the
// lock of a door that is killed, so none is ever left held. 1 when the
// change is stored (or the change left the file as it was), else 0 with
// `error` saying why and the file untouched.
int dos_update_file(const char* name, DosFileChange change, Text<160>& error);

// A file read in text mode, with the stream's end-of-file flag: it becomes
// set when a read had to fetch more and found nothing (or found 1Ah).
struct DosTextReader {
    FILE* f = nullptr;
    bool at_eof = false;
    bool failed = false;
    DosTextReader() = default;
    DosTextReader(const DosTextReader&) = delete;
    DosTextReader& operator=(const DosTextReader&) = delete;
    ~DosTextReader();
};
int dos_text_open(DosTextReader& r, const char* name);  // 1 when open
int dos_text_getc(DosTextReader& r);                     // byte, or EOF
// Like fgets: at most size - 1 bytes, stops after a line feed (kept).
// Returns the count read; 0 means nothing could be read.
std::size_t dos_text_gets(DosTextReader& r, char* buf, std::size_t size);

// Reads a whole file as raw bytes; 1 on success.
int dos_read_all(const char* name, std::string& out);

// Replaces a file whole and atomically: the bytes go to a temporary file of
// an unpredictable name beside it, which is flushed to disk and renamed over
// the old one; the directory is flushed too. A symbolic link is followed, so
// the file it names is replaced and the link stays. The new file keeps the
// old one's owner (where allowed) and permissions, never set-user-ID or
// set-group-ID. Temporary files of our own for the same file left by a save
// that was killed are removed once they are ten minutes old. A FIFO, device
// or directory in the file's place is never replaced. On any failure the old
// file stays untouched, the temporary file is removed, 0 is returned and
// `error` says what went wrong.
int dos_replace_file(const char* name, std::span<const char> bytes, Text<160>& error);
// The file dos_replace_file would replace for `name`: the DOS name resolved
// and symbolic links followed (the file need not exist). 0 for a link loop.
int dos_replace_target(const char* name, DosPath& target);
// LF to CR LF, as a text-mode write stores it.
std::string dos_text_encode(std::string_view text);
// Text-mode bytes as a text-mode read gives them: CRs dropped, the end at
// the first 1Ah.
std::string dos_text_decode(std::string_view bytes);
