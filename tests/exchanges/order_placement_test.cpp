// Order placement against the fake exchanges: what goes on the wire (amount and price cut to the
// pair's decimals, the four request shapes), what each reply makes of the order (accepted,
// refused, unknown) with the fake's order book as the truth, what is logged, and when an order is
// (never) sent twice.
#include "client/exchanges/order_placement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "client/exchanges/exchange_queries.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/symbol_info.h"
#include "client/http/encode_base64.h"
#include "linked_store_fixture.h"
#include "platform/codepage.h"
#include "platform/http_session.h"
#include "platform/message_pump.h"
#include "platform/settings.h"
#include "tests/support/fake_exchanges_fixture.h"

namespace {

using exchanges::OrderOutcome;
using exchanges::OrderRefused;
using exchanges::PlaceOrder;
using Kind = exchanges::OrderOutcome::Kind;

// Builds a task that has only its trading pair set. The defaults btc/usdt are the pair that
// Symbol() lists on the fakes, so a plain Task() matches a prepared symbol.
vantorel::TaskRecord Task(const std::string& coin = "btc", const std::string& quote = "usdt") {
    vantorel::TaskRecord task;
    task.bz = {coin, quote};
    return task;
}

// Replaces the sleep of the retry pauses for the life of the object; `between` runs at each pause.
class SleepHook {
public:
    // The hook ignores the requested duration and the stop token, so each retry pause returns at
    // once. `between` is captured by value, and `this` is captured so the count lands in `pauses`.
    explicit SleepHook(std::function<void()> between = {}) {
        platform::SetSleepHook([this, between](int64_t, std::stop_token) {
            ++pauses;
            if (between) between();
        });
    }
    // Clears the hook rather than restoring a previous one, so only one SleepHook should be alive
    // at a time. A second one would replace the first, and the first one's destructor would then
    // remove the second.
    ~SleepHook() { platform::SetSleepHook(nullptr); }
    // Pauses counted while this object lived; tests compare it with the number of retries
    // expected, where three attempts give two pauses.
    std::atomic<int> pauses{0};
};

class OrderPlacementTest : public ::testing::Test, public fakes::FourFakeExchanges {
protected:
    // Links `exchange` on fresh fakes and fresh request limits and loads its symbol data (the
    // fake's list with `symbol`, or OKEX's table); the Huobi account id is the fake's.
    void Prepare(const std::string& exchange, const std::optional<fakes::FakeSymbol>& symbol) {
        // Prepare("") in the last test links no exchange at all, which makes PlaceOrder return an
        // empty string.
        store.Link(exchange);
        // Resetting before emplacing destroys the old ProgramLimits before the new one is built,
        // so the two never exist together.
        limits.reset();
        limits.emplace();
        // Drops the client's cached exchange state, so symbol data or an account id from the
        // previous case cannot serve this one.
        exchanges::ResetExchangeState();
        // All four fakes are cleared, not only the linked one, so a test can require that no fake
        // saw any request.
        for (fakes::FakeExchange* fake : All()) {
            fake->ClearFaults();
            fake->ClearSymbols();
            fake->ClearRequests();
        }
        // Without a symbol, no list is loaded, and the order itself must fetch the list or refuse.
        // An ASSERT inside this void helper only returns from Prepare; the calling test keeps
        // running.
        if (symbol) {
            Fake(exchange).AddSymbol(*symbol);
            ASSERT_TRUE(exchanges::LoadSymbolInfo(exchanges::LinkedAccount()));
        }
        // OKEX's symbol data comes from the built-in table rather than the fake. The result is
        // ignored, and this load also runs when a symbol was given.
        if (exchange == vantorel::kOkexName) exchanges::LoadSymbolInfo(exchanges::LinkedAccount());
        // Gives key "K" the fake's Huobi account id, so a Huobi order need not read it first.
        // AHuobiOrderReadsTheAccountIdWhenTheMonitorHasNot overrides this with another key.
        exchanges::SetHuobiAccountId("K", "100009");
        // Clears again so the symbol-list download above is not counted among the order's
        // requests.
        Fake(exchange).ClearRequests();
    }

    // The order request as sent, with its time stamp and signature masked.
    std::string WireText(const std::string& exchange) {
        // Only the last request sent to the order endpoint is shown, so a resent order would show
        // its final attempt.
        const auto sent = Fake(exchange).requests_of(OrderEndpoint(exchange));
        if (sent.empty()) return "<nothing sent>";
        const std::string& body = sent.back().body;
        // Everything from "&timestamp=" on is dropped, the signature included. If that text is
        // missing, find gives npos and substr keeps the whole body.
        if (exchange == vantorel::kBinanceName) return body.substr(0, body.find("&timestamp="));
        // Only a signature of exactly 32 upper-case hex digits is masked; any other form stays in
        // the text and fails the comparison.
        if (exchange == vantorel::kOkexName)
            return std::regex_replace(body, std::regex("sign=[0-9A-F]{32}"), "sign=*");
        // Huobi and FCoin bodies are JSON with no time stamp or signature in them, so they are
        // compared as sent.
        return body;
    }

    // Holds the linked account and the error log that ErrorRows and ErrorLines read.
    LinkedStore store;
    // Optional so Prepare can destroy the limits and build new ones in place.
    std::optional<fakes::ProgramLimits> limits;
};

// Binance cuts by tick_size and step_size rather than by the two decimal counts. That is why step
// "1.00000000" turns a sell of 3.7 into 3, and step 0.001 turns 0.12345 into 0.123 even with 4
// amount decimals.
fakes::FakeSymbol Symbol(int price_decimals, int amount_decimals, std::string tick_size = "0.01000000",
                         std::string step_size = "0.00100000") {
    return fakes::FakeSymbol{
        "btc", "usdt", price_decimals, amount_decimals, std::move(tick_size), std::move(step_size)};
}

TEST_F(OrderPlacementTest, SendsTheAmountAndPriceCutToThePairsDecimals) {
    // One placement: the inputs, the symbol the fake lists (nullopt for OKEX's table), and the
    // expected masked wire text.
    struct Case {
        const char* exchange;
        const char* order_type;
        const char* amount;
        const char* price;
        std::optional<fakes::FakeSymbol> symbol;
        vantorel::TradingPair pair;
        std::string wire;
    };
    // The digits beyond the pair's decimals are cut, not rounded. FCoin's 6500.129 at 2 price
    // decimals goes out as 6500.12, and Huobi's 12.3456 at 2 amount decimals as 12.34.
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
        // A pair listed with 0 decimals: never a bare "." ("2.5" goes out as "2").
        {vantorel::kHuobiName,
         "sell-limit",
         "2.5",
         "7000.9",
         Symbol(0, 0),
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
    // Each case runs on freshly prepared fakes, so request counts and booked orders start from
    // that case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exchange) + " " + c.order_type + " " + c.amount + " @ " + c.price);
        Prepare(c.exchange, c.symbol);
        // The book size before the order, so the check below proves exactly one new booking.
        const size_t booked = Fake(c.exchange).Orders().size();
        const std::string response =
            PlaceOrder(c.order_type, c.amount, c.price, Task(c.pair.coin, c.pair.quote));
        EXPECT_EQ(WireText(c.exchange), c.wire);
        // Exactly one order request: an accepted order is never resent.
        EXPECT_EQ(Fake(c.exchange).request_count(OrderEndpoint(c.exchange)), 1u);
        EXPECT_EQ(Fake(c.exchange).refusal_count(), 0u);  // signed as the exchange checks it
        // ASSERT here, so back() is never read from a book that gained nothing.
        ASSERT_EQ(Fake(c.exchange).Orders().size(), booked + 1);
        // An acceptance must name the id that the fake booked last.
        EXPECT_EQ(response, exchanges::OrderAccepted(Fake(c.exchange).Orders().back().id));
    }
    // None of the accepted orders leaves an error row.
    EXPECT_TRUE(store.ErrorRows().empty());
}

// The order faults of testing, on every exchange. The fake's book is the truth: an order it booked
// never comes back refused, and none is booked twice.
TEST_F(OrderPlacementTest, FaultTable) {
    fakes::LoopbackServer plain(fakes::Tls::kNone);  // where a redirect would take the order in clear
    // One exchange's refusal: the body and status the fake sends, and the reason text the client
    // should make of them.
    struct Refusal {
        std::string body;
        int status;
        std::string reason;
    };
    // For Binance, a 400 carrying code -2010 becomes the reason "-2010：" followed by the message.
    // For FCoin and OKEX, the reason is a prefix followed by the exchange's code.
    const auto refusal_of = [](const std::string& exchange) -> Refusal {
        if (exchange == vantorel::kHuobiName)
            return {fakes::FakeHuobi::kInsufficientBalance, 200,
                    "trade account balance is not enough, 余额不足"};
        if (exchange == vantorel::kBinanceName)
            return {fakes::FakeBinance::kInsufficientBalance, 400,
                    "-2010：Account has insufficient balance for requested action."};
        if (exchange == vantorel::kFcoinName)
            return {fakes::FakeFcoin::kInsufficientBalance, 200, "错误代码：1016"};
        return {fakes::FakeOkex::kInsufficientBalance, 200, "错误代码：10010"};
    };
    // A body that begins like the exchange's acceptance but stops mid-JSON. It is sent as a
    // complete reply, unlike the CutBody fault, and expects its own reason.
    const auto half_acceptance = [](const std::string& exchange) -> std::string {
        if (exchange == vantorel::kHuobiName) return R"({"status":"ok","da)";
        if (exchange == vantorel::kBinanceName) return R"({"symbol":"BTCUSDT","orderId":2)";
        if (exchange == vantorel::kFcoinName) return R"({"status":0,"data":"9d17)";
        return R"({"result":true,"order_id":1000)";
    };
    // Well-formed JSON errors sent with a 5xx status. The row still expects an unknown outcome
    // that names the HTTP status, not a refusal.
    const auto error_json = [](const std::string& exchange) -> std::string {
        if (exchange == vantorel::kBinanceName)
            return R"({"code":-1007,"msg":"Timeout waiting for response from backend server. Send status unknown; execution status unknown."})";
        if (exchange == vantorel::kHuobiName)
            return R"({"status":"error","err-code":"system-busy","err-msg":"busy","data":null})";
        if (exchange == vantorel::kFcoinName) return R"({"status":500,"msg":"internal error"})";
        return R"({"result":false,"error_code":20100})";
    };
    enum class Fault {
        kNone,
        kDrop,
        kEmpty,
        kPage5xx,
        kJson5xx,
        kHalfJson,
        kCut,
        kRefused,
        kNeverConnected,
        kRedirect
    };
    // `booked` is how many orders the fake must gain, and `sent` how many order requests must
    // reach it.
    struct Row {
        const char* name;
        Fault fault;
        Kind kind;
        const char* reason;  // "" for an acceptance; nullptr: the exchange's own refusal
        size_t booked;
        size_t sent;
    };
    // Every fault after the request reached the fake leaves the order booked and unknown. Only the
    // refusal with a code books nothing, and only never-connected sends nothing.
    const Row rows[] = {
        {"none", Fault::kNone, Kind::Accepted, "", 1, 1},
        {"drop", Fault::kDrop, Kind::Unknown, "下单无应答，订单状态未知，请到交易所核实", 1, 1},
        {"empty", Fault::kEmpty, Kind::Unknown, "下单无应答，订单状态未知，请到交易所核实", 1, 1},
        {"5xx page", Fault::kPage5xx, Kind::Unknown, "交易所返回HTTP 504，订单状态未知，请到交易所核实", 1,
         1},
        {"5xx JSON", Fault::kJson5xx, Kind::Unknown, "交易所返回HTTP 503，订单状态未知，请到交易所核实", 1,
         1},
        {"half JSON", Fault::kHalfJson, Kind::Unknown, "下单应答无法识别，订单状态未知，请到交易所核实", 1,
         1},
        {"cut", Fault::kCut, Kind::Unknown, "下单应答不完整，订单状态未知，请到交易所核实", 1, 1},
        {"refused with code", Fault::kRefused, Kind::Refused, nullptr, 0, 1},
        {"never connected", Fault::kNeverConnected, Kind::Refused, "下单失败，无法连接交易所", 0, 0},
        {"redirect", Fault::kRedirect, Kind::Unknown, "交易所返回HTTP 307，订单状态未知，请到交易所核实", 1,
         1},
    };
    // Ten faults on each of the four exchanges, each on freshly prepared fakes.
    for (const char* exchange : fakes::kFourExchanges) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(exchange) + " / " + row.name);
            Prepare(exchange, Symbol(2, 4));
            fakes::FakeExchange& fake = Fake(exchange);
            const std::string endpoint = OrderEndpoint(exchange);
            const size_t booked = fake.Orders().size();
            // Error rows before this attempt, so exactly one new row can be required for a
            // non-accepted outcome.
            const size_t logged = store.ErrorRows().size();
            platform::Settings saved = platform::GetSettings();
            switch (row.fault) {
                case Fault::kNone:
                    break;
                case Fault::kDrop:
                    fake.QueueFault(endpoint, fakes::FaultStep::NoAnswer());
                    break;
                case Fault::kEmpty:
                    fake.QueueFault(endpoint, fakes::FaultStep::EmptyBody());
                    break;
                case Fault::kPage5xx:
                    fake.QueueFault(endpoint, fakes::FaultStep::HtmlPage(504));
                    break;
                case Fault::kJson5xx:
                    fake.QueueFault(endpoint, fakes::FaultStep::HttpError(503, error_json(exchange)));
                    break;
                case Fault::kHalfJson:
                    fake.QueueFault(endpoint, fakes::FaultStep::Custom(half_acceptance(exchange)));
                    break;
                case Fault::kCut:
                    fake.QueueFault(endpoint, fakes::FaultStep::CutBody());
                    break;
                case Fault::kRefused: {
                    const Refusal refusal = refusal_of(exchange);
                    fake.QueueFault(endpoint, fakes::FaultStep::Refuse(refusal.body, refusal.status));
                    break;
                }
                case Fault::kNeverConnected:
                    // Nothing listens there (for Binance: at its proxy).
                    platform::HttpSession::ForThisThread().CloseConnections();
                    // Binance is reached through its proxy, so the proxy address is changed. The
                    // other exchanges have their host changed. Nothing listens at port 1 on the
                    // loopback address.
                    if (std::string(exchange) == vantorel::kBinanceName)
                        platform::MutableSettings().binance_proxy = "127.0.0.1:1";
                    else if (std::string(exchange) == vantorel::kHuobiName)
                        platform::MutableSettings().huobi_host = "127.0.0.1:1";
                    else if (std::string(exchange) == vantorel::kFcoinName)
                        platform::MutableSettings().fcoin_host = "127.0.0.1:1";
                    else
                        platform::MutableSettings().okex_host = "127.0.0.1:1";
                    break;
                case Fault::kRedirect:
                    // A 307 keeps the method and body, so following it would send the order in
                    // clear to `plain`.
                    fake.QueueFault(endpoint, fakes::FaultStep::Redirect(plain.url("/api/v3/order"), 307));
                    break;
            }
            // Retry pauses cost no time and are counted for the check at 365.
            SleepHook hook;
            // The account is passed explicitly, here the one just linked.
            const OrderOutcome outcome =
                exchanges::PlaceOrderOutcome(exchanges::LinkedAccount(), "buy-limit", "0.5", "6500", Task());
            platform::MutableSettings() = saved;

            EXPECT_EQ(outcome.kind, row.kind);
            // A null reason in the row stands for the exchange's own refusal text from refusal_of.
            const std::string reason = row.reason ? row.reason : refusal_of(exchange).reason;
            // An accepted outcome is compared by order id with the last booked order; any other
            // outcome is compared by its reason.
            EXPECT_EQ(outcome.accepted() ? outcome.orderId : outcome.reason,
                      outcome.accepted() ? fake.Orders().back().id : reason);
            EXPECT_EQ(fake.Orders().size(), booked + row.booked);
            EXPECT_EQ(fake.request_count(endpoint), row.sent);
            // Only a request that never left is tried again (three times).
            EXPECT_EQ(hook.pauses.load(), row.fault == Fault::kNeverConnected ? 2 : 0);
            EXPECT_EQ(plain.request_count(), 0u);
            const auto log = store.ErrorRows();
            // One error row per refused or unknown outcome, none for an acceptance. The ASSERT
            // stops the whole test at the first mismatch.
            ASSERT_EQ(log.size(), logged + (outcome.accepted() ? 0 : 1));
            if (outcome.unknown()) {
                EXPECT_NE(store.ErrorLines().at(0).find("订单状态未知，请到交易所核实"), std::string::npos);
            }
            if (outcome.refused() && row.fault == Fault::kRefused) {
                // The log keeps the exchange's answer as it came.
                EXPECT_EQ(log.back().at("content"),
                          http::EncodeBase64(platform::Utf8ToGbk(refusal_of(exchange).body)));
            }
        }
    }
}

// An answer that broke off after the exchange booked the order: the log keeps the part that
// arrived after the reason, since it may name the order (Binance's names it first).
TEST_F(OrderPlacementTest, ACutAnswerIsLoggedWithThePartThatArrived) {
    // Each exchange has the order reply cut off after the fake booked the order.
    for (const char* exchange : fakes::kFourExchanges) {
        SCOPED_TRACE(exchange);
        Prepare(exchange, Symbol(2, 4));
        Fake(exchange).QueueFault(OrderEndpoint(exchange), fakes::FaultStep::CutBody());
        const OrderOutcome outcome =
            exchanges::PlaceOrderOutcome(exchanges::LinkedAccount(), "buy-limit", "0.5", "6500", Task());
        ASSERT_TRUE(outcome.unknown());
        // The head ends in "：{", so the log line must carry the arrived part of the JSON right
        // after the reason.
        const std::string line = store.ErrorLines().at(0);
        const std::string head = "----下单应答不完整，订单状态未知，请到交易所核实：{";
        EXPECT_NE(line.find(head), std::string::npos) << line;
        // Only Binance is checked for the order id, since its reply names the order early enough
        // to survive the cut.
        if (exchange == std::string(vantorel::kBinanceName)) {
            EXPECT_NE(line.find(R"("orderId":)" + Fake(exchange).Orders().back().id), std::string::npos)
                << line;
        }
    }
}

// The answer text callers read, for the three outcomes.
TEST_F(OrderPlacementTest, OrderResponseOfEachOutcome) {
    // Callers read a Huobi-style text: an acceptance is {"status":"ok","data":id}, with id "28" on
    // a freshly prepared Binance fake.
    Prepare(vantorel::kBinanceName, Symbol(2, 4));
    EXPECT_EQ(PlaceOrder("buy-limit", "0.5", "6500", Task()), R"({"status":"ok","data":"28"})");
    // "B7" is the order endpoint on the Binance fake. Refusals and unknown outcomes all carry the
    // same err-code, whatever the exchange's own code was.
    binance.QueueFault("B7", fakes::FaultStep::Refuse(fakes::FakeBinance::kInsufficientBalance, 400));
    EXPECT_EQ(
        PlaceOrder("buy-limit", "0.5", "6500", Task()),
        R"({"status":"error","err-code":"order-marketorder-amount-min-error","err-msg":"-2010：Account has insufficient balance for requested action.","data":null})");
    binance.QueueFault("B7", fakes::FaultStep::EmptyBody());
    EXPECT_EQ(
        PlaceOrder("buy-limit", "0.5", "6500", Task()),
        R"({"status":"error","err-code":"order-marketorder-amount-min-error","err-msg":"下单无应答，订单状态未知，请到交易所核实","data":null})");
    // Binance's -1100 complaint about the quantity is not passed on as code and message; it
    // becomes one fixed reason.
    const std::string illegal_quantity =
        R"({"code":-1100,"msg":"Illegal characters found in parameter 'quantity'; legal range is '^([0-9]{1,20})(\\.[0-9]{1,20})?$'."})";
    binance.QueueFault("B7", fakes::FaultStep::Refuse(illegal_quantity, 400));
    EXPECT_EQ(
        PlaceOrder("buy-limit", "0.5", "6500", Task()),
        R"({"status":"error","err-code":"order-marketorder-amount-min-error","err-msg":"下单数量有误，请检查参数是否正确！","data":null})");
    // Huobi's refusal keeps Huobi's own code.
    Prepare(vantorel::kHuobiName, Symbol(2, 4));
    huobi.QueueFault("H6", fakes::FaultStep::Refuse(fakes::FakeHuobi::kInsufficientBalance));
    // A Huobi refusal comes back exactly as the fake's body, not rewrapped.
    EXPECT_EQ(PlaceOrder("sell-limit", "1", "7000", Task()), fakes::FakeHuobi::kInsufficientBalance);
    // An acceptance that names no order id says nothing definite.
    Prepare(vantorel::kBinanceName, Symbol(2, 4));
    // "{}" carries no order id, so it is read as an unrecognised reply with an unknown outcome,
    // not as an acceptance.
    binance.QueueFault("B7", fakes::FaultStep::Custom("{}"));
    EXPECT_EQ(
        PlaceOrder("buy-limit", "0.5", "6500", Task()),
        R"({"status":"error","err-code":"order-marketorder-amount-min-error","err-msg":"下单应答无法识别，订单状态未知，请到交易所核实","data":null})");
}

// The reasons a refusal or an unknown order carries, byte for byte, as PlaceOrder hands them on.
TEST_F(OrderPlacementTest, ReasonTexts) {
    struct Row {
        const char* name;
        const char* exchange;
        // Queued on the order endpoint. nullopt sends the order with no fault.
        std::optional<fakes::FaultStep> fault;  // on the order request
        // When false, no symbol is listed, so the order is refused before anything is sent.
        bool listed;                            // btc_usdt in the symbol list
        // The expected full text returned by PlaceOrder, compared byte for byte.
        const char* response;
    };
    const Row rows[] = {
        {"Binance refusal: code and message", vantorel::kBinanceName,
         fakes::FaultStep::Refuse(fakes::FakeBinance::kInsufficientBalance, 400), true,
         R"({"status":"error","err-code":"order-marketorder-amount-min-error","err-msg":"-2010：Account has insufficient balance for requested action.","data":null})"},
        {"Binance rate limit", vantorel::kBinanceName,
         fakes::FaultStep::Refuse(fakes::FakeBinance::kTooManyRequests,
                                  fakes::FakeBinance::kTooManyRequestsStatus),
         true,
         R"({"status":"error","err-code":"order-marketorder-amount-min-error","err-msg":"-1003：Too many requests; current limit is 1200 requests per minute. Please use the websocket for live updates to avoid polling the API.","data":null})"},
        {"Huobi refusal without a message", vantorel::kHuobiName,
         fakes::FaultStep::Refuse(fakes::FakeHuobi::kRefusalWithoutMessage), true,
         R"({"status":"error","err-code":"order-limitorder-amount-min-error","err-msg":"错误代码：order-limitorder-amount-min-error","data":null})"},
        {"cut answer", vantorel::kFcoinName, fakes::FaultStep::CutBody(), true,
         R"({"status":"error","err-code":"order-marketorder-amount-min-error","err-msg":"下单应答不完整，订单状态未知，请到交易所核实","data":null})"},
        {"no answer", vantorel::kOkexName, fakes::FaultStep::NoAnswer(), true,
         R"({"status":"error","err-code":"order-marketorder-amount-min-error","err-msg":"下单无应答，订单状态未知，请到交易所核实","data":null})"},
        {"pair missing from the symbol list", vantorel::kHuobiName, std::nullopt, false,
         R"({"status":"error","err-code":"order-marketorder-amount-min-error","err-msg":"交易对精度缺失，订单未发送","data":null})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An unlisted row leaves the fake without symbols, so the order's own attempt to download
        // the list finds no pair.
        Prepare(row.exchange, row.listed ? std::optional(Symbol(2, 4)) : std::nullopt);
        if (row.fault) Fake(row.exchange).QueueFault(OrderEndpoint(row.exchange), *row.fault);
        // Catches any retry pause, so a retrying fault cannot make the test wait.
        SleepHook hook;
        EXPECT_EQ(PlaceOrder("buy-limit", "0.5", "6500", Task()), row.response);
    }
}

// Without any list of the exchange every order tries to download it; once there is one, a pair
// it lacks fetches it again at most once in 10 minutes (the exchange clock), its orders refused
// meanwhile, and a list younger than that is not fetched at all.
TEST_F(OrderPlacementTest, TheSymbolListIsFetchedForAMissingPairAtMostOnceInTenMinutes) {
    // No symbol data is loaded, so the first order must download the list itself.
    Prepare(vantorel::kBinanceName, std::nullopt);
    // The exchange clock is moved by hand below, so the fake must not refuse time stamps that
    // drift from real time.
    binance.SetStrictTimestamps(false);
    auto now = std::chrono::system_clock::now();
    // The clock reads `now` by reference, so each `now +=` below moves it at once.
    exchanges::SetExchangeClock([&now] { return now; });
    const auto order = [] {
        return exchanges::PlaceOrderOutcome(exchanges::LinkedAccount(), "buy-limit", "0.5", "6500", Task());
    };
    // No list yet, and it cannot be had: each order asks once more.
    for (const fakes::FaultStep& fault :
         {fakes::FaultStep::EmptyBody(), fakes::FaultStep::HtmlPage(503), fakes::FaultStep::Custom("{}")}) {
        binance.QueueFault("B4", fault);
        EXPECT_EQ(order().reason, "交易对精度缺失，订单未发送");
        now += std::chrono::seconds(10);
    }
    // Three downloads, one per order.
    EXPECT_EQ(binance.request_count("B4"), 3u);
    binance.AddSymbol(Symbol(2, 4));
    // The fourth download succeeds and the order is accepted, making 4 downloads in all.
    EXPECT_TRUE(order().accepted());
    EXPECT_EQ(binance.request_count("B4"), 4u);

    // A fresh list that lacks the pair is the exchange's word: no second download.
    const vantorel::TaskRecord unlisted = Task("xyz", "usdt");
    const auto unlisted_order = [&] {
        return exchanges::PlaceOrderOutcome(exchanges::LinkedAccount(), "buy-limit", "1", "2", unlisted);
    };
    // The list just fetched lacks xyz_usdt, so the order is refused without another download.
    EXPECT_EQ(unlisted_order().reason, "交易对精度缺失，订单未发送");
    now += std::chrono::minutes(9);
    // 9 minutes on, the list is still younger than 10 minutes, so the count stays at 4.
    EXPECT_EQ(unlisted_order().reason, "交易对精度缺失，订单未发送");
    EXPECT_EQ(binance.request_count("B4"), 4u);
    // Once the list is old, one download (failed here: the old list stays), then none for
    // another 10 minutes.
    now += std::chrono::minutes(1);
    binance.QueueFault("B4", fakes::FaultStep::HtmlPage(502));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(unlisted_order().reason, "交易对精度缺失，订单未发送");
    EXPECT_EQ(binance.request_count("B4"), 5u);
    // btc_usdt is still in the old list, so its order is accepted without any download.
    EXPECT_TRUE(order().accepted());
    now += std::chrono::minutes(10);
    // Another 10 minutes allow exactly one more download, which makes 6.
    EXPECT_EQ(unlisted_order().reason, "交易对精度缺失，订单未发送");
    EXPECT_EQ(binance.request_count("B4"), 6u);
    // Only the two accepted orders reached the order endpoint; the refused ones sent nothing.
    EXPECT_EQ(binance.request_count("B7"), 2u);
    // Puts the real clock back for the tests that follow.
    exchanges::SetExchangeClock(nullptr);
}

TEST_F(OrderPlacementTest, AChineseRefusalIsLoggedAsItsGbkBytes) {
    Prepare(vantorel::kHuobiName, Symbol(2, 4));
    huobi.QueueFault("H6", fakes::FaultStep::Refuse(fakes::FakeHuobi::kInsufficientBalance));
    // The Huobi refusal passes through verbatim, so its Chinese text appears inside err-msg.
    const std::string response = PlaceOrder("sell-limit", "1", "7000", Task());
    // The caller cuts the message between 'err-msg":"' and '","data":null'.
    EXPECT_NE(response.find(R"("err-msg":"trade account balance is not enough, 余额不足","data":null)"),
              std::string::npos);
    const auto rows = store.ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    // Logged as GBK bytes in Base64, not as UTF-8.
    EXPECT_EQ(rows[0].at("content"),
              http::EncodeBase64(platform::Utf8ToGbk(fakes::FakeHuobi::kInsufficientBalance)));
    // The Parameter column holds the amount and then the price, each after its label, as the
    // caller gave them.
    EXPECT_EQ(rows[0].at("Parameter"), "数量：1价格：7000");
    // The plain log line holds the readable Chinese text.
    EXPECT_NE(store.ErrorLines()[0].find("余额不足"), std::string::npos);
}

// No order leaves without its pair's decimals: the symbol list is loaded first, and without it
// nothing is sent.
TEST_F(OrderPlacementTest, AnOrderWaitsForThePairsPrecision) {
    struct Case {
        const char* exchange;
        const char* symbols;  // the symbol-list endpoint
        std::string wire;
    };
    // OKEX has no list to download, so it is checked separately below.
    const Case cases[] = {
        {vantorel::kHuobiName, "H3",
         R"({"account-id": "100009","amount": "0.5","price": "6500.12","source": "","symbol": "btcusdt","type": "buy-limit"})"},
        {vantorel::kBinanceName, "B4",
         "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&quantity=0.5&price=6500.12"},
        {vantorel::kFcoinName, "F3",
         R"({"amount": "0.5", "price": "6500.12", "side": "buy", "symbol": "btcusdt", "type": "limit"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exchange);
        // Prepare without a symbol loads nothing, and the fake only gets the symbol afterwards.
        // The order's own download must therefore find it.
        Prepare(c.exchange, std::nullopt);
        Fake(c.exchange).AddSymbol(Symbol(2, 4));
        const OrderOutcome outcome =
            exchanges::PlaceOrderOutcome(exchanges::LinkedAccount(), "buy-limit", "0.5", "6500.129", Task());
        EXPECT_TRUE(outcome.accepted());
        // The order fetched the list exactly once, before it sent anything.
        EXPECT_EQ(Fake(c.exchange).request_count(c.symbols), 1u);
        // The downloaded decimals are applied: 6500.129 goes out as 6500.12.
        EXPECT_EQ(WireText(c.exchange), c.wire);

        // The list cannot be had: nothing is sent, and the refusal says why.
        Prepare(c.exchange, std::nullopt);
        Fake(c.exchange).SetNoAnswer(c.symbols, true);
        const size_t logged = store.ErrorRows().size();
        const OrderOutcome refused =
            exchanges::PlaceOrderOutcome(exchanges::LinkedAccount(), "buy-limit", "0.5", "6500.129", Task());
        EXPECT_TRUE(refused.refused());
        EXPECT_EQ(refused.reason, "交易对精度缺失，订单未发送");
        // No request at all reached the order endpoint.
        EXPECT_EQ(Fake(c.exchange).request_count(OrderEndpoint(c.exchange)), 0u);
        EXPECT_EQ(store.ErrorRows().size(), logged + 1);
        // Turns the silence off again before the next case.
        Fake(c.exchange).SetNoAnswer(c.symbols, false);
    }
    // OKEX reads its built-in table on demand: btc_usdt keeps its 8 price decimals.
    Prepare(vantorel::kOkexName, std::nullopt);
    // Discards the table load that Prepare did for OKEX, so the order must read the table itself.
    exchanges::ResetExchangeState();
    EXPECT_TRUE(
        exchanges::PlaceOrderOutcome(exchanges::LinkedAccount(), "buy-limit", "0.5", "6500.123456789", Task())
            .accepted());
    EXPECT_EQ(WireText(vantorel::kOkexName),
              "amount=0.5&api_key=K&price=6500.12345678&sign=*&symbol=btc_usdt&type=buy");
}

// One step's order, its state query and its balance read all go to the account the step started
// with, although the user relinks in between.
TEST_F(OrderPlacementTest, ARelinkDuringAStepChangesNothingOfTheStep) {
    Prepare(vantorel::kBinanceName, Symbol(2, 4));
    // The balances that the step's balance read expects below.
    binance.SetBalances({{"BTC", "0.5"}, {"USDT", "100"}});
    // Gives the Huobi fake the key pair that the relink below uses.
    huobi.AddKey("K2", "S2");
    // Taken by value before the relink; every call below gets this account explicitly.
    const exchanges::ExchangeAccount step = exchanges::LinkedAccount();
    const OrderOutcome outcome = exchanges::PlaceOrderOutcome(step, "buy-limit", "0.5", "6500", Task());
    ASSERT_TRUE(outcome.accepted());
    // Relinks to Huobi in the middle of the step.
    store.Link(vantorel::kHuobiName, "K2", "S2");
    EXPECT_TRUE(
        exchanges::ReadOrderState(step, {outcome.orderId, {"btc", "usdt"}, "buy-limit", "0.5"}).open());
    EXPECT_EQ(exchanges::QueryCoinBalance(step, {"btc", "usdt"}),
              exchanges::BalanceRead::Read({0.5, 0, 0.5}));
    // The order, the state query and the balance read all went to Binance, three requests in all,
    // and each carried key "K".
    EXPECT_EQ(huobi.request_count(), 0u);
    ASSERT_EQ(binance.request_count(), 3u);
    for (const auto& request : binance.requests()) EXPECT_EQ(request.Header("X-MBX-APIKEY"), "K");
    // The next step takes the new link.
    EXPECT_EQ(exchanges::LinkedAccount().exchange, vantorel::kHuobiName);
    EXPECT_EQ(exchanges::LinkedAccount().accessKey, "K2");
}

// The orders a fake books live the life set for the next orders, each from its own first read;
// one booked before keeps its own.
TEST_F(OrderPlacementTest, BookedOrdersLiveTheLifeSetForTheNextOrders) {
    const vantorel::TradingPair pair{"btc", "usdt"};
    for (const char* exchange : fakes::kFourExchanges) {
        SCOPED_TRACE(exchange);
        Prepare(exchange, Symbol(2, 4));
        fakes::FakeExchange& fake = Fake(exchange);
        const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
        // Orders booked from now on are filled at once; the ASSERT requires that the fake accepts
        // this life.
        ASSERT_TRUE(fake.SetNewOrderLife(fakes::FakeOrderLife::FilledAtOnce()));
        const OrderOutcome earlier =
            exchanges::PlaceOrderOutcome(account, "buy-limit", "0.5", "6500", Task());
        // Orders booked after this one get the new life, while `earlier` keeps its own.
        ASSERT_TRUE(fake.SetNewOrderLife(fakes::FakeOrderLife::PartlyFilledThenCancelled(1, "0.2")));
        const OrderOutcome first = exchanges::PlaceOrderOutcome(account, "buy-limit", "0.5", "6500", Task());
        const OrderOutcome second =
            exchanges::PlaceOrderOutcome(account, "sell-limit", "0.5", "7000", Task());
        ASSERT_TRUE(earlier.accepted() && first.accepted() && second.accepted());
        using Kind = exchanges::OrderState::Kind;
        const auto read = [&](const OrderOutcome& order) {
            return exchanges::ReadOrderState(account, {order.orderId, pair, "buy-limit", "0.5"});
        };
        // Each order's life counts from its own first read. The first read of `first` shows it
        // open, and the second shows it ended.
        EXPECT_EQ(read(first).kind, Kind::Open);
        EXPECT_EQ(read(first).kind, Kind::EndedUnfilled);
        // `second` is read here for the first time, so it is open with 0.2 filled, even though
        // `first` has already ended.
        EXPECT_EQ(read(second).kind, Kind::Open);
        EXPECT_EQ(read(second).filledCoins, "0.2");
        // Booked under FilledAtOnce, it stays filled with the full 0.5.
        EXPECT_TRUE(read(earlier).filled());
        EXPECT_EQ(read(earlier).filledCoins, "0.5");
    }
}

// The connection drops after the exchange booked the order, on a connection kept alive from an
// earlier read: the transport must not send the order again on a new connection.
TEST_F(OrderPlacementTest, AConnectionDroppedAfterBookingIsNeverSentAgain) {
    // The same four exchanges as fakes::kFourExchanges, spelled out.
    for (const char* exchange :
         {vantorel::kHuobiName, vantorel::kBinanceName, vantorel::kFcoinName, vantorel::kOkexName}) {
        SCOPED_TRACE(exchange);
        Prepare(exchange, Symbol(2, 4));
        // Leaves a kept-alive connection behind.
        exchanges::QueryCoinBalance(exchanges::LinkedAccount(), {"btc", "usdt"});
        const size_t booked = Fake(exchange).Orders().size();
        // The fake books the order and then gives no answer.
        Fake(exchange).QueueFault(OrderEndpoint(exchange), fakes::FaultStep::NoAnswer());
        SleepHook hook;
        const std::string response = PlaceOrder("buy-limit", "0.5", "6500", Task());
        EXPECT_EQ(response,
                  OrderRefused(std::string(exchanges::kOrderNoAnswer) + OrderOutcome::kUnknownStateSuffix));
        EXPECT_EQ(Fake(exchange).Orders().size(), booked + 1);
        // Still one request: the order was not resent on a new connection.
        EXPECT_EQ(Fake(exchange).request_count(OrderEndpoint(exchange)), 1u);
    }
}

TEST_F(OrderPlacementTest, ARequestThatNeverLeftIsSentAgain) {
    // Binance: the proxy refuses the first tunnel.
    Prepare(vantorel::kBinanceName, Symbol(2, 4));
    // Without this, a tunnel kept from the symbol-list download would carry the order, and the
    // proxy's refusal would never be met.
    platform::HttpSession::ForThisThread().CloseConnections();  // no tunnel left from the symbol list
    // Clears the proxy's requests so that ProxyConnectTargets counts only this order's tunnel
    // attempts.
    binance.proxy().ClearRequests();
    binance.proxy().RefuseAll(true);
    {
        // At the first pause the proxy starts accepting, so the second attempt goes through.
        SleepHook hook([this] { binance.proxy().RefuseAll(false); });
        EXPECT_EQ(PlaceOrder("buy-limit", "0.5", "6500", Task()), R"({"status":"ok","data":"28"})");
        EXPECT_EQ(hook.pauses.load(), 1);
    }
    EXPECT_EQ(binance.Orders().size(), 1u);
    // Two tunnel attempts: the refused one and the one that carried the order.
    EXPECT_EQ(binance.ProxyConnectTargets().size(), 2u);

    // FCoin: nothing listens at the first address.
    Prepare(vantorel::kFcoinName, Symbol(2, 4));
    // The real fake address, put back by the hook at the first pause.
    const std::string fake_host = fcoin.host();
    platform::MutableSettings().fcoin_host = "127.0.0.1:1";
    {
        SleepHook hook([&] { platform::MutableSettings().fcoin_host = fake_host; });
        const std::string response = PlaceOrder("sell-limit", "0.5", "6500", Task());
        // The retry booked exactly one order; the attempt to the dead address booked none.
        ASSERT_EQ(fcoin.Orders().size(), 1u);
        EXPECT_EQ(response, exchanges::OrderAccepted(fcoin.Orders()[0].id));
        EXPECT_EQ(hook.pauses.load(), 1);
    }
    // An order that succeeded on a retry logs no error.
    EXPECT_TRUE(store.ErrorRows().empty());
}

TEST_F(OrderPlacementTest, NothingIsSentWithoutALinkedExchangeOrAKnownOrderType) {
    Prepare("", std::nullopt);
    // With no exchange linked, the reply is an empty string.
    EXPECT_EQ(PlaceOrder("buy-limit", "0.5", "6500", Task()), "");
    Prepare(vantorel::kBinanceName, Symbol(2, 4));
    // An order type that is not known is refused before anything is sent.
    EXPECT_EQ(PlaceOrder("buy-stop", "0.5", "6500", Task()), OrderRefused(exchanges::kOrderTypeUnknownText));
    // No fake saw any request, whether symbol download, account read or order.
    for (fakes::FakeExchange* fake : All()) EXPECT_EQ(fake->request_count(), 0u);
    EXPECT_TRUE(store.ErrorRows().empty());
    // Neither case writes an error row or creates the error file.
    EXPECT_FALSE(store.ErrorFileExists());
}

TEST_F(OrderPlacementTest, AHuobiOrderReadsTheAccountIdWhenTheMonitorHasNot) {
    Prepare(vantorel::kHuobiName, Symbol(2, 4));
    // The stored id belongs to another key, so it does not serve key "K".
    exchanges::SetHuobiAccountId("another key", "100009");
    EXPECT_EQ(PlaceOrder("buy-limit", "0.5", "6500", Task()), R"({"status":"ok","data":"59378"})");
    // The order read the account id once through "H4" and then sent the order with it.
    EXPECT_EQ(huobi.request_count("H4"), 1u);
    EXPECT_EQ(exchanges::HuobiAccountId(), "100009");
    EXPECT_NE(WireText(vantorel::kHuobiName).find(R"("account-id": "100009")"), std::string::npos);
    PlaceOrder("sell-limit", "0.5", "6600", Task());
    // The second order reuses the id, so "H4" is still read only once.
    EXPECT_EQ(huobi.request_count("H4"), 1u);  // known from now on
}

TEST_F(OrderPlacementTest, APairTextCannotAddMembersToAnOrderBody) {
    // The base text carries a quote and a second "type" member, trying to break out of the symbol
    // string.
    Prepare(vantorel::kHuobiName, fakes::FakeSymbol{.base = R"(btc","type":"sell-market)", .quote = "usdt"});
    PlaceOrder("buy-limit", "1", "2", Task(R"(btc","type":"sell-market)", "usdt"));
    // The quotes go out escaped as \", so the whole text stays inside the symbol string, with the
    // quote glued after it. The real type stays buy-limit.
    EXPECT_EQ(
        WireText(vantorel::kHuobiName),
        R"({"account-id": "100009","amount": "1","price": "2","source": "","symbol": "btc\",\"type\":\"sell-market)"
        R"(usdt","type": "buy-limit"})");
}

}  // namespace
