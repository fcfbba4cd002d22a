// The retry of empty reads. See read_retries.h.
#include "client/exchanges/read_retries.h"

#include "client/store/wait_with_messages.h"
#include "platform/message_pump.h"
#include "platform/settings.h"

namespace exchanges {

std::string RetryWhileEmpty(const std::function<std::string()>& attempt, int32_t tries) {
    std::string answer;
    for (int32_t i = 0; i < tries; ++i) {
        if (i > 0) {
            if (platform::StopRequested()) break;
            vantorel::WaitWithMessages(platform::GetSettings().read_retry_pause_ms, 0);
            if (platform::StopRequested()) break;
        }
        answer = attempt();
        if (!answer.empty()) break;
    }
    return answer;
}

}  // namespace exchanges
