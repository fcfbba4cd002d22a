// Order placement against the fake exchanges: what goes on the wire (amount and price cut to the
// pair's decimals, the four request shapes), how each answer comes back as OrderResponse, what is
// logged, and when an order is (never) sent twice.
#include "client/exchanges/exchange_queries.h"
#include "client/exchanges/order_placement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "client/exchanges/exchange_state.h"
#include "client/exchanges/binance.h"
#include "client/exchanges/fcoin.h"
#include "client/exchanges/huobi.h"
#include "client/exchanges/symbol_info.h"
#include "client/http/encode_base64.h"
#include "linked_store_fixture.h"
#include "platform/codepage.h"
#include "platform/http_session.h"
#include "platform/message_pump.h"
#include "platform/settings.h"
#include "tests/fake_exchanges/fake_exchanges.h"

namespace {

using exchanges::OrderRefused;
using exchanges::PlaceOrder;

vantorel::TaskRecord Task(const std::string& coin = "btc", const std::string& quote = "usdt") {
    vantorel::TaskRecord task;
    task.bz = {coin, quote};
    return task;
}

// Replaces the sleep of the retry pauses for the life of the object; `between` runs at each pause.
class SleepHook {
public:
    explicit SleepHook(std::function<void()> between = {}) {
        platform::SetSleepHook([this, between](int64_t, std::stop_token) {
            ++pauses;
            if (between) between();
        });
    }
    ~SleepHook() { platform::SetSleepHook(nullptr); }
    std::atomic<int> pauses{0};
};

class OrderPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (fakes::FakeExchange* fake : All()) fake->AddKey("K", "S");
        scope.Use(huobi);
        scope.Use(binance);
        scope.Use(fcoin);
        scope.Use(okex);
    }

    std::vector<fakes::FakeExchange*> All() { return {&huobi, &binance, &fcoin, &okex}; }

    fakes::FakeExchange& Fake(const std::string& exchange) {
        if (exchange == vantorel::kHuobiName) return huobi;
        if (exchange == vantorel::kBinanceName) return binance;
        if (exchange == vantorel::kFcoinName) return fcoin;
        return okex;
    }
    static std::string OrderEndpoint(const std::string& exchange) {
        if (exchange == vantorel::kHuobiName) return "H6";
        if (exchange == vantorel::kBinanceName) return "B7";
        if (exchange == vantorel::kFcoinName) return "F5";
        return "O5";
    }

    // Links `exchange` on fresh fakes and loads its symbol data (the fake's list with `symbol`, or
    // OKEX's table); the Huobi account id is the fake's.
    void Prepare(const std::string& exchange, const std::optional<fakes::FakeSymbol>& symbol) {
        store.Link(exchange);
        exchanges::ResetExchangeState();
        for (fakes::FakeExchange* fake : All()) {
            fake->ClearFaults();
            fake->ClearSymbols();
            fake->ClearRequests();
        }
        if (symbol) {
            Fake(exchange).AddSymbol(*symbol);
            ASSERT_TRUE(exchanges::LoadSymbolInfo(exchange));
        }
        if (exchange == vantorel::kOkexName) exchanges::LoadSymbolInfo(exchange);
        exchanges::SetHuobiAccountId("K", "100009");
        Fake(exchange).ClearRequests();
    }

    // The order request as sent, with its time stamp and signature masked.
    std::string WireText(const std::string& exchange) {
        const auto sent = Fake(exchange).requests_of(OrderEndpoint(exchange));
        if (sent.empty()) return "<nothing sent>";
        const std::string& body = sent.back().body;
        if (exchange == vantorel::kBinanceName) return body.substr(0, body.find("&timestamp="));
        if (exchange == vantorel::kOkexName)
            return std::regex_replace(body, std::regex("sign=[0-9A-F]{32}"), "sign=*");
        return body;
    }

    fakes::FakeHuobi huobi;
    fakes::FakeBinance binance;
    fakes::FakeFcoin fcoin;
    fakes::FakeOkex okex;
    fakes::FakeExchangeScope scope{1};
    LinkedStore store;
};

fakes::FakeSymbol Symbol(int price_decimals, int amount_decimals, std::string min_price = "0.01000000",
                         std::string min_qty = "0.00100000") {
    return fakes::FakeSymbol{
        "btc", "usdt", price_decimals, amount_decimals, std::move(min_price), std::move(min_qty)};
}

TEST_F(OrderPlacementTest, SendsTheAmountAndPriceCutToThePairsDecimals) {
    struct Case {
        const char* exchange;
        const char* order_type;
        const char* amount;
        const char* price;
        std::optional<fakes::FakeSymbol> symbol;
        vantorel::TradingPair pair;
        std::string wire;
    };
    const Case cases[] = {
        {vantorel::kHuobiName,
         "buy-limit",
         "0.5",
         "6500.123",
         Symbol(2, 4),
         {"btc", "usdt"},
         R"({"account-id": "100009","amount": "0.5","price": "6500.12","source": "","symbol": "btcusdt","type": "buy-limit"})"},
        {vantorel::kHuobiName,
         "buy-market",
         "12.3456",
         "",
         Symbol(2, 2),
         {"btc", "usdt"},
         R"({"account-id": "100009","amount": "12.34","source": "","symbol": "btcusdt","type": "buy-market"})"},
        // Before any symbol list: 0 decimals, and never a bare "." ("2.5" goes out as "2").
        {vantorel::kHuobiName,
         "sell-limit",
         "2.5",
         "7000.9",
         std::nullopt,
         {"btc", "usdt"},
         R"({"account-id": "100009","amount": "2","price": "7000","source": "","symbol": "btcusdt","type": "sell-limit"})"},
        // Short plain texts go out as given ...
        {vantorel::kBinanceName,
         "buy-limit",
         "0.50",
         "6.0",
         Symbol(2, 4),
         {"btc", "usdt"},
         "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&quantity=0.50&price=6.0"},
        // ... a long one has both cut.
        {vantorel::kBinanceName,
         "sell-limit",
         "0.12345",
         "6500",
         Symbol(2, 4),
         {"btc", "usdt"},
         "symbol=BTCUSDT&side=SELL&type=LIMIT&timeInForce=GTC&quantity=0.123&price=6500"},
        {vantorel::kBinanceName,
         "sell-market",
         "3.7",
         "",
         Symbol(2, 4, "0.01000000", "1.00000000"),
         {"btc", "usdt"},
         "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=3"},
        // A market buy spends money: quoteOrderQty, with the quote's decimals.
        {vantorel::kBinanceName,
         "buy-market",
         "100.456",
         "",
         Symbol(2, 4),
         {"btc", "usdt"},
         "symbol=BTCUSDT&side=BUY&type=MARKET&quoteOrderQty=100.45"},
        // Tiny numbers stay in plain notation (their "%.13g" text has an exponent).
        {vantorel::kBinanceName,
         "sell-limit",
         "1e-3",
         "0.000012345",
         Symbol(2, 4, "0.00000001", "0.00100000"),
         {"btc", "usdt"},
         "symbol=BTCUSDT&side=SELL&type=LIMIT&timeInForce=GTC&quantity=0.001&price=0.00001234"},
        {vantorel::kFcoinName,
         "buy-limit",
         "0.5",
         "6500.129",
         Symbol(2, 4),
         {"btc", "usdt"},
         R"({"amount": "0.5", "price": "6500.12", "side": "buy", "symbol": "btcusdt", "type": "limit"})"},
        {vantorel::kFcoinName,
         "sell-market",
         "0.123456",
         "",
         Symbol(2, 4),
         {"btc", "usdt"},
         R"({"amount": "0.1234", "side": "sell", "symbol": "btcusdt", "type": "market"})"},
        {vantorel::kOkexName,
         "buy-limit",
         "0.5",
         "6500.123456789",
         std::nullopt,
         {"btc", "usdt"},
         "amount=0.5&api_key=K&price=6500.12345678&sign=*&symbol=btc_usdt&type=buy"},
        {vantorel::kOkexName,
         "buy-market",
         "100",
         "",
         std::nullopt,
         {"btc", "usdt"},
         "api_key=K&price=100&sign=*&symbol=btc_usdt&type=buy_market"},
        {vantorel::kOkexName,
         "sell-market",
         "0.5",
         "",
         std::nullopt,
         {"btc", "usdt"},
         "amount=0.5&api_key=K&sign=*&symbol=btc_usdt&type=sell_market"},
        // A pair not in the table: 3 decimals.
        {vantorel::kOkexName,
         "sell-limit",
         "1.23456",
         "2.5",
         std::nullopt,
         {"xyz", "usdt"},
         "amount=1.234&api_key=K&price=2.5&sign=*&symbol=xyz_usdt&type=sell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exchange) + " " + c.order_type + " " + c.amount + " @ " + c.price);
        Prepare(c.exchange, c.symbol);
        const size_t booked = Fake(c.exchange).Orders().size();
        const std::string response =
            PlaceOrder(c.order_type, c.amount, c.price, Task(c.pair.coin, c.pair.quote));
        EXPECT_EQ(WireText(c.exchange), c.wire);
        EXPECT_EQ(Fake(c.exchange).request_count(OrderEndpoint(c.exchange)), 1u);
        EXPECT_EQ(Fake(c.exchange).refusal_count(), 0u);  // signed as the exchange checks it
        ASSERT_EQ(Fake(c.exchange).Orders().size(), booked + 1);
        EXPECT_EQ(response, exchanges::OrderAccepted(Fake(c.exchange).Orders().back().id));
    }
    EXPECT_TRUE(store.ErrorRows().empty());
}

TEST_F(OrderPlacementTest, EveryAnswerComesBackInOneForm) {
    const std::string illegal_quantity =
        R"({"code":-1100,"msg":"Illegal characters found in parameter 'quantity'; legal range is '^([0-9]{1,20})(\\.[0-9]{1,20})?$'."})";
    struct Case {
        const char* name;
        const char* exchange;
        std::optional<fakes::FaultStep> fault;
        std::string response;  // "ACCEPTED": the acceptance of the fake's order id
        bool logged;
    };
    const std::string huobi_refusal = fakes::FakeHuobi::kInsufficientBalance;
    const Case cases[] = {
        {"huobi accepts", vantorel::kHuobiName, std::nullopt, R"({"status":"ok","data":"59378"})", false},
        {"huobi refuses", vantorel::kHuobiName, fakes::FaultStep::Custom(huobi_refusal), huobi_refusal, true},
        {"huobi html", vantorel::kHuobiName, fakes::FaultStep::HtmlPage(), OrderRefused("下单应答无法识别"),
         true},
        {"huobi empty", vantorel::kHuobiName, fakes::FaultStep::EmptyBody(),
         OrderRefused("下单无应答，订单状态未知，请到交易所核实"), true},
        {"binance accepts", vantorel::kBinanceName, std::nullopt, R"({"status":"ok","data":"28"})", false},
        {"binance refuses", vantorel::kBinanceName,
         fakes::FaultStep::HttpError(400, fakes::FakeBinance::kInsufficientBalance), OrderRefused("-2010"),
         true},
        {"binance quantity", vantorel::kBinanceName, fakes::FaultStep::HttpError(400, illegal_quantity),
         OrderRefused("下单数量有误，请检查参数是否正确！"), true},
        {"binance code inside", vantorel::kBinanceName,
         fakes::FaultStep::Custom(
             R"({"symbol":"BTCUSDT","orderId":29,"clientOrderId":"code","transactTime":1})"),
         R"({"status":"ok","data":"29"})", false},
        {"binance html", vantorel::kBinanceName, fakes::FaultStep::HtmlPage(),
         OrderRefused("下单应答无法识别"), true},
        {"binance no id", vantorel::kBinanceName, fakes::FaultStep::Custom("{}"),
         OrderRefused("下单应答无法识别"), true},
        {"binance empty", vantorel::kBinanceName, fakes::FaultStep::EmptyBody(),
         OrderRefused("下单无应答，订单状态未知，请到交易所核实"), true},
        {"fcoin accepts", vantorel::kFcoinName, fakes::FaultStep::Custom(R"({"status":0,"data":"abc"})"),
         R"({"status":"ok","data":"abc"})", false},
        {"fcoin refuses", vantorel::kFcoinName,
         fakes::FaultStep::Custom(fakes::FakeFcoin::kInsufficientBalance), OrderRefused("错误代码：1016"),
         true},
        {"fcoin html", vantorel::kFcoinName, fakes::FaultStep::HtmlPage(), OrderRefused("下单应答无法识别"),
         true},
        {"fcoin empty", vantorel::kFcoinName, fakes::FaultStep::EmptyBody(),
         OrderRefused("下单无应答，订单状态未知，请到交易所核实"), true},
        {"okex accepts", vantorel::kOkexName, std::nullopt, R"({"status":"ok","data":"10000591"})", false},
        {"okex refuses", vantorel::kOkexName, fakes::FaultStep::Custom(fakes::FakeOkex::kInsufficientBalance),
         OrderRefused("错误代码：10010"), true},
        {"okex html", vantorel::kOkexName, fakes::FaultStep::HtmlPage(), OrderRefused("下单应答无法识别"),
         true},
        {"okex empty", vantorel::kOkexName, fakes::FaultStep::EmptyBody(),
         OrderRefused("下单无应答，订单状态未知，请到交易所核实"), true},
    };
    size_t rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(c.exchange, Symbol(2, 4));
        if (c.fault) Fake(c.exchange).QueueFault(OrderEndpoint(c.exchange), *c.fault);
        const std::string response = PlaceOrder("buy-limit", "0.5", "6500", Task());
        EXPECT_EQ(response, c.response);
        // One request, whatever came back: an order is never sent twice after it reached the exchange.
        EXPECT_EQ(Fake(c.exchange).request_count(OrderEndpoint(c.exchange)), 1u);
        const auto log = store.ErrorRows();
        ASSERT_EQ(log.size(), rows + (c.logged ? 1 : 0));
        if (!c.logged) continue;
        ++rows;
        const auto& row = log.back();
        EXPECT_EQ(row.at("Trading_market"), c.exchange);
        EXPECT_EQ(row.at("currency"), "btcusdt");
        EXPECT_EQ(row.at("object"), "区间交易");
        EXPECT_EQ(row.at("attribute"), std::string(c.exchange) == vantorel::kOkexName ? "buy" : "buy-limit");
        EXPECT_EQ(row.at("Parameter"), "数量：0.5价格：6500");
        EXPECT_EQ(store.ErrorLines().size(), rows);
    }
}

TEST_F(OrderPlacementTest, AChineseRefusalIsLoggedAsItsGbkBytes) {
    Prepare(vantorel::kHuobiName, Symbol(2, 4));
    huobi.QueueFault("H6", fakes::FaultStep::Custom(fakes::FakeHuobi::kInsufficientBalance));
    const std::string response = PlaceOrder("sell-limit", "1", "7000", Task());
    // The caller cuts the message between 'err-msg":"' and '","data":null'.
    EXPECT_NE(response.find(R"("err-msg":"trade account balance is not enough, 余额不足","data":null)"),
              std::string::npos);
    const auto rows = store.ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("content"),
              http::EncodeBase64(platform::Utf8ToGbk(fakes::FakeHuobi::kInsufficientBalance)));
    EXPECT_NE(store.ErrorLines()[0].find("余额不足"), std::string::npos);
}

// An answer lost after the exchange booked the order: the order stays single, the caller hears
// of a failure, and the log has it.
TEST_F(OrderPlacementTest, ALostAnswerIsNeverSentAgain) {
    for (const char* exchange :
         {vantorel::kHuobiName, vantorel::kBinanceName, vantorel::kFcoinName, vantorel::kOkexName}) {
        SCOPED_TRACE(exchange);
        Prepare(exchange, Symbol(2, 4));
        const size_t booked = Fake(exchange).Orders().size();
        const size_t before = store.ErrorRows().size();
        Fake(exchange).QueueFault(OrderEndpoint(exchange), fakes::FaultStep::EmptyBody());
        SleepHook hook;
        const std::string response = PlaceOrder("buy-limit", "0.5", "6500", Task());
        EXPECT_EQ(response, OrderRefused(exchanges::kOrderNoAnswerText));
        EXPECT_EQ(Fake(exchange).Orders().size(), booked + 1);
        EXPECT_EQ(Fake(exchange).request_count(OrderEndpoint(exchange)), 1u);
        EXPECT_EQ(hook.pauses.load(), 0);
        EXPECT_EQ(store.ErrorRows().size(), before + 1);
        // With no answer to keep, the line carries the reason.
        EXPECT_NE(store.ErrorLines().at(0).find(exchanges::kOrderNoAnswerText), std::string::npos);
    }
}

// The connection drops after the exchange booked the order, on a connection kept alive from an
// earlier read: the transport must not send the order again on a new connection.
TEST_F(OrderPlacementTest, AConnectionDroppedAfterBookingIsNeverSentAgain) {
    for (const char* exchange :
         {vantorel::kHuobiName, vantorel::kBinanceName, vantorel::kFcoinName, vantorel::kOkexName}) {
        SCOPED_TRACE(exchange);
        Prepare(exchange, Symbol(2, 4));
        exchanges::QueryCoinBalance({"btc", "usdt"});  // leaves a kept-alive connection behind
        const size_t booked = Fake(exchange).Orders().size();
        Fake(exchange).QueueFault(OrderEndpoint(exchange), fakes::FaultStep::NoAnswer());
        SleepHook hook;
        const std::string response = PlaceOrder("buy-limit", "0.5", "6500", Task());
        EXPECT_EQ(response, OrderRefused(exchanges::kOrderNoAnswerText));
        EXPECT_EQ(Fake(exchange).Orders().size(), booked + 1);
        EXPECT_EQ(Fake(exchange).request_count(OrderEndpoint(exchange)), 1u);
    }
}

TEST_F(OrderPlacementTest, ARequestThatNeverLeftIsSentAgain) {
    // Binance: the proxy refuses the first tunnel.
    Prepare(vantorel::kBinanceName, Symbol(2, 4));
    platform::HttpSession::ForThisThread().CloseConnections();  // no tunnel left from the symbol list
    binance.proxy().ClearRequests();
    binance.proxy().RefuseAll(true);
    {
        SleepHook hook([this] { binance.proxy().RefuseAll(false); });
        EXPECT_EQ(PlaceOrder("buy-limit", "0.5", "6500", Task()), R"({"status":"ok","data":"28"})");
        EXPECT_EQ(hook.pauses.load(), 1);
    }
    EXPECT_EQ(binance.Orders().size(), 1u);
    EXPECT_EQ(binance.ProxyConnectTargets().size(), 2u);

    // FCoin: nothing listens at the first address.
    Prepare(vantorel::kFcoinName, Symbol(2, 4));
    const std::string fake_host = fcoin.host();
    platform::MutableSettings().fcoin_host = "127.0.0.1:1";
    {
        SleepHook hook([&] { platform::MutableSettings().fcoin_host = fake_host; });
        const std::string response = PlaceOrder("sell-limit", "0.5", "6500", Task());
        ASSERT_EQ(fcoin.Orders().size(), 1u);
        EXPECT_EQ(response, exchanges::OrderAccepted(fcoin.Orders()[0].id));
        EXPECT_EQ(hook.pauses.load(), 1);
    }
    EXPECT_TRUE(store.ErrorRows().empty());
}

TEST_F(OrderPlacementTest, AnExchangeThatCannotBeReachedGetsThreeTriesThenARefusal) {
    Prepare(vantorel::kBinanceName, Symbol(2, 4));
    platform::HttpSession::ForThisThread().CloseConnections();
    binance.proxy().RefuseAll(true);
    SleepHook hook;
    EXPECT_EQ(PlaceOrder("buy-limit", "0.5", "6500", Task()), OrderRefused(exchanges::kOrderNotSentText));
    binance.proxy().RefuseAll(false);
    EXPECT_EQ(hook.pauses.load(), 2);
    EXPECT_EQ(binance.request_count(), 0u);
    EXPECT_EQ(store.ErrorRows().size(), 1u);

    // WinInet tells no failure stage, so a Huobi order that failed is not sent again.
    Prepare(vantorel::kHuobiName, Symbol(2, 4));
    platform::MutableSettings().huobi_host = "127.0.0.1:1";
    EXPECT_EQ(PlaceOrder("buy-limit", "0.5", "6500", Task()), OrderRefused(exchanges::kOrderNoAnswerText));
    EXPECT_EQ(hook.pauses.load(), 2);
    EXPECT_EQ(store.ErrorRows().size(), 2u);
}

TEST_F(OrderPlacementTest, NothingIsSentWithoutALinkedExchangeOrAKnownOrderType) {
    Prepare("", std::nullopt);
    EXPECT_EQ(PlaceOrder("buy-limit", "0.5", "6500", Task()), "");
    Prepare(vantorel::kBinanceName, Symbol(2, 4));
    EXPECT_EQ(PlaceOrder("buy-stop", "0.5", "6500", Task()), OrderRefused(exchanges::kOrderTypeUnknownText));
    for (fakes::FakeExchange* fake : All()) EXPECT_EQ(fake->request_count(), 0u);
    EXPECT_TRUE(store.ErrorRows().empty());
    EXPECT_FALSE(store.ErrorFileExists());
}

TEST_F(OrderPlacementTest, AHuobiOrderReadsTheAccountIdWhenTheMonitorHasNot) {
    Prepare(vantorel::kHuobiName, Symbol(2, 4));
    exchanges::SetHuobiAccountId("another key", "100009");
    EXPECT_EQ(PlaceOrder("buy-limit", "0.5", "6500", Task()), R"({"status":"ok","data":"59378"})");
    EXPECT_EQ(huobi.request_count("H4"), 1u);
    EXPECT_EQ(exchanges::HuobiAccountId(), "100009");
    EXPECT_NE(WireText(vantorel::kHuobiName).find(R"("account-id": "100009")"), std::string::npos);
    PlaceOrder("sell-limit", "0.5", "6600", Task());
    EXPECT_EQ(huobi.request_count("H4"), 1u);  // known from now on
}

TEST_F(OrderPlacementTest, APairTextCannotAddMembersToAnOrderBody) {
    Prepare(vantorel::kHuobiName, std::nullopt);
    PlaceOrder("buy-limit", "1", "2", Task(R"(btc","type":"sell-market)", "usdt"));
    EXPECT_EQ(
        WireText(vantorel::kHuobiName),
        R"({"account-id": "100009","amount": "1","price": "2","source": "","symbol": "btc\",\"type\":\"sell-market)"
        R"(usdt","type": "buy-limit"})");
}

}  // namespace
