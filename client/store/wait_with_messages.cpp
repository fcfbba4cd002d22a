#include "client/store/wait_with_messages.h"

#include <cmath>

#include "platform/message_pump.h"

namespace vantorel {

int64_t WaitWithMessagesMilliseconds(std::optional<int32_t> amount, std::optional<int32_t> unit) {
    const int32_t u = unit.value_or(0);
    double count = 0;
    double per_unit = 0;
    switch (u) {
        case 0:
            per_unit = 1;
            break;
        case 1:
            per_unit = 1000;
            break;
        case 2:
            per_unit = 60000;
            break;
        case 3:
            per_unit = 3600000;
            break;
        default:
            per_unit = u;
            break;
    }
    if (amount) {
        count = *amount;
    } else if (u == 0) {
        // No amount in milliseconds waits for ever in practice: 18000000 x 18000000 ms.
        count = 18000000;
        per_unit = 18000000;
    }
    // Both factors are whole and their product stays far below 2^53: exact.
    return static_cast<int64_t>(std::trunc(count * per_unit));
}

bool WaitWithMessages(std::optional<int32_t> amount, std::optional<int32_t> unit) {
    platform::WaitMilliseconds(WaitWithMessagesMilliseconds(amount, unit));
    return true;
}

}  // namespace vantorel
