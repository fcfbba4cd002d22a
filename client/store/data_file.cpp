#include "client/store/data_file.h"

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

}  // namespace

DataFileProblem OpenDataFile(Database& db, const std::string& path) {
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    const DataFileProblem problem = db.OpenAndCheck(path);
    if (problem == DataFileProblem::kNotADatabase || problem == DataFileProblem::kDamaged) {
        db.Shutdown();  // never written to: not by a loader, a writer or the watch
        return problem;
    }
    const bool may_be_the_folder = problem == DataFileProblem::kNone || problem == DataFileProblem::kCannotOpen ||
                                   problem == DataFileProblem::kReadOnly;
    if (may_be_the_folder && !FolderTakesNewFile(FolderOf(path))) {
        // Where the write-ahead log and its index cannot be made, a data.db in that mode is read
        // as it stands on the disk, so its tasks are still shown.
        if (existed && !db.OpenUnchanging(path)) return DataFileProblem::kCannotOpen;
        return DataFileProblem::kReadOnlyFolder;
    }
    if (problem != DataFileProblem::kNone) return problem;
    const bool prepared = db.Transaction([](Database& d) {
        for (const auto& sql : kSchemaStatements)
            if (!d.Execute(sql)) return false;
        // Column names are our own constants; identifiers cannot be bound.
        for (const std::string& column : MissingTaskColumns(d))
            if (!d.Execute("ALTER TABLE Task ADD COLUMN " + column + " TEXT")) return false;
        return AddMissingPendingOrderColumns(d);
    });
    return prepared ? DataFileProblem::kNone : DataFileProblem::kOldSchema;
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
            return "data.db正被另一个程序占用（是否已有一个客户端在运行？）。" + refused;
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
    }
    return {};
}

}  // namespace vantorel
