// The two monitors against the fake exchanges: the available-USDT label and the data it refreshes,
// the five index tickers, stopping, and readers that never see a half-built snapshot.
#include "client/exchanges/exchange_monitors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "client/exchanges/answer_reading.h"
#include "client/exchanges/balance_monitor.h"
#include "client/exchanges/binance.h"
#include "client/exchanges/exchange_queries.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/exchange_transport.h"
#include "client/exchanges/fcoin.h"
#include "client/exchanges/huobi.h"
#include "client/exchanges/index_tickers.h"
#include "client/exchanges/read_retries.h"
#include "client/exchanges/symbol_info.h"
#include "client/exchanges/text_encoding.h"
#include "linked_store_fixture.h"
#include "platform/message_pump.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/program_limits_fixture.h"

namespace {

using exchanges::IndexPanelTexts;
using exchanges::IndexQuote;

fakes::FakeTicker Ticker(std::string last, std::string open, std::string high, std::string volume,
                         std::string quote_volume = "100") {
    fakes::FakeTicker t;
    t.last = std::move(last);
    t.open = std::move(open);
    t.high = std::move(high);
    t.volume = std::move(volume);
    t.quote_volume = std::move(quote_volume);
    return t;
}

class MonitorTest : public ::testing::Test, public fakes::FourFakeExchanges {
protected:
    void SetUp() override {
        for (fakes::FakeExchange* fake : All()) {
            fake->AddKey("K", "S");
            fake->AddSymbol(fakes::FakeSymbol{"btc", "usdt", 2, 4, "0.01000000", "0.00100000"});
        }
    }

    LinkedStore store;
};

// --- The balance label -----------------------------------------------------------------------------

TEST_F(MonitorTest, LabelShowsTheAvailableUsdtOfEachExchange) {
    struct Case {
        const char* exchange;
        fakes::FakeExchange* fake;
        std::vector<fakes::FakeBalance> balances;
        const char* label;
        bool symbols_refreshed;
    };
    // The fake lists btc_usdt with 2 price and 4 amount decimals (Binance: steps 0.01 and 0.001).
    const auto listed = [](const std::string& exchange) {
        return exchange == vantorel::kBinanceName ? exchanges::PairPrecision{2, 3}
                                                  : exchanges::PairPrecision{2, 4};
    };
    const Case cases[] = {
        // Huobi lists the frozen USDT beside the usable one; the label shows the usable one.
        {vantorel::kHuobiName,
         &huobi,
         {{"btc", "0.5"}, {"usdt", "91.850043797676510303", "5.16"}},
         "可用资产：91.850043 USDT",
         true},
        {vantorel::kHuobiName, &huobi, {{"btc", "0.5"}}, "可用资产： USDT", false},
        {vantorel::kBinanceName,
         &binance,
         {{"BTC", "0.5"}, {"USDT", "1234.56789012", "1"}},
         "可用资产：1234.567890 USDT",
         true},
        {vantorel::kBinanceName, &binance, {{"BTC", "0.5"}}, "可用资产： USDT", false},
        {vantorel::kFcoinName, &fcoin, {{"usdt", "100.0"}}, "可用资产：100 USDT", true},
        {vantorel::kOkexName, &okex, {{"usdt", "123.4567891"}}, "可用资产：123.456789 USDT", true},
        {vantorel::kOkexName, &okex, {{"btc", "1"}}, "可用资产：0 USDT", true},
        {"", &okex, {}, "可用资产： USDT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exchange) + " " + c.label);
        exchanges::ResetExchangeState();
        store.Link(c.exchange);
        c.fake->SetBalances(c.balances);
        EXPECT_EQ(exchanges::BalanceLabelText(exchanges::QueryUsdtBalance()), c.label);
        const bool refreshed = c.exchange == std::string(vantorel::kOkexName)
                                   ? exchanges::OkexPrecisions()->size() == 7
                                   : !exchanges::SymbolInfoCache()->pairs.empty();
        EXPECT_EQ(refreshed, c.symbols_refreshed);
        if (c.symbols_refreshed && c.exchange != std::string(vantorel::kOkexName)) {
            EXPECT_EQ(exchanges::FindPairPrecision(c.exchange, {"btc", "usdt"}), listed(c.exchange));
        }
        // The account id is kept even when the account lists no USDT.
        if (c.exchange == std::string(vantorel::kHuobiName)) {
            EXPECT_EQ(exchanges::HuobiAccountId(), "100009");
        }
    }
    for (fakes::FakeExchange* fake : All()) EXPECT_EQ(fake->refusal_count(), 0u);
}

TEST_F(MonitorTest, TheSymbolListIsFetchedWhenDueAndAFailureKeepsThePreviousOne) {
    store.Link(vantorel::kBinanceName);
    binance.SetBalances({{"USDT", "10"}});
    binance.SetStrictTimestamps(false);
    auto now = std::chrono::system_clock::now();
    exchanges::SetExchangeClock([&now] { return now; });
    exchanges::QueryUsdtBalance();
    const auto loaded = exchanges::SymbolInfoCache();
    ASSERT_EQ(loaded->exchange, vantorel::kBinanceName);
    // A fresh list is not fetched again in the next pass.
    now += exchanges::kSymbolListMaxAge - std::chrono::seconds(1);
    EXPECT_EQ(exchanges::QueryUsdtBalance(), "10");
    EXPECT_EQ(binance.request_count("B4"), 1u);
    // An old one is; when that fails, the old list stays and the next pass tries again.
    now += std::chrono::seconds(1);
    for (const fakes::FaultStep& fault :
         {fakes::FaultStep::EmptyBody(), fakes::FaultStep::HtmlPage(),
          fakes::FaultStep::HttpError(429, R"({"code":-1003,"msg":"Too many requests."})")}) {
        binance.QueueFault("B4", fault);
        EXPECT_EQ(exchanges::QueryUsdtBalance(), "10");
        EXPECT_EQ(exchanges::SymbolInfoCache(), loaded);
        EXPECT_EQ(exchanges::FindPairPrecision(vantorel::kBinanceName, {"btc", "usdt"}),
                  (exchanges::PairPrecision{2, 3}));
    }
    EXPECT_EQ(binance.request_count("B4"), 4u);  // one try per pass
    // The limit answer of the IP's weight paused Binance's requests until the minute's end (the
    // second it ends in).
    now += std::chrono::seconds(1);
    EXPECT_EQ(exchanges::QueryUsdtBalance(), "");
    EXPECT_EQ(binance.request_count("B4"), 4u);
    now = std::chrono::ceil<std::chrono::minutes>(now) + std::chrono::seconds(1);
    exchanges::QueryUsdtBalance();
    EXPECT_EQ(binance.request_count("B4"), 5u);
    EXPECT_NE(exchanges::SymbolInfoCache(), loaded);
    EXPECT_EQ(exchanges::SymbolInfoCache()->loadedAt, now);
    exchanges::SetExchangeClock(nullptr);
}

// --- The index tickers -----------------------------------------------------------------------------

TEST_F(MonitorTest, EverySlotHoldsItsOwnCoin) {
    struct Case {
        const char* exchange;
        std::vector<std::string> symbols;  // slot order
        std::vector<std::string> coins;
        std::vector<std::string> request_order;  // by slot index
    };
    const Case cases[] = {
        {vantorel::kHuobiName,
         {"btcusdt", "ethusdt", "etcusdt", "ltcusdt", "bchusdt"},
         {"BTC", "ETH", "ETC", "LTC", "BCH"},
         {"btcusdt", "etcusdt", "ltcusdt", "ethusdt", "bchusdt"}},
        {vantorel::kBinanceName,
         {"BTCUSDT", "ETHUSDT", "BNBUSDT", "LTCUSDT", "EOSUSDT"},
         {"BTC", "ETH", "BNB", "LTC", "EOS"},
         {"BTCUSDT", "BNBUSDT", "LTCUSDT", "ETHUSDT", "EOSUSDT"}},
        {vantorel::kFcoinName,
         {"btcusdt", "ethusdt", "etcusdt", "ltcusdt", "ftusdt"},
         {"BTC", "ETH", "ETC", "LTC", "FT"},
         {"btcusdt", "etcusdt", "ethusdt", "ftusdt", "ltcusdt"}},
        {vantorel::kOkexName,
         {"btc_usdt", "eth_usdt", "etc_usdt", "ltc_usdt", "okb_usdt"},
         {"BTC", "ETH", "ETC", "LTC", "OKB"},
         {"btc_usdt", "etc_usdt", "eth_usdt", "okb_usdt", "ltc_usdt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exchange);
        store.Link(c.exchange);
        fakes::FakeExchange* fake =
            c.exchange == std::string(vantorel::kHuobiName)     ? static_cast<fakes::FakeExchange*>(&huobi)
            : c.exchange == std::string(vantorel::kBinanceName) ? static_cast<fakes::FakeExchange*>(&binance)
            : c.exchange == std::string(vantorel::kFcoinName)   ? static_cast<fakes::FakeExchange*>(&fcoin)
                                                                : static_cast<fakes::FakeExchange*>(&okex);
        // Slot k: last price k+1 against a reference (open; OKEX: high) of half that, a change of 100%.
        const char* halves[] = {"0.5", "1", "1.5", "2", "2.5"};
        for (size_t k = 0; k < 5; ++k)
            fake->SetTicker(c.symbols[k], Ticker(std::to_string(k + 1), halves[k], halves[k], "10", "10"));
        fake->ClearRequests();
        IndexPanelTexts panels;
        ASSERT_TRUE(exchanges::ShowIndexTickers([&](const IndexPanelTexts& p) { panels = p; }));
        const auto block = exchanges::IndexQuotes();
        for (size_t k = 0; k < 5; ++k) {
            SCOPED_TRACE(k);
            const IndexQuote& q = (*block)[k];
            EXPECT_EQ(q.coin, c.coins[k]);
            EXPECT_EQ(q.lastPrice, std::to_string(k + 1));
            EXPECT_EQ(q.changePercent, "100");
            EXPECT_TRUE(q.answered);
            EXPECT_EQ(panels[k], exchanges::IndexPanelText(q));
            EXPECT_EQ(panels[k], c.coins[k] + " " + std::to_string(k + 1) + " 100% 10");
        }
        const auto sent = fake->requests();
        ASSERT_EQ(sent.size(), 5u);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_NE(sent[i].target.find(c.request_order[i]), std::string::npos) << sent[i].target;
        EXPECT_EQ(fake->refusal_count(), 0u);
    }
}

TEST_F(MonitorTest, PanelTextsFollowEachExchangesReading) {
    // Huobi: the numbers as the answer writes them, volume cut to 6 decimals.
    store.Link(vantorel::kHuobiName);
    huobi.SetTicker("btcusdt", Ticker("6630.12345678", "6500", "6700", "1234.56789012345"));
    exchanges::ShowIndexTickers({});
    EXPECT_EQ(exchanges::IndexPanelText((*exchanges::IndexQuotes())[0]), "BTC 6630.123456 2.00% 1234.567890");
    // Binance: the volume exactly as answered.
    store.Link(vantorel::kBinanceName);
    binance.SetTicker("BTCUSDT", Ticker("0.5", "0.50000000", "1", "1234.56780000"));
    exchanges::ShowIndexTickers({});
    EXPECT_EQ(exchanges::IndexPanelText((*exchanges::IndexQuotes())[0]), "BTC 0.5 0% 1234.56780000");
    // OKEX measures from the day's high; a high of 0 gives no change rather than "inf".
    store.Link(vantorel::kOkexName);
    okex.SetTicker("btc_usdt", Ticker("0.03254", "0.03", "0.03300", "10532.696"));
    okex.SetTicker("eth_usdt", Ticker("1", "1", "0", "5"));
    exchanges::ShowIndexTickers({});
    EXPECT_EQ(exchanges::IndexPanelText((*exchanges::IndexQuotes())[0]), "BTC 0.03254 -1.39% 10532.696");
    EXPECT_EQ(exchanges::IndexPanelText((*exchanges::IndexQuotes())[1]), "ETH 1 % 5");
    EXPECT_EQ(exchanges::IndexChangeText("ETH指数"), "");
    EXPECT_TRUE((*exchanges::IndexQuotes())[1].answered) << "the exchange sent a high of 0: a change of 0";
    EXPECT_EQ(exchanges::IndexChangeText("BTC指数"), "-1.39");
}

TEST_F(MonitorTest, OneFailingSymbolLeavesOnlyItsSlotEmpty) {
    store.Link(vantorel::kBinanceName);
    for (const char* symbol : {"BTCUSDT", "ETHUSDT", "BNBUSDT", "LTCUSDT"})
        binance.SetTicker(symbol, Ticker("2", "1", "3", "7"));
    IndexPanelTexts panels;
    exchanges::ShowIndexTickers([&](const IndexPanelTexts& p) { panels = p; });
    EXPECT_EQ(panels,
              (IndexPanelTexts{"BTC 2 100% 7", "ETH 2 100% 7", "BNB 2 100% 7", "LTC 2 100% 7", "EOS 0 % "}));
    EXPECT_EQ((*exchanges::IndexQuotes())[4], (IndexQuote{"", "EOS", "", "", "", false}))
        << "not answered: a precondition on it does not pass";
    for (size_t k = 0; k < 4; ++k) EXPECT_TRUE((*exchanges::IndexQuotes())[k].answered) << k;

    // Nothing linked: five empty quotes, no request.
    store.Link("");
    binance.ClearRequests();
    exchanges::ShowIndexTickers([&](const IndexPanelTexts& p) { panels = p; });
    EXPECT_EQ(panels, (IndexPanelTexts{" 0 % ", " 0 % ", " 0 % ", " 0 % ", " 0 % "}));
    for (fakes::FakeExchange* fake : All()) EXPECT_EQ(fake->request_count(), 0u);
}

// --- The pair of threads ---------------------------------------------------------------------------

// Every wait blocks until its thread is asked to stop, so a test passes only if Stop reaches the
// waits (otherwise it never ends).
class WaitUntilStopped {
public:
    WaitUntilStopped() {
        platform::SetSleepHook([](int64_t, std::stop_token token) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            cv.wait(lock, token, [] { return false; });
        });
    }
    ~WaitUntilStopped() { platform::SetSleepHook(nullptr); }
};

// Collects what the monitors hand to the shell.
struct Sink {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> labels;
    std::vector<IndexPanelTexts> panels;

    exchanges::MonitorCallbacks Callbacks() {
        return {.balanceLabel =
                    [this](const std::string& text) {
                        std::lock_guard lock(mutex);
                        labels.push_back(text);
                        changed.notify_all();
                    },
                .balanceTip = {},
                .indexPanels =
                    [this](const IndexPanelTexts& p) {
                        std::lock_guard lock(mutex);
                        panels.push_back(p);
                        changed.notify_all();
                    }};
    }
    void WaitFor(size_t label_count, size_t panel_count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return labels.size() >= label_count && panels.size() >= panel_count; });
    }
};

TEST_F(MonitorTest, StartRunsOnePairAndStopEndsBoth) {
    store.Link(vantorel::kHuobiName);
    huobi.SetBalances({{"usdt", "5"}});
    huobi.SetTicker("btcusdt", Ticker("2", "1", "3", "7"));
    WaitUntilStopped waits;
    Sink sink;
    exchanges::ExchangeMonitors monitors(sink.Callbacks());
    monitors.Start();
    sink.WaitFor(1, 1);
    EXPECT_TRUE(monitors.Running());
    // A new link restarts the pair: one more pass each, from the new exchange.
    store.Link(vantorel::kOkexName);
    okex.SetBalances({{"usdt", "6"}});
    monitors.Start();
    sink.WaitFor(2, 2);
    monitors.Stop();
    EXPECT_FALSE(monitors.Running());
    std::lock_guard lock(sink.mutex);
    EXPECT_EQ(sink.labels, (std::vector<std::string>{"可用资产：5 USDT", "可用资产：6 USDT"}));
    ASSERT_EQ(sink.panels.size(), 2u);
    EXPECT_EQ(sink.panels[0][0], "BTC 2 100% 7");
    EXPECT_EQ(sink.panels[1][0], "BTC 0 % 0");  // OKEX has no btc_usdt ticker here
    EXPECT_EQ(huobi.request_count("H4"), 1u);
}

TEST_F(MonitorTest, ReadersNeverSeeAHalfBuiltSnapshot) {
    // Writers publish blocks whose every text is one generation number; readers check that a block
    // they hold never mixes two, while the real monitors run beside them.
    store.Link(vantorel::kBinanceName);
    binance.SetBalances({{"USDT", "5"}});
    WaitUntilStopped waits;
    Sink sink;
    exchanges::ExchangeMonitors monitors(sink.Callbacks());
    monitors.Start();
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const auto block = exchanges::IndexQuotes();
                for (const IndexQuote& q : *block)
                    if (q.lastPrice != (*block)[0].lastPrice && (*block)[0].coin == "gen") ++mixed;
                const auto cache = exchanges::SymbolInfoCache();
                if (cache->exchange == "gen" && cache->pairs.size() != 100) ++mixed;
                exchanges::FindPairPrecision(vantorel::kBinanceName, {"btc", "usdt"});
                exchanges::IndexChangeText("BTC指数");
            }
        });
    }
    std::thread writer([&] {
        for (int generation = 0; generation < 2000; ++generation) {
            exchanges::IndexQuoteBlock block;
            for (IndexQuote& q : block) q = IndexQuote{"1", "gen", std::to_string(generation), "0", "1"};
            exchanges::SetIndexQuotes(block);
            exchanges::SymbolPrecisionList list{.exchange = "gen", .pairs = {}};
            for (int i = 0; i < 100; ++i) list.pairs[std::to_string(i)] = {generation % 9, i % 9};
            exchanges::SetSymbolInfoCache(std::move(list));
        }
    });
    writer.join();
    sink.WaitFor(1, 1);
    done = true;
    for (auto& t : readers) t.join();
    monitors.Stop();
    EXPECT_EQ(mixed.load(), 0);
}

}  // namespace

namespace {

// Ends the calling thread's loop after `periods` monitor waits; counts every wait (retry pauses
// and the 10-second period) by its length.
class CountedWaits {
public:
    explicit CountedWaits(int periods) {
        platform::SetSleepHook([this, periods](int64_t ms, std::stop_token) {
            std::lock_guard lock(mutex);
            if (ms >= 10'000)
                ++period_waits;
            else
                ++pauses;
            if (period_waits >= periods) stop.request_stop();
        });
    }
    ~CountedWaits() { platform::SetSleepHook(nullptr); }
    std::mutex mutex;
    int period_waits = 0;
    int pauses = 0;
    std::stop_source stop;
};

}  // namespace

// A host whose certificate is refused must not draw a storm of connections: the failed connection
// is not tried again, the exchange's reads back off (here, on a clock that stands still, for the
// whole test), the monitors keep their period, and the label's tooltip says why while the label
// shows no amount.
TEST_F(MonitorTest, AnUnreachableExchangeDrawsNoStormOfConnectionsAndTheReasonIsShown) {
    fakes::LoopbackServer unknown_ca(fakes::Tls::kUnknownCa);
    store.Link(vantorel::kBinanceName);
    platform::MutableSettings().binance_host = unknown_ca.host();
    platform::MutableSettings().binance_web_host = unknown_ca.host();
    const auto still = std::chrono::system_clock::now();
    // The tooltip's and stderr's record of failures, and the back-off, on a clock that stands still.
    const fakes::ProgramLimits limits([still] { return still; });
    binance.proxy().ClearRequests();
    constexpr int kPeriods = 3;
    std::vector<std::string> labels, tips;
    {
        CountedWaits waits(kPeriods);
        platform::RunWithStopToken(waits.stop.get_token(), [&] {
            exchanges::RunBalanceLoop([&](const std::string& text) { labels.push_back(text); },
                                      [&](const std::string& tip) { tips.push_back(tip); });
        });
        EXPECT_EQ(waits.period_waits, kPeriods);
        // No second try of a connection that failed.
        EXPECT_EQ(waits.pauses, 0);
    }
    {
        CountedWaits waits(kPeriods);
        platform::RunWithStopToken(waits.stop.get_token(),
                                   [&] { exchanges::RunIndexTickerLoop([](const IndexPanelTexts&) {}); });
        EXPECT_EQ(waits.pauses, 0);
    }
    // Each connection is one tunnel through the proxy: the first balance read's, then none while the
    // reads back off (without it: 3 per balance pass, 5 per index refresh).
    EXPECT_EQ(binance.ProxyConnectTargets().size(), 1u);
    EXPECT_EQ(unknown_ca.request_count(), 0u);
    EXPECT_EQ(labels, std::vector<std::string>{"可用资产： USDT"});
    ASSERT_EQ(tips.size(), static_cast<size_t>(kPeriods));
    EXPECT_EQ(tips.back().rfind("最近一次请求失败：" + unknown_ca.host() + ": ", 0), 0u) << tips.back();
    EXPECT_NE(tips.back().find("SSL"), std::string::npos) << tips.back();
}

// A pass that cannot read the amount is no amount: the label keeps what the last pass of the same
// account showed and the tooltip says why; it never keeps the amount of another account.
TEST_F(MonitorTest, AFailedReadKeepsTheLabelOfTheSameAccountOnly) {
    store.Link(vantorel::kBinanceName);
    binance.SetBalances({{"USDT", "10"}});
    std::vector<std::string> labels, tips;
    int period = 0;
    std::stop_source stop;
    platform::SetSleepHook([&](int64_t ms, std::stop_token) {
        if (ms < 10'000) return;  // a retry pause
        switch (++period) {
            case 1:  // the exchange's rate limit
                binance.QueueFault("B5",
                                   fakes::FaultStep::HttpError(fakes::FakeBinance::kTooManyRequestsStatus,
                                                               fakes::FakeBinance::kTooManyRequests));
                break;
            case 2:  // another account, whose read fails
                store.Link(vantorel::kHuobiName, "K", "wrong");
                break;
            default:
                stop.request_stop();
        }
    });
    platform::RunWithStopToken(stop.get_token(), [&] {
        exchanges::RunBalanceLoop([&](const std::string& text) { labels.push_back(text); },
                                  [&](const std::string& tip) { tips.push_back(tip); });
    });
    platform::SetSleepHook(nullptr);
    EXPECT_EQ(labels, (std::vector<std::string>{"可用资产：10 USDT", "可用资产： USDT"}));
    ASSERT_EQ(tips.size(), 3u);
    EXPECT_EQ(
        tips[1],
        "最近一次请求失败：-1003：Too many requests; current limit is 1200 requests per minute. Please use "
        "the websocket for live updates to avoid polling the API.");
    EXPECT_EQ(tips[2], "最近一次请求失败：api-signature-not-valid：Signature not valid");
    // No balance was asked without the account id.
    EXPECT_EQ(huobi.request_count("H5"), 0u);
}

// An error page of the exchange's server reads the same in the balance label's tooltip as in the
// task dialog: "交易所返回HTTP 502".
TEST_F(MonitorTest, AnErrorPageIsNamedByItsStatusInTheTooltipAsInTheDialog) {
    for (const char* exchange : fakes::kFourExchanges) {
        SCOPED_TRACE(exchange);
        store.Link(exchange);
        exchanges::ResetExchangeState();
        fakes::FakeExchange& fake = Fake(exchange);
        fake.SetBalances({{"usdt", "10"}, {"USDT", "10"}, {"btc", "1"}, {"BTC", "1"}});
        const std::string endpoint = BalanceEndpoint(exchange);
        // Huobi reads its account list first; the page stands in the balance's place.
        if (exchange == std::string(vantorel::kHuobiName)) exchanges::SetHuobiAccountId("K", "100009");
        std::vector<std::string> tips;
        std::stop_source stop;
        platform::SetSleepHook([&](int64_t ms, std::stop_token) {
            if (ms >= 10'000) stop.request_stop();
        });
        fake.QueueFault(endpoint, fakes::FaultStep::HtmlPage(502));
        if (exchange == std::string(vantorel::kHuobiName))
            fake.QueueFault("H4", fakes::FaultStep::HtmlPage(502));
        platform::RunWithStopToken(stop.get_token(), [&] {
            exchanges::RunBalanceLoop([](const std::string&) {},
                                      [&](const std::string& tip) { tips.push_back(tip); });
        });
        platform::SetSleepHook(nullptr);
        ASSERT_EQ(tips.size(), 1u);
        EXPECT_EQ(tips[0], "最近一次请求失败：交易所返回HTTP 502");
        fake.ClearFaults();
        fake.QueueFault(endpoint, fakes::FaultStep::HtmlPage(502));
        EXPECT_EQ(exchanges::QueryCoinBalance(exchanges::LinkedAccount(), {"btc", "usdt"}).failure,
                  "交易所返回HTTP 502");
    }
}

// One line on stderr per distinct reason, however often it repeats.
TEST_F(MonitorTest, EachDistinctFailureIsWrittenToStderrOnce) {
    store.Link(vantorel::kHuobiName);
    auto now = std::chrono::system_clock::now();
    const fakes::ProgramLimits limits([&now] { return now; });  // the record of failures
    platform::MutableSettings().huobi_host = "127.0.0.1:1";
    ::testing::internal::CaptureStderr();
    exchanges::QueryTickerPrice({"btc", "usdt"});  // a failed connection, one reason
    exchanges::QueryTickerPrice({"btc", "usdt"});  // turned away while the reads back off
    now += std::chrono::seconds(1);
    huobi.QueueFault("H1", fakes::FaultStep::HttpError(503, "{}"));
    platform::MutableSettings().huobi_host = huobi.host();
    exchanges::QueryTickerPrice({"btc", "usdt"});
    const std::string written = ::testing::internal::GetCapturedStderr();
    const auto lines = std::count(written.begin(), written.end(), '\n');
    EXPECT_EQ(lines, 2) << written;
    EXPECT_NE(written.find("127.0.0.1:1: "), std::string::npos) << written;
    EXPECT_EQ(written.find(" ms:"), std::string::npos) << written;  // no time taken in the reason
    EXPECT_NE(written.find(huobi.host() + ": HTTP 503"), std::string::npos) << written;
    EXPECT_EQ(exchanges::LastExchangeFailure(exchanges::LinkedAccount()), huobi.host() + ": HTTP 503");
}

// A read ended because its thread is stopping (the client closing) is no failure of the exchange:
// nothing on stderr, no tooltip, and no balance either.
TEST_F(MonitorTest, AStopIsNoFailure) {
    store.Link(vantorel::kBinanceName);
    binance.SetBalances({{"BTC", "1"}});
    const fakes::ProgramLimits limits;  // the tooltip's and stderr's record of failures
    std::stop_source stop;
    stop.request_stop();
    ::testing::internal::CaptureStderr();
    platform::RunWithStopToken(stop.get_token(), [] {
        EXPECT_FALSE(exchanges::QueryCoinBalance(exchanges::LinkedAccount(), {"btc", "usdt"}).readable());
        EXPECT_EQ(exchanges::QueryTickerPrice(exchanges::LinkedAccount(), {"btc", "usdt"}), 0);
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(exchanges::LastExchangeFailure(exchanges::LinkedAccount()), "");
    EXPECT_EQ(binance.request_count(), 0u);
}
