#include "client/store/data_file.h"

#include <stdlib.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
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
    std::vector<uint32_t> counters;  // page 1's change counter in each committed frame of page 1
    std::vector<uint32_t> pending;
    bool committed = false;
    for (size_t at = 32; at + 24 + page_size <= log.size(); at += 24 + page_size) {
        const unsigned char* frame = bytes + at;
        if (std::memcmp(frame + 8, bytes + 16, 8) != 0) break;
        LogChecksum(frame, 8, big_endian, sums);
        LogChecksum(frame + 24, page_size, big_endian, sums);
        if (sums[0] != BigEndian32(frame + 16) || sums[1] != BigEndian32(frame + 20)) break;
        if (BigEndian32(frame) == 1) pending.push_back(BigEndian32(frame + 24 + 24));
        if (BigEndian32(frame + 4) != 0) {  // the commit's last frame
            committed = true;
            counters.insert(counters.end(), pending.begin(), pending.end());
            pending.clear();
        }
    }
    if (!committed) return LogOwner::kNoLog;
    const std::string header = FileStart(path, 100);
    // An empty data.db (made at the start, its file gone): the log's pages are of another file.
    if (header.empty()) return LogOwner::kAnotherFile;
    if (header.size() < 100 || header.compare(0, 16, std::string("SQLite format 3\0", 16)) != 0)
        return LogOwner::kUndecided;
    if (counters.empty()) return LogOwner::kUndecided;
    // The log began on the file as its last checkpoint left it: page 1's first write into the log
    // raised the file's change counter by one, and a checkpoint since copied one of the log's
    // versions of page 1 into the file.
    const uint32_t in_file = BigEndian32(reinterpret_cast<const unsigned char*>(header.data()) + 24);
    if (counters.front() == in_file + 1 ||
        std::find(counters.begin(), counters.end(), in_file) != counters.end())
        return LogOwner::kThisFile;
    return LogOwner::kAnotherFile;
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

std::string KeepRowsWithHeldFile(const DataFolderLock& lock, Database& db, std::string& copy_path) {
    if (lock.state() != DataFolderLock::State::kHeld || !db.IsOpen()) return {};
    bool checkpointed = false;
    bool copied = false;
    std::string held;
    const bool alone = lock.WhileNoOtherClient([&] {
        checkpointed = db.CheckpointLog();
        held = lock.HeldDataPath();
        if (!checkpointed || !held.empty()) return;
        if (copy_path.empty()) copy_path = lock.data_path() + ".replaced-" + LocalTimeStamp();
        copied = lock.CopyHeldData(copy_path);
    });
    if (!alone) return kAnotherClientHoldsFolderText;
    if (!checkpointed) return kRowsNotWrittenText;
    std::error_code ec;
    if (!held.empty() && std::filesystem::equivalent(held, lock.data_path(), ec)) return {};
    if (!held.empty()) return kRowsInRenamedFileText + held;
    return copied ? kRowsCopiedText + copy_path : kRowsNotCopiedText;
}

std::string LogSetAsideText(const std::string& aside) {
    const size_t slash = aside.rfind('/');
    return std::string(kLogSetAsideText) + (slash == std::string::npos ? aside : aside.substr(slash + 1)) +
           kLogSetAsideEndText;
}

DataFileProblem OpenDataFile(Database& db, const std::string& path, int lock_wait_ms, bool* wal_unread,
                             std::string* log_set_aside) {
    if (wal_unread) *wal_unread = false;
    if (log_set_aside) log_set_aside->clear();
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    // Before SQLite opens data.db, which would replay the log onto whatever file is there now.
    if (!db.IsOpen() && OwnerOfLog(path) == LogOwner::kAnotherFile) {
        const std::string aside = SetLogAside(path);
        std::fprintf(stderr, "vantorel: data.db-wal belongs to another file than data.db: %s\n",
                     aside.empty() ? "it could not be set aside" : ("set aside as " + aside).c_str());
        if (log_set_aside) *log_set_aside = aside;
    }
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
    db.SetLockWait(kStatementLockWaitMs);
    if (prepared) return DataFileProblem::kNone;
    // Another program reading a file still in the rollback journal's mode keeps the upgrade's commit
    // waiting: the file is busy, not beyond upgrading.
    if (failure == WriteFailure::kLocked) return DataFileProblem::kLocked;
    if (failure != WriteFailure::kDiskFull) return DataFileProblem::kOldSchema;
    return OpenReadOnlyView(db, path, wal_unread) ? DataFileProblem::kDiskFull : DataFileProblem::kCannotOpen;
}

std::string DataFileProblemText(DataFileProblem problem, bool wal_unread) {
    std::string text = DataFileProblemText(problem);
    if (wal_unread) text += kWalUnreadText;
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
        case DataFileProblem::kDiskFull:
            return "data.db所在的磁盘已满，data.db无法写入：任务以只读方式载入，本次运行不能创建、修改或删除任务，"
                   "其他更改也无法保存！请清理磁盘后重新启动客户端。";
    }
    return {};
}

}  // namespace vantorel
