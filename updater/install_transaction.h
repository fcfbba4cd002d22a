// Installing a set of files into the program folder all or nothing, and the one folder the
// updater keeps its temporaries in.
//
// Every temporary of the updater (downloads, the new files on their way, the replaced files kept
// until the last new one is in place, the install's journal) lives in the staging folder
// ".vantorel-update" at the top of the program folder. The inventory leaves it out, and each start
// first finishes or undoes what a killed run left in it and then empties it; the end of a run
// removes it (but for what must outlive the run: files not put back, the old updater a
// self-update kept).
//
// An install checks every target before it changes anything (a regular file or nothing; every
// folder on the way a folder or creatable; on the staging folder's file system), moves the new
// files into the staging folder flushed to disk, and writes its journal (on disk with the staging
// folder). Then, so that a power cut keeps what a kill would: every replaced file is kept as a hard
// link (a copy where the file system has none) in the staging folder, the staging folder is synced
// once, the new folders are made and their parents synced, and only then are the new files renamed
// over their targets; the target folders are synced before the journal is marked complete, and the
// journal goes (staging folder synced) before anything else of the staging folder. When a step
// fails, or a run is killed before the journal is marked complete, the replaced files go back and
// the new files and folders go away: the program folder holds either every new file or none.
//
// Putting back reports whether every file came back. When one did not, the journal and the kept
// files stay in the staging folder (also past the end of the run), the failure names each file and
// where its old content lies, and every later install is refused until a start has put them back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace updater {

inline constexpr const char* kStagingFolderName = ".vantorel-update";
// The old updater a self-update keeps in the staging folder until the new one has finished a run
// (self_update.h); neither a start nor CloseStaging removes it.
inline constexpr const char* kPreviousUpdaterName = "updater-previous";
// Beside it: the record that the new updater has finished a run (it then stays only until the old
// one has left), and the client's note that it put the old one back (said at the client's next
// start). Both stay like the old updater.
inline constexpr const char* kUpdaterFinishedRecordName = "updater-previous.finished";
inline constexpr const char* kUpdaterRestoredNoteName = "updater-restored";

// programFolder + "/" + kStagingFolderName.
std::string StagingFolder(const std::string& programFolder);

// The start of a run (with the single-instance lock held): an install a killed run left is
// finished (its journal was marked complete) or undone, everything else in the staging folder is
// removed (but the old updater a self-update kept, and what could not be put back), and the
// staging folder with its "downloads" folder is made (only the user may enter). Returns the
// download folder; "" when it cannot be made.
std::string OpenStaging(const std::string& programFolder);

// The end of a run: the staging folder is removed, but for files an install could not put back
// and the old updater a self-update kept.
void CloseStaging(const std::string& programFolder);

struct InstallItem {
    std::string source;  // the checked file; moved away by the install
    std::string target;  // below the program folder
};

// A file an install could not put back as it was.
struct NotPutBack {
    std::string target;
    std::string kept;  // where its old content lies; "" for a new file that could not be removed
};

struct InstallFailure {
    enum class Kind {
        kFile,            // item `index` could not be placed; every file is as it was
        kRecord,          // the journal (the install record) could not be written; every file as it was
        kNotPutBack,      // item `index` failed and `files` could not be put back
        kPendingPutBack,  // refused: an earlier install's `files` are not back yet
    };
    Kind kind = Kind::kFile;
    size_t index = 0;  // of the item that failed
    std::vector<NotPutBack> files{};
};

// The files an earlier install could not put back (its journal still in the staging folder).
std::vector<NotPutBack> PendingPutBacks(const std::string& programFolder);

// Installs every item or none (see above). An installed file takes the mode of the target it
// replaces; a new file is 0755 when it starts like a program ("\x7F" "ELF" or "#!"), else 0644.
// nullopt when every file is in place.
std::optional<InstallFailure> InstallAll(const std::string& programFolder,
                                         const std::vector<InstallItem>& items);

// The steps of an install that change something, for tests that fail one or end the process
// there (Tuning::install_step). kPutBack: one replaced file going back.
enum class InstallStep { kPrepare, kJournal, kFolder, kBackup, kRename, kComplete, kCleanUp, kPutBack };

// The file-system calls of installs, keeping and putting back, each told to Tuning::fs_observer
// before it is made (tests check their order: what a power cut keeps is only what was synced).
enum class FsCall { kWrite, kLink, kRename, kUnlink, kMakeFolder, kRemoveFolder, kSync };
struct FsEvent {
    FsCall call;
    std::string path;
    std::string to{};  // kLink, kRename
};

// Keeps the file at `path` in the staging folder under `name` (a hard link, else a copy) and
// returns where; "" when it cannot. PutBack renames it over `path` again and syncs its folder.
std::string KeepCopy(const std::string& programFolder, const std::string& path, const std::string& name);
bool PutBack(const std::string& kept, const std::string& path);

// Temporaries that an earlier version of the updater left beside the files it replaced
// (".<name>.update-XXXXXX"): not program files, never inventoried, removed at start.
bool IsLegacyTemporaryName(const std::string& name);
void RemoveLegacyTemporaries(const std::string& programFolder);
// The private download folders ("vantorel-update-XXXXXX") an earlier version left in the temporary
// folder; removed when no other updater of the user runs.
void RemoveLegacyDownloadFolders(const std::string& ownFileName);

}  // namespace updater
