// In-process fake exchanges for the exchange-client tests: Huobi, Binance, FCoin (v2) and OKEX (v1),
// each an HTTPS server on 127.0.0.1 (the test CA of tests/fakes) that serves every REST endpoint
// the client uses, checks every signature the way the real exchange does and refuses a bad one
// with that exchange's own refusal.
//
// Endpoints carry the ids of the client's request table:
//   Huobi   H1 ticker  H2 candles  H3 symbols  H4 accounts  H5 balance  H6 place order  H7 order
//   Binance B1 ticker price (web host)  B2 24h ticker  B3 candles  B4 exchangeInfo  B5 account
//           B6 order state  B7 place order (market data on /api/v3; the /api/v1 paths answer 404)
//   FCoin   F1 ticker  F2 candles  F3 symbols  F4 balance  F5 place order  F6 order
//   OKEX    O1 ticker  O2 candles  O3 user info  O4 order info  O5 place order
//
// Each fake keeps its state (key -> secret, balances, symbols, tickers, candles, an order book
// whose states are scripted), records every request, has a per-endpoint queue of faults and an
// injectable clock with a strict time-stamp check. The fake Binance also keeps Binance's documented
// limits by the clock's intervals (6,000 weight a minute, 50 orders per 10 s: 429 past them),
// reports its counts in X-MBX-USED-WEIGHT-1M and X-MBX-ORDER-COUNT-10S and publishes its limits in
// exchangeInfo's rateLimits; the fake OKEX keeps OKEX's per endpoint in any 2 s (user info 6,
// ticker, order info and trade 20: 10001 past them). State is given in the exchange's own terms:
// symbols as that exchange writes them ("btcusdt", "BTCUSDT", "btc_usdt"), order states in its own
// words ("filled", "FILLED", "2"), numbers as the texts the answer should carry.
//
// Typical use:
//     fakes::FakeHuobi huobi;
//     huobi.AddKey("K", "S");
//     fakes::FakeExchangeScope scope;           // test CA, retry pause 0, restores the settings
//     scope.Use(huobi);                         // huobi_host -> 127.0.0.1:<port>
//     fakes::LinkedAccount link(vantorel::kHuobiName, "K", "S");
//     ... exchanges::QueryCoinBalance(...) ...; huobi.request_count("H5")
//
// An accepted order's life is given in terms every fake turns into its own words, for the next
// orders or for one order; the order query can fail for a while, or answer about other orders:
//     huobi.SetNewOrderLife(fakes::FakeOrderLife::OpenThenFilled(3));   // 3 reads "submitted", then "filled"
//     huobi.CancelAtExchange(id);                                       // the user cancels it
//     huobi.FailStateReads(10);                                         // 10 reads get a 502 page
//     huobi.AnswerStateReadsWith(id, {other_id});                       // reads of id answer other_id
//
// Binance traffic is meant to go through the fake's RecordingProxy (scope.Use(binance) sets
// binance_proxy to it); the proxy's log shows every CONNECT.
//
// Handlers run on the servers' threads; every member is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/loopback_server.h"

namespace vantorel {
class ProgramState;
}
namespace exchanges {
class ExchangeLimitsSet;
}

namespace fakes {

using FakeClock = std::function<std::chrono::system_clock::time_point()>;

// One queued fault: applied to the next request of its endpoint, after the endpoint has done its
// work (a placed order is booked, then its answer is replaced), so it stands for a lost answer.
struct FaultStep {
    enum class Kind {
        kEmptyBody,   // 200 with an empty body (the client sees an empty answer)
        kDelay,       // waits delay_ms, then the normal answer
        kHtmlPage,    // `status` (502 unless given) with an HTML page
        kHttpError,   // `status` with `body` (a JSON error)
        kCustomBody,  // `status` (200 unless given) with `body` as it is
        kNoAnswer,    // the connection is closed without any answer (the work is still done)
        kCutBody,     // the answer's head and half its body, then the connection is closed (the
                      // work is still done)
        kRedirect,    // `status` (302 unless given) with "Location: <location>"
        kRefuse,      // `status` (200 unless given) with `body`, and the work is NOT done: the
                      // exchange's own refusal (nothing booked)
    };
    Kind kind = Kind::kEmptyBody;
    int status = 0;
    std::string body;
    int delay_ms = 0;
    std::string location;
    int retry_after = -1;  // kRefuse: seconds of a "Retry-After" header; -1 none
    // The answer carries none of the exchange's count headers (Binance's X-MBX-...): an answer of
    // something in front of the exchange.
    bool bare = false;

    static FaultStep EmptyBody() { return {Kind::kEmptyBody, 0, {}, 0, {}}; }
    static FaultStep Delay(int ms) { return {Kind::kDelay, 0, {}, ms, {}}; }
    static FaultStep HtmlPage(int status = 502) { return {Kind::kHtmlPage, status, {}, 0, {}}; }
    static FaultStep HttpError(int status, std::string json) {
        return {Kind::kHttpError, status, std::move(json), 0, {}};
    }
    static FaultStep NoAnswer() { return {Kind::kNoAnswer, 0, {}, 0, {}}; }
    static FaultStep CutBody() { return {Kind::kCutBody, 0, {}, 0, {}}; }
    static FaultStep Custom(std::string body, int status = 200) {
        return {Kind::kCustomBody, status, std::move(body), 0, {}};
    }
    static FaultStep Redirect(std::string location, int status = 302) {
        return {Kind::kRedirect, status, {}, 0, std::move(location)};
    }
    static FaultStep Refuse(std::string body, int status = 200) {
        return {Kind::kRefuse, status, std::move(body), 0, {}};
    }
    // A refusal with a "Retry-After: <seconds>" header (a rate-limit answer).
    static FaultStep RefuseWithRetryAfter(std::string body, int status, int retry_after) {
        return {Kind::kRefuse, status, std::move(body), 0, {}, retry_after};
    }
};

// A 24-hour ticker. Number texts as the exchange should send them; which of them each exchange
// writes quoted follows that exchange.
struct FakeTicker {
    std::string last = "6630.12345678";
    std::string open = "6500";  // price 24 h ago
    std::string high = "6700";
    std::string low = "6400";
    std::string volume = "1234.56789012345";  // base volume
    std::string quote_volume = "812345.678901234";
    std::string bid = "6630";
    std::string ask = "6630.5";
};

// One candle: open time in whole seconds, prices and volume as texts.
struct FakeCandle {
    int64_t time_seconds = 0;
    std::string open{}, high{}, low{}, close{}, volume{};
};

// One listed pair.
struct FakeSymbol {
    std::string base{};                    // "btc"
    std::string quote{};                   // "usdt"
    int price_decimals = 2;                // Huobi price-precision, FCoin price_decimal
    int amount_decimals = 4;               // Huobi amount-precision, FCoin amount_decimal
    std::string tick_size = "0.01000000";  // Binance PRICE_FILTER tickSize: the price decimals
    std::string step_size = "0.00100000";  // Binance LOT_SIZE stepSize: the amount decimals
    std::string min_price = "0.10000000";  // Binance PRICE_FILTER minPrice (differs from the tick,
    std::string min_qty = "0.10000000";    // as on the real list) and LOT_SIZE minQty
    bool percent_price_second = false;     // Binance: PERCENT_PRICE at filters[1], LOT_SIZE moved to [2]
};

// One balance line; currency in the exchange's letter case.
struct FakeBalance {
    std::string currency{};
    std::string available{};
    std::string frozen = "0";
};

// One order of the book.
struct FakeOrder {
    std::string id{};
    std::string symbol{};
    std::string side{};   // "buy" / "sell" (Binance "BUY"/"SELL")
    std::string type{};   // as sent: "buy-limit", "LIMIT", "limit", "buy_market", ...
    std::string price{};  // "" for a market order
    std::string amount{};
    std::string request_body{};         // the body that placed it ("" when scripted)
    std::vector<std::string> states{};  // the states the order query answers, one per query; the
                                        // last one stays
    size_t queries = 0;                 // order queries answered so far
    std::vector<std::string> filled{};  // the amount each of those answers reports filled, by the
                                        // same index (the last one stays); "" or none: the whole
                                        // amount for the exchange's filled word, nothing otherwise
    std::string filled_money{};         // the money a partial fill of `filled` came to ("" none named)
};

// The words one exchange's order query answers with ("" where the exchange has no such state).
struct FakeStateWords {
    std::string open;              // on the book, nothing filled
    std::string partly_filled;     // on the book, partly filled
    std::string filled;            // filled completely
    std::string cancelled;         // cancelled with nothing filled
    std::string partly_cancelled;  // cancelled after a partial fill
    std::string cancelling;        // a cancel asked for and not yet done
    std::string rejected;
    std::string expired;
};

// How an accepted order lives, as its state reads see it, in terms every fake turns into its own
// words (FakeStateWords): `open_reads` reads see it on the book, the reads after them see its end,
// which stays.
struct FakeOrderLife {
    enum class End { kFilled, kCancelled, kPartlyFilledThenCancelled, kRejected, kExpired };
    int open_reads = 0;
    End end = End::kFilled;
    std::string partly_filled{};  // kPartlyFilledThenCancelled: the amount filled, which the open
                                  // reads show already (as a partial fill)
    std::string partly_filled_money{};  // ... and the money it came to, where the answer names it

    // Filled at the first read.
    static FakeOrderLife FilledAtOnce() { return {0, End::kFilled, {}, {}}; }
    // Open for `reads` reads, then filled.
    static FakeOrderLife OpenThenFilled(int reads) { return {reads, End::kFilled, {}, {}}; }
    // Open for `reads` reads, then cancelled at the exchange with nothing filled.
    static FakeOrderLife OpenThenCancelled(int reads) { return {reads, End::kCancelled, {}, {}}; }
    // Partly filled (`filled`) for `reads` reads, then cancelled keeping that fill.
    static FakeOrderLife PartlyFilledThenCancelled(int reads, std::string filled, std::string money = {}) {
        return {reads, End::kPartlyFilledThenCancelled, std::move(filled), std::move(money)};
    }
    // Ended by the exchange itself at the first read (Binance only).
    static FakeOrderLife Rejected() { return {0, End::kRejected, {}, {}}; }
    static FakeOrderLife Expired() { return {0, End::kExpired, {}, {}}; }
};

// What the fake did with one request it handled.
struct HandledRequest {
    std::string endpoint{};  // "H5", ... ("" for an unknown path)
    RecordedRequest request{};
    std::chrono::system_clock::time_point time{};  // server clock
    std::string refusal{};  // "" when accepted; else why (e.g. "signature", "key", "timestamp")
};

// What every fake has: the server, keys, recorder, faults, clock. Not used on its own.
class FakeExchange {
public:
    virtual ~FakeExchange();
    FakeExchange(const FakeExchange&) = delete;
    FakeExchange& operator=(const FakeExchange&) = delete;

    // "127.0.0.1:<port>", for platform::MutableSettings().
    std::string host() const;
    int port() const;

    // --- Keys.
    void AddKey(const std::string& access_key, const std::string& secret_key);
    void RemoveKeys();

    // --- Clock. nullptr: the system clock. Strict (default): a time stamp outside the exchange's
    // window is refused; lenient: any stamp passes.
    void SetClock(FakeClock clock);
    void SetStrictTimestamps(bool strict);
    std::chrono::system_clock::time_point Now() const;

    // --- Faults. QueueFault applies to the next requests of the endpoint, in order (requests of
    // one endpoint are expected one at a time). Endpoints that share a path (B6 and B7) share
    // the closing of connections.
    void QueueFault(const std::string& endpoint, FaultStep step);
    // Until turned off, every request of the endpoint is met by a closed connection without any
    // answer.
    void SetNoAnswer(const std::string& endpoint, bool on);
    // Every answer of the endpoint becomes `body` (with `status`) until cleared by std::nullopt;
    // signatures are still checked first.
    void SetAnswer(const std::string& endpoint, std::optional<std::string> body, int status = 200);
    // The exchange's documented answer to a request of `endpoint` over its rate limit (HTTP 429
    // with its error answer; OKEX v1 answers 200 with error_code 10001; Binance's new orders -1015,
    // its other requests -1003, the IP's weight).
    struct LimitAnswer {
        int status = 429;
        std::string body;
    };
    virtual LimitAnswer RateLimitAnswer(const std::string& endpoint) const = 0;
    // While on, every request of the endpoint gets RateLimitAnswer (with "Retry-After: <seconds>"
    // when retry_after >= 0) and does none of its work; off by ClearFaults too.
    void SetRateLimited(const std::string& endpoint, bool on, int retry_after = -1);
    void ClearFaults();
    // The exchange's answer to a request of `endpoint` at `time` over its documented limits, given
    // the requests handled before it; nullopt when it is within them (always, by default).
    virtual std::optional<FaultStep> OverLimit(const std::string& endpoint, std::chrono::system_clock::time_point time,
                                               const std::vector<HandledRequest>& handled) const {
        (void)endpoint;
        (void)time;
        (void)handled;
        return std::nullopt;
    }
    // The headers in which the exchange reports its own counts with an answer of `endpoint`
    // (Binance's X-MBX-...), from the requests handled so far, this one included; none by default.
    virtual HeaderList CountHeaders(const std::string& endpoint,
                                    const std::vector<HandledRequest>& handled) const {
        (void)endpoint;
        (void)handled;
        return {};
    }

    // --- Recorder. Every request that reached the server (also those met by a fault).
    std::vector<RecordedRequest> requests() const;
    // Requests of one endpoint (all when empty).
    size_t request_count(const std::string& endpoint = {}) const;
    std::vector<RecordedRequest> requests_of(const std::string& endpoint) const;
    // What the fake's handlers made of the requests they saw.
    std::vector<HandledRequest> handled() const;
    // Handled requests that were refused for their signature, key or time stamp.
    size_t refusal_count() const;
    void ClearRequests();

    // --- Market data and account state.
    void SetTicker(const std::string& symbol, FakeTicker ticker);
    void SetCandles(const std::string& symbol, std::vector<FakeCandle> candles);  // oldest first
    void AddSymbol(FakeSymbol symbol);
    void ClearSymbols();
    void SetBalances(std::vector<FakeBalance> balances);

    // --- Orders. New orders get `states` (default: the exchange's word for "open", then stays).
    void SetNewOrderStates(std::vector<std::string> states);
    // With the check on (default off), an order the balances cannot pay is refused with the
    // exchange's insufficient-balance answer (Huobi's and FCoin's carry "余额不足") and not booked:
    // a buy needs its money (price x amount, or the money amount of a market buy) in the quote's
    // available balance, a sell its amount in the coin's. Needs the pair in the symbol list.
    void SetCheckFunds(bool on);
    // Adds or replaces an order of the book.
    void ScriptOrder(FakeOrder order);
    std::vector<FakeOrder> Orders() const;  // in the order they were placed or scripted
    std::optional<FakeOrder> FindOrder(const std::string& id) const;

    // --- Order lives (fake_order_life.cpp): the states an accepted order goes through, in any
    // fake's own words, and a state endpoint that fails for a while. The order query's reads count
    // only answers about the order: a read met by FailStateReads moves nothing on.
    //
    // The exchange's own words for an order's states.
    virtual FakeStateWords StateWords() const = 0;
    // The endpoint of the order query ("H7", "B6", "F6", "O4").
    virtual std::string OrderStateEndpoint() const = 0;
    // The states (and filled amounts) `life` gives in this exchange's words; nullopt when the
    // exchange has no word for its end (rejected and expired exist on Binance only).
    std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> StatesOf(
        const FakeOrderLife& life) const;
    // Every order placed from now on lives `life` (as SetNewOrderStates). False, changing nothing,
    // when the exchange has no word for its end.
    bool SetNewOrderLife(const FakeOrderLife& life);
    // Market orders placed from now on live `life` instead (a real exchange fills a market order at
    // once: FilledAtOnce); limit orders keep the new orders' states. False, changing nothing, when
    // the exchange has no word for its end.
    bool SetNewMarketOrderLife(const FakeOrderLife& life);
    // The order `id` (placed or scripted) lives `life` from its next read on, as if never read.
    // False when there is no such order or no word for the end.
    bool SetOrderLife(const std::string& id, const FakeOrderLife& life);
    // The user cancels the order `id` at the exchange: every later read sees it cancelled, partly
    // cancelled with the amount its last read reported when that was a partial fill. False (and
    // nothing changes) when there is no such order or its last read saw it filled.
    bool CancelAtExchange(const std::string& id);
    // The exchange no longer knows order `id` (as after its archive dropped it): every state read
    // of it gets the exchange's own "no such order" answer. False when there is no such order.
    bool ForgetOrder(const std::string& id);
    // The next `reads` requests of the order query get an HTML error page with HTTP `status` and
    // leave the orders as they are; the requests after them are answered again.
    void FailStateReads(int reads, int status = 502);
    // Reads asking about order `id` are answered about the orders `answered` instead (each read
    // moves their lives on): Huobi, Binance and FCoin answer about the first, whatever id (and on
    // Binance symbol) was asked; OKEX lists them all in that order (our own id second: {other, id}).
    // An empty list ends it.
    void AnswerStateReadsWith(const std::string& id, std::vector<std::string> answered);

    // Routes the per-symbol and per-id paths of `text` (FCoin's ticker and candle paths, Huobi's and
    // FCoin's order paths) without adding data, so a symbol or order the fake does not know gets the
    // exchange's error answer instead of a bare 404. Paths of known data are routed already.
    void ServePathsOf(const std::string& text);

    // Which endpoint a request path belongs to ("" when none).
    virtual std::string EndpointOf(const std::string& method, const std::string& path) const = 0;

protected:
    FakeExchange();

    struct Answer {
        int status = 200;
        std::string body;
    };
    // The handler of one endpoint: gives the answer to an accepted or refused request. Called with
    // the state lock NOT held; use Locked() for state.
    using EndpointHandler = std::function<Answer(const RecordedRequest&, HandledRequest&)>;
    // Serves `path` (exact) as `endpoint`.
    void Route(const std::string& endpoint, const std::string& path, EndpointHandler handler);
    // Registers an exact path for an endpoint that serves many paths (an id or a symbol in the path).
    void RouteDynamic(const std::string& endpoint, const std::string& path);

    // The state, behind one lock.
    struct State {
        std::map<std::string, std::string> secrets;
        std::map<std::string, FakeTicker> tickers;
        std::map<std::string, std::vector<FakeCandle>> candles;
        std::vector<FakeSymbol> symbols;
        std::vector<FakeBalance> balances;
        std::vector<FakeOrder> orders;
        std::vector<std::string> new_order_states;
        std::vector<std::string> new_order_filled;
        std::string new_order_money;
        // SetNewMarketOrderLife's; none: market orders get the new orders' states too.
        std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> new_market_order;
        // The states and filled amounts an order placed now starts with.
        const std::vector<std::string>& NewStates(bool market) const {
            return market && new_market_order ? new_market_order->first : new_order_states;
        }
        const std::vector<std::string>& NewFilled(bool market) const {
            return market && new_market_order ? new_market_order->second : new_order_filled;
        }
        std::map<std::string, std::vector<std::string>> state_answers;  // AnswerStateReadsWith
        bool strict = true;
        bool check_funds = false;
        FakeClock clock;
        uint64_t next_order_number = 0;
    };
    template <typename F>
    auto Locked(F&& f) const {
        std::lock_guard lock(m_mutex);
        return f(m_state);
    }
    template <typename F>
    auto Locked(F&& f) {
        std::lock_guard lock(m_mutex);
        return f(m_state);
    }
    // Next order state of an order (advances its script); nullopt when no such order.
    std::optional<std::string> NextOrderState(const std::string& id);
    // The same with the amount that answer reports filled ("" when FakeOrder::filled names none).
    struct OrderRead {
        std::string state;
        std::string filled;
        std::string money;  // what `filled` came to, where the script names it
    };
    std::optional<OrderRead> NextOrderRead(const std::string& id);
    // The orders a state read asking about `id` is answered about ({id} unless AnswerStateReadsWith
    // says otherwise).
    std::vector<std::string> StateAnswerIds(const std::string& id) const;
    // The filled amount of a read as the answer writes it: the read's own, else the order's amount
    // for the filled word, else `zero` (the exchange's text for nothing filled).
    std::string FilledText(const OrderRead& read, const FakeOrder& order, const std::string& zero) const;
    // The secret of a key, nullopt when unknown.
    std::optional<std::string> SecretOf(const std::string& access_key) const;
    bool Strict() const;
    // False when funds are checked and the pair is listed and the available balance of the quote
    // (buy) or the coin (sell) is below `needed`. `listed_name` gives a listed pair's name in the
    // exchange's form.
    bool FundsSuffice(const std::string& symbol, bool buy, double needed,
                      const std::function<std::string(const FakeSymbol&)>& listed_name) const;

    LoopbackServer& server() { return *m_server; }
    // Stops the server (joins its threads). Every derived destructor calls it first, so no
    // handler runs while the derived part goes.
    void StopServing();

    // Called when an order is scripted or placed, so its paths get routed.
    virtual void OnOrderAdded(const std::string& id) = 0;
    // Called when a ticker or candles are set for a symbol.
    virtual void OnSymbolData(const std::string& symbol) = 0;

private:
    Handler MakeHandler(const std::string& endpoint);
    // Makes the loopback server close the endpoint's connections while a NoAnswer heads its queue
    // or SetNoAnswer is on, and answer otherwise.
    void UpdateTransportFault(const std::string& endpoint);

    std::unique_ptr<LoopbackServer> m_server;
    mutable std::mutex m_mutex;
    State m_state;
    std::map<std::string, EndpointHandler> m_handlers;       // endpoint -> handler
    std::multimap<std::string, std::string> m_paths;         // endpoint -> exact paths served
    std::map<std::string, std::vector<FaultStep>> m_faults;  // endpoint -> queue
    std::map<std::string, Answer> m_fixed_answers;
    std::map<std::string, bool> m_no_answer;
    std::map<std::string, int> m_rate_limited;  // endpoint -> Retry-After seconds (-1 none)
    std::vector<HandledRequest> m_handled;
};

// Huobi: H1-H7 with signature version 2 (HmacSHA256, the host from the Host header).
class FakeHuobi final : public FakeExchange {
public:
    FakeHuobi();
    ~FakeHuobi() override;
    // The account list; default one account {100009, "spot"}. Balances belong to every account.
    struct Account {
        int64_t id;
        std::string type;
    };
    void SetAccounts(std::vector<Account> accounts);
    // The error code a query of an order it does not have is answered with: "base-record-invalid"
    // (default, what Huobi has been seen to answer) or "order-queryorder-invalid" (what its error
    // table names).
    void SetNoSuchOrderCode(std::string code);
    std::string EndpointOf(const std::string& method, const std::string& path) const override;
    FakeStateWords StateWords() const override;
    std::string OrderStateEndpoint() const override;

    static constexpr const char* kSignatureRefusal =
        R"({"status":"error","err-code":"api-signature-not-valid","err-msg":"Signature not valid","data":null})";
    // The refusal of an order the account cannot pay (compact, "err-msg" right before ",\"data\":null").
    static constexpr const char* kInsufficientBalance =
        R"({"status":"error","err-code":"account-frozen-balance-insufficient-error","err-msg":"trade account balance is not enough, 余额不足","data":null})";
    // A refusal that names its code only (Huobi leaves "err-msg" out of some answers).
    static constexpr const char* kRefusalWithoutMessage =
        R"({"status":"error","err-code":"order-limitorder-amount-min-error","data":null})";
    // The answer to a request over the key's limit, with HTTP 429.
    static constexpr const char* kTooManyRequests =
        R"({"status":"error","err-code":"too-many-requests","err-msg":"Too many requests, please try again later","data":null})";
    LimitAnswer RateLimitAnswer(const std::string&) const override { return {429, kTooManyRequests}; }

private:
    void OnOrderAdded(const std::string& id) override;
    void OnSymbolData(const std::string& symbol) override;
    void RouteAccountBalance(int64_t id);
    std::vector<Account> m_accounts;
    std::string m_no_such_order_code = "base-record-invalid";  // under m_accounts_mutex
    mutable std::mutex m_accounts_mutex;
};

// Binance: B1-B7; hosts "web" and "api" are both this server. Signed requests need X-MBX-APIKEY
// and a lower-hex HMAC-SHA256 "signature" of the query (GET) or the body (POST).
class FakeBinance final : public FakeExchange {
public:
    FakeBinance();
    ~FakeBinance() override;
    // The CONNECT relay all Binance traffic should pass through.
    RecordingProxy& proxy() { return m_proxy; }
    std::string proxy_address() const { return m_proxy.address(); }
    // CONNECT targets seen by the proxy, in order.
    std::vector<std::string> ProxyConnectTargets() const;
    std::string EndpointOf(const std::string& method, const std::string& path) const override;
    FakeStateWords StateWords() const override;
    std::string OrderStateEndpoint() const override;

    static constexpr const char* kBadSignature =
        R"({"code":-1022,"msg":"Signature for this request is not valid."})";
    static constexpr const char* kInsufficientBalance =
        R"({"code":-2010,"msg":"Account has insufficient balance for requested action."})";
    // The request-weight limit, answered with HTTP 429 (repeated, it becomes an IP ban, 418).
    static constexpr int kTooManyRequestsStatus = 429;
    static constexpr const char* kTooManyRequests =
        R"({"code":-1003,"msg":"Too many requests; current limit is 1200 requests per minute. Please use the websocket for live updates to avoid polling the API."})";
    // The IP ban after 429s were ignored (sent with Retry-After, the seconds until it is lifted).
    static constexpr int kIpBannedStatus = 418;
    static constexpr const char* kIpBanned =
        R"({"code":-1003,"msg":"Way too much request weight used; IP banned until 1545993600000. Please use the websocket for live updates to avoid bans."})";
    LimitAnswer RateLimitAnswer(const std::string& endpoint) const override {
        return {kTooManyRequestsStatus, endpoint == "B7" ? kTooManyOrders : kTooManyRequests};
    }
    // The documented weights (B1 ticker price 2, B2 24-hour ticker 2, B3 candles 2, B4 exchangeInfo
    // 20, B5 account 20, B6 order query 4, B7 new order 1) and the limits exchangeInfo publishes.
    static int Weight(const std::string& endpoint);
    static constexpr int kWeightPerMinute = 6000;
    static constexpr int kOrdersPerTenSeconds = 50;
    static constexpr int kOrdersPerDay = 160000;
    // Binance's answer to an order over 50 in the current 10 s interval of the clock.
    static constexpr const char* kTooManyOrders =
        R"({"code":-1015,"msg":"Too many new orders; current limit is 50 orders per TEN_SECONDS."})";
    // Over 6,000 weight in the clock minute (this request's included) or 50 orders in the 10 s
    // interval: 429 with -1003 or -1015 and Retry-After until the interval ends. A client that keeps
    // the limits never meets it.
    std::optional<FaultStep> OverLimit(const std::string& endpoint, std::chrono::system_clock::time_point time,
                                       const std::vector<HandledRequest>& handled) const override;
    // X-MBX-USED-WEIGHT-1M with every answer (the weight of the current clock minute) and
    // X-MBX-ORDER-COUNT-10S with an order's (the orders of the current 10 s interval).
    HeaderList CountHeaders(const std::string& endpoint,
                            const std::vector<HandledRequest>& handled) const override;

private:
    void OnOrderAdded(const std::string&) override {}
    void OnSymbolData(const std::string&) override {}
    RecordingProxy m_proxy;
};

// FCoin v2: F1-F6; signed requests carry FC-ACCESS-KEY, FC-ACCESS-SIGNATURE, FC-ACCESS-TIMESTAMP.
class FakeFcoin final : public FakeExchange {
public:
    FakeFcoin();
    ~FakeFcoin() override;
    std::string EndpointOf(const std::string& method, const std::string& path) const override;
    FakeStateWords StateWords() const override;
    std::string OrderStateEndpoint() const override;

    static constexpr const char* kSignatureRefusal = R"({"status":6005,"msg":"api signature not valid"})";
    static constexpr const char* kInsufficientBalance = R"({"status":1016,"msg":"账户余额不足"})";
    // The answer to a request over the limit, with HTTP 429.
    static constexpr const char* kTooManyRequests = R"({"status":429,"msg":"Too Many Requests"})";
    LimitAnswer RateLimitAnswer(const std::string&) const override { return {429, kTooManyRequests}; }

private:
    void OnOrderAdded(const std::string& id) override;
    void OnSymbolData(const std::string& symbol) override;
};

// OKEX v1: O1-O5; signed requests are forms with an upper-hex MD5 "sign".
class FakeOkex final : public FakeExchange {
public:
    FakeOkex();
    ~FakeOkex() override;
    std::string EndpointOf(const std::string& method, const std::string& path) const override;
    FakeStateWords StateWords() const override;
    std::string OrderStateEndpoint() const override;

    static constexpr const char* kSignatureRefusal = R"({"result":false,"error_code":10007})";
    static constexpr const char* kInsufficientBalance = R"({"result":false,"error_code":10010})";
    // 10001: the request frequency is over the interface's limit (with HTTP 200).
    static constexpr const char* kTooManyRequests = R"({"result":false,"error_code":10001})";
    LimitAnswer RateLimitAnswer(const std::string&) const override { return {200, kTooManyRequests}; }
    // The documented frequency of an endpoint in any 2 s of the clock: O3 user info 6, O1 ticker,
    // O4 order info and O5 trade 20; 0 for O2 candles, which names none.
    static int PerTwoSeconds(const std::string& endpoint);
    // A request past its endpoint's frequency (this one included, every request of the endpoint
    // in the 2 s before it counted) is answered 10001 and does none of its work. A client that
    // keeps the limits never meets it.
    std::optional<FaultStep> OverLimit(const std::string& endpoint,
                                       std::chrono::system_clock::time_point time,
                                       const std::vector<HandledRequest>& handled) const override;

private:
    void OnOrderAdded(const std::string&) override {}
    void OnSymbolData(const std::string&) override {}
};

// Points platform::MutableSettings() at fakes for its lifetime: the test CA, a retry pause of
// `retry_pause_ms`, and the hosts of every fake passed to Use. Restores everything at the end.
class FakeExchangeScope {
public:
    explicit FakeExchangeScope(int retry_pause_ms = 0);
    ~FakeExchangeScope();
    FakeExchangeScope(const FakeExchangeScope&) = delete;
    FakeExchangeScope& operator=(const FakeExchangeScope&) = delete;

    void Use(FakeHuobi& fake);
    // Both Binance hosts; through the fake's proxy unless via_proxy is false (direct).
    void Use(FakeBinance& fake, bool via_proxy = true);
    void Use(FakeFcoin& fake);
    void Use(FakeOkex& fake);

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

// Installs a program state whose linked account is (exchange, key, secret) as vantorel::Globals()
// for its lifetime (data folder: a temporary one, no database opened), with request limits of its
// own that exchanges::LinkedAccount hands out (as the program's); restores the previous ones.
class LinkedAccount {
public:
    LinkedAccount(const std::string& exchange, const std::string& access_key, const std::string& secret_key);
    ~LinkedAccount();
    LinkedAccount(const LinkedAccount&) = delete;
    LinkedAccount& operator=(const LinkedAccount&) = delete;
    vantorel::ProgramState& state() { return *m_state; }

private:
    std::unique_ptr<vantorel::ProgramState> m_state;
    vantorel::ProgramState* m_previous = nullptr;
    std::unique_ptr<exchanges::ExchangeLimitsSet> m_limits;
    exchanges::ExchangeLimitsSet* m_previous_limits = nullptr;
};

}  // namespace fakes
