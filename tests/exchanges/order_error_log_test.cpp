// The log of refused orders: the Error_Info row (bound values, base64 of the answer's GBK bytes)
// and Error.txt (UTF-8, newest line first, replaced as a whole, moved to Error.txt.1 at its bound),
// both keeping at most the start of a long answer.
#include "client/exchanges/order_error_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/exchanges/exchange_time.h"
#include "linked_store_fixture.h"
#include "platform/codepage.h"

namespace {

using exchanges::FormatErrorLogTime;
using exchanges::LogOrderError;

std::string DecodeBase64(const std::string& text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (char c : text) {
        if (c == '=') break;
        const size_t index = kAlphabet.find(c);
        if (index == std::string::npos) return "<not base64>";
        value = (value << 6) | static_cast<unsigned>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

std::tm Calendar(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// The exchange clock at a local time of this machine.
std::chrono::system_clock::time_point LocalInstant(int year, int month, int day, int hour, int minute,
                                                   int second) {
    std::tm t = Calendar(year, month, day, hour, minute, second);
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

class ClockFixed {
public:
    explicit ClockFixed(std::chrono::system_clock::time_point at) {
        exchanges::SetExchangeClock([at] { return at; });
    }
    ~ClockFixed() { exchanges::SetExchangeClock(nullptr); }
};

TEST(ErrorLogTime, ShowsTheLastNonZeroOfHourMinuteSecond) {
    struct Case {
        std::tm time;
        const char* text;
    };
    const Case cases[] = {
        {Calendar(2018, 6, 5, 10, 0, 0), "2018年6月5日10时"},
        {Calendar(2018, 6, 5, 10, 5, 0), "2018年6月5日10时5分"},
        {Calendar(2018, 6, 5, 9, 30, 7), "2018年6月5日9时30分7秒"},
        {Calendar(2018, 6, 5, 0, 0, 0), "2018年6月5日"},
        {Calendar(2018, 12, 31, 0, 0, 9), "2018年12月31日0时0分9秒"},
        {Calendar(2019, 1, 1, 0, 7, 0), "2019年1月1日0时7分"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatErrorLogTime(c.time), c.text);
}

TEST(LogOrderError, WritesTheRowAndTheFirstLineOfANewFile) {
    LinkedStore store(vantorel::kHuobiName);
    ClockFixed clock(LocalInstant(2018, 6, 5, 9, 30, 7));
    ASSERT_FALSE(store.ErrorFileExists());
    const std::string answer =
        R"({"status":"error","err-code":"account-frozen-balance-insufficient-error","err-msg":"余额不足","data":null})";

    EXPECT_TRUE(
        LogOrderError("区间交易", "btcusdt", "火币网", "buy-limit", answer, "数量：0.5价格：6500.12"));

    const auto rows = store.ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("Trading_market"), "火币网");
    EXPECT_EQ(rows[0].at("currency"), "btcusdt");
    EXPECT_EQ(rows[0].at("object"), "区间交易");
    EXPECT_EQ(rows[0].at("attribute"), "buy-limit");
    EXPECT_EQ(rows[0].at("Parameter"), "数量：0.5价格：6500.12");
    EXPECT_FALSE(rows[0].at("CreatedTime").empty());
    // The content is the answer's GBK bytes, and the file line shows the same answer.
    const std::string gbk = DecodeBase64(rows[0].at("content"));
    EXPECT_EQ(gbk, platform::Utf8ToGbk(answer));
    EXPECT_EQ(platform::GbkToUtf8(gbk), answer);

    EXPECT_EQ(store.ErrorFileText(), "火币网----btcusdt----区间交易----buy-limit----" + answer +
                                         "----数量：0.5价格：6500.12----2018年6月5日9时30分7秒\n");
}

TEST(LogOrderError, PutsTheNewestLineFirstAndKeepsTheOlderOnes) {
    LinkedStore store(vantorel::kOkexName);
    {
        ClockFixed clock(LocalInstant(2018, 6, 5, 10, 0, 0));
        LogOrderError("区间交易", "btcusdt", "OKEX网", "buy", R"({"result":false,"error_code":10010})",
                      "数量：1价格：2");
    }
    {
        ClockFixed clock(LocalInstant(2018, 6, 5, 10, 5, 0));
        LogOrderError("区间交易", "ethusdt", "OKEX网", "sell_market", "line one\r\nline two\nend",
                      "数量：3价格：0");
    }
    const auto lines = store.ErrorLines();
    ASSERT_EQ(lines.size(), 2u);
    // A line break inside the answer never starts a line of its own.
    EXPECT_EQ(lines[0],
              "OKEX网----ethusdt----区间交易----sell_market----line one  line two end----数量：3价格：0----"
              "2018年6月5日10时5分");
    EXPECT_EQ(
        lines[1],
        R"(OKEX网----btcusdt----区间交易----buy----{"result":false,"error_code":10010}----数量：1价格：2----)"
        "2018年6月5日10时");
    EXPECT_EQ(store.ErrorRows().size(), 2u);
    // Nothing is left beside the log.
    EXPECT_FALSE(std::filesystem::exists(store.folder() + "/Error.txt.new"));
}

TEST(LogOrderError, StoresQuotesAndSqlLookingTextsAsTheyAre) {
    LinkedStore store(vantorel::kBinanceName);
    const std::string pair = "it's'); DROP TABLE Error_Info; --";
    EXPECT_TRUE(LogOrderError("区间交易", pair, "币安网", "sell-limit",
                              R"({"code":-1100,"msg":"'quantity'"})", "数量：1价格：2"));
    const auto rows = store.ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("currency"), pair);
    EXPECT_EQ(DecodeBase64(rows[0].at("content")), R"({"code":-1100,"msg":"'quantity'"})");
}

TEST(LogOrderError, WritesTheFileEvenWhenTheRowCannotBeStored) {
    LinkedStore store(vantorel::kFcoinName);
    store.state().TaskDatabase().Close();
    EXPECT_FALSE(LogOrderError("区间交易", "btcusdt", "FCoin网", "buy-market", "{}", "数量：1价格：0"));
    ASSERT_EQ(store.ErrorLines().size(), 1u);
    EXPECT_TRUE(store.ErrorLines()[0].starts_with("FCoin网----btcusdt----区间交易----buy-market----{}----"));
}

// An error page of megabytes costs the row and the file a few KB, not its size.
TEST(LogOrderError, KeepsTheStartOfALongAnswerAndItsLength) {
    LinkedStore store(vantorel::kBinanceName);
    const std::string page = "<html>" + std::string(5 * 1024 * 1024, 'x') + "</html>";
    LogOrderError("区间交易", "btcusdt", "币安网", "buy-limit", page, "数量：1价格：2");

    const std::string kept = page.substr(0, exchanges::kLoggedAnswerBytes) + "……（应答共" +
                             std::to_string(page.size()) + "字节，只记录前" +
                             std::to_string(exchanges::kLoggedAnswerBytes) + "字节）";
    const auto rows = store.ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(platform::GbkToUtf8(DecodeBase64(rows[0].at("content"))), kept);
    ASSERT_EQ(store.ErrorLines().size(), 1u);
    EXPECT_TRUE(store.ErrorLines()[0].starts_with("币安网----btcusdt----区间交易----buy-limit----" + kept + "----"));
    EXPECT_LT(store.ErrorFileText().size(), exchanges::kLoggedAnswerBytes + 512);
}

TEST(LogOrderError, CutsALongAnswerBetweenCharacters) {
    const size_t limit = exchanges::kLoggedAnswerBytes;
    struct Case {
        std::string answer;
        size_t kept;
    };
    // "余" is three bytes: one that would straddle the cut is left out whole.
    const Case cases[] = {
        {std::string(limit, 'a'), limit},
        {std::string(limit - 1, 'a') + "余余", limit - 1},
        {std::string(limit - 2, 'a') + "余余", limit - 2},
        {std::string(limit - 3, 'a') + "余余", limit},
    };
    for (const Case& c : cases) {
        const std::string logged = exchanges::BoundedAnswer(c.answer);
        if (c.answer.size() <= limit) {
            EXPECT_EQ(logged, c.answer);
            continue;
        }
        EXPECT_EQ(logged, c.answer.substr(0, c.kept) + "……（应答共" + std::to_string(c.answer.size()) +
                              "字节，只记录前" + std::to_string(c.kept) + "字节）");
        EXPECT_EQ(platform::SanitizeUtf8(logged), logged) << "whole characters only";
    }
}

// A line that would take Error.txt past its bound moves the file to Error.txt.1 (replacing an
// older one) and starts a new Error.txt with that line.
TEST(LogOrderError, MovesAFullFileToErrorTxt1) {
    LinkedStore store(vantorel::kHuobiName);
    const std::string path = store.folder() + "/Error.txt";
    const std::string older_path = path + exchanges::kErrorLogOlderSuffix;
    auto read = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const char* round : {"first", "second"}) {
        SCOPED_TRACE(round);
        // Lines up to 20 bytes below the bound: the next line does not fit.
        std::string full;
        while (full.size() + 1024 <= exchanges::kErrorLogBound - 20)
            full += std::string(round) + std::string(1023 - std::strlen(round), '.') + "\n";
        full += std::string(exchanges::kErrorLogBound - 20 - full.size() - 1, '.') + "\n";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << full;
        LogOrderError("区间交易", "btcusdt", "火币网", "buy-limit", std::string("after ") + round, "p");
        ASSERT_EQ(store.ErrorLines().size(), 1u);
        EXPECT_NE(store.ErrorLines()[0].find(std::string("after ") + round), std::string::npos);
        EXPECT_EQ(read(older_path), full) << "the full file, whole, replacing an older one";
    }
    // Below the bound a line is added to the file as before.
    LogOrderError("区间交易", "btcusdt", "火币网", "buy-limit", "third", "p");
    EXPECT_EQ(store.ErrorLines().size(), 2u);
}

}  // namespace

namespace {

// The n of every "n=<n>" line of Error.txt, then of Error.txt.1: newest first.
std::vector<int> LoggedNumbers(const std::string& folder) {
    std::vector<int> numbers;
    for (const char* name : {"/Error.txt", "/Error.txt.1"}) {
        std::ifstream in(folder + name);
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("----n=");
            numbers.push_back(at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 6));
        }
    }
    return numbers;
}

// Error.txt one line short of its bound, holding n = 0 to count - 1, newest first.
int FillNearlyToTheBound(const std::string& folder, const std::string& padding) {
    std::vector<std::string> lines;
    size_t size = 0;
    for (int n = 0;; ++n) {
        std::string line = "火币网----btcusdt----区间交易----buy-limit----n=" + std::to_string(n) + padding +
                           "----p----2018年6月5日\n";
        if (size + line.size() > exchanges::kErrorLogBound - line.size()) break;
        size += line.size();
        lines.push_back(std::move(line));
    }
    std::ofstream out(folder + "/Error.txt", std::ios::binary);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) out << *it;
    return static_cast<int>(lines.size());
}

}  // namespace

// A process killed while it logs loses no earlier line, never leaves a cut one, and the next
// logging leaves no temporary file behind; also when the kill falls while the full file is moved
// to Error.txt.1 (the log starts one line short of its bound, lines of 2 KB).
TEST(ErrorFileKillTest, AKillDuringTheRewriteLosesNothing) {
    std::string folder = (std::filesystem::temp_directory_path() / "vantorel-kill-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(folder.data()));
    const std::string saved = platform::MutableSettings().data_dir;
    platform::MutableSettings().data_dir = folder;
    vantorel::ProgramState* previous = vantorel::HaveGlobals() ? &vantorel::Globals() : nullptr;
    vantorel::SetGlobals(nullptr);
    const std::string padding(2000, '.');
    FillNearlyToTheBound(folder, padding);
    bool moved = false;
    for (int round = 0; round < 10; ++round) {
        const std::vector<int> before = LoggedNumbers(folder);
        ASSERT_FALSE(before.empty());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int n = before.front() + 1;; ++n)
                LogOrderError("区间交易", "btcusdt", "火币网", "buy-limit", "n=" + std::to_string(n) + padding, "p");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 37 * round % 300));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::vector<int> after = LoggedNumbers(folder);
        moved = moved || std::filesystem::exists(folder + "/Error.txt.1");
        // One run of numbers, newest first, that still holds the newest line before the kill: no
        // line lost, none cut (a cut one reads -1), none twice.
        ASSERT_FALSE(after.empty()) << "round " << round;
        ASSERT_GE(after.front(), before.front()) << "round " << round;
        ASSERT_LE(after.back(), before.front()) << "round " << round;
        for (size_t i = 0; i < after.size(); ++i)
            ASSERT_EQ(after[i], after.front() - static_cast<int>(i)) << "round " << round << " line " << i;
    }
    EXPECT_TRUE(moved) << "the rounds reached the bound";
    LogOrderError("区间交易", "btcusdt", "火币网", "buy-limit", "last", "p");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        EXPECT_TRUE(name == "Error.txt" || name == "Error.txt.1") << name;
    }
    vantorel::SetGlobals(previous);
    platform::MutableSettings().data_dir = saved;
    std::filesystem::remove_all(folder);
}
