/*
 * Wraps SQLite's default VFS in one registered as the new default, so tests can see what a power
 * cut would leave of data.db. Every write, truncate, sync and unlink of the main database, its
 * rollback journal and its log passes through the wrapper, which records in one shared Watch which
 * of these files have changes not yet synced and which unlinks a folder sync has not yet made
 * final. With images kept, each successful sync copies the file as it then is to a sibling
 * ".synced-image" file, and a file that was already there when opened gets one too.
 * SimulatePowerCut then puts each data.db file back to its image, or removes it when it has none.
 * Counters of syncs, sleeps and log commits let tests check how often the program asked for
 * durability; InstallPowerCutVfs must run before the connections to watch are opened.
 */
#include "tests/support/power_cut_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace vantorel::test_support {
namespace {

namespace fs = std::filesystem;

// Appended to a watched file's full path to name its last synced copy, e.g. /x/data.db becomes
// /x/data.db.synced-image.
constexpr const char* kImageSuffix = ".synced-image";
// The files SimulatePowerCut handles, appended to "data.db": the database, its rollback journal
// and its log; no other file name is restored by the cut.
constexpr const char* kWatchedSuffixes[] = {"", "-journal", "-wal"};

// Process-wide state shared by every wrapped file and by the test-facing functions: the two sets
// and keepImages are guarded by mutex, and the counters are atomic and read without it.
struct Watch {
    std::mutex mutex;
    bool keepImages = false;
    std::set<std::string> dirty;             // written or truncated since the last sync
    std::set<std::string> unlinkedUnsynced;  // unlinked, the folder not synced since
    // The default VFS as found at install, to which every call is passed on; it stays null until
    // InstallPowerCutVfs first runs.
    sqlite3_vfs* real = nullptr;
    std::atomic<int64_t> fileSyncs{0};
    std::atomic<int64_t> folderSyncs{0};
    std::atomic<int64_t> sleeps{0};
    std::atomic<int64_t> sleptMicroseconds{0};
    std::atomic<int64_t> logCommits{0};
};

Watch& watch() {
    static Watch w;
    return w;
}

std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// base must stay first so that SQLite's pointer to the file is also a pointer to the shim; the
// default VFS's own file object sits right after it, in the space that the registered szOsFile
// adds.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;  // follows this struct in the same allocation
    std::string* path;   // null for a file that is not watched
    bool syncsFolder;    // a new journal or log: SQLite syncs its folder at its first sync
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

// Copies the file as it is now (through SQLite's own handle) to its image.
void WriteImage(sqlite3_file* real, const std::string& path) {
    // A file whose size or bytes cannot be read keeps its older image, so a cut would restore that
    // one.
    sqlite3_int64 size = 0;
    if (real->pMethods->xFileSize(real, &size) != SQLITE_OK) return;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0 && real->pMethods->xRead(real, bytes.data(), static_cast<int>(size), 0) != SQLITE_OK) return;
    std::ofstream(path + kImageSuffix, std::ios::binary | std::ios::trunc).write(bytes.data(), size);
}

int Close(sqlite3_file* f) {
    auto* shim = reinterpret_cast<ShimFile*>(f);
    const int rc = shim->real->pMethods ? shim->real->pMethods->xClose(shim->real) : SQLITE_OK;
    // Frees the path copy made at open; the shim's own memory belongs to SQLite.
    delete shim->path;
    shim->path = nullptr;
    return rc;
}
int Read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
    return Real(f)->pMethods->xRead(Real(f), buf, amount, offset);
}
// True when `buf` is the header of a log frame that ends a commit: SQLite writes each frame's
// 24-byte header on its own, and a commit's last frame names the file's size in pages after it
// (big-endian, bytes 4-7), 0 in every other frame.
bool CommitFrameHeader(const std::string* path, const void* buf, int amount) {
    // Example: a 24-byte write to data.db-wal whose bytes 4-7 are 00 00 00 05 ends a commit that
    // leaves a 5-page database and is counted; all four zero, or a full page write, is not.
    if (!path || amount != 24 || !path->ends_with("-wal")) return false;
    const auto* bytes = static_cast<const unsigned char*>(buf);
    return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

int Write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
    const int rc = Real(f)->pMethods->xWrite(Real(f), buf, amount, offset);
    // A commit is counted only after the real write succeeded.
    if (rc == SQLITE_OK && CommitFrameHeader(reinterpret_cast<ShimFile*>(f)->path, buf, amount))
        watch().logCommits.fetch_add(1, std::memory_order_relaxed);
    // The file is marked dirty whatever the write returned, and stays so until its next successful
    // sync.
    if (const std::string* path = reinterpret_cast<ShimFile*>(f)->path) {
        std::lock_guard lock(watch().mutex);
        watch().dirty.insert(*path);
    }
    return rc;
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    const int rc = Real(f)->pMethods->xTruncate(Real(f), size);
    if (const std::string* path = reinterpret_cast<ShimFile*>(f)->path) {
        std::lock_guard lock(watch().mutex);
        watch().dirty.insert(*path);
    }
    return rc;
}
int Sync(sqlite3_file* f, int flags) {
    auto* shim = reinterpret_cast<ShimFile*>(f);
    const int rc = shim->real->pMethods->xSync(shim->real, flags);
    // A failed sync counts nothing and leaves the file dirty and its image as it was.
    if (rc != SQLITE_OK) return rc;
    Watch& w = watch();
    w.fileSyncs.fetch_add(1, std::memory_order_relaxed);
    if (shim->syncsFolder) w.folderSyncs.fetch_add(1, std::memory_order_relaxed);
    if (!shim->path) return rc;
    std::lock_guard lock(w.mutex);
    w.dirty.erase(*shim->path);
    // Only the first sync of a newly created journal or log stands for the folder's sync; clearing
    // syncsFolder below keeps later syncs from counting again.
    if (shim->syncsFolder) {
        // The folder's sync makes every earlier unlink in it final.
        for (auto it = w.unlinkedUnsynced.begin(); it != w.unlinkedUnsynced.end();) {
            // Example: after data.db-journal was unlinked without a folder sync, the first sync of
            // a new data.db-wal in the same folder drops the journal's image, so a later cut
            // leaves no journal.
            if (FolderOf(*it) == FolderOf(*shim->path)) {
                std::error_code ec;
                fs::remove(*it + kImageSuffix, ec);
                it = w.unlinkedUnsynced.erase(it);
            } else {
                ++it;
            }
        }
        shim->syncsFolder = false;
    }
    // Taken after the sync succeeded, so the image holds the bytes just made durable.
    if (w.keepImages) WriteImage(shim->real, *shim->path);
    return rc;
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); }

// Memory-mapped reads would bypass nothing we watch, but the real methods' version decides
// whether SQLite calls them; version 2 (no xFetch) keeps it simple.
const sqlite3_io_methods kMethods = {2,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     ShmMap,
                                     ShmLock,
                                     ShmBarrier,
                                     ShmUnmap,
                                     nullptr,
                                     nullptr};

bool Watched(const char* name, int flags) {
    // Files without a name are never watched, and of named ones only the main database, its
    // journal and its log.
    return name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL));
}

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    Watch& w = watch();
    auto* shim = reinterpret_cast<ShimFile*>(f);
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    shim->path = nullptr;
    shim->syncsFolder = false;
    // Left null so that, when the real open fails, SQLite has no close to call on the shim.
    shim->base.pMethods = nullptr;
    const bool watched = Watched(name, flags);
    std::error_code ec;
    // Checked before the real open, because an open with SQLITE_OPEN_CREATE makes the file exist.
    const bool existed = watched && fs::exists(name, ec);
    const int rc = w.real->xOpen(w.real, name, shim->real, flags, out_flags);
    if (rc != SQLITE_OK) return rc;
    shim->base.pMethods = &kMethods;
    if (!watched) return rc;
    shim->path = new std::string(name);
    shim->syncsFolder =
        (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) && (flags & SQLITE_OPEN_CREATE);
    std::lock_guard lock(w.mutex);
    // A file there before it was opened is taken as on the disk already.
    if (existed && w.keepImages && !fs::exists(*shim->path + kImageSuffix, ec))
        WriteImage(shim->real, *shim->path);
    (void)vfs;
    return rc;
}

int Delete(sqlite3_vfs*, const char* name, int sync_folder) {
    Watch& w = watch();
    const int rc = w.real->xDelete(w.real, name, sync_folder);
    if (rc != SQLITE_OK) return rc;
    // A delete that syncs the folder counts as a folder sync and makes the unlink final at once:
    // the image goes too, so a cut will not bring the file back.
    if (sync_folder) w.folderSyncs.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(w.mutex);
    w.dirty.erase(name);
    std::error_code ec;
    if (sync_folder) {
        w.unlinkedUnsynced.erase(name);
        fs::remove(std::string(name) + kImageSuffix, ec);
    } else if (fs::exists(std::string(name) + kImageSuffix, ec)) {
        // The unlink is not on the disk yet: a cut brings the file back as it was last synced.
        w.unlinkedUnsynced.insert(name);
    }
    return rc;
}

int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return watch().real->xAccess(watch().real, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return watch().real->xFullPathname(watch().real, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return watch().real->xDlOpen(watch().real, name); }
void DlError(sqlite3_vfs*, int n, char* out) { watch().real->xDlError(watch().real, n, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return watch().real->xDlSym(watch().real, handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle) { watch().real->xDlClose(watch().real, handle); }
int Randomness(sqlite3_vfs*, int n, char* out) { return watch().real->xRandomness(watch().real, n, out); }
int Sleep(sqlite3_vfs*, int us) {
    // Counts each sleep SQLite asks for and its length before sleeping for real.
    watch().sleeps.fetch_add(1);
    watch().sleptMicroseconds.fetch_add(us);
    return watch().real->xSleep(watch().real, us);
}
int CurrentTime(sqlite3_vfs*, double* out) { return watch().real->xCurrentTime(watch().real, out); }
int GetLastError(sqlite3_vfs*, int n, char* out) { return watch().real->xGetLastError(watch().real, n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return watch().real->xCurrentTimeInt64(watch().real, out);
}

}  // namespace

void InstallPowerCutVfs(bool keep_images) {
    // Static because SQLite keeps this pointer for as long as the VFS stays registered.
    static sqlite3_vfs vfs;
    Watch& w = watch();
    {
        std::lock_guard lock(w.mutex);
        w.keepImages = keep_images;
    }
    // Registration happens once per process; a later call only switches whether images are kept.
    if (w.real) return;
    sqlite3_initialize();
    w.real = sqlite3_vfs_find(nullptr);
    vfs = {.iVersion = 2,
           .szOsFile = static_cast<int>(sizeof(ShimFile)) + w.real->szOsFile,
           .mxPathname = w.real->mxPathname,
           .pNext = nullptr,
           .zName = "power-cut",
           .pAppData = nullptr,
           .xOpen = Open,
           .xDelete = Delete,
           .xAccess = Access,
           .xFullPathname = FullPathname,
           .xDlOpen = DlOpen,
           .xDlError = DlError,
           .xDlSym = DlSym,
           .xDlClose = DlClose,
           .xRandomness = Randomness,
           .xSleep = Sleep,
           .xCurrentTime = CurrentTime,
           .xGetLastError = GetLastError,
           .xCurrentTimeInt64 = CurrentTimeInt64,
           .xSetSystemCall = nullptr,
           .xGetSystemCall = nullptr,
           .xNextSystemCall = nullptr};
    // The 1 makes it the default VFS, so each connection opened afterwards without a named VFS
    // goes through the shim.
    sqlite3_vfs_register(&vfs, 1);
}

std::vector<std::string> UnsyncedChanges() {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    std::vector<std::string> changes;
    // Dirty files come first, then unlinks, each group ordered by full path; only file names
    // appear, e.g. "data.db-wal: write".
    for (const std::string& path : w.dirty) changes.push_back(fs::path(path).filename().string() + ": write");
    for (const std::string& path : w.unlinkedUnsynced)
        changes.push_back(fs::path(path).filename().string() + ": unlink");
    return changes;
}

SyncCount SyncsSoFar() {
    const Watch& w = watch();
    return {w.fileSyncs.load(std::memory_order_relaxed), w.folderSyncs.load(std::memory_order_relaxed)};
}

SleepCount SleepsSoFar() {
    const Watch& w = watch();
    return {w.sleeps.load(std::memory_order_relaxed), w.sleptMicroseconds.load(std::memory_order_relaxed)};
}

int64_t LogCommitsSoFar() { return watch().logCommits.load(std::memory_order_relaxed); }

void SimulatePowerCut(const std::string& folder) {
    std::error_code ec;
    for (const char* suffix : kWatchedSuffixes) {
        const fs::path file = fs::path(folder) / (std::string("data.db") + suffix);
        const fs::path image = fs::path(file.string() + kImageSuffix);
        // overwrite_existing also recreates a file that an unsynced unlink already removed.
        if (fs::exists(image, ec)) {
            fs::copy_file(image, file, fs::copy_options::overwrite_existing, ec);
            fs::remove(image, ec);
        } else {
            // No image means none of the file is taken as on the disk, so it goes; without kept
            // images every watched data.db file is removed.
            fs::remove(file, ec);
        }
    }
    // The shared-memory index is dropped whatever state it had.
    fs::remove(fs::path(folder) / "data.db-shm", ec);
}

}  // namespace vantorel::test_support
