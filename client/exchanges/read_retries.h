// The retry of reads whose answer came back empty: 3 tries, the settings' pause apart, ending at
// a stop request. Waits process the UI thread's events, so windows stay alive. Any thread.
#pragma once

#include <cstdint>
#include <functional>

#include "client/exchanges/exchange_account.h"
#include "client/exchanges/exchange_transport.h"

namespace exchanges {

inline constexpr int32_t kReadTries = 3;

// Runs `attempt` (one read for `account`) until its reply has a body, at most `tries` times,
// waiting platform::GetSettings().read_retry_pause_ms (WaitWithMessages, so the UI stays alive)
// between tries and giving up as soon as platform::StopRequested() or a reply says a try again is
// no use: it was turned away (a rate-limit pause, the back-off after failed connections), its
// connection could not be made (the exchange's reads now back off), or it timed out while the
// account's operation takes one time-out per read (ExchangeAccount::oneTimeOutPerRead). A request
// held for the request limit is sent by the transport itself and counts as one try. Returns the
// last reply (body "" when every try came back empty or a stop was asked).
ExchangeReply RetryReplyWhileEmpty(const ExchangeAccount& account,
                                   const std::function<ExchangeReply()>& attempt, int32_t tries = kReadTries);

}  // namespace exchanges
