#include "updater/install_transaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "updater/process_control.h"
#include "updater/updater_tuning.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

constexpr const char* kJournal = "journal";
constexpr const char* kJournalTemp = "journal.tmp";
constexpr const char* kComplete = "complete";

// Asks the test hook whether the step may run; true without one.
bool Step(InstallStep step, size_t index) {
    const auto& hook = GetTuning().install_step;
    return !hook || hook(step, index);
}

void Observe(FsCall call, const std::string& path, const std::string& to = {}) {
    if (const auto& observer = GetTuning().fs_observer) observer(FsEvent{call, path, to});
}

bool Link(const std::string& from, const std::string& to) {
    Observe(FsCall::kLink, from, to);
    return link(from.c_str(), to.c_str()) == 0;
}

bool Rename(const std::string& from, const std::string& to) {
    Observe(FsCall::kRename, from, to);
    return rename(from.c_str(), to.c_str()) == 0;
}

bool Unlink(const std::string& path) {
    Observe(FsCall::kUnlink, path);
    return unlink(path.c_str()) == 0;
}

bool MakeFolder(const std::string& path, mode_t mode) {
    Observe(FsCall::kMakeFolder, path);
    return mkdir(path.c_str(), mode) == 0;
}

bool RemoveFolder(const std::string& path) {
    Observe(FsCall::kRemoveFolder, path);
    return rmdir(path.c_str()) == 0;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// fsync of a file or a folder (a folder's entries: what renames, links and unlinks did in it).
bool SyncPath(const std::string& path) {
    Observe(FsCall::kSync, path);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Copies `source` to a new file `target` with `mode`, flushed to disk.
bool CopyFile(const std::string& source, const std::string& target, mode_t mode) {
    Observe(FsCall::kWrite, target);
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    close(in);
    if (ok) Observe(FsCall::kSync, target);
    ok = ok && fchmod(out, mode) == 0 && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    if (!ok) unlink(target.c_str());
    return ok;
}

// The mode of an installed file: that of the target it replaces; for a new file 0755 when it
// starts like a program, else 0644.
mode_t InstallMode(const std::string& source, const std::string& target) {
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0) return existing.st_mode & 07777;
    char head[4] = {};
    ssize_t size = 0;
    if (const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        size = read(fd, head, sizeof head);
        close(fd);
    }
    const std::string_view start(head, static_cast<size_t>(std::max<ssize_t>(size, 0)));
    if (start.starts_with(std::string_view("\x7F"
                                           "ELF",
                                           4)) ||
        start.starts_with("#!"))
        return 0755;
    return 0644;
}

// The new file of an install, moved (on the same file system) or copied into the staging folder
// with its mode, on disk before anything is renamed.
bool PrepareNewFile(const std::string& source, const std::string& target, const std::string& staged) {
    const mode_t mode = InstallMode(source, target);
    if (Rename(source, staged)) {
        return chmod(staged.c_str(), mode) == 0 && SyncPath(staged);
    }
    return errno == EXDEV && CopyFile(source, staged, mode);
}

// What the journal holds: the folders the install creates (shallow first) and, per item, its
// target and whether the target existed. Records are NUL-terminated fields, so any path fits.
struct Journal {
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, bool>> files;  // target, existed

    std::string Encode() const {
        std::string out;
        for (const std::string& folder : folders) out += std::string("D", 1) + '\0' + folder + '\0';
        for (const auto& [target, existed] : files)
            out += std::string(existed ? "F1" : "F0") + '\0' + target + '\0';
        return out;
    }
    static std::optional<Journal> Decode(const std::string& text) {
        Journal journal;
        std::vector<std::string> fields;
        for (size_t from = 0, at; (at = text.find('\0', from)) != std::string::npos; from = at + 1) {
            fields.push_back(text.substr(from, at - from));
        }
        if (fields.size() % 2 != 0) return std::nullopt;
        for (size_t i = 0; i < fields.size(); i += 2) {
            if (fields[i] == "D") {
                journal.folders.push_back(fields[i + 1]);
            } else if (fields[i] == "F1" || fields[i] == "F0") {
                journal.files.emplace_back(fields[i + 1], fields[i] == "F1");
            } else {
                return std::nullopt;
            }
        }
        return journal;
    }
};

std::string NewName(size_t k) { return "new-" + std::to_string(k); }
std::string OldName(size_t k) { return "old-" + std::to_string(k); }

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Puts the program folder back as it was before the journal's install: each replaced file back,
// each new file and created folder away; last change first; the folders synced. Safe to run again
// after a kill or a power cut. Returns what did not come back (a kept file stays where it is then).
std::vector<NotPutBack> Undo(const std::string& staging, const Journal& journal) {
    std::vector<NotPutBack> missing;
    std::set<std::string> folders;
    for (size_t k = journal.files.size(); k-- > 0;) {
        const auto& [target, existed] = journal.files[k];
        folders.insert(fs::path(target).parent_path().string());
        const std::string old = staging + "/" + OldName(k);
        if (Exists(old)) {
            if (!Step(InstallStep::kPutBack, k) || !Rename(old, target)) {
                missing.push_back({target, old});
                continue;
            }
            // A kept file still linked to its target (not yet replaced) renames onto itself, which
            // changes nothing: the link goes.
            if (Exists(old)) Unlink(old);
        } else if (!existed && Exists(target)) {
            if (!Step(InstallStep::kPutBack, k) || !Unlink(target)) missing.push_back({target, {}});
        }
    }
    for (size_t k = journal.folders.size(); k-- > 0;) {
        if (Exists(journal.folders[k]) && RemoveFolder(journal.folders[k]))
            folders.insert(fs::path(journal.folders[k]).parent_path().string());
    }
    for (const std::string& folder : folders) {
        if (Exists(folder)) SyncPath(folder);
    }
    std::reverse(missing.begin(), missing.end());
    return missing;
}

std::optional<std::string> ReadFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

bool WriteJournal(const std::string& staging, const Journal& journal) {
    const std::string temp = staging + "/" + kJournalTemp;
    Observe(FsCall::kWrite, temp);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string text = journal.Encode();
    bool ok = WriteAll(fd, text.data(), text.size());
    if (ok) Observe(FsCall::kSync, temp);
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    // Only a complete journal ever stands under its name.
    return ok && Rename(temp, staging + "/" + kJournal) && SyncPath(staging);
}

bool MarkComplete(const std::string& staging) {
    const std::string path = staging + "/" + kComplete;
    Observe(FsCall::kWrite, path);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return SyncPath(staging);
}

// The journal's end after the install was complete or undone (its folders synced): the journal
// first and on disk, since a journal without its kept files or its complete mark would undo
// again; then the rest.
void DropJournal(const std::string& staging, size_t files) {
    Unlink(staging + "/" + kJournal);
    SyncPath(staging);
    Unlink(staging + "/" + kComplete);
    for (size_t k = 0; k < files; ++k) {
        for (const std::string& name : {OldName(k), NewName(k)}) {
            if (Exists(staging + "/" + name)) Unlink(staging + "/" + name);
        }
    }
}

// The journal in the staging folder, when one stands there and can be read.
std::optional<Journal> ReadJournal(const std::string& staging) {
    const std::optional<std::string> text = ReadFile(staging + "/" + kJournal);
    return text ? Journal::Decode(*text) : std::nullopt;
}

// What of the journal's install is not as it was before (the journal still there): each replaced
// file still kept, each new file still present.
std::vector<NotPutBack> NotBack(const std::string& staging, const Journal& journal) {
    std::vector<NotPutBack> files;
    for (size_t k = 0; k < journal.files.size(); ++k) {
        const auto& [target, existed] = journal.files[k];
        const std::string old = staging + "/" + OldName(k);
        if (Exists(old)) {
            files.push_back({target, old});
        } else if (!existed && Exists(target)) {
            files.push_back({target, {}});
        }
    }
    return files;
}

// Removes everything in the staging folder but the entries named in `keep`.
void ClearStaging(const std::string& staging, const std::set<std::string>& keep) {
    std::error_code error;
    for (fs::directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
        if (keep.count(it->path().filename().string()) != 0) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

// Checks one target before anything changes; adds the folders it needs to `missing` (shallow
// first). False when the install could not place it.
bool CheckTarget(const std::string& target, dev_t stagingDevice, std::vector<std::string>& missing) {
    struct stat info {};
    if (lstat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return false;
    } else if (errno != ENOENT) {
        return false;  // a file where a folder must be, or no access
    }
    std::vector<std::string> needed;
    fs::path folder = fs::path(target).parent_path();
    for (;;) {
        if (lstat(folder.c_str(), &info) == 0) break;
        if (errno != ENOENT || folder == folder.parent_path()) return false;
        needed.push_back(folder.string());
        folder = folder.parent_path();
    }
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_dev != stagingDevice ||
        access(folder.c_str(), W_OK | X_OK) != 0) {
        return false;
    }
    for (auto it = needed.rbegin(); it != needed.rend(); ++it) {
        if (std::find(missing.begin(), missing.end(), *it) == missing.end()) missing.push_back(*it);
    }
    return true;
}

}  // namespace

std::string StagingFolder(const std::string& programFolder) {
    return programFolder + "/" + kStagingFolderName;
}

std::string OpenStaging(const std::string& programFolder) {
    const std::string staging = StagingFolder(programFolder);
    struct stat info {};
    std::set<std::string> keep = {kPreviousUpdaterName, kUpdaterFinishedRecordName, kUpdaterRestoredNoteName};
    if (lstat(staging.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        Unlink(staging);
    } else if (lstat(staging.c_str(), &info) == 0) {
        if (const std::optional<Journal> journal = ReadJournal(staging)) {
            const bool complete = Exists(staging + "/" + kComplete);
            if (complete || Undo(staging, *journal).empty()) {
                DropJournal(staging, journal->files.size());
            } else {
                // Not every file came back: the journal and its kept files wait for the next start.
                keep.insert(kJournal);
                for (size_t k = 0; k < journal->files.size(); ++k) keep.insert(OldName(k));
            }
        }
        ClearStaging(staging, keep);
    }
    if (mkdir(staging.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // Only the user may enter, also where the folder was kept.
    if (lstat(staging.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        chmod(staging.c_str(), 0700) != 0) {
        return {};
    }
    const std::string downloads = staging + "/downloads";
    if (mkdir(downloads.c_str(), 0700) != 0) return {};
    return downloads;
}

void CloseStaging(const std::string& programFolder) {
    const std::string staging = StagingFolder(programFolder);
    std::set<std::string> keep;
    for (const char* name : {kPreviousUpdaterName, kUpdaterFinishedRecordName, kUpdaterRestoredNoteName}) {
        if (Exists(staging + "/" + name)) keep.insert(name);
    }
    if (const std::optional<Journal> journal = ReadJournal(staging)) {
        if (!NotBack(staging, *journal).empty()) {
            keep.insert(kJournal);
            for (size_t k = 0; k < journal->files.size(); ++k) keep.insert(OldName(k));
        }
    }
    std::error_code ignored;
    if (keep.empty()) {
        fs::remove_all(staging, ignored);
    } else {
        ClearStaging(staging, keep);
    }
}

std::vector<NotPutBack> PendingPutBacks(const std::string& programFolder) {
    const std::string staging = StagingFolder(programFolder);
    const std::optional<Journal> journal = ReadJournal(staging);
    return journal ? NotBack(staging, *journal) : std::vector<NotPutBack>{};
}

std::optional<InstallFailure> InstallAll(const std::string& programFolder,
                                         const std::vector<InstallItem>& items) {
    using Kind = InstallFailure::Kind;
    if (items.empty()) return std::nullopt;
    const std::string staging = StagingFolder(programFolder);
    struct stat stagingInfo {};
    if (stat(staging.c_str(), &stagingInfo) != 0 &&
        (mkdir(staging.c_str(), 0700) != 0 || stat(staging.c_str(), &stagingInfo) != 0)) {
        return InstallFailure{Kind::kRecord};
    }
    // Files an earlier install could not put back come back first (a start does that).
    if (Exists(staging + "/" + kJournal)) {
        const std::optional<Journal> pending = ReadJournal(staging);
        return InstallFailure{Kind::kPendingPutBack, 0,
                              pending ? NotBack(staging, *pending) : std::vector<NotPutBack>{}};
    }

    // Every target is checked before anything changes.
    Journal journal;
    for (size_t k = 0; k < items.size(); ++k) {
        if (!CheckTarget(items[k].target, stagingInfo.st_dev, journal.folders))
            return InstallFailure{Kind::kFile, k};
        journal.files.emplace_back(items[k].target, Exists(items[k].target));
    }
    // The new files wait in the staging folder, on disk.
    for (size_t k = 0; k < items.size(); ++k) {
        if (!Step(InstallStep::kPrepare, k) ||
            !PrepareNewFile(items[k].source, items[k].target, staging + "/" + NewName(k))) {
            for (size_t j = 0; j <= k; ++j) Unlink(staging + "/" + NewName(j));
            return InstallFailure{Kind::kFile, k};
        }
    }
    // The journal names them, on disk with the staging folder's entries.
    if (!Step(InstallStep::kJournal, 0) || !WriteJournal(staging, journal)) {
        Unlink(staging + "/" + kJournalTemp);
        Unlink(staging + "/" + kJournal);
        for (size_t k = 0; k < items.size(); ++k) Unlink(staging + "/" + NewName(k));
        return InstallFailure{Kind::kRecord};
    }

    // From here on a failure puts everything back.
    auto undo = [&](Kind kind, size_t k) {
        std::vector<NotPutBack> missing = Undo(staging, journal);
        if (!missing.empty()) return InstallFailure{Kind::kNotPutBack, k, std::move(missing)};
        DropJournal(staging, items.size());
        return InstallFailure{kind, k};
    };
    // Every replaced file is kept before the first rename, and the links are on disk together.
    for (size_t k = 0; k < items.size(); ++k) {
        if (!journal.files[k].second) continue;
        const std::string& target = items[k].target;
        const std::string old = staging + "/" + OldName(k);
        if (!Step(InstallStep::kBackup, k)) return undo(Kind::kFile, k);
        if (!Link(target, old)) {
            struct stat info {};
            if (stat(target.c_str(), &info) != 0 || !CopyFile(target, old, info.st_mode & 07777))
                return undo(Kind::kFile, k);
        }
    }
    if (!SyncPath(staging)) return undo(Kind::kRecord, 0);
    // The new folders, each on disk in its parent before a file goes in.
    std::set<std::string> created;
    for (size_t f = 0; f < journal.folders.size(); ++f) {
        const std::string& folder = journal.folders[f];
        if (!Step(InstallStep::kFolder, f) || !MakeFolder(folder, 0755)) {
            // The item that needed it.
            size_t k = 0;
            while (k + 1 < items.size() && !items[k].target.starts_with(folder + "/")) ++k;
            return undo(Kind::kFile, k);
        }
        created.insert(fs::path(folder).parent_path().string());
    }
    for (const std::string& parent : created) SyncPath(parent);
    std::set<std::string> parents;
    for (size_t k = 0; k < items.size(); ++k) {
        const std::string& target = items[k].target;
        if (!Step(InstallStep::kRename, k) || !Rename(staging + "/" + NewName(k), target))
            return undo(Kind::kFile, k);
        parents.insert(fs::path(target).parent_path().string());
    }
    // The renames on disk before the journal says the install is complete.
    for (const std::string& parent : parents) SyncPath(parent);
    if (!Step(InstallStep::kComplete, 0) || !MarkComplete(staging)) return undo(Kind::kRecord, 0);
    if (Step(InstallStep::kCleanUp, 0)) DropJournal(staging, items.size());
    return std::nullopt;
}

std::string KeepCopy(const std::string& programFolder, const std::string& path, const std::string& name) {
    const std::string kept = StagingFolder(programFolder) + "/" + name;
    if (Exists(kept)) Unlink(kept);
    if (Link(path, kept)) return kept;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && CopyFile(path, kept, info.st_mode & 07777)) return kept;
    return {};
}

bool PutBack(const std::string& kept, const std::string& path) {
    return !kept.empty() && Rename(kept, path) && SyncPath(fs::path(path).parent_path().string());
}

bool IsLegacyTemporaryName(const std::string& name) {
    constexpr std::string_view kMark = ".update-";
    if (name.size() < 1 + 1 + kMark.size() + 6 || name.front() != '.') return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - 6 - kMark.size());
    if (!tail.starts_with(kMark)) return false;
    return std::all_of(tail.begin() + static_cast<long>(kMark.size()), tail.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void RemoveLegacyTemporaries(const std::string& programFolder) {
    std::error_code error;
    const fs::path staging = StagingFolder(programFolder);
    for (fs::recursive_directory_iterator it(programFolder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kind;
        if (it->path() == staging) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_symlink(kind) && it->is_regular_file(kind) &&
            IsLegacyTemporaryName(it->path().filename())) {
            struct stat info {};
            if (lstat(it->path().c_str(), &info) == 0 && info.st_uid == getuid()) unlink(it->path().c_str());
        }
    }
}

void RemoveLegacyDownloadFolders(const std::string& ownFileName) {
    // Such a folder belonged to a run of an updater; while another one runs it may be its own.
    if (OtherProcessNamed(ownFileName)) return;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    constexpr std::string_view kPrefix = "vantorel-update-";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != kPrefix.size() + 6 || !name.starts_with(kPrefix) ||
            !std::all_of(name.begin() + static_cast<long>(kPrefix.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
            continue;
        }
        const std::string path = folder + "/" + std::string(name);
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid())
            stale.push_back(path);
    }
    closedir(dir);
    for (const std::string& path : stale) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

}  // namespace updater
