/*
 * Builds SMS notices, posts them to a gateway over HTTP, and sends them one at a time on a
 * notifier's own thread. SmsNoticeBody fills the fixed JSON template, SendSmsNotice posts it to
 * SmsGatewayUrl with the current local time, and SmsAnswerIsSuccess judges the gateway's answer.
 * SmsNotifier shares a queue, a busy flag and a stop flag under m_mutex. Send adds notices, Run
 * takes and sends them, and Flush waits until none is queued or being sent.
 */
#include "client/engine/sms_notice.h"

#include <cstdio>
#include <mutex>

#include "client/data/json_value.h"
#include "client/exchanges/text_encoding.h"
#include "client/http/win_http_request.h"
#include "platform/codepage.h"
#include "platform/settings.h"

namespace engine {
namespace {

// The gateway's fixed template; "{apikey}" is filled before the phone, content and time.
constexpr std::string_view kTemplate =
    "{\r\n"
    "\t\"apikey\": \"{apikey}\",\r\n"
    "\t\"mobile\": \"{phone}\",\r\n"
    "\t\"content\": \"{content}\",\r\n"
    "\t\"timestamp\": \"{time}\",\r\n"
    "\t\"svrtype\": \"abc\",\r\n"
    "\t\"exno\": \"333\",\r\n"
    "\t\"custid\": \"c333333\",\r\n"
    "\t\"exdata\": \"123\"\r\n"
    "}";

// A dead gateway must not hold the notifier (and the program's close) for the 30 s default.
constexpr int kSmsTimeoutSeconds = 10;

// Builds a new string instead of editing in place, so a replacement that contains `from` is never
// scanned again. The search resumes just past each match.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    size_t start = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

// An empty g_clock means the system clock. The mutex lets SetSmsClock swap it while the notifier
// thread reads it.
std::mutex g_clock_mutex;
std::function<std::chrono::system_clock::time_point()> g_clock;

std::chrono::system_clock::time_point SmsNow() {
    std::lock_guard lock(g_clock_mutex);
    return g_clock ? g_clock() : std::chrono::system_clock::now();
}

// Writes the last two decimal digits: 7 gives "07", and 123 gives "23".
void TwoDigits(std::string& out, int value) {
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

// Ten digits in the order MMDDhhmmss, e.g. 5 March 09:04:07 gives "0305090407". tm_mon counts from
// 0, hence the +1.
std::string SmsTimestamp(const std::tm& local) {
    std::string out;
    TwoDigits(out, local.tm_mon + 1);
    TwoDigits(out, local.tm_mday);
    TwoDigits(out, local.tm_hour);
    TwoDigits(out, local.tm_min);
    TwoDigits(out, local.tm_sec);
    return out;
}

std::string SmsNoticeBody(std::string_view apikey, std::string_view phone, std::string_view content,
                          std::string_view timestamp) {
    std::string body(kTemplate);
    ReplaceAll(body, "{apikey}", apikey);
    // The content is filled last, so any placeholder-like text it carries stays as written. It is
    // converted to GBK and then URL-encoded first.
    ReplaceAll(body, "{time}", timestamp);
    ReplaceAll(body, "{phone}", phone);
    ReplaceAll(body, "{content}", exchanges::UrlEncode(platform::Utf8ToGbk(content)));
    return body;
}

std::string SmsGatewayUrl(std::string_view host) {
    std::string url = "http://" + std::string(host);
    // Adds the default port only when the host names none: "host" gets ":" plus kSmsGatewayPort,
    // while "host:8080" is kept as given.
    if (host.find(':') == std::string_view::npos) url += std::string(":") + kSmsGatewayPort;
    return url + kSmsGatewayPath;
}

bool SmsAnswerIsSuccess(std::string_view answer) {
    const auto value = data::ParseStrictJson(answer);
    if (!value || !value->IsObject()) return false;
    // The first "result" member decides. A number 0 or the string "0" means success; any other
    // type or value, a missing member, or an answer that is no JSON object counts as failure.
    for (const data::JsonMember& member : value->object()) {
        if (member.key != "result") continue;
        if (member.value.IsNumber()) return member.value.number() == 0;
        if (member.value.IsString()) return member.value.string() == "0";
        return false;
    }
    return false;
}

void SetSmsClock(std::function<std::chrono::system_clock::time_point()> clock) {
    std::lock_guard lock(g_clock_mutex);
    g_clock = std::move(clock);
}

std::string SendSmsNotice(const std::string& phone, const std::string& content) {
    const std::time_t now = std::chrono::system_clock::to_time_t(SmsNow());
    std::tm local{};
    localtime_r(&now, &local);
    const platform::Settings& settings = platform::GetSettings();
    return http::HttpRequestWinHttp(
        SmsGatewayUrl(settings.sms_host),
        {.method = 1,
         .body = SmsNoticeBody(settings.sms_apikey, phone, content, SmsTimestamp(local)),
         .extraHeaders = "Content-Type: application/json",
         .timeoutSeconds = kSmsTimeoutSeconds});
}

// --- SmsNotifier -------------------------------------------------------------------------------------

SmsNotifier::SmsNotifier(Transport transport, Log log)
    : m_transport(transport ? std::move(transport) : Transport(SendSmsNotice)),
      m_log(log ? std::move(log)
                : Log([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); })) {
    // Started last, after the transport and log are set, because Run uses both.
    m_thread.Start("sms-notices", [this] { Run(); });
}

SmsNotifier::~SmsNotifier() {
    {
        std::lock_guard lock(m_mutex);
        // Queued notices are dropped, and the flag makes Run and Flush return once woken.
        m_stopping = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    m_thread.Stop();
}

void SmsNotifier::Send(const std::string& phone, const std::string& content) {
    {
        std::lock_guard lock(m_mutex);
        // A notice is silently dropped once stopping has begun or kMaxQueued notices are waiting.
        if (m_stopping || m_queue.size() >= kMaxQueued) return;
        m_queue.emplace_back(phone, content);
    }
    m_changed.notify_all();
}

void SmsNotifier::Flush() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopping || (m_queue.empty() && !m_busy); });
}

void SmsNotifier::Run() {
    for (;;) {
        std::pair<std::string, std::string> notice;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Run returns on stop even while notices remain queued.
            if (m_stopping) return;
            notice = std::move(m_queue.front());
            m_queue.pop_front();
            // Set under the same lock as the pop, so Flush never sees an empty queue while a
            // notice is still unsent.
            m_busy = true;
        }
        // The transport runs without the lock, so Send is not held up by a slow gateway.
        const std::string answer = m_transport(notice.first, notice.second);
        if (!SmsAnswerIsSuccess(answer))
            m_log(answer.empty() ? std::string("SMS gateway: no answer")
                                 : "SMS gateway: notice not taken: " + answer);
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        // Wakes Flush so it re-checks the queue and the busy flag.
        m_changed.notify_all();
    }
}

}  // namespace engine
