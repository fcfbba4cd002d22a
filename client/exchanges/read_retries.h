// The retry of reads whose answer came back empty: 3 tries, the settings' pause apart, ending at
// a stop request. Waits process the UI thread's events, so windows stay alive. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/exchanges/exchange_transport.h"

namespace exchanges {

inline constexpr int32_t kReadTries = 3;

// Runs `attempt` until it gives a non-empty text, at most `tries` times, waiting
// platform::GetSettings().read_retry_pause_ms (WaitWithMessages, so the UI stays alive) between
// tries and giving up as soon as platform::StopRequested() or a try was turned away by a
// rate-limit pause (LastRequestPaused), could not connect while its exchange's reads back off
// (LastRequestUnconnected), or timed out under a NoRetryAfterTimeOut. A try held for
// the request limit (LastRequestHeld) is made again at once and not counted. Returns the last
// answer ("" when every try came back empty or a stop was asked).
std::string RetryWhileEmpty(const std::function<std::string()>& attempt, int32_t tries = kReadTries);

// The same for a read that keeps its reply (the HTTP status says why an answer is none): tried
// again while the reply's body is empty; the last reply.
ExchangeReply RetryReplyWhileEmpty(const std::function<ExchangeReply()>& attempt, int32_t tries = kReadTries);

// While one lives, the reads of its thread are not tried again after a try that got no answer
// within the request time-out (LastRequestTimedOut): a command the user waits for (a flash sell)
// spends one time-out on a silent exchange, not three. Nests.
class NoRetryAfterTimeOut {
public:
    NoRetryAfterTimeOut();
    ~NoRetryAfterTimeOut();
    NoRetryAfterTimeOut(const NoRetryAfterTimeOut&) = delete;
    NoRetryAfterTimeOut& operator=(const NoRetryAfterTimeOut&) = delete;

private:
    bool m_before;
};

}  // namespace exchanges
