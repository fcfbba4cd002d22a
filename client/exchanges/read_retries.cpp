// The retry of empty reads. See read_retries.h.
#include "client/exchanges/read_retries.h"

#include "client/store/wait_with_messages.h"
#include "platform/message_pump.h"
#include "platform/settings.h"

namespace exchanges {

ExchangeReply RetryReplyWhileEmpty(const ExchangeAccount& account,
                                   const std::function<ExchangeReply()>& attempt, int32_t tries) {
    ExchangeReply reply;
    for (int32_t i = 0; i < tries; ++i) {
        if (i > 0) {
            if (platform::StopRequested()) break;
            vantorel::WaitWithMessages(platform::GetSettings().read_retry_pause_ms, 0);
            if (platform::StopRequested()) break;
        }
        reply = attempt();
        if (!reply.body.empty()) break;
        // A request turned away would be turned away again; so would one after a failed
        // connection, while the exchange's reads back off.
        if (reply.paused || reply.unconnected) break;
        if (account.oneTimeOutPerRead && reply.timedOut) break;
    }
    return reply;
}

}  // namespace exchanges
