// A data folder whose data.db holds `tasks` range-trading tasks, for the start-up benchmarks.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "client/store/task_store.h"

namespace startup_bench {

// Builds a fresh folder under the system temp directory, named from `tag` and the process id, and
// removes anything already at that path so every run starts from an empty data.db.
inline std::filesystem::path MakeDataFolder(int tasks, const std::string& tag) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vantorel-" + tag + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    vantorel::Database db;
    vantorel::OpenAndPrepare(db, (dir / "data.db").string());
    // All rows go in one transaction; the lambda stops at the first insert that fails and returns
    // false.
    db.Transaction([&](vantorel::Database& d) {
        for (int i = 0; i < tasks; ++i) {
            vantorel::TaskRecord t;
            t.bz = {"eth", "usdt"};
            t.rwlx = vantorel::kRangeTradingType;
            // Task ids run from 1000000 upward, one per row, so each row's id is distinct.
            t.rwxx.rwid = 1000000 + i;
            t.rwxx.bz_tj = "eth_usdt";
            t.rwxx.beizhu = "等待买入";
            t.qjsx = {3000.5, 0};
            t.qjxx = {1500.25, 0};
            if (!vantorel::InsertTaskRow(d, t)) return false;
        }
        return true;
    });
    // The handle is shut down before the path is returned, so the benchmark opens data.db with no
    // other handle on it.
    db.Shutdown();
    return dir;
}

}  // namespace startup_bench
