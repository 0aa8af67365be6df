// The note's history: every note a save writes, kept beside the note in a
// directory of its own ("<note>.history/", next to the file a link names),
// so a sysop can see and put back any of the last notes.
//
// One file per entry, "<number>.note": a short header (time, kind, author,
// node, heading, size) and the note's bytes. Numbers count up from 1 and are
// never given twice: "<dir>/.state" records the highest one given out (and
// the count the door's last save kept), so neither a history emptied by a
// count of 0, nor an entry dropped, nor one a killed save never finished
// frees its number. A save runs under a lock on "<dir>/.lock", so saves of
// several nodes follow each other, and in this order:
//   1. the numbers it takes are recorded in ".state"; a note on disk that
//      the newest entry does not hold (a board from before the history, a
//      note copied in by hand) is recorded first, author unknown;
//   2. the new entry is written whole (temporary file, flushed, renamed) as
//      "<number>.note.new", a save in flight;
//   3. the note is replaced (atomically, see dos_replace_file);
//   4. the entry is renamed to "<number>.note": the save is done;
//   5. the oldest entries beyond the count kept are removed.
// A save killed anywhere leaves the old note or the new one. An entry in
// flight whose bytes are the note's is the note's own (the save stopped
// between steps 3 and 4) and counts as done; any other was never the note.
// The next save finishes that picture on disk (renames the one, removes the
// others and any temporary file). Readers take the same view without writing
// anything, so a user who may only read the history can list and show it;
// they never see a part of an entry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform/text.h"

// PINWALL_HISTORY: how many entries the door keeps.
constexpr int history_default_keep = 100;
constexpr int history_max_keep = 100000;

enum class HistoryKind : uint8_t { saved, found, restored };

struct HistoryEntry {
    uint32_t number = 0;
    int64_t time = 0;          // calendar seconds of the save
    HistoryKind kind = HistoryKind::saved;
    uint32_t restored_from = 0;  // restored: the entry put back
    int32_t node = -1;         // -1: not known
    Text<36> author{};         // empty: not known
    Text<15> heading{};
    std::size_t size = 0;      // bytes of the note
};

// PINWALL_HISTORY read into `keep` (the default when unset); 0 with a
// sentence naming the setting when it is no count from 0 to history_max_keep.
int history_keep_setting(int& keep, Text<160>& problem);

// The history directory of the note at `note_path`: beside the file a save
// replaces. 0 when the note's links cannot be followed.
int history_dir_of(const char* note_path, DosPath& dir);

// Saves `bytes` as the note and records them as `entry` says (number, size
// and, when 0, time given by the save), keeping the newest `keep` entries;
// `keep` is recorded for restores. With keep 0 nothing is recorded and an
// existing history is emptied. 0 with `error` when the note was not
// replaced.
int history_save_note(const char* note_path, std::span<const char> bytes, HistoryEntry entry,
                      int keep, Text<160>& error);

// Puts entry `number` back as the note, recorded as a restore of it by
// `entry`'s author and node (its number filled in). The history keeps the
// count the door's last save kept; with none recorded nothing is dropped.
// 0 with `error` when the note was not replaced (no such entry among them).
int history_restore_note(const char* note_path, uint32_t number, HistoryEntry& entry,
                         Text<160>& error);

// The entries, newest first; an empty list when there is no history. Reads
// only (see above). 0 with `error` when the history cannot be read.
int history_list(const char* note_path, std::vector<HistoryEntry>& out, Text<160>& error);

// Entry `number` and its note's bytes, read only; 0 with `error` when there
// is none.
int history_read_entry(const char* note_path, uint32_t number, HistoryEntry& entry,
                       std::string& bytes, Text<160>& error);

// For tests: called at each numbered step of a save while it holds the lock
// (history_step_* below), so a test can stop a save there.
enum HistoryStep : int {
    history_step_locked = 1,
    history_step_found_recorded,
    history_step_entry_written,
    history_step_note_replaced,
    history_step_entry_done,
    history_step_pruned,
};
extern void (*history_step_hook)(int step);
