// The retry of empty reads. See read_retries.h.
#include "client/exchanges/read_retries.h"

#include "client/store/wait_with_messages.h"
#include "platform/message_pump.h"
#include "platform/settings.h"

namespace exchanges {

namespace {

thread_local bool t_no_retry_after_time_out = false;

template <class Reply, class Body>
Reply Retry(const std::function<Reply()>& attempt, int32_t tries, Body body) {
    Reply reply{};
    for (int32_t i = 0; i < tries;) {
        if (i > 0) {
            if (platform::StopRequested()) break;
            vantorel::WaitWithMessages(platform::GetSettings().read_retry_pause_ms, 0);
            if (platform::StopRequested()) break;
        }
        reply = attempt();
        // Held for the request limit, nothing sent: signed again now, no try spent.
        if (LastRequestHeld()) continue;
        ++i;
        if (!body(reply).empty()) break;
        // A request turned away by a rate-limit pause would be turned away again.
        if (LastRequestPaused()) break;
        // Nor would one after a failed connection, while the exchange's reads back off.
        if (LastRequestUnconnected()) break;
        if (t_no_retry_after_time_out && LastRequestTimedOut()) break;
    }
    return reply;
}

}  // namespace

NoRetryAfterTimeOut::NoRetryAfterTimeOut() : m_before(t_no_retry_after_time_out) {
    t_no_retry_after_time_out = true;
}

NoRetryAfterTimeOut::~NoRetryAfterTimeOut() { t_no_retry_after_time_out = m_before; }

std::string RetryWhileEmpty(const std::function<std::string()>& attempt, int32_t tries) {
    return Retry(attempt, tries, [](const std::string& answer) -> const std::string& { return answer; });
}

ExchangeReply RetryReplyWhileEmpty(const std::function<ExchangeReply()>& attempt, int32_t tries) {
    return Retry(attempt, tries, [](const ExchangeReply& reply) -> const std::string& { return reply.body; });
}

}  // namespace exchanges
