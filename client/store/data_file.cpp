#include "client/store/data_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "client/store/data_folder_lock.h"
#include "client/store/pending_order_store.h"
#include "client/store/task_record.h"
#include "client/store/task_store.h"

namespace vantorel {
namespace {

// The Task columns the file lacks (an older client wrote fewer), in kTaskColumns order.
std::vector<std::string> MissingTaskColumns(Database& db) {
    std::set<std::string> present;
    Recordset rs = db.Query("PRAGMA table_info(Task)");
    if (!rs.RewindAndCount()) return {};
    for (rs.NextRow(); !rs.End(); rs.NextRow()) present.insert(rs.FieldText("name"));
    std::vector<std::string> missing;
    for (std::string_view column : kTaskColumns)
        if (!present.count(std::string(column))) missing.emplace_back(column);
    return missing;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// True when the file system of `folder` has no block left for this process.
bool DiskFull(const std::string& folder) {
    struct statvfs fs {};
    return ::statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0;
}

// The files beside data.db that hold what data.db alone does not show: the write-ahead log's rows
// not yet in it, or a hot rollback journal's pages to put back after a crash in the middle of a
// commit. Non-empty ones only.
std::vector<std::string> PendingSideFiles(const std::string& path) {
    std::vector<std::string> suffixes;
    for (const char* suffix : {"-wal", "-journal"}) {
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(path + suffix, ec);
        if (!ec && size > 0) suffixes.emplace_back(suffix);
    }
    // A log of another file that could not be set aside (a folder that takes no change) is left out.
    if (!suffixes.empty() && suffixes.front() == "-wal" && OwnerOfLog(path) == LogOwner::kAnotherFile)
        suffixes.erase(suffixes.begin());
    return suffixes;
}

// A copy of data.db with its log or journal in a private temporary folder, made whole there: the
// log checkpointed into the copy, a hot journal rolled back. Empty when it could not be made.
std::string WholeCopy(const std::string& path, const std::vector<std::string>& side_files) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string folder = (fs::temp_directory_path(ec) / "vantorel-view-XXXXXX").string();
    if (ec || !::mkdtemp(folder.data())) return {};
    const std::string copy = folder + "/data.db";
    std::vector<std::string> files{copy};
    bool made = fs::copy_file(path, copy, ec);
    for (const std::string& suffix : side_files) {
        if (made) made = fs::copy_file(path + suffix, copy + suffix, ec);
        files.push_back(copy + suffix);
    }
    // The copies take the originals' modes; a read-only file could not take its log.
    for (const std::string& file : files)
        if (made) fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ec), made = !ec;
    if (made) {
        // The copy is ours alone: its connection may write into it. Its first read rolls a hot
        // journal back; the checkpoint then writes the log into the file.
        Database writer;
        made = writer.Open(copy) && writer.Query("SELECT count(*) FROM sqlite_master").RewindAndCount() &&
               writer.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
        writer.Shutdown();
        made = made && !fs::exists(copy + "-journal", ec);
    }
    if (made) return copy;
    fs::remove_all(folder, ec);
    return {};
}

// Opens `path` read as it stands where it cannot be used in place (a folder that takes no new file,
// a full disk). The rows a kill or a power cut left in data.db-wal are part of it, and a commit a
// crash cut short in the rollback journal's mode is not: the file is then read from a private copy
// made whole (`*wal_unread` when a log could not be read so, and the latest changes are not
// shown). A hot journal that cannot be rolled back in a copy leaves nothing shown: the file alone
// would show the commit half written. False when nothing could be opened.
bool OpenReadOnlyView(Database& db, const std::string& path, bool* wal_unread) {
    const std::vector<std::string> side_files = PendingSideFiles(path);
    if (side_files.empty()) return db.OpenUnchanging(path);
    const std::string copy = WholeCopy(path, side_files);
    if (!copy.empty()) {
        const bool opened = db.OpenUnchanging(copy);
        // The open connection keeps the copy's bytes; nothing is left behind in the temporary folder.
        std::error_code ec;
        std::filesystem::remove_all(FolderOf(copy), ec);
        if (opened) return true;
    }
    if (std::find(side_files.begin(), side_files.end(), "-journal") != side_files.end()) return false;
    if (wal_unread) *wal_unread = true;
    return db.OpenUnchanging(path);
}

uint32_t BigEndian32(const unsigned char* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// What ties a log to its file, from page 1's header: SQLite's change counter, and the ids the
// client writes into the first commit of each log (Database::WriteLogIdentityLocked).
struct PageOne {
    uint32_t counter = 0;  // file change counter, offset 24
    uint32_t base = 0;     // the file the log began on (LogBaseOf): user_version, offset 60
    uint32_t id = 0;       // the id this version of the file has: application_id, offset 68
    bool operator==(const PageOne&) const = default;
};

PageOne ReadPageOne(const unsigned char* page) {
    return {BigEndian32(page + 24), BigEndian32(page + 60), BigEndian32(page + 68)};
}

// SQLite's log checksum over `size` bytes (a multiple of 8), continuing from `sums`: pairs of
// 32-bit words in the byte order the log's magic number names.
void LogChecksum(const unsigned char* bytes, size_t size, bool big_endian, uint32_t sums[2]) {
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const auto word = [&](size_t at) {
            const unsigned char* b = bytes + at;
            return big_endian
                       ? BigEndian32(b)
                       : (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0];
        };
        const uint32_t first = word(i);
        const uint32_t second = word(i + 4);
        sums[0] += first + sums[1];
        sums[1] += second + sums[0];
    }
}

std::string FileStart(const std::string& path, size_t size) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
    return bytes;
}

std::string LocalTimeStamp() {
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

}  // namespace

LogOwner OwnerOfLog(const std::string& path) {
    std::error_code ec;
    const uintmax_t log_size = std::filesystem::file_size(path + "-wal", ec);
    if (ec) return LogOwner::kNoLog;
    const std::string log = FileStart(path + "-wal", static_cast<size_t>(log_size));
    if (log.size() < 32) return LogOwner::kNoLog;
    const auto* bytes = reinterpret_cast<const unsigned char*>(log.data());
    const uint32_t magic = BigEndian32(bytes);
    if (magic != 0x377f0682 && magic != 0x377f0683) return LogOwner::kNoLog;
    const bool big_endian = (magic & 1) != 0;
    const uint32_t page_size_field = BigEndian32(bytes + 8);
    const size_t page_size = page_size_field == 1 ? 65536 : page_size_field;
    if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) return LogOwner::kNoLog;
    uint32_t sums[2] = {0, 0};
    LogChecksum(bytes, 24, big_endian, sums);
    if (sums[0] != BigEndian32(bytes + 24) || sums[1] != BigEndian32(bytes + 28)) return LogOwner::kNoLog;
    // The frames SQLite would replay: those of whole commits, each frame carrying the header's
    // salts and a checksum that continues the one before.
    std::vector<PageOne> versions;  // page 1 in each committed frame of page 1, in log order
    std::vector<PageOne> pending;
    bool committed = false;
    for (size_t at = 32; at + 24 + page_size <= log.size(); at += 24 + page_size) {
        const unsigned char* frame = bytes + at;
        if (std::memcmp(frame + 8, bytes + 16, 8) != 0) break;
        LogChecksum(frame, 8, big_endian, sums);
        LogChecksum(frame + 24, page_size, big_endian, sums);
        if (sums[0] != BigEndian32(frame + 16) || sums[1] != BigEndian32(frame + 20)) break;
        if (BigEndian32(frame) == 1) pending.push_back(ReadPageOne(frame + 24));
        if (BigEndian32(frame + 4) != 0) {  // the commit's last frame
            committed = true;
            versions.insert(versions.end(), pending.begin(), pending.end());
            pending.clear();
        }
    }
    if (!committed) return LogOwner::kNoLog;
    const std::string header = FileStart(path, 100);
    // An empty data.db (made at the start, its file gone): the log's pages are of another file.
    if (header.empty()) return LogOwner::kAnotherFile;
    if (header.size() < 100 || header.compare(0, 16, std::string("SQLite format 3\0", 16)) != 0)
        return LogOwner::kUndecided;
    if (versions.empty()) return LogOwner::kUndecided;
    const PageOne file = ReadPageOne(reinterpret_cast<const unsigned char*>(header.data()));
    const PageOne& first = versions.front();
    const bool took_part = std::find(versions.begin(), versions.end(), file) != versions.end();
    // A log whose first page 1 kept the file's ids was written by a program that gives its logs no
    // identity: only the change counter can tell. It began on the file as its last checkpoint left
    // it (page 1's first write into the log raised the file's counter by one), or a checkpoint
    // since copied one of the log's versions of page 1 into the file.
    if (first.id == 0 || (first.id == file.id && first.base == file.base)) {
        const bool counted = std::any_of(versions.begin(), versions.end(),
                                         [&](const PageOne& v) { return v.counter == file.counter; });
        return first.counter == file.counter + 1 || counted ? LogOwner::kThisFile : LogOwner::kAnotherFile;
    }
    // The client's log: begun on this file as it is, or already partly or wholly in it.
    if (first.base == LogBaseOf(file.id, file.counter)) return LogOwner::kThisFile;
    return took_part ? LogOwner::kThisFile : LogOwner::kAnotherFile;
}

std::string SetLogAside(const std::string& path) {
    const std::string aside = path + "-wal.orphan-" + LocalTimeStamp();
    std::error_code ec;
    if (std::filesystem::exists(aside, ec)) return {};
    std::filesystem::rename(path + "-wal", aside, ec);
    if (ec) return {};
    // The log's index describes the log set aside; SQLite's first connection would rebuild it, but
    // nothing of it is needed any longer.
    std::filesystem::remove(path + "-shm", ec);
    return aside;
}

namespace {

std::string NameIn(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that holds every row once the connection moves to it, chosen while no other client can
// start on the folder and the connection's lock keeps every statement out: the held file under
// the name it was given; the held file renamed out of data.db's place when it is still there; or
// a copy of it when it has no name any more. Empty when none could be had. `said` is the box's
// sentence before the file's name.
std::string FileToGoOnWith(DataFolderLock& lock, std::string& said) {
    const std::string held = lock.HeldDataPath();
    std::error_code ec;
    if (!held.empty() && std::filesystem::equivalent(held, lock.data_path(), ec)) {
        said = kRowsMovedText;
        return lock.MoveHeldDataAside();
    }
    // A renamed file with a log of its own beside it, or one another process uses, would be
    // opened with that log: a copy of its own is taken instead.
    const uintmax_t beside = std::filesystem::file_size(held + "-wal", ec);
    if (!held.empty() && (ec || beside == 0) && ProcessesHoldingLog(held).empty()) {
        said = kRowsInRenamedFileText;
        return held;
    }
    said = kRowsCopiedText;
    const std::string copy = lock.data_path() + ".replaced-" + LocalTimeStamp();
    if (std::filesystem::exists(copy, ec) || !lock.CopyHeldData(copy)) {
        said = kRowsNotCopiedText;
        return {};
    }
    return copy;
}

}  // namespace

std::string KeepRowsWithHeldFile(DataFolderLock& lock, Database& db, HeldFile& held) {
    if (!held.path.empty()) {
        // Moved already: the rows written since go into the moved file through its descriptors, also
        // when it was renamed meanwhile.
        db.CheckpointLog();
        return held.told;
    }
    if (lock.state() != DataFolderLock::State::kHeld || !db.IsOpen()) return {};
    // Whatever follows, the connection's close must not remove data.db-wal and data.db-shm by
    // those names, nor write a log found there into the file: they may be another file's now.
    db.KeepNamesAtClose();
    Database::Move moved = Database::Move::kNotOpen;
    std::string said;
    std::string path;
    const bool alone = lock.WhileNoOtherClient([&] {
        moved = db.MoveAfterCheckpoint([&] {
            path = FileToGoOnWith(lock, said);
            return path;
        });
    });
    if (!alone) return kAnotherClientHoldsFolderText;
    switch (moved) {
        case Database::Move::kMoved:
        case Database::Move::kOpenFailed:
            held.path = path;
            held.told = said + path + kRowsGoOnThereText;
            return held.told;
        case Database::Move::kNoFile:
            return said;
        case Database::Move::kNotCheckpointed:
            return kRowsNotWrittenText;
        case Database::Move::kNotOpen:
            break;
    }
    return {};
}

std::string LogSetAsideText(const std::string& aside) {
    return std::string(kLogSetAsideText) + NameIn(aside) + kLogSetAsideEndText;
}

std::vector<std::string> EarlierDataFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // Stepped with an error code: a range-for's step throws on a failed read of the folder.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("data.db.moved") && !name.starts_with("data.db.replaced-")) continue;
        // The log, its index and a journal of such a file are not files of their own.
        if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal")) continue;
        std::error_code type_ec;
        if (it->is_regular_file(type_ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string EarlierDataFilesText(const std::vector<std::string>& names) {
    std::string text = kEarlierDataFilesText;
    for (size_t i = 0; i < names.size(); ++i) text += (i ? "、" : "") + names[i];
    return text + kEarlierDataFilesEndText;
}

namespace {

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::string ProgramOf(int pid) {
    std::string name = FileStart("/proc/" + std::to_string(pid) + "/comm", 64);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
    return name;
}

// A descriptor of this process on `file`, or -1.
int OwnDescriptorOn(const FileId& file) {
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || fd == ::dirfd(fds)) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && FileId{st.st_dev, st.st_ino} == file) {
            found = fd;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// The process, not this one, whose SQLite connection has the log's index `index` open: each holds
// a read lock on byte 128 (SQLite's "dead man switch") while it is open. 0 when none.
int IndexHolder(const std::string& index) {
    const std::optional<FileId> id = IdOf(index);
    if (!id) return 0;
    // Closing a descriptor drops every POSIX lock this process holds on that file, SQLite's
    // included: a descriptor this process has already is asked, and only a new one is closed.
    int fd = OwnDescriptorOn(*id);
    const bool own = fd < 0;
    if (own) fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 128;
    probe.l_len = 1;
    int pid = 0;
    if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0 &&
        probe.l_pid != ::getpid())
        pid = probe.l_pid;
    if (own) ::close(fd);
    return pid;
}

// The processes, not this one, that have a descriptor on `file`.
std::vector<int> DescriptorHolders(const FileId& file) {
    std::vector<int> pids;
    const int self = ::getpid();
    DIR* procs = ::opendir("/proc");
    if (!procs) return pids;
    while (const dirent* proc = ::readdir(procs)) {
        if (proc->d_name[0] < '1' || proc->d_name[0] > '9') continue;
        const int pid = std::atoi(proc->d_name);
        if (pid == self) continue;
        const std::string fds_path = std::string("/proc/") + proc->d_name + "/fd";
        DIR* fds = ::opendir(fds_path.c_str());
        if (!fds) continue;
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            struct stat st {};
            if (::stat((fds_path + "/" + entry->d_name).c_str(), &st) == 0 &&
                FileId{st.st_dev, st.st_ino} == file) {
                pids.push_back(pid);
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(procs);
    return pids;
}

}  // namespace

std::vector<LogHolder> ProcessesHoldingLog(const std::string& path) {
    std::vector<int> pids;
    if (const int pid = IndexHolder(path + "-shm")) pids.push_back(pid);
    // A log is looked for only where there is one: a clean close leaves none.
    if (const std::optional<FileId> log = IdOf(path + "-wal"))
        for (const int pid : DescriptorHolders(*log))
            if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
    std::vector<LogHolder> holders;
    for (const int pid : pids) holders.push_back({pid, ProgramOf(pid)});
    return holders;
}

std::string LogInUseText(const std::vector<LogHolder>& holders) {
    std::string named;
    std::string pids;
    for (const LogHolder& holder : holders) {
        if (!named.empty()) named += "、";
        named += "进程" + std::to_string(holder.pid) +
                 (holder.program.empty() ? "" : "（" + holder.program + "）");
        pids += " " + std::to_string(holder.pid);
    }
    if (named.empty()) named = "另一个进程";
    return kLogInUseText + named + kLogInUseUntouchedText + (pids.empty() ? "" : "，或执行 kill" + pids) +
           "。";
}

DataFileProblem OpenDataFile(Database& db, const std::string& path, int lock_wait_ms,
                             DataFileFindings* found) {
    DataFileFindings ignored;
    DataFileFindings& findings = found ? *found : ignored;
    findings = {};
    // A connection of an earlier try is let go first: the checks below come before any open.
    db.Close();
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    // A log another process writes may change while it is looked at, and SQLite would share it: it
    // is neither judged nor replayed.
    findings.log_holders = ProcessesHoldingLog(path);
    if (!findings.log_holders.empty()) return DataFileProblem::kLogInUse;
    // Before SQLite opens data.db, which would replay the log onto whatever file is there now.
    if (OwnerOfLog(path) == LogOwner::kAnotherFile) {
        const std::string aside = SetLogAside(path);
        std::fprintf(stderr, "vantorel: data.db-wal belongs to another file than data.db: %s\n",
                     aside.empty() ? "it could not be set aside" : ("set aside as " + aside).c_str());
        findings.log_set_aside = aside;
    }
    bool* wal_unread = &findings.wal_unread;
    DataFileProblem problem = db.OpenAndCheck(path, lock_wait_ms);
    // A full disk may fail the open in other ways than SQLITE_FULL (the log's index cannot be sized).
    if (problem == DataFileProblem::kCannotOpen && existed && DiskFull(FolderOf(path)))
        problem = DataFileProblem::kDiskFull;
    if (problem == DataFileProblem::kDiskFull) {
        if (!existed || !OpenReadOnlyView(db, path, wal_unread)) return DataFileProblem::kCannotOpen;
        return problem;
    }
    if (problem == DataFileProblem::kNotADatabase || problem == DataFileProblem::kDamaged) {
        db.Shutdown();  // never written to: not by a loader, a writer or the watch
        findings.log_kept = std::filesystem::file_size(path + "-wal", ec) > 0 && !ec;
        return problem;
    }
    const bool may_be_the_folder = problem == DataFileProblem::kNone || problem == DataFileProblem::kCannotOpen ||
                                   problem == DataFileProblem::kReadOnly;
    if (may_be_the_folder && !FolderTakesNewFile(FolderOf(path))) {
        // Where the write-ahead log and its index cannot be made, a data.db in that mode is read
        // as it stands on the disk, so its tasks are still shown.
        if (existed && !OpenReadOnlyView(db, path, wal_unread)) return DataFileProblem::kCannotOpen;
        return DataFileProblem::kReadOnlyFolder;
    }
    if (problem != DataFileProblem::kNone) return problem;
    // A file without a log identity yet (new, or an older client's) gets one with the upgrade below.
    Recordset identity = db.Query("PRAGMA application_id");
    identity.RewindAndCount();
    identity.NextRow();
    const bool unidentified = identity.FieldAt(0) == "0";
    WriteFailure failure = WriteFailure::kNone;
    db.SetLockWait(lock_wait_ms);
    const bool prepared = db.Transaction([](Database& d) {
        for (const auto& sql : kSchemaStatements)
            if (!d.Execute(sql)) return false;
        // Column names are our own constants; identifiers cannot be bound.
        for (const std::string& column : MissingTaskColumns(d))
            if (!d.Execute("ALTER TABLE Task ADD COLUMN " + column + " TEXT")) return false;
        return AddMissingPendingOrderColumns(d);
    }, &failure);
    // The first identity is written into the file itself at once: until then a kill would leave a
    // log that only the change counter ties to the file.
    if (prepared && unidentified) db.CheckpointLog();
    db.SetLockWait(kStatementLockWaitMs);
    if (prepared) return DataFileProblem::kNone;
    // Another program reading a file still in the rollback journal's mode keeps the upgrade's commit
    // waiting: the file is busy, not beyond upgrading. The connection is let go until it is free.
    if (failure == WriteFailure::kLocked) {
        db.Close();
        return DataFileProblem::kLocked;
    }
    if (failure != WriteFailure::kDiskFull) return DataFileProblem::kOldSchema;
    return OpenReadOnlyView(db, path, wal_unread) ? DataFileProblem::kDiskFull : DataFileProblem::kCannotOpen;
}

std::string DataFileProblemText(DataFileProblem problem, const DataFileFindings& found) {
    if (problem == DataFileProblem::kLogInUse)
        return LogInUseText(found.log_holders) + kLogInUseLoadPendingText;
    std::string text = DataFileProblemText(problem);
    if (found.log_kept) text += kLogKeptText;
    if (found.wal_unread) text += kWalUnreadText;
    return text;
}

std::string DataFileProblemText(DataFileProblem problem) {
    const std::string refused = "任务未载入，本次运行不能创建、修改或删除任务！";
    switch (problem) {
        case DataFileProblem::kNone:
            return {};
        case DataFileProblem::kFolder:
            return "data.db是一个文件夹，不能作为数据库打开。" + refused;
        case DataFileProblem::kCannotOpen:
            return "无法打开或创建data.db（没有读写权限或磁盘出错）。" + refused;
        case DataFileProblem::kLocked:
            return "data.db正被另一个程序占用（如数据库浏览器或备份程序），任务暂未载入：该程序释放data.db后将自动"
                   "载入，载入之前不能创建、修改或删除任务，也不能下单！";
        case DataFileProblem::kNotADatabase:
            return "data.db不是数据库文件，本次运行不会改动它。" + refused;
        case DataFileProblem::kDamaged:
            return "data.db已损坏，本次运行不会改动它。" + refused;
        case DataFileProblem::kReadOnly:
            return "data.db是只读文件：任务已载入，但本次运行不能创建、修改或删除任务，其他更改也无法保存！";
        case DataFileProblem::kReadOnlyFolder:
            return "数据文件夹不能新建文件（只读或没有写权限），data.db无法写入：本次运行不能创建、修改或删除任务，"
                   "其他更改也无法保存！";
        case DataFileProblem::kOldSchema:
            return "data.db的表结构较旧，且无法升级。" + refused;
        case DataFileProblem::kLogInUse:
            return LogInUseText({}) + kLogInUseLoadPendingText;
        case DataFileProblem::kDiskFull:
            return "data.db所在的磁盘已满，data.db无法写入：任务以只读方式载入，本次运行不能创建、修改或删除任务，"
                   "其他更改也无法保存！请清理磁盘后重新启动客户端。";
    }
    return {};
}

}  // namespace vantorel
