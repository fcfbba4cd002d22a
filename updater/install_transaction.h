// Installing a set of files into the program folder all or nothing, and the one folder the
// updater keeps its temporaries in.
//
// Every temporary of the updater (downloads, the new files on their way, the replaced files kept
// until the last new one is in place, the install's journal) lives in the staging folder
// ".vantorel-update" at the top of the program folder. The inventory leaves it out, and each start
// first finishes or undoes what a killed run left in it and then empties it; the end of a run
// removes it.
//
// An install checks every target before it changes anything (a regular file or nothing; every
// folder on the way a folder or creatable; on the staging folder's file system), moves the new
// files into the staging folder flushed to disk, writes its journal, and only then renames the
// new files over their targets one after the other, each replaced file kept as a hard link (a
// copy where the file system has none) in the staging folder. When a step fails, or a run is
// killed before its journal is marked complete, the replaced files go back and the new files and
// folders go away: the program folder holds either every new file or none.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace updater {

inline constexpr const char* kStagingFolderName = ".vantorel-update";

// programFolder + "/" + kStagingFolderName.
std::string StagingFolder(const std::string& programFolder);

// The start of a run (with the single-instance lock held): an install a killed run left is
// finished (its journal was marked complete) or undone, everything else in the staging folder is
// removed, and the staging folder with its "downloads" folder is made (only the user may enter).
// Returns the download folder; "" when it cannot be made.
std::string OpenStaging(const std::string& programFolder);

// The end of a run: the staging folder is removed.
void CloseStaging(const std::string& programFolder);

struct InstallItem {
    std::string source;  // the checked file; moved away by the install
    std::string target;  // below the program folder
};

struct InstallFailure {
    size_t index = 0;  // of the item that failed
};

// Installs every item or none (see above). An installed file takes the mode of the target it
// replaces; a new file is 0755 when it starts like a program ("\x7F" "ELF" or "#!"), else 0644.
// nullopt when every file is in place.
std::optional<InstallFailure> InstallAll(const std::string& programFolder,
                                         const std::vector<InstallItem>& items);

// The steps of an install that change something, for tests that fail one or end the process
// there (Tuning::install_step).
enum class InstallStep { kPrepare, kJournal, kFolder, kBackup, kRename, kComplete, kCleanUp };

// Keeps the file at `path` in the staging folder under `name` (a hard link, else a copy) and
// returns where; "" when it cannot. PutBack renames it over `path` again.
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
