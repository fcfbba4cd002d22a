// Price, balance and order state against the fake exchanges: what the routers answer, how many
// requests reach each fake, that every request passes the fake's signature check, and that
// Binance traffic (and only it) goes through the proxy.
#include "client/exchanges/exchange_queries.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/exchanges/answer_reading.h"
#include "client/exchanges/binance.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/exchange_transport.h"
#include "client/exchanges/fcoin.h"
#include "client/exchanges/huobi.h"
#include "client/exchanges/okex.h"
#include "client/exchanges/read_retries.h"
#include "client/exchanges/text_encoding.h"
#include "client/store/program_state.h"
#include "platform/settings.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/program_limits_fixture.h"
#include "tests/support/refusing_port.h"

namespace exchanges {
namespace {

using fakes::FakeBalance;
using fakes::FakeExchangeScope;
using fakes::FaultStep;
using vantorel::TradingPair;

const TradingPair kBtcUsdt{"btc", "usdt"};

// The four fakes with one key each, the settings pointed at them.
class ExchangeQueriesTest : public ::testing::Test, public fakes::FourFakeExchanges {
protected:
    ExchangeQueriesTest() : FourFakeExchanges(0) {
        // The Huobi account id published by an earlier test would spare the account list.
        ResetExchangeState();
        huobi.AddKey("HK", "HS");
        binance.AddKey("BK", "BS");
        fcoin.AddKey("FK", "FS");
        okex.AddKey("OK", "OS");
    }

    // The linked account with the fake's key, or with a wrong secret.
    std::unique_ptr<fakes::LinkedAccount> Link(const std::string& exchange, bool wrong_secret = false) {
        static const std::map<std::string, std::pair<std::string, std::string>> keys = {
            {vantorel::kHuobiName, {"HK", "HS"}},
            {vantorel::kBinanceName, {"BK", "BS"}},
            {vantorel::kFcoinName, {"FK", "FS"}},
            {vantorel::kOkexName, {"OK", "OS"}}};
        const auto it = keys.find(exchange);
        if (it == keys.end()) return std::make_unique<fakes::LinkedAccount>(exchange, "K", "S");
        return std::make_unique<fakes::LinkedAccount>(exchange, it->second.first,
                                                      wrong_secret ? "wrong" : it->second.second);
    }
    size_t TotalRefusals() {
        return huobi.refusal_count() + binance.refusal_count() + fcoin.refusal_count() + okex.refusal_count();
    }
    // The reads of the linked account.
    static BalanceRead Balance(const TradingPair& pair) { return QueryCoinBalance(LinkedAccount(), pair); }
    // The state of a limit buy of 0.5 btc.
    static OrderState State(const std::string& order_id) {
        return ReadOrderState(LinkedAccount(), {order_id, kBtcUsdt, "buy-limit", "0.5"});
    }
};

const char* const kExchanges[] = {vantorel::kHuobiName, vantorel::kBinanceName, vantorel::kFcoinName,
                                  vantorel::kOkexName};

// The ticker endpoint and the symbol of btc/usdt per exchange.
struct TickerPlace {
    const char* endpoint;
    const char* symbol;
};
TickerPlace TickerOf(const std::string& exchange) {
    if (exchange == vantorel::kHuobiName) return {"H1", "btcusdt"};
    if (exchange == vantorel::kBinanceName) return {"B1", "BTCUSDT"};
    if (exchange == vantorel::kFcoinName) return {"F1", "btcusdt"};
    return {"O1", "btc_usdt"};
}

// The price, or why there is none: only the exchange's own answer for a pair it does not list
// says the pair is unknown; every other failure names what went wrong.
TEST_F(ExchangeQueriesTest, TickerPriceTable) {
    constexpr const char* kUnknown = "";  // the exchange's own text for an unlisted pair
    struct Case {
        const char* name;
        const char* last;  // the ticker's last price; nullptr: the pair is not listed
        std::vector<FaultStep> faults;
        double price;
        size_t requests;
        const char* failure;  // nullptr: read; kUnknown: the exchange says it lists no such pair
    };
    const std::vector<Case> cases = {
        {"decimal", "6543.21", {}, 6543.21, 1, nullptr},  // full precision: not 6543.2099609375
        {"long decimal", "3500.12000000", {}, 3500.12, 1, nullptr},
        {"small", "0.03254", {}, 0.03254, 1, nullptr},
        {"unknown pair", nullptr, {}, 0, 1, kUnknown},
        {"html page", "1", {FaultStep::HtmlPage()}, 0, 1, "交易所返回HTTP 502"},
        {"empty, empty, ok", "6630.5", {FaultStep::EmptyBody(), FaultStep::EmptyBody()}, 6630.5, 3, nullptr},
        // The transport sends a request again once when a kept-alive connection closes without an
        // answer, so two closings cost the client one or two tries; the fake sees three requests.
        {"closed twice, ok", "6630.5", {FaultStep::NoAnswer(), FaultStep::NoAnswer()}, 6630.5, 3, nullptr},
        {"error status with JSON",
         "1",
         {FaultStep::HttpError(500, R"({"status":"error"})")},
         0,
         1,
         "交易所返回HTTP 500"},
        {"no price in the answer",
         "1",
         {FaultStep::Custom(R"({"status":"ok"})")},
         0,
         1,
         "交易所应答无法识别"},
        {"empty three times",
         "1",
         {FaultStep::EmptyBody(), FaultStep::EmptyBody(), FaultStep::EmptyBody()},
         0,
         3,
         "交易所无应答"},
    };
    for (const char* exchange : kExchanges) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(exchange) + " / " + c.name);
            fakes::FakeExchange& fake = Fake(exchange);
            const TickerPlace place = TickerOf(exchange);
            fake.ClearFaults();
            fake.ClearRequests();
            if (c.last) {
                fakes::FakeTicker ticker;
                ticker.last = c.last;
                fake.SetTicker(place.symbol, ticker);
            } else {
                fake.ServePathsOf("ethusdt");
            }
            for (const FaultStep& f : c.faults) fake.QueueFault(place.endpoint, f);
            auto link = Link(exchange);
            const TradingPair pair = c.last ? kBtcUsdt : TradingPair{"eth", "usdt"};
            const PriceRead read = ReadTickerPrice(LinkedAccount(), pair);
            EXPECT_DOUBLE_EQ(read.price.value.value_or(0), c.price);
            EXPECT_EQ(read.readable(), c.failure == nullptr);
            EXPECT_EQ(read.pairUnknown, c.failure == kUnknown);
            if (c.failure == kUnknown) {
                EXPECT_FALSE(read.price.failure.empty());
            } else if (c.failure) {
                EXPECT_EQ(read.price.failure, c.failure);
            }
            EXPECT_EQ(fake.request_count(place.endpoint), c.requests);
            EXPECT_EQ(fake.refusal_count(), 0u);
        }
    }
    // The number form stays: 0 for any failure.
    auto link = Link(vantorel::kHuobiName);
    EXPECT_DOUBLE_EQ(QueryTickerPrice(kBtcUsdt), 1);
    EXPECT_EQ(QueryTickerPrice(TradingPair{"eth", "usdt"}), 0);
}

// Each exchange's answer for a pair it does not list, and answers that only look like one.
TEST(TickerNamesNoPair, OnlyTheExchangesOwnAnswerForAnUnlistedPair) {
    struct Case {
        bool (*test)(std::string_view);
        const char* answer;
        bool unknown;
    };
    const Case cases[] = {
        {TickerNamesNoPairHuobi,
         R"({"status":"error","err-code":"invalid-parameter","err-msg":"invalid symbol"})", true},
        {TickerNamesNoPairHuobi,
         R"({"status":"error","err-code":"invalid-parameter","err-msg":"invalid period"})", false},
        {TickerNamesNoPairHuobi, R"({"status":"ok","tick":{"close":1}})", false},
        {TickerNamesNoPairBinance, R"({"code":-1121,"msg":"Invalid symbol."})", true},
        {TickerNamesNoPairBinance, R"({"code":-1003,"msg":"Too many requests."})", false},
        {TickerNamesNoPairBinance, R"({"code":"-1121"})", false},
        {TickerNamesNoPairFcoin, R"({"status":40003,"msg":"symbol not found"})", true},
        {TickerNamesNoPairFcoin, R"({"status":40003,"msg":"invalid resolution"})", false},
        {TickerNamesNoPairOkex, R"({"error_code":1007,"result":false})", true},
        {TickerNamesNoPairOkex, R"({"error_code":1005,"result":false})", false},
        {TickerNamesNoPairOkex, "<html>1007</html>", false},
        {TickerNamesNoPairOkex, "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.test(c.answer), c.unknown) << c.answer;
}

TEST_F(ExchangeQueriesTest, NothingLinkedSendsNothing) {
    for (const std::string exchange : {"", "Huobi", "火币"}) {
        auto link = Link(exchange);
        EXPECT_EQ(QueryTickerPrice(kBtcUsdt), 0);
        EXPECT_EQ(ReadTickerPrice(LinkedAccount(), kBtcUsdt).price,
                  AccountRead<double>::Unreadable("未设置交易市场"));
        // The account names no exchange: it holds nothing there, and no order state is asked.
        EXPECT_EQ(Balance(kBtcUsdt), BalanceRead::Read({}));
        EXPECT_EQ(State("59378"), OrderState::Unreadable("未设置交易市场"));
    }
    EXPECT_EQ(TotalRequests(), 0u);
    EXPECT_TRUE(binance.ProxyConnectTargets().empty());
}

TEST_F(ExchangeQueriesTest, CoinBalanceTable) {
    struct Case {
        const char* exchange;
        std::vector<FakeBalance> balances;
        TradingPair pair;
        double available;
        double frozen;
    };
    const std::vector<Case> cases = {
        {vantorel::kHuobiName,
         {{"usdt", "91.850043797676510303", "5.16"}, {"btc", "0.5", "0"}},
         {"usdt", "btc"},
         91.850043797676510303,
         5.16},
        {vantorel::kHuobiName, {{"BTC", "0.25", "0.125"}}, kBtcUsdt, 0.25, 0.125},  // case differs
        {vantorel::kHuobiName, {{"eth", "1", "1"}}, kBtcUsdt, 0, 0},
        {vantorel::kBinanceName,
         {{"BTC", "0.50000000", "0.10000000"}, {"USDT", "1234.56789012", "0.00000000"}},
         kBtcUsdt,
         0.5,
         0.1},
        {vantorel::kBinanceName, {{"USDT", "1", "0"}}, {"Usdt", "btc"}, 1, 0},
        {vantorel::kBinanceName, {{"ETH", "1", "0"}}, kBtcUsdt, 0, 0},
        {vantorel::kFcoinName, {{"btc", "0.12345678", "0.000000000000000000"}}, kBtcUsdt, 0.123456, 0},
        {vantorel::kFcoinName, {{"usdt", "100.0", "2.9999999"}}, {"USDT", "btc"}, 100, 2.999999},
        {vantorel::kFcoinName, {{"ft", "1", "1"}}, kBtcUsdt, 0, 0},
        {vantorel::kOkexName, {{"btc", "0.5", "0.2"}, {"usdt", "123.4567891", "0"}}, kBtcUsdt, 0.5, 0},
        {vantorel::kOkexName, {{"BTC", "0.75", "0"}}, kBtcUsdt, 0.75, 0},
        {vantorel::kOkexName, {{"usdt", "1", "0"}}, kBtcUsdt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exchange) + " / " + c.pair.coin);
        ResetExchangeState();  // Huobi reads its account list first
        fakes::FakeExchange& fake = Fake(c.exchange);
        fake.ClearRequests();
        fake.SetBalances(c.balances);
        auto link = Link(c.exchange);
        const BalanceRead read = Balance(c.pair);
        ASSERT_TRUE(read.readable());
        const vantorel::PositionQuantity q = *read.value;
        EXPECT_DOUBLE_EQ(q.available, c.available);
        EXPECT_DOUBLE_EQ(q.frozen, c.frozen);
        EXPECT_DOUBLE_EQ(q.total, c.available + c.frozen);
        EXPECT_EQ(fake.request_count(), std::string(c.exchange) == vantorel::kHuobiName ? 2u : 1u);
    }
    EXPECT_EQ(TotalRefusals(), 0u);
}

TEST_F(ExchangeQueriesTest, HuobiUsesTheSpotAccount) {
    huobi.SetAccounts({{7001, "margin"}, {100009, "spot"}, {7002, "otc"}});
    huobi.SetBalances({{"btc", "0.5", "0.1"}});
    auto link = Link(vantorel::kHuobiName);
    EXPECT_DOUBLE_EQ(Balance(kBtcUsdt).value.value().total, 0.6);
    const auto balance = huobi.requests_of("H5");
    ASSERT_EQ(balance.size(), 1u);
    EXPECT_EQ(balance[0].path, "/v1/account/accounts/100009/balance");

    huobi.ClearRequests();
    ResetExchangeState();
    huobi.SetAccounts({{7001, "margin"}, {7002, "otc"}});  // none says spot: the first one
    Balance(kBtcUsdt);
    EXPECT_EQ(huobi.requests_of("H5").at(0).path, "/v1/account/accounts/7001/balance");
}

TEST_F(ExchangeQueriesTest, EmptyBalanceAnswersAreAskedAgain) {
    huobi.SetBalances({{"btc", "2", "0"}});
    huobi.QueueFault("H5", FaultStep::EmptyBody());
    huobi.QueueFault("H5", FaultStep::EmptyBody());
    auto link = Link(vantorel::kHuobiName);
    EXPECT_DOUBLE_EQ(Balance(kBtcUsdt).value.value().available, 2);
    // The balance is asked again; the account id, once read, is the account's.
    EXPECT_EQ(huobi.request_count("H4"), 1u);
    EXPECT_EQ(huobi.request_count("H5"), 3u);

    okex.SetBalances({{"btc", "1", "0"}});
    for (int i = 0; i < 3; ++i) okex.QueueFault("O3", FaultStep::EmptyBody());
    auto okex_link = Link(vantorel::kOkexName);
    EXPECT_EQ(Balance(kBtcUsdt), BalanceRead::Unreadable("交易所无应答"));
    EXPECT_EQ(okex.request_count("O3"), 3u);
}

// The account lists the coin but gives no number for it: the answer says nothing of the holding,
// so it is unreadable (never 0); a coin with a number in the same answer still reads.
TEST_F(ExchangeQueriesTest, ACoinAmountThatIsNoNumberMakesTheAnswerUnreadable) {
    for (const char* exchange : kExchanges) {
        SCOPED_TRACE(exchange);
        ResetExchangeState();
        fakes::FakeExchange& fake = Fake(exchange);
        auto link = Link(exchange);
        for (const char* amount : {"n/a", "", "0.5 btc"}) {
            fake.SetBalances({{"btc", amount}, {"BTC", amount}, {"usdt", "5"}, {"USDT", "5"}});
            EXPECT_EQ(Balance(kBtcUsdt), BalanceRead::Unreadable("交易所应答无法识别")) << amount;
            EXPECT_EQ(Balance({"usdt", "btc"}), BalanceRead::Read({5, 0, 5}));
        }
    }
}

// A signed endpoint fails while the prices still come (a wrong secret, a rate limit, a server
// error, no answer): the balance read is unreadable with the exchange's reason, never zeros, and
// Huobi asks no balance without an account id.
TEST_F(ExchangeQueriesTest, AFailedBalanceReadIsUnreadableNotZero) {
    struct Row {
        const char* exchange;
        const char* name;
        const char* endpoint;  // where the faults are put
        std::vector<FaultStep> faults;
        bool wrong_secret;
        const char* reason;
        size_t balance_requests;  // H5, B5, F4, O3
    };
    const std::vector<FaultStep> page = {FaultStep::HtmlPage(503)};
    const std::vector<FaultStep> unanswered(3, FaultStep::EmptyBody());
    const std::vector<Row> rows = {
        {vantorel::kHuobiName,
         "wrong secret",
         "H4",
         {},
         true,
         "api-signature-not-valid：Signature not valid",
         0},
        {vantorel::kHuobiName, "account list 503", "H4", page, false, "交易所返回HTTP 503", 0},
        {vantorel::kHuobiName, "account list unanswered", "H4", unanswered, false, "交易所无应答", 0},
        {vantorel::kHuobiName,
         "balance 502",
         "H5",
         {FaultStep::HtmlPage(502)},
         false,
         "交易所返回HTTP 502",
         1},
        {vantorel::kHuobiName,
         "balance 500",
         "H5",
         {FaultStep::HttpError(
             500, R"({"status":"error","err-code":"system-busy","err-msg":"busy","data":null})")},
         false,
         "system-busy：busy",
         1},
        {vantorel::kBinanceName,
         "wrong secret",
         "B5",
         {},
         true,
         "-1022：Signature for this request is not valid.",
         1},
        {vantorel::kBinanceName,
         "rate limit",
         "B5",
         {FaultStep::HttpError(fakes::FakeBinance::kTooManyRequestsStatus,
                               fakes::FakeBinance::kTooManyRequests)},
         false,
         "-1003：Too many requests; current limit is 1200 requests per minute. Please use the websocket for "
         "live "
         "updates to avoid polling the API.",
         1},
        {vantorel::kBinanceName, "503", "B5", page, false, "交易所返回HTTP 503", 1},
        {vantorel::kBinanceName, "unanswered", "B5", unanswered, false, "交易所无应答", 3},
        {vantorel::kFcoinName, "wrong secret", "F4", {}, true, "6005：api signature not valid", 1},
        // A 5xx without a page is asked again while it is empty, and says its status.
        {vantorel::kFcoinName, "empty 502", "F4", std::vector<FaultStep>(3, FaultStep::HttpError(502, "")),
         false, "交易所返回HTTP 502", 3},
        {vantorel::kFcoinName, "503", "F4", page, false, "交易所返回HTTP 503", 1},
        {vantorel::kOkexName, "wrong secret", "O3", {}, true, "错误代码：10007", 1},
        {vantorel::kOkexName, "503", "O3", page, false, "交易所返回HTTP 503", 1},
        {vantorel::kOkexName, "unanswered", "O3", unanswered, false, "交易所无应答", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.exchange) + " / " + row.name);
        ResetExchangeState();
        fakes::FakeExchange& fake = Fake(row.exchange);
        fake.ClearFaults();
        fake.ClearRequests();
        fake.SetBalances({{"btc", "2.25"}, {"BTC", "2.25"}});
        fakes::FakeTicker ticker;
        ticker.last = "512.5";
        fake.SetTicker(TickerOf(row.exchange).symbol, ticker);
        for (const FaultStep& fault : row.faults) fake.QueueFault(row.endpoint, fault);
        auto link = Link(row.exchange, row.wrong_secret);
        const ExchangeAccount account = LinkedAccount();

        const BalanceRead read = QueryCoinBalance(account, kBtcUsdt);
        EXPECT_FALSE(read.readable());
        EXPECT_EQ(read.failure, row.reason);
        EXPECT_EQ(fake.request_count(BalanceEndpoint(row.exchange)), row.balance_requests);
        // The public price still comes (FCoin signs its ticker too), also after a rate-limit answer
        // of the balance endpoint, which pauses that endpoint alone; but Binance's is the IP's
        // weight, which pauses every request.
        const bool price_signed = row.wrong_secret && row.exchange == std::string(vantorel::kFcoinName);
        const bool ip_weight =
            row.exchange == std::string(vantorel::kBinanceName) && std::string(row.name) == "rate limit";
        EXPECT_DOUBLE_EQ(QueryTickerPrice(account, kBtcUsdt), price_signed || ip_weight ? 0 : 512.5);
    }
    // Once the endpoint answers again, so does the read.
    huobi.ClearFaults();
    auto link = Link(vantorel::kHuobiName);
    EXPECT_EQ(QueryCoinBalance(LinkedAccount(), kBtcUsdt), BalanceRead::Read({2.25, 0, 2.25}));
}

// How btc_usdt orders look on each fake: an order id it knows the path of, the pair as it writes
// it, and its text for nothing filled.
struct OrderTerms {
    const char* exchange;
    const char* id;
    const char* symbol;
    const char* zero;
};
const OrderTerms kOrderTerms[] = {
    {vantorel::kHuobiName, "59378", "btcusdt", "0.0"},
    {vantorel::kBinanceName, "28", "BTCUSDT", "0.00000000"},
    {vantorel::kFcoinName, "9d17a03b852e48c0b3920c7400000000", "btcusdt", "0.0"},
    {vantorel::kOkexName, "10000591", "btc_usdt", "0"},
};

// Every life an accepted order can have on each exchange, read through the live router one state
// request at a time: the kind and the amount filled as the exchange writes it.
TEST_F(ExchangeQueriesTest, EachLifeOfAnOrderReadsAsTheExchangeTellsIt) {
    using Kind = OrderState::Kind;
    using fakes::FakeOrderLife;
    struct Read {
        Kind kind;
        const char* filled;  // nullptr: the exchange's text for nothing filled
    };
    struct Row {
        const char* name;
        FakeOrderLife life;
        std::vector<Read> reads;
        bool binance_only = false;
    };
    const Row rows[] = {
        {"filled at once", FakeOrderLife::FilledAtOnce(), {{Kind::Filled, "0.5"}, {Kind::Filled, "0.5"}}},
        {"open twice, then filled",
         FakeOrderLife::OpenThenFilled(2),
         {{Kind::Open, nullptr}, {Kind::Open, nullptr}, {Kind::Filled, "0.5"}}},
        {"open, then cancelled",
         FakeOrderLife::OpenThenCancelled(1),
         {{Kind::Open, nullptr}, {Kind::EndedUnfilled, nullptr}, {Kind::EndedUnfilled, nullptr}}},
        {"partly filled, then cancelled",
         FakeOrderLife::PartlyFilledThenCancelled(1, "0.2"),
         {{Kind::Open, "0.2"}, {Kind::EndedUnfilled, "0.2"}}},
        {"rejected", FakeOrderLife::Rejected(), {{Kind::EndedUnfilled, nullptr}}, true},
        {"expired", FakeOrderLife::Expired(), {{Kind::EndedUnfilled, nullptr}}, true},
    };
    for (const OrderTerms& terms : kOrderTerms) {
        fakes::FakeExchange& fake = Fake(terms.exchange);
        auto link = Link(terms.exchange);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(terms.exchange) + " / " + row.name);
            fake.ScriptOrder({.id = terms.id, .symbol = terms.symbol, .amount = "0.5"});
            const bool binance = terms.exchange == std::string(vantorel::kBinanceName);
            ASSERT_EQ(fake.SetOrderLife(terms.id, row.life), binance || !row.binance_only);
            if (row.binance_only && !binance) continue;
            fake.ClearRequests();
            for (const Read& read : row.reads) {
                const OrderState state = State(terms.id);
                EXPECT_EQ(state.kind, read.kind) << state.exchangeState << " " << state.reason;
                EXPECT_EQ(state.filledCoins, read.filled ? read.filled : terms.zero);
                EXPECT_FALSE(state.exchangeState.empty());
            }
            EXPECT_EQ(fake.request_count(), row.reads.size());
        }
    }
    EXPECT_EQ(TotalRefusals(), 0u);
}

// A state without the money filled, which these scripts do not name (each exchange writes its own
// figure for it, or none).
OrderState WithoutMoney(OrderState state) {
    state.filledMoney.clear();
    return state;
}

// The user cancels an order at the exchange: an open one ends with nothing filled, a partly filled
// one keeps its fill; a filled one cannot be cancelled.
TEST_F(ExchangeQueriesTest, ACancelAtTheExchangeEndsTheOrder) {
    for (const OrderTerms& terms : kOrderTerms) {
        SCOPED_TRACE(terms.exchange);
        fakes::FakeExchange& fake = Fake(terms.exchange);
        auto link = Link(terms.exchange);
        const fakes::FakeStateWords words = fake.StateWords();
        fake.ScriptOrder({.id = terms.id, .symbol = terms.symbol, .amount = "0.5"});
        ASSERT_TRUE(fake.SetOrderLife(terms.id, fakes::FakeOrderLife::OpenThenFilled(100)));
        EXPECT_TRUE(State(terms.id).open());
        ASSERT_TRUE(fake.CancelAtExchange(terms.id));
        EXPECT_EQ(WithoutMoney(State(terms.id)),
                  OrderState::Read(OrderState::Kind::EndedUnfilled, words.cancelled, terms.zero));

        ASSERT_TRUE(
            fake.SetOrderLife(terms.id, fakes::FakeOrderLife::PartlyFilledThenCancelled(100, "0.125")));
        EXPECT_EQ(WithoutMoney(State(terms.id)),
                  OrderState::Read(OrderState::Kind::Open, words.partly_filled, "0.125"));
        ASSERT_TRUE(fake.CancelAtExchange(terms.id));
        EXPECT_EQ(WithoutMoney(State(terms.id)),
                  OrderState::Read(OrderState::Kind::EndedUnfilled, words.partly_cancelled, "0.125"));

        ASSERT_TRUE(fake.SetOrderLife(terms.id, fakes::FakeOrderLife::FilledAtOnce()));
        EXPECT_TRUE(State(terms.id).filled());
        EXPECT_FALSE(fake.CancelAtExchange(terms.id));
        EXPECT_TRUE(State(terms.id).filled());
        EXPECT_FALSE(fake.CancelAtExchange("no such order"));
    }
}

// A state that cannot be read is unreadable with its reason, after one request, never a fill; a
// failed read moves nothing on at the exchange. The exchange's own answer that it has no such order
// is told apart: unknown to the exchange, with its code.
TEST_F(ExchangeQueriesTest, AnUnreadableStateSaysWhyAndIsNeverAFill) {
    struct Row {
        const char* name;
        std::function<void(fakes::FakeExchange&, const OrderTerms&)> fault;
        const char* reason;  // nullptr: the exchange's own answer to an order it does not know
    };
    const std::map<std::string, std::string> unknown_order = {{vantorel::kHuobiName, "base-record-invalid"},
                                                              {vantorel::kBinanceName, "-2013"},
                                                              {vantorel::kFcoinName, "3008"},
                                                              {vantorel::kOkexName, "10009"}};
    const auto queue = [](FaultStep step) {
        return [step](fakes::FakeExchange& fake, const OrderTerms&) {
            fake.QueueFault(fake.OrderStateEndpoint(), step);
        };
    };
    const std::vector<Row> rows = {
        {"502 page", [](auto& fake, auto&) { fake.FailStateReads(1); }, "交易所返回HTTP 502"},
        {"504 page", [](auto& fake, auto&) { fake.FailStateReads(1, 504); }, "交易所返回HTTP 504"},
        {"empty body", queue(FaultStep::EmptyBody()), "交易所无应答"},
        {"cut answer", queue(FaultStep::CutBody()), "交易所无应答"},
        {"not JSON", queue(FaultStep::Custom("<p>hi</p>")), "交易所应答无法识别"},
        {"redirect", queue(FaultStep::Redirect("https://127.0.0.1:1/", 302)), "交易所返回HTTP 302"},
        {"busy, in the exchange's words",
         queue(FaultStep::HttpError(503, R"({"code":-1003,"msg":"Too many requests."})")),
         "-1003：Too many requests."},
        {"a word of no documented state",
         [](auto& fake, const OrderTerms& terms) {
             fake.ScriptOrder({.id = terms.id, .symbol = terms.symbol, .amount = "0.5", .states = {"5"}});
         },
         "交易所返回未知订单状态：5"},
        {"no such order", {}, nullptr},
    };
    for (const OrderTerms& terms : kOrderTerms) {
        fakes::FakeExchange& fake = Fake(terms.exchange);
        auto link = Link(terms.exchange);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(terms.exchange) + " / " + row.name);
            // Each row on limits of its own: a limit answer's pause ends with it.
            const fakes::ProgramLimits limits;
            fake.ClearFaults();
            fake.ScriptOrder({.id = terms.id, .symbol = terms.symbol, .amount = "0.5", .states = {}});
            ASSERT_TRUE(fake.SetOrderLife(terms.id, fakes::FakeOrderLife::FilledAtOnce()));
            std::string id = terms.id;
            if (row.fault) {
                row.fault(fake, terms);
            } else {
                id = "77";
                fake.ServePathsOf(id);
            }
            fake.ClearRequests();
            const OrderState state = State(id);
            if (row.reason) {
                EXPECT_TRUE(state.unreadable());
                EXPECT_EQ(state.reason, row.reason);
            } else {
                EXPECT_EQ(state, OrderState::UnknownToExchange("交易所称没有此订单",
                                                               unknown_order.at(terms.exchange)));
            }
            EXPECT_TRUE(state.inFlight());
            EXPECT_EQ(state.filledCoins, "");
            EXPECT_EQ(fake.request_count(fake.OrderStateEndpoint()), 1u);
        }
        // Failed reads leave the order as it was: open for one more read, then filled.
        ASSERT_TRUE(fake.SetOrderLife(terms.id, fakes::FakeOrderLife::OpenThenFilled(1)));
        fake.FailStateReads(2);
        EXPECT_TRUE(State(terms.id).unreadable());
        EXPECT_TRUE(State(terms.id).unreadable());
        EXPECT_TRUE(State(terms.id).open());
        EXPECT_TRUE(State(terms.id).filled());
    }
    EXPECT_EQ(TotalRefusals(), 0u);
}

// Through the live router: an answer about another order, or one whose fill contradicts itself or
// the order, is never a state of ours (a limit buy of 0.5); OKEX finds ours wherever it stands in
// its list.
TEST_F(ExchangeQueriesTest, AnAnswerAboutAnotherOrderOrAContradictoryFillIsNotOurState) {
    using Kind = OrderState::Kind;
    const char* other_id = "10000999";
    struct Row {
        const char* name;
        const char* only;  // the one exchange the row is for; nullptr: all four
        std::function<void(fakes::FakeExchange&, const OrderTerms&)> script;
        Kind kind;
        const char* reason;
    };
    const auto filled_other = [other_id](fakes::FakeExchange& fake, const OrderTerms& terms) {
        fake.ScriptOrder(
            {.id = other_id, .symbol = terms.symbol, .amount = "0.5", .states = {fake.StateWords().filled}});
    };
    const std::vector<Row> rows = {
        {"another order's fill", nullptr,
         [&](fakes::FakeExchange& fake, const OrderTerms& terms) {
             filled_other(fake, terms);
             fake.AnswerStateReadsWith(terms.id, {other_id});
         },
         Kind::Unreadable, "交易所返回的订单号不符"},
        {"our id on another symbol", vantorel::kBinanceName,
         [](fakes::FakeExchange& fake, const OrderTerms& terms) {
             fake.ScriptOrder({.id = terms.id,
                               .symbol = "ETHUSDT",
                               .amount = "0.5",
                               .states = {fake.StateWords().filled}});
             fake.AnswerStateReadsWith(terms.id, {terms.id});
         },
         Kind::Unreadable, "交易所返回的订单号不符"},
        {"ours second in the list", vantorel::kOkexName,
         [&](fakes::FakeExchange& fake, const OrderTerms& terms) {
             filled_other(fake, terms);
             fake.AnswerStateReadsWith(terms.id, {other_id, terms.id});
         },
         Kind::Open, ""},
        {"filled with nothing filled", nullptr,
         [](fakes::FakeExchange& fake, const OrderTerms& terms) {
             fake.ScriptOrder({.id = terms.id,
                               .symbol = terms.symbol,
                               .amount = "0.5",
                               .states = {fake.StateWords().filled},
                               .filled = {terms.zero}});
         },
         Kind::Unreadable, "交易所称完全成交，成交量却不大于0"},
        {"filled above the order's amount", nullptr,
         [](fakes::FakeExchange& fake, const OrderTerms& terms) {
             fake.ScriptOrder({.id = terms.id,
                               .symbol = terms.symbol,
                               .amount = "0.5",
                               .states = {fake.StateWords().filled},
                               .filled = {"7"}});
         },
         Kind::Unreadable, "交易所返回的成交量大于订单数量"},
    };
    for (const OrderTerms& terms : kOrderTerms) {
        fakes::FakeExchange& fake = Fake(terms.exchange);
        auto link = Link(terms.exchange);
        for (const Row& row : rows) {
            if (row.only && row.only != std::string(terms.exchange)) continue;
            SCOPED_TRACE(std::string(terms.exchange) + " / " + row.name);
            fake.AnswerStateReadsWith(terms.id, {});
            fake.ScriptOrder({.id = terms.id, .symbol = terms.symbol, .amount = "0.5", .states = {}});
            ASSERT_TRUE(fake.SetOrderLife(terms.id, fakes::FakeOrderLife::OpenThenFilled(100)));
            row.script(fake, terms);
            const OrderState state = State(terms.id);
            EXPECT_EQ(state.kind, row.kind) << state.reason;
            EXPECT_EQ(state.reason, row.reason);
            EXPECT_TRUE(state.inFlight());
        }
        fake.AnswerStateReadsWith(terms.id, {});
    }
    EXPECT_EQ(TotalRefusals(), 0u);
}

TEST_F(ExchangeQueriesTest, WrongSecretIsRefused) {
    struct Case {
        const char* exchange;
        std::function<void()> ask;
        const char* endpoint;
    };
    const Case cases[] = {
        {vantorel::kHuobiName, [] { EXPECT_FALSE(Balance(kBtcUsdt).readable()); }, "H4"},
        {vantorel::kHuobiName, [] { EXPECT_TRUE(State("59378").unreadable()); }, "H7"},
        {vantorel::kBinanceName, [] { EXPECT_FALSE(Balance(kBtcUsdt).readable()); }, "B5"},
        {vantorel::kBinanceName, [] { EXPECT_TRUE(State("28").unreadable()); }, "B6"},
        {vantorel::kFcoinName, [] { EXPECT_EQ(QueryTickerPrice(kBtcUsdt), 0); }, "F1"},
        {vantorel::kFcoinName, [] { EXPECT_FALSE(Balance(kBtcUsdt).readable()); }, "F4"},
        {vantorel::kFcoinName, [] { EXPECT_TRUE(State("9d17").unreadable()); }, "F6"},
        {vantorel::kOkexName, [] { EXPECT_FALSE(Balance(kBtcUsdt).readable()); }, "O3"},
        {vantorel::kOkexName, [] { EXPECT_TRUE(State("10000591").unreadable()); }, "O4"},
    };
    fcoin.SetTicker("btcusdt", {});
    fcoin.ServePathsOf("9d17");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exchange) + " / " + c.endpoint);
        fakes::FakeExchange& fake = Fake(c.exchange);
        fake.SetBalances({{"btc", "1", "1"}, {"BTC", "1", "1"}});
        fake.ClearRequests();
        auto link = Link(c.exchange, true);
        c.ask();
        const auto handled = fake.handled();
        ASSERT_FALSE(handled.empty());
        EXPECT_EQ(handled.front().endpoint, c.endpoint);
        EXPECT_EQ(handled.front().refusal, "signature");
        EXPECT_EQ(fake.request_count(c.endpoint), 1u);  // a refusal is an answer: no second try
    }
}

TEST_F(ExchangeQueriesTest, SkewedClockIsRefused) {
    using namespace std::chrono;
    struct Case {
        const char* exchange;
        system_clock::duration skew;
        bool refused;
    };
    const Case cases[] = {
        {vantorel::kHuobiName, -4min, false}, {vantorel::kHuobiName, 6min, true},
        {vantorel::kBinanceName, -4s, false}, {vantorel::kBinanceName, -6s, true},
        {vantorel::kBinanceName, 2s, true},   {vantorel::kFcoinName, 20s, false},
        {vantorel::kFcoinName, -40s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exchange) + " / " +
                     std::to_string(duration_cast<seconds>(c.skew).count()));
        fakes::FakeExchange& fake = Fake(c.exchange);
        fake.SetBalances({{"btc", "1", "0"}, {"BTC", "1", "0"}});
        fake.ClearRequests();
        SetExchangeClock([skew = c.skew] { return system_clock::now() + skew; });
        auto link = Link(c.exchange);
        const BalanceRead read = Balance(kBtcUsdt);
        SetExchangeClock(nullptr);
        EXPECT_EQ(read.readable(), !c.refused);
        if (!c.refused) {
            EXPECT_EQ(read.value->available, 1);
        }
        EXPECT_EQ(fake.refusal_count(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(fake.handled().front().refusal, "timestamp");
        }
    }
}

TEST_F(ExchangeQueriesTest, OnlyBinanceGoesThroughTheProxy) {
    binance.SetTicker("BTCUSDT", {});
    binance.SetBalances({{"BTC", "1", "0"}});
    huobi.SetTicker("btcusdt", {});
    okex.SetTicker("btc_usdt", {});
    {
        auto link = Link(vantorel::kBinanceName);
        QueryTickerPrice(kBtcUsdt);
        Balance(kBtcUsdt);
    }
    {
        auto link = Link(vantorel::kHuobiName);
        QueryTickerPrice(kBtcUsdt);
    }
    {
        auto link = Link(vantorel::kOkexName);
        QueryTickerPrice(kBtcUsdt);
    }
    const auto targets = binance.ProxyConnectTargets();
    ASSERT_FALSE(targets.empty());
    for (const auto& t : targets) EXPECT_EQ(t, binance.host());
    EXPECT_EQ(binance.request_count(), 2u);
    EXPECT_EQ(huobi.request_count() + okex.request_count(), 2u);

    // An empty proxy setting means a direct connection.
    binance.proxy().ClearRequests();
    scope.Use(binance, false);
    auto link = Link(vantorel::kBinanceName);
    EXPECT_DOUBLE_EQ(Balance(kBtcUsdt).value.value().available, 1);
    EXPECT_TRUE(binance.ProxyConnectTargets().empty());
}

// A read that never reached the exchange says why: the exchange's port refused, the proxy's port
// refused, the proxy refused the tunnel. "交易所无应答" is only for a request that went out and got
// no answer. The tooltip's last failure keeps the host and the same words, the transport's own
// sentence after them; the reads the back-off turns away afterwards keep the cause too.
TEST_F(ExchangeQueriesTest, AFailedConnectionSaysWhy) {
    const vantorel::test_support::RefusingPort refusing;
    huobi.SetBalances({{"btc", "1", "0"}});
    binance.SetBalances({{"BTC", "1", "0"}});
    huobi.SetTicker("btcusdt", {});
    binance.SetTicker("BTCUSDT", {});
    struct Case {
        const char* name;
        const char* exchange;
        std::function<void()> arrange;
        const char* reason;
        const char* lastFailure;  // its start after the host, and a part of the rest
        const char* detail;
        const char* backedOff;  // the start of the reason of the next read ("": it is read)
    };
    const Case cases[] = {
        {"the exchange's port refuses", vantorel::kHuobiName,
         [&] { platform::MutableSettings().huobi_host = refusing.address(); }, "无法连接到交易所：连接被拒绝",
         "连接被拒绝（", "Couldn't connect to server", "无法连接到交易所（连接被拒绝），暂停至"},
        {"the proxy's port refuses", vantorel::kBinanceName,
         [&] { platform::MutableSettings().binance_proxy = refusing.address(); }, "代理服务器拒绝连接",
         "代理服务器拒绝连接（", "Couldn't connect to server",
         "无法连接到交易所（代理服务器拒绝连接），暂停至"},
        {"the proxy refuses the tunnel", vantorel::kBinanceName, [&] { binance.proxy().RefuseAll(true); },
         "代理服务器拒绝连接", "代理服务器拒绝连接（", "403",
         "无法连接到交易所（代理服务器拒绝连接），暂停至"},
        {"the exchange closes without an answer", vantorel::kBinanceName,
         [&] {
             for (int i = 0; i < 3; ++i) binance.QueueFault("B5", FaultStep::NoAnswer());
         },
         "交易所无应答", "", "Empty reply from server", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeExchangeScope restore(0);
        restore.Use(huobi);
        restore.Use(binance);
        binance.proxy().RefuseAll(false);
        binance.ClearFaults();
        c.arrange();
        auto link = Link(c.exchange);  // with limits of its own, which keep the last failure
        ::testing::internal::CaptureStderr();
        const BalanceRead read = Balance(kBtcUsdt);
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(read, BalanceRead::Unreadable(c.reason));
        const std::string last = LastExchangeFailure(LinkedAccount());
        EXPECT_NE(written.find(last), std::string::npos) << "stderr says what the tooltip says: " << written;
        const size_t host_end = last.find(": ");
        ASSERT_NE(host_end, std::string::npos) << last;
        EXPECT_TRUE(last.substr(host_end + 2).starts_with(c.lastFailure)) << last;
        EXPECT_NE(last.find(c.detail), std::string::npos) << last;
        // The price right after: it comes where the connection was made; otherwise the exchange's
        // reads back off and it is turned away without a connection, with the cause.
        const std::string price_failure = ReadTickerPrice(LinkedAccount(), kBtcUsdt).price.failure;
        EXPECT_TRUE(price_failure.starts_with(c.backedOff)) << price_failure;
        if (*c.backedOff == '\0') {
            EXPECT_EQ(price_failure, "");
        }
    }
    binance.proxy().RefuseAll(false);
}

// A connection that cannot be made backs off as a limit answer does: the read after a failure is
// turned away at once (no connection tried) until 1 s, then 2 s after the next failure; a read that
// reaches the exchange ends the run. The clock is the limits' own.
TEST_F(ExchangeQueriesTest, FailedConnectionsBackOff) {
    const vantorel::test_support::RefusingPort refusing;
    huobi.SetBalances({{"btc", "1", "0"}});
    std::chrono::system_clock::time_point now{std::chrono::hours(1000)};
    FakeExchangeScope restore(0);
    restore.Use(huobi);
    const std::string exchange_host = platform::GetSettings().huobi_host;
    platform::MutableSettings().huobi_host = refusing.address();
    auto link = Link(vantorel::kHuobiName);
    const fakes::ProgramLimits limits([&] { return now; });
    const auto turned_away = [] {
        const BalanceRead read = Balance(kBtcUsdt);
        return !read.readable() && read.failure.starts_with("无法连接到交易所（连接被拒绝），暂停至");
    };
    EXPECT_EQ(Balance(kBtcUsdt), BalanceRead::Unreadable("无法连接到交易所：连接被拒绝"));
    EXPECT_TRUE(turned_away()) << "the next read waits out the first second";
    now += std::chrono::milliseconds(1000);
    EXPECT_EQ(Balance(kBtcUsdt), BalanceRead::Unreadable("无法连接到交易所：连接被拒绝"));
    now += std::chrono::milliseconds(1999);
    EXPECT_TRUE(turned_away()) << "two seconds after the second failure";
    // The exchange is back: once the pause has passed, the read reaches it and the run ends.
    platform::MutableSettings().huobi_host = exchange_host;
    EXPECT_TRUE(turned_away());
    now += std::chrono::milliseconds(1);
    EXPECT_TRUE(Balance(kBtcUsdt).readable());
    EXPECT_TRUE(Balance(kBtcUsdt).readable());
    EXPECT_EQ(huobi.request_count(BalanceEndpoint(vantorel::kHuobiName)), 2u);
}

TEST_F(ExchangeQueriesTest, RequestsOnTheWire) {
    huobi.SetTicker("btcusdt", {});
    huobi.SetBalances({{"btc", "1", "0"}});
    {
        auto link = Link(vantorel::kHuobiName);
        QueryTickerPrice(kBtcUsdt);
        Balance(kBtcUsdt);
    }
    const auto ticker = huobi.requests_of("H1").at(0);
    EXPECT_EQ(ticker.target, "/market/detail/merged?symbol=btcusdt");
    EXPECT_EQ(
        ticker.Header("User-Agent"),
        "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/50.0.2661.87 "
        "Safari/537.36");
    const auto accounts = huobi.requests_of("H4").at(0);
    EXPECT_TRUE(accounts.query.starts_with(
        "AccessKeyId=HK&SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp="));
    EXPECT_TRUE(accounts.query.find("&Signature=") != std::string::npos);
    EXPECT_EQ(accounts.query.find_first_of("+/"), std::string::npos);

    binance.SetBalances({{"BTC", "1", "0"}});
    binance.ScriptOrder({.id = "28", .symbol = "BTCUSDT", .states = {"FILLED"}});
    {
        auto link = Link(vantorel::kBinanceName);
        Balance(kBtcUsdt);
        State("28");
    }
    const auto account = binance.requests_of("B5").at(0);
    EXPECT_TRUE(account.query.starts_with("recvWindow=5000&timestamp="));
    EXPECT_EQ(account.Header("X-MBX-APIKEY"), "BK");
    EXPECT_TRUE(binance.requests_of("B6").at(0).query.starts_with("symbol=BTCUSDT&orderId=28&timestamp="));

    okex.SetBalances({{"btc", "1", "0"}});
    okex.ScriptOrder({.id = "10000591", .symbol = "btc_usdt", .states = {"2"}});
    {
        auto link = Link(vantorel::kOkexName);
        Balance(kBtcUsdt);
        State("10000591");
    }
    const auto userinfo = okex.requests_of("O3").at(0);
    EXPECT_EQ(userinfo.body, "api_key=OK&sign=" + SignOkex({{"api_key", "OK"}}, "OS"));
    EXPECT_EQ(userinfo.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(okex.requests_of("O4").at(0).body,
              "api_key=OK&order_id=10000591&symbol=btc_usdt&sign=" +
                  SignOkex({{"api_key", "OK"}, {"order_id", "10000591"}, {"symbol", "btc_usdt"}}, "OS"));

    fcoin.SetBalances({{"btc", "1", "0"}});
    {
        auto link = Link(vantorel::kFcoinName);
        Balance(kBtcUsdt);
    }
    const auto balance = fcoin.requests_of("F4").at(0);
    EXPECT_EQ(balance.Header("FC-ACCESS-KEY"), "FK");
    EXPECT_EQ(balance.Header("FC-ACCESS-SIGNATURE").size(), 28u);
    EXPECT_EQ(balance.Header("FC-ACCESS-TIMESTAMP").size(), 13u);
    EXPECT_EQ(TotalRefusals(), 0u);
}

TEST_F(ExchangeQueriesTest, HuobiEmptyIdsGetErrorAnswers) {
    auto link = Link(vantorel::kHuobiName);
    const ExchangeAccount account = LinkedAccount();
    for (const std::string& answer : {FetchBalanceHuobi(account, ""), FetchOrderHuobi(account, "")}) {
        EXPECT_NE(answer.find(R"("status":"error")"), std::string::npos) << answer;
    }
    EXPECT_EQ(huobi.requests_of("H5").at(0).path, "/v1/account/accounts//balance");
    EXPECT_EQ(huobi.requests_of("H7").at(0).path, "/v1/order/orders/");
    EXPECT_EQ(huobi.refusal_count(), 0u);
}

}  // namespace
}  // namespace exchanges

namespace exchanges {
namespace {

// A signed read follows no redirect: its key and signature never reach another address, above all
// not a plain-HTTP one.
TEST_F(ExchangeQueriesTest, SignedReadsFollowNoRedirect) {
    fakes::LoopbackServer plain(fakes::Tls::kNone);
    struct Case {
        const char* exchange;
        const char* endpoint;  // the first signed request of the balance read
    };
    const Case cases[] = {{vantorel::kHuobiName, "H4"},
                          {vantorel::kBinanceName, "B5"},
                          {vantorel::kFcoinName, "F4"},
                          {vantorel::kOkexName, "O3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exchange);
        const auto link = Link(c.exchange);
        Fake(c.exchange).SetBalances({{"btc", "1"}, {"BTC", "1"}});
        Fake(c.exchange).QueueFault(c.endpoint, FaultStep::Redirect(plain.url("/steal"), 307));
        Balance({"btc", "usdt"});
        EXPECT_EQ(plain.request_count(), 0u);
    }
}

}  // namespace
}  // namespace exchanges
