// The cost of one LogOrderError on the thread that placed the order (the trading thread), file
// part only (no data.db is installed): Error.txt empty, Error.txt one line short of its bound (the
// dearest rewrite there is), Error.txt at its bound (the logging moves it to Error.txt.1 and starts
// a new one), and an answer of 5 MB (cut to its first 4 KB). Wall time: the two fsyncs of each
// logging are most of it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "client/exchanges/order_error_log.h"
#include "client/store/program_state.h"
#include "platform/settings.h"

namespace {

const std::string kAnswer = R"({"code":-2010,"msg":"Account has insufficient balance for requested action."})";

class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-error-log-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
        platform::MutableSettings().data_dir = m_path;
        vantorel::SetGlobals(nullptr);
    }
    ~Folder() { std::filesystem::remove_all(m_path); }
    // Error.txt holding `bytes` bytes of 100-byte lines.
    void Fill(size_t bytes) const {
        std::string text;
        text.reserve(bytes);
        while (text.size() + 100 <= bytes) text += std::string(99, 'e') + "\n";
        std::ofstream(m_path + "/Error.txt", std::ios::binary | std::ios::trunc) << text;
        // On disk, as the previous logging leaves it: its write-back is not this logging's cost.
        const int fd = ::open((m_path + "/Error.txt").c_str(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
    }
    void Clear() const { std::filesystem::remove(m_path + "/Error.txt"); }

private:
    std::string m_path;
};

void Log(const std::string& answer) {
    exchanges::LogOrderError("区间交易", "btcusdt", "币安网", "buy-limit", answer, "数量：0.5价格：6500.12");
}

void BM_LogIntoAnEmptyFile(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        state.PauseTiming();
        folder.Clear();
        state.ResumeTiming();
        Log(kAnswer);
    }
}
BENCHMARK(BM_LogIntoAnEmptyFile)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_LogOneLineShortOfTheBound(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        state.PauseTiming();
        folder.Fill(exchanges::kErrorLogBound - 400);
        state.ResumeTiming();
        Log(kAnswer);
    }
}
BENCHMARK(BM_LogOneLineShortOfTheBound)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_LogAtTheBoundMovesTheFile(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        state.PauseTiming();
        folder.Fill(exchanges::kErrorLogBound);
        state.ResumeTiming();
        Log(kAnswer);
    }
}
BENCHMARK(BM_LogAtTheBoundMovesTheFile)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_LogAFiveMegabyteAnswer(benchmark::State& state) {
    Folder folder;
    const std::string page = "<html>" + std::string(5 * 1024 * 1024, 'x') + "</html>";
    for (auto _ : state) {
        state.PauseTiming();
        folder.Fill(exchanges::kErrorLogBound / 2);
        state.ResumeTiming();
        Log(page);
    }
}
BENCHMARK(BM_LogAFiveMegabyteAnswer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
