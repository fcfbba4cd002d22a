// A SQLite file system for tests that knows what a power cut would keep: only what was synced.
//
// Installed as the default VFS of the process, it passes every call to the system's own and
// watches the database files (data.db, its rollback journal and its write-ahead log):
//   - a write or truncation is lost until the file is synced;
//   - a file created now exists on the disk only after its first sync (SQLite syncs the folder at
//     a new journal's first sync);
//   - an unlink without a folder sync can come back (the file as it was last synced), until the
//     folder is synced.
// UnsyncedChanges() says what a power cut at this moment would undo. With images on, each sync
// also copies the file as synced to "<file>.synced-image", and SimulatePowerCut() puts the folder
// back to those images afterwards, as the disk would hold it after the cut. SyncsSoFar() counts
// the syncs SQLite asked for (benchmarks print them per order); SleepsSoFar() the waits it asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel::test_support {

// Registers the VFS as the default (once per process); `keep_images`: make the synced images.
void InstallPowerCutVfs(bool keep_images);

// The database files whose last changes a power cut now would undo ("data.db-journal: unlink",
// "data.db: write", ...); empty when everything SQLite wrote so far is on the disk.
std::vector<std::string> UnsyncedChanges();

// The syncs SQLite asked for through this file system since it was installed: of files (data.db,
// its journal or log, each one fsync or fdatasync) and of their folder (an fsync of the folder
// after a new journal or log is first synced, and after an unlink that must be on the disk).
struct SyncCount {
    int64_t files = 0;
    int64_t folders = 0;
    int64_t total() const { return files + folders; }
};
SyncCount SyncsSoFar();

// The sleeps SQLite asked for through this file system since it was installed: a busy handler
// waiting for another process's lock sleeps through it, so a test tells "it did not wait" by
// counting them, whatever the machine's load. `microseconds` adds up what was asked for.
struct SleepCount {
    int64_t calls = 0;
    int64_t microseconds = 0;
};
SleepCount SleepsSoFar();

// The commits SQLite wrote to a write-ahead log through this file system since it was installed
// (the frames that end a commit).
int64_t LogCommitsSoFar();

// After the process that ran with images ended (killed): every watched file of `folder` becomes
// its synced image, or goes when it never was synced; the wal-index (-shm) goes too (it lives in
// memory and is rebuilt from the log). The images are removed.
void SimulatePowerCut(const std::string& folder);

}  // namespace vantorel::test_support
