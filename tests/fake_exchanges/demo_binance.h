// The demo account of the fake Binance that fake_exchange_server serves for trying the client by
// hand (README.md, "First steps"): its key, pairs, prices, candles and balances, and orders that
// live as on a real exchange where it matters to the walk-through: a market order is filled at its
// first state read; a limit order stays open ("NEW"), since the fake's prices never move.
// Tests serve the same account in-process, so the walk-through is tested as it is served.
#pragma once

#include "tests/fake_exchanges/fake_exchanges.h"

namespace fakes {

inline constexpr const char* kDemoAccessKey = "demo-access-key";
inline constexpr const char* kDemoSecretKey = "demo-secret-key";

// Gives `binance` the demo account.
void ServeDemoAccount(FakeBinance& binance);

}  // namespace fakes
