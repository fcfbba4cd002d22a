#include "client/exchanges/order_error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

#include "client/exchanges/exchange_time.h"
#include "client/http/encode_base64.h"
#include "client/store/error_log_store.h"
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

// The file's bytes read in blocks (a character at a time costs 13 ms at the bound).
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text;
    char block[65536];
    while (in.read(block, sizeof block) || in.gcount() > 0) text.append(block, static_cast<size_t>(in.gcount()));
    return text;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written <= 0) return false;
        text.remove_prefix(static_cast<size_t>(written));
    }
    return ::fsync(fd) == 0;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Replaces `path` by a file holding `text`. The text is written to an unnamed file of the folder
// first (a named one where the file system has no unnamed files), which gets the name path +
// ".new" only when complete and is then renamed over `path`.
bool ReplaceFile(const std::string& path, const std::string& text) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string temp = path + ".new";
    ::unlink(temp.c_str());  // left by a kill in the instant between naming and renaming
    bool unnamed = true;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        unnamed = false;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
    }
    bool ok = WriteAll(fd, text);
    if (ok && unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        ok = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

std::tm LocalTimeNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(ExchangeNow());
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Moves the full log aside (replacing the one moved before) when `line` would take it past the
// bound, so no rewrite ever reads and writes more than the bound. A kill right after the move
// leaves no Error.txt until the next logging, and every earlier line in Error.txt.1.
void RotateWhenFull(const std::string& path, size_t line_size) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return;
    if (static_cast<size_t>(file.st_size) + line_size <= kErrorLogBound) return;
    std::rename(path.c_str(), (path + kErrorLogOlderSuffix).c_str());
}

}  // namespace

std::string BoundedAnswer(std::string_view answer) {
    if (answer.size() <= kLoggedAnswerBytes) return std::string(answer);
    size_t cut = kLoggedAnswerBytes;
    // Never inside a UTF-8 sequence: back to the start of the character the cut falls in.
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(answer[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    return std::string(answer.substr(0, cut)) + "……（应答共" + std::to_string(answer.size()) + "字节，只记录前" +
           std::to_string(cut) + "字节）";
}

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
    // An error page may be megabytes long: the row and the line keep its start and its length.
    const std::string kept = BoundedAnswer(content);
    // The answer is kept as the GBK bytes the exchange's text has, so the row is the same whatever
    // the client's own text encoding.
    const std::string encoded = http::EncodeBase64(platform::Utf8ToGbk(kept));
    bool stored = false;
    if (vantorel::HaveGlobals()) {
        stored = vantorel::InsertErrorRow(vantorel::Globals().TaskDatabase(),
                                          {market, currency, object, attribute, encoded, parameter});
    }

    const std::string line = OneLine(market) + "----" + OneLine(currency) + "----" + OneLine(object) +
                             "----" + OneLine(attribute) + "----" + OneLine(kept) + "----" +
                             OneLine(parameter) + "----" + FormatErrorLogTime(LocalTimeNow()) + "\n";
    std::lock_guard lock(g_log_mutex);
    const std::string path = ErrorLogPath();
    RotateWhenFull(path, line.size());
    ReplaceFile(path, line + ReadWholeFile(path));
    return stored;
}

}  // namespace exchanges
