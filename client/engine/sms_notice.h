// SMS notices: one JSON POST to the SMS gateway per notice, with the phone number, the message text
// (its GBK bytes, each written as %XX) and a local time stamp.
//
// The body is the gateway's fixed template, lines joined by CR LF and members indented by one TAB.
// The gateway's host and key are settings (VANTOREL_SMS_HOST, VANTOREL_SMS_APIKEY); the gateway
// speaks plain HTTP on port 7901. SmsNotifier sends the notices of the strategy step on a thread
// of its own, so a slow or dead gateway never holds an order back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "client/engine/step_services.h"
#include "platform/managed_thread.h"

namespace engine {

inline constexpr const char* kSmsGatewayPath = "/sms/v2/std/single_send";
inline constexpr const char* kSmsGatewayPort = "7901";

// month, day, hour (0-23), minute, second, two digits each: "0605093007" for 5 June 09:30:07.
std::string SmsTimestamp(const std::tm& local);

// The request body for `apikey`: the template with every "{time}" replaced by `timestamp`, then
// every "{phone}" by `phone`, then every "{content}" by the GBK bytes of `content` (UTF-8 here),
// each written as "%XX".
std::string SmsNoticeBody(std::string_view apikey, std::string_view phone, std::string_view content,
                          std::string_view timestamp);

// "http://" + host + ":7901" + the gateway path; a host that names its port keeps it.
std::string SmsGatewayUrl(std::string_view host);

// True when the gateway's answer says it took the message: a JSON object whose "result" is 0.
bool SmsAnswerIsSuccess(std::string_view answer);

// The clock of the time stamps (nullptr: the system clock). Not for use while notices are sent.
void SetSmsClock(std::function<std::chrono::system_clock::time_point()> clock);

// Sends one notice to the gateway of the settings, the time stamp the local time now; returns the
// gateway's answer ("" when the request failed). Blocks for the request: callers that must not
// wait use SmsNotifier. Any thread.
std::string SendSmsNotice(const std::string& phone, const std::string& content);

// Sends notices one after another on its own thread. Send queues and returns at once; a notice
// that finds kMaxQueued others waiting is dropped (a gateway that is down must not pile up
// messages that would arrive long after the event). An answer that is no success is handed to the
// log (stderr unless one is given), never with the gateway key. The destructor drops what waits
// and lets a request in flight end (the gateway time-out bounds it).
class SmsNotifier final : public SmsSender {
public:
    using Transport = std::function<std::string(const std::string& phone, const std::string& content)>;
    using Log = std::function<void(const std::string& line)>;
    static constexpr size_t kMaxQueued = 16;

    // `transport` defaults to SendSmsNotice.
    explicit SmsNotifier(Transport transport = {}, Log log = {});
    ~SmsNotifier() override;
    SmsNotifier(const SmsNotifier&) = delete;
    SmsNotifier& operator=(const SmsNotifier&) = delete;

    void Send(const std::string& phone, const std::string& content) override;
    // Waits until every queued notice has been sent (tests, and a program that closes in order).
    void Flush();

private:
    void Run();

    Transport m_transport;
    Log m_log;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<std::string, std::string>> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    platform::ManagedThread m_thread;
};

}  // namespace engine
