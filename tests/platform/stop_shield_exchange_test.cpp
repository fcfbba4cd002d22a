// A stop that lands the moment an order is booked, against the fake FCoin: under a StopShield the
// order's outcome, the order-state and balance reads after it and the row written last all
// complete; without one the reads are cut. The trading engine wraps each order in such a shield.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/order_placement.h"
#include "client/exchanges/symbol_info.h"
#include "client/store/task_store.h"
#include "platform/managed_thread.h"
#include "platform/message_pump.h"
#include "platform/stop_shield.h"
#include "tests/exchanges/linked_store_fixture.h"
#include "tests/fake_exchanges/fake_exchanges.h"

namespace {

// What one order section got done.
struct SectionResult {
    std::string response;
    exchanges::OrderState state;
    exchanges::BalanceRead balance;
    bool row_written = false;
    bool stop_asked_inside = false;
};

class StopShieldExchangeTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        fcoin.AddKey("K", "S");
        scope.Use(fcoin);
        store.Link(vantorel::kFcoinName);
        fcoin.AddSymbol({"btc", "usdt", 2, 4, "0.01000000", "0.00100000"});
        ASSERT_TRUE(exchanges::LoadSymbolInfo(exchanges::LinkedAccount()));
        fcoin.SetBalances({{"btc", "1.5", "0"}, {"usdt", "100000", "0"}});
        fcoin.SetNewOrderStates({"filled"});
        // The order is booked, then its answer comes late: the stop lands in between.
        fcoin.QueueFault("F5", fakes::FaultStep::Delay(300));
    }

    // Runs one order section on a worker and asks the worker to stop as soon as the fake has
    // booked the order.
    SectionResult RunOrderSection(bool shielded) {
        SectionResult result;
        vantorel::TaskRecord task;
        task.bz = {"btc", "usdt"};
        task.rwxx.rwid = 7;
        platform::ManagedThread worker;
        worker.Start("worker", [&] {
            auto section = [&] {
                result.response = exchanges::PlaceOrder("buy-limit", "0.5", "6500", task);
                const auto orders = fcoin.Orders();
                const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
                if (!orders.empty())
                    result.state =
                        exchanges::ReadOrderState(account, {orders[0].id, task.bz, "buy-limit", "0.5"});
                result.balance = exchanges::QueryCoinBalance(account, task.bz);
                result.row_written = vantorel::InsertTaskRow(store.state().TaskDatabase(), task);
                result.stop_asked_inside = platform::StopShield::StopAsked();
            };
            if (shielded) {
                platform::StopShield shield;
                section();
            } else {
                section();
            }
        });
        while (fcoin.Orders().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        worker.Stop();
        return result;
    }

    fakes::FakeFcoin fcoin;
    fakes::FakeExchangeScope scope{1};
    LinkedStore store;
};

TEST_P(StopShieldExchangeTest, AStopAtTheBookedOrderLetsTheShieldedSectionFinish) {
    const bool shielded = GetParam();
    const SectionResult result = RunOrderSection(shielded);
    ASSERT_EQ(fcoin.Orders().size(), 1u);
    // A write is never cut: the outcome is known either way.
    EXPECT_EQ(result.response, exchanges::OrderAccepted(fcoin.Orders()[0].id));
    EXPECT_TRUE(result.stop_asked_inside);
    EXPECT_TRUE(result.row_written);
    EXPECT_EQ(store.state().TaskDatabase().Query("SELECT rwid FROM Task").RewindAndCount(), true);
    if (shielded) {
        EXPECT_TRUE(result.state.filled());
        EXPECT_EQ(result.balance, exchanges::BalanceRead::Read({1.5, 0, 1.5}));
        EXPECT_EQ(fcoin.request_count("F6"), 1u);
        EXPECT_GE(fcoin.request_count("F4"), 1u);
    } else {
        // The fault the shield is there for: the reads after the order came back empty.
        EXPECT_TRUE(result.state.unreadable());
        EXPECT_FALSE(result.balance.readable());
    }
}

INSTANTIATE_TEST_SUITE_P(ShieldOnAndOff, StopShieldExchangeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Shielded" : "Unshielded"; });

}  // namespace
