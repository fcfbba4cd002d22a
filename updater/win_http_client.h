// WinHttpClient: one HTTP or HTTPS exchange of the updater's downloads, its body streamed into a
// file with progress reports.
//
// Calling order: Open, any number of SetRequestHeader / SetRequestHeaders, Send, then one of
// ReceiveToFile or ReceiveBytes; the header readers after that. The exchange itself runs when
// the body is asked for (the transfer layer takes the request and the answer in one go), so a
// failure to connect shows as a failed receive. Only the answer's head and one small piece of the
// body are ever in memory on the way to a file.
//
// A download into a file needs a positive "Content-Length" (the name matched in its letter case,
// as the head spells it): an answer without one (chunked, or closed at its end) or with an error
// status creates no file. An answer cut short leaves no file either, and so does one whose average
// rate over a whole minute stays below the tuning's floor. The body is digested (MD5) on another
// thread as it is written (Md5Follower), so the digest overlaps the transfer and checking it needs
// no second read; its pages start for the disk as it arrives.
//
// Progress: a monitor thread polls the transfer's counters every 10 ms and calls the routine
// whenever the bytes done have grown, and once at the end with done = total and the last elapsed
// time + 50 ms. ReceiveToFile returns after that last call. TLS is verified on every exchange.
// An object belongs to one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class HttpSession;
}

namespace updater {

class Md5Follower;

// (user value, total bytes, bytes done, elapsed milliseconds); runs on the monitor thread.
using ProgressRoutine = std::function<void(int64_t user, int64_t total, int64_t done, int64_t elapsedMs)>;

class WinHttpClient {
public:
    WinHttpClient();
    ~WinHttpClient();
    WinHttpClient(const WinHttpClient&) = delete;
    WinHttpClient& operator=(const WinHttpClient&) = delete;

    // Takes the verb and the address: https when its first five letters are "https"; the host (in
    // lower case) after "http://" or "https://" up to the first "/", with its port (default 443 or
    // 80); the path with its query from that "/", "/" when there is none. False when no host.
    // timeoutMs > 0 sets both limits, else the download limits of the tuning apply.
    bool Open(const std::string& verb, const std::string& address, int timeoutMs = 0);
    // Adds the header or replaces one of the same name; an empty value removes it. A name that is
    // no valid header name ("Referer=/", "token=pvdq") is not sent. False then.
    bool SetRequestHeader(const std::string& name, const std::string& value);
    // One SetRequestHeader per CR LF line: the name is the trimmed text before ":", the value the
    // trimmed rest without "name:"; lines without a name are skipped.
    void SetRequestHeaders(const std::string& text);
    // Fixes the body; the exchange runs at the receive. False before a successful Open.
    bool Send(const std::string& body = {});

    // Writes the body to folder + "/" + name (replacing a file there) and reports progress.
    // False when the folder is no directory, the exchange fails, the status is not 2xx, the head
    // has no positive "Content-Length", the file cannot be written, or the body is cut short.
    bool ReceiveToFile(const std::string& folder, const std::string& name,
                       const ProgressRoutine& routine = {}, int64_t user = 0);
    // The whole body in memory ("" on failure).
    std::string ReceiveBytes();
    // MD5 (32 lower-case hex digits) of the body the last ReceiveToFile wrote; "" when it failed.
    const std::string& ReceivedMd5() const { return m_receivedMd5; }

    // Status of the answer, 0 before one.
    int Status() const { return m_status; }
    // Value of the header `name` (letter case as given, followed by ":"): from after ": " up to the
    // line end; the whole header text when the name is empty or absent.
    std::string GetResponseHeader(const std::string& name) const;
    // Value of "Location", "" when there is none.
    std::string GetLocation() const;
    // Forgets the request and the answer.
    void Close();
    // A flag that, once set, cuts the body of ReceiveToFile at its next piece (not owned).
    void CancelWhen(const std::atomic<bool>* cancelled) { m_cancelled = cancelled; }
    // The connection session the exchange runs on (not owned; the caller keeps it for one thread
    // at a time); without one, the calling thread's own.
    void UseSession(platform::HttpSession* session) { m_session = session; }
    // The thread that digests the bodies ReceiveToFile writes (not owned; kept from one file to
    // the next by its owner); without one, a thread of the call's own.
    void UseDigester(Md5Follower* digester) { m_digester = digester; }

private:
    struct Request;
    bool Perform(const std::function<bool(int, std::string_view)>& onHead,
                 const std::function<bool(std::string_view)>& onPiece);

    std::string m_url;
    std::string m_verb;
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::string m_body;
    bool m_opened = false;
    bool m_sent = false;
    int m_connectTimeoutMs = 0;
    int m_idleTimeoutMs = 0;
    int m_status = 0;
    std::string m_responseHeaders;  // lines after the status line, CR LF separated
    std::string m_receivedMd5;
    platform::HttpSession* m_session = nullptr;
    const std::atomic<bool>* m_cancelled = nullptr;
    Md5Follower* m_digester = nullptr;
};

// done ÷ total × 100 cut toward zero, kept within 0..100; 0 when total is not positive. Computed
// on the whole 64-bit counts, so files past 4 GB show right too.
int ComputeProgressPercent(int64_t total, int64_t done);

}  // namespace updater
