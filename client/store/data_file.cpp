#include "client/store/data_file.h"

#include <stdlib.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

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

// A copy of data.db and its write-ahead log in a private temporary folder, the log checkpointed
// into the copy; empty when it could not be made.
std::string CheckpointedCopy(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string folder = (fs::temp_directory_path(ec) / "vantorel-view-XXXXXX").string();
    if (ec || !::mkdtemp(folder.data())) return {};
    const std::string copy = folder + "/data.db";
    bool made = fs::copy_file(path, copy, ec) && fs::copy_file(path + "-wal", copy + "-wal", ec);
    // The copies take the originals' modes; a read-only file could not take its log.
    for (const std::string& file : {copy, copy + "-wal"})
        if (made) fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ec), made = !ec;
    if (made) {
        // The copy is ours alone: its connection may write the log into it.
        Database writer;
        made = writer.Open(copy) && writer.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
        writer.Shutdown();
    }
    if (made) return copy;
    fs::remove_all(folder, ec);
    return {};
}

// Opens `path` read as it stands where it cannot be used in place (a folder that takes no new file,
// a full disk). The rows a kill or a power cut left in data.db-wal are part of it: the file is then
// read from a private copy with its log (`*wal_unread` when that copy could not be made, so the
// latest changes are not shown). False when nothing could be opened.
bool OpenReadOnlyView(Database& db, const std::string& path, bool* wal_unread) {
    std::error_code ec;
    const uintmax_t wal_size = std::filesystem::file_size(path + "-wal", ec);
    if (ec || wal_size == 0) return db.OpenUnchanging(path);
    const std::string copy = CheckpointedCopy(path);
    if (!copy.empty()) {
        const bool opened = db.OpenUnchanging(copy);
        // The open connection keeps the copy's bytes; nothing is left behind in the temporary folder.
        std::filesystem::remove_all(FolderOf(copy), ec);
        if (opened) return true;
    }
    if (wal_unread) *wal_unread = true;
    return db.OpenUnchanging(path);
}

}  // namespace

DataFileProblem OpenDataFile(Database& db, const std::string& path, int lock_wait_ms, bool* wal_unread) {
    if (wal_unread) *wal_unread = false;
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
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
