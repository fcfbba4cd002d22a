// A wait that keeps the calling thread's windows alive, in the units the callers count in.
//
// On the UI thread the wait processes its events (platform::WaitMilliseconds); elsewhere it
// sleeps until the time is up or the thread is asked to stop. Any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace vantorel {

// The milliseconds WaitWithMessages waits for `amount` in `unit` (0 ms, 1 s, 2 min, 3 h; any other
// unit is itself the milliseconds per unit; a missing unit is 0). No amount with unit 0 waits
// 18000000 x 18000000 ms, which never ends in practice; no amount with another unit waits 0.
int64_t WaitWithMessagesMilliseconds(std::optional<int32_t> amount, std::optional<int32_t> unit);

// Waits that long: on the UI thread processing its events, elsewhere sleeping until the time is
// up or the thread is asked to stop. A wait of 0 or less returns at once. Always true.
bool WaitWithMessages(std::optional<int32_t> amount = std::nullopt,
                      std::optional<int32_t> unit = std::nullopt);

}  // namespace vantorel
