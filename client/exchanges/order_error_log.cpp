#include "client/exchanges/order_error_log.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

#include "client/exchanges/exchange_helpers.h"
#include "client/http/encode_base64.h"
#include "client/store/program_state.h"
#include "platform/codepage.h"
#include "platform/process.h"

namespace exchanges {
namespace {

// One logging at a time: the file is read, extended and replaced as a whole.
std::mutex g_log_mutex;

// A value on one line: CR and LF become blanks.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `text` to a new file beside `path` and renames it over `path`.
bool ReplaceFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".new";
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
    ok = ::fsync(::fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

std::tm LocalTimeNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(ExchangeNow());
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

std::string FormatErrorLogTime(const std::tm& local) {
    std::ostringstream text;
    text << (local.tm_year + 1900) << "年" << (local.tm_mon + 1) << "月" << local.tm_mday << "日";
    if (local.tm_sec != 0) {
        text << local.tm_hour << "时" << local.tm_min << "分" << local.tm_sec << "秒";
    } else if (local.tm_min != 0) {
        text << local.tm_hour << "时" << local.tm_min << "分";
    } else if (local.tm_hour != 0) {
        text << local.tm_hour << "时";
    }
    return text.str();
}

std::string ErrorLogPath() { return platform::DataDirectory() + "/" + kErrorLogFileName; }

bool LogOrderError(const std::string& object, const std::string& currency, const std::string& market,
                   const std::string& attribute, const std::string& content, const std::string& parameter) {
    // The answer is kept as the GBK bytes the exchange's text has, so the row is the same whatever
    // the client's own text encoding.
    const std::string encoded = http::EncodeBase64(platform::Utf8ToGbk(content));
    bool stored = false;
    if (vantorel::HaveGlobals()) {
        stored = vantorel::Globals().TaskDatabase().Execute(
            kInsertErrorInfoSql, {market, currency, object, attribute, encoded, parameter});
    }

    const std::string line = OneLine(market) + "----" + OneLine(currency) + "----" + OneLine(object) +
                             "----" + OneLine(attribute) + "----" + OneLine(content) + "----" +
                             OneLine(parameter) + "----" + FormatErrorLogTime(LocalTimeNow()) + "\n";
    std::lock_guard lock(g_log_mutex);
    const std::string path = ErrorLogPath();
    ReplaceFile(path, line + ReadWholeFile(path));
    return stored;
}

}  // namespace exchanges
