// Limits of the updater that tests shorten, its clock, and the install's test hook.
//
// The defaults are the program's; a test sets other values before the code under test runs (not
// while updater threads read them).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace updater {

enum class InstallStep;
struct FsEvent;

struct Tuning {
    // Each phase (connect, then each wait for data) of a query to the update server.
    int request_timeout_seconds = 10;
    // The longest answer to a query (list, self-update, notes): a few MB is far more than any list
    // of a program folder; a longer one is refused as it arrives.
    size_t max_answer_bytes = 4 * 1024 * 1024;
    // Downloads: connecting, and the longest time without a byte once connected.
    int download_connect_timeout_ms = 60000;
    int download_idle_timeout_ms = 30000;
    // A download whose average rate over a whole minute stays below this fails (bytes a second).
    int64_t download_rate_floor = 1024;
    std::chrono::milliseconds download_rate_window{60000};
    // How long a new updater may take to show its window after a self-update before the old one
    // ends it and goes back.
    int handover_limit_ms = 30000;
    // The clock of the download rate check.
    std::function<std::chrono::steady_clock::time_point()> clock = [] {
        return std::chrono::steady_clock::now();
    };
    // Tests only: asked before each step of an install that changes something; false makes the
    // step fail (index: of the item, or of the folder for kFolder).
    std::function<bool(InstallStep step, size_t index)> install_step{};
    // Tests only: told of each file-system call of an install before it is made.
    std::function<void(const FsEvent& event)> fs_observer{};
};

Tuning& MutableTuning();
inline const Tuning& GetTuning() { return MutableTuning(); }

}  // namespace updater
