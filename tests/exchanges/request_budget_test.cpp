// The request budgets: what each request costs against its exchange's documented limit, and a read
// that would pass the read share waits (on an injected clock) until the window has room, while an
// order goes at once and counts.
#include "client/exchanges/request_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "client/exchanges/exchange_time.h"
#include "client/store/program_state.h"
#include "platform/message_pump.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RequestBudgetTest, CostsFollowTheDocumentedWeights) {
    const struct {
        const char* exchange;
        int method;
        const char* url;
        int cost;
    } rows[] = {
        {vantorel::kBinanceName, 0, "https://api.binance.com/api/v3/ticker/price?symbol=BTCUSDT", 1},
        {vantorel::kBinanceName, 0, "https://api.binance.com/api/v3/account?timestamp=1&signature=ab", 10},
        {vantorel::kBinanceName, 0, "https://api.binance.com/api/v3/order?symbol=BTCUSDT&orderId=1", 2},
        {vantorel::kBinanceName, 1, "https://api.binance.com/api/v3/order", 1},
        {vantorel::kBinanceName, 0, "https://api.binance.com/api/v3/exchangeInfo", 10},
        {vantorel::kBinanceName, 0, "https://api.binance.com/api/v3/klines?symbol=BTCUSDT&interval=1m", 1},
        {vantorel::kBinanceName, 0, "https://www.binance.com/exchange/BTC_USDT", 0},
        // Huobi counts its signed requests only.
        {vantorel::kHuobiName, 0, "https://api.huobi.pro/v1/order/orders/5?AccessKeyId=K&Signature=x%3D", 1},
        {vantorel::kHuobiName, 1, "https://api.huobi.pro/v1/order/orders/place?AccessKeyId=K&Signature=x", 1},
        {vantorel::kHuobiName, 0, "https://api.huobi.pro/market/detail/merged?symbol=btcusdt", 0},
        {vantorel::kOkexName, 1, "https://www.okex.com/api/v1/userinfo.do", 0},
        {"", 0, "https://example.com/api/v3/account", 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(exchanges::RequestCost(row.exchange, row.method, row.url), row.cost) << row.url;
}

TEST(RequestBudgetTest, ReadsWaitForRoomInTheWindowWhileOrdersGoAtOnce) {
    const auto start = std::chrono::system_clock::now();
    std::atomic<int64_t> ms{0};
    std::atomic<int64_t> waited{0};
    exchanges::SetExchangeClock([&] { return start + milliseconds(ms.load()); });
    platform::SetSleepHook([&](int64_t wait, std::stop_token) {
        ms += wait;
        waited += wait;
    });
    exchanges::ResetRequestBudgets();
    const char* huobi = vantorel::kHuobiName;

    // 90 signed reads at once, one every 100 ms from then on.
    for (int i = 0; i < 90; ++i) ASSERT_TRUE(exchanges::TakeReadBudget(huobi, 1));
    EXPECT_EQ(waited.load(), 0);
    // Orders are never held, and fill the rest of the limit.
    for (int i = 0; i < 10; ++i) exchanges::CountOrder(huobi, 1);
    EXPECT_EQ(waited.load(), 0);
    ASSERT_TRUE(exchanges::TakeReadBudget(huobi, 1));
    EXPECT_EQ(waited.load(), 10'000) << "the next read waits until the first 100 have left the window";
    // Another exchange's budget is its own; an exchange without one never waits.
    ASSERT_TRUE(exchanges::TakeReadBudget(vantorel::kBinanceName, 10));
    ASSERT_TRUE(exchanges::TakeReadBudget(vantorel::kOkexName, 1000));
    EXPECT_EQ(waited.load(), 10'000);

    platform::SetSleepHook(nullptr);
    exchanges::SetExchangeClock(nullptr);
    exchanges::ResetRequestBudgets();
}

}  // namespace
