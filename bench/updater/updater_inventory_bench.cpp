// The inventory of a program folder of 2,000 files (200 MB) with their MD5s, against md5sum over
// the same files. Both run on one thread with the files in the page cache; run it pinned to one
// CPU (taskset -c 2 ./updater_inventory_bench). Prints the median of 5 runs of each.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "updater/update_protocol.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 2000;
constexpr size_t kFileSize = 100 * 1024;  // 2,000 x 100 KiB = 195 MiB

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    std::string dir = (fs::temp_directory_path() / "vantorel-inventory-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return 1;
    std::mt19937_64 random(42);
    std::string content(kFileSize, '\0');
    for (int i = 0; i < kFiles; ++i) {
        for (size_t k = 0; k < content.size(); k += 8) {
            const uint64_t word = random();
            content.replace(k, 8, reinterpret_cast<const char*>(&word), 8);
        }
        // 20 folders of 100 files, two levels deep, as a program folder with plug-ins would be.
        const fs::path folder =
            fs::path(dir) / ("lib" + std::to_string(i % 20)) / ("part" + std::to_string(i % 3));
        fs::create_directories(folder);
        std::ofstream(folder / ("file" + std::to_string(i) + ".bin"), std::ios::binary) << content;
    }

    updater::UpdaterContext context;
    context.program_folder = dir;
    context.own_file_name = "UpDate";
    context.update_key = "0123456789abcdef0123456789abcdef";

    const std::string md5sum = "cd '" + dir + "' && find . -type f -print0 | xargs -0 md5sum > /dev/null";
    // Warm the page cache for both.
    updater::BuildUpdateListBody(context.update_key, updater::EnumerateLocalFiles(context));
    if (std::system(md5sum.c_str()) != 0) return 1;

    std::vector<double> ours, theirs;
    size_t bodySize = 0;
    for (int run = 0; run < 5; ++run) {
        auto start = Clock::now();
        bodySize =
            updater::BuildUpdateListBody(context.update_key, updater::EnumerateLocalFiles(context)).size();
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        if (std::system(md5sum.c_str()) != 0) return 1;
        theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("files %d, %.0f MB, body %zu bytes\n", kFiles, kFiles * kFileSize / 1e6, bodySize);
    std::printf("inventory with MD5s: %.1f ms (median of 5)\n", Median(ours));
    std::printf("md5sum:              %.1f ms (median of 5)\n", Median(theirs));
    std::printf("ratio:               %.3fx\n", Median(ours) / Median(theirs));
    fs::remove_all(dir);
    return 0;
}
