// The fake Binance: B1-B7 on one server (web and api host alike), the HMAC-SHA256 query check,
// the recvWindow time check and the CONNECT relay its traffic passes through.
#include <algorithm>
#include <regex>

#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/fake_exchanges/fake_support.h"

namespace fakes {
namespace {

using namespace support;

// Order ids are this number plus a running count, so the first order posted gets "28", the next
// "29".
constexpr int64_t kFirstOrderId = 28;

// Builds a Binance-style error body {"code":N,"msg":"..."}, with the message passed through Quote.
std::string Code(int code, std::string_view message) {
    return R"({"code":)" + std::to_string(code) + R"(,"msg":)" + Quote(message) + "}";
}

// Accepts 1 to 20 digits, optionally followed by a dot and 1 to 20 digits. "0.1" and "25" pass;
// ".5", "1.", "1e-8" and "-1" are refused. The regex is built once, on first use.
bool LegalDecimal(const std::string& text) {
    static const std::regex kPattern("^([0-9]{1,20})(\\.[0-9]{1,20})?$");
    return std::regex_match(text, kPattern);
}

// The -1100 answer names the refused parameter and repeats the pattern that LegalDecimal applies.
std::string Illegal(const std::string& name) {
    return Code(-1100, "Illegal characters found in parameter '" + name +
                           "'; legal range is '^([0-9]{1,20})(\\.[0-9]{1,20})?$'.");
}

}  // namespace

// Every new order starts as "NEW" unless a test sets other states. The routes below are then
// registered by endpoint name, B1 to B7.
FakeBinance::FakeBinance() {
    SetNewOrderStates({"NEW"});

    // The check of B5-B7: "" when the request passes, else the reason; `params` gets the decoded
    // parameters of the request.
    auto verify = [this](const RecordedRequest& r, Answer& refusal, Items& params) -> std::string {
        // A POST is signed over its body and any other method over its query, so the same check
        // serves both B6 and B7.
        const std::string total = r.method == "POST" ? r.body : r.query;
        const std::string key = r.Header("X-MBX-APIKEY");
        // The key is checked before the signature. A missing X-MBX-APIKEY header gives 401 with
        // -2014, and a key with no known secret gives 401 with -2015. The returned word is stored
        // as the request's refusal reason.
        if (key.empty()) {
            refusal = {401, Code(-2014, "API-key format invalid.")};
            return "key";
        }
        const auto secret = SecretOf(key);
        if (!secret) {
            refusal = {401, Code(-2015, "Invalid API-key, IP, or permissions for action.")};
            return "key";
        }
        // rfind takes the last "signature=", and it counts only at the very start or right after
        // '&', so a name such as "xsignature=" is refused. With "a=1&signature=ff", at is 4, the
        // signed part is "a=1" and the signature is "ff".
        const size_t at = total.rfind("signature=");
        if (at == std::string::npos || (at > 0 && total[at - 1] != '&')) {
            refusal = {
                400,
                Code(-1102, "Mandatory parameter 'signature' was not sent, was empty/null, or malformed.")};
            return "signature";
        }
        const std::string signed_part = total.substr(0, at == 0 ? 0 : at - 1);
        // The 10 skips the length of "signature=".
        const std::string signature = total.substr(at + 10);
        // The sent signature must equal the hex HMAC-SHA256 of the signed part under the key's
        // secret; everything before "&signature" is covered.
        if (!SameSecretText(HmacSha256Hex(*secret, signed_part), signature)) {
            refusal = {400, Code(-1022, "Signature for this request is not valid.")};
            return "signature";
        }
        // Parameters are decoded only after the signature passes, and only from the signed part,
        // so the signature itself never appears in params.
        params = ParseForm(signed_part);
        // A timestamp that is missing or not an integer is refused with -1102 even when timestamps
        // are not strict.
        const auto stamp = ParseInteger(Find(params, "timestamp").value_or(""));
        if (!stamp) {
            refusal = {
                400,
                Code(-1102, "Mandatory parameter 'timestamp' was not sent, was empty/null, or malformed.")};
            return "timestamp";
        }
        // When strict, with recvWindow 5000 and now at 1,000,000 ms, stamps below 995,000 are too
        // old and stamps above 1,001,000 are too far ahead. A missing or unparsable recvWindow
        // counts as 5000. ServeDemoAccount turns strict checking off.
        if (Strict()) {
            const int64_t window = ParseInteger(Find(params, "recvWindow").value_or("5000")).value_or(5000);
            const int64_t now = UnixMillis(Now());
            if (*stamp < now - window) {
                refusal = {400, Code(-1021, "Timestamp for this request is outside of the recvWindow.")};
                return "timestamp";
            }
            if (*stamp > now + 1000) {
                refusal = {400,
                           Code(-1021, "Timestamp for this request was 1000ms ahead of the server's time.")};
                return "timestamp";
            }
        }
        return {};
    };
    // Registers a route whose handler runs verify first. On a refusal it records the reason in
    // h.refusal and returns the refusal answer; only a request that passes reaches body, along
    // with its decoded parameters.
    auto signed_route = [this, verify](const std::string& endpoint, const std::string& path, auto body) {
        Route(endpoint, path, [verify, body](const RecordedRequest& r, HandledRequest& h) -> Answer {
            Answer refusal;
            Items params;
            h.refusal = verify(r, refusal, params);
            if (!h.refusal.empty()) return refusal;
            return body(r, params);
        });
    };
    // One shared -1121 answer for a symbol with no ticker or candles.
    auto unknown_symbol = [] { return Answer{400, Code(-1121, "Invalid symbol.")}; };

    // B1 GET /api/v3/ticker/price?symbol=BTCUSDT (web host)
    Route(
        "B1", "/api/v3/ticker/price",
        [this, unknown_symbol](const RecordedRequest& r, HandledRequest&) -> Answer {
            // B1 is unsigned. A missing symbol becomes "", which matches no ticker and so gets
            // -1121.
            const std::string symbol = Find(ParseForm(r.query), "symbol").value_or("");
            return Locked([&](const State& s) -> Answer {
                const auto it = s.tickers.find(symbol);
                if (it == s.tickers.end()) return unknown_symbol();
                return {200, R"({"symbol":)" + Quote(symbol) + R"(,"price":)" + Quote(it->second.last) + "}"};
            });
        });

    // B2 GET /api/v3/ticker/24hr?symbol=BTCUSDT
    Route("B2", "/api/v3/ticker/24hr",
          [this, unknown_symbol](const RecordedRequest& r, HandledRequest&) -> Answer {
              const std::string symbol = Find(ParseForm(r.query), "symbol").value_or("");
              // The clock is read before the state lambda runs. openTime and closeTime span the 24
              // hours that end now.
              const int64_t now = UnixMillis(Now());
              return Locked([&](const State& s) -> Answer {
                  const auto it = s.tickers.find(symbol);
                  if (it == s.tickers.end()) return unknown_symbol();
                  const FakeTicker& t = it->second;
                  return {200, R"({"symbol":)" + Quote(symbol) +
                                   R"(,"priceChange":"0.00000000","priceChangePercent":"0.000",)"
                                   R"("weightedAvgPrice":)" +
                                   Quote(t.last) + R"(,"prevClosePrice":)" + Quote(t.open) +
                                   R"(,"lastPrice":)" + Quote(t.last) +
                                   R"(,"lastQty":"0.01000000","bidPrice":)" + Quote(t.bid) +
                                   R"(,"askPrice":)" + Quote(t.ask) + R"(,"openPrice":)" + Quote(t.open) +
                                   R"(,"highPrice":)" + Quote(t.high) + R"(,"lowPrice":)" + Quote(t.low) +
                                   R"(,"volume":)" + Quote(t.volume) + R"(,"quoteVolume":)" +
                                   Quote(t.quote_volume) + R"(,"openTime":)" +
                                   std::to_string(now - 86400000) + R"(,"closeTime":)" + std::to_string(now) +
                                   R"(,"firstId":1,"lastId":1000,"count":1000})"};
              });
          });

    // B3 GET /api/v3/klines?symbol=BTCUSDT&interval=15m&limit=145 (oldest first)
    Route("B3", "/api/v3/klines",
          [this, unknown_symbol](const RecordedRequest& r, HandledRequest&) -> Answer {
              const Items q = ParseForm(r.query);
              const std::string symbol = Find(q, "symbol").value_or("");
              const std::string interval = Find(q, "interval").value_or("");
              // The limit defaults to 500 when absent. An unparsable limit becomes -1, which the
              // range check below refuses.
              const int64_t limit = ParseInteger(Find(q, "limit").value_or("500")).value_or(-1);
              static const std::vector<std::pair<std::string, int64_t>> kIntervals = {
                  {"1m", 60},     {"3m", 180},   {"5m", 300},    {"15m", 900},   {"30m", 1800},
                  {"1h", 3600},   {"2h", 7200},  {"4h", 14400},  {"6h", 21600},  {"8h", 28800},
                  {"12h", 43200}, {"1d", 86400}, {"3d", 259200}, {"1w", 604800}, {"1M", 2592000}};
              int64_t seconds = 0;
              // An unknown interval leaves seconds at 0 and gets -1120. The interval is checked
              // before the limit.
              for (const auto& [name, s] : kIntervals)
                  if (name == interval) seconds = s;
              if (seconds == 0) return {400, Code(-1120, "Invalid interval.")};
              if (limit < 1 || limit > 1000)
                  return {400, Code(-1100, "Illegal characters found in parameter 'limit'.")};
              return Locked([&](const State& s) -> Answer {
                  const auto it = s.candles.find(symbol);
                  if (it == s.candles.end()) return unknown_symbol();
                  const auto& list = it->second;
                  // Only the newest `limit` candles are sent, oldest first. With 500 candles and a
                  // limit of 145, first is 355, and candles 355 to 499 are sent.
                  const size_t first =
                      list.size() > static_cast<size_t>(limit) ? list.size() - static_cast<size_t>(limit) : 0;
                  std::string out;
                  for (size_t i = first; i < list.size(); ++i) {
                      const FakeCandle& c = list[i];
                      if (!out.empty()) out += ',';
                      // The open time is in milliseconds, and the close time is one millisecond
                      // before the next candle opens. A 15m candle at 900 s opens at 900000 and
                      // closes at 1799999.
                      out += "[" + std::to_string(c.time_seconds * 1000) + "," + Quote(c.open) + "," +
                             Quote(c.high) + "," + Quote(c.low) + "," + Quote(c.close) + "," +
                             Quote(c.volume) + "," + std::to_string((c.time_seconds + seconds) * 1000 - 1) +
                             R"(,"0.0",100,"0.0","0.0","0"])";
                  }
                  return {200, "[" + out + "]"};
              });
          });

    // B4 GET /api/v3/exchangeInfo
    Route("B4", "/api/v3/exchangeInfo", [this](const RecordedRequest&, HandledRequest&) -> Answer {
        const int64_t now = UnixMillis(Now());
        return Locked([&](const State& s) -> Answer {
            std::string symbols;
            for (const auto& sym : s.symbols) {
                if (!symbols.empty()) symbols += ',';
                const std::string price_filter =
                    R"({"filterType":"PRICE_FILTER","minPrice":)" + Quote(sym.min_price) +
                    R"(,"maxPrice":"100000.00000000","tickSize":)" + Quote(sym.tick_size) + "}";
                const std::string lot_size = R"({"filterType":"LOT_SIZE","minQty":)" + Quote(sym.min_qty) +
                                             R"(,"maxQty":"100000.00000000","stepSize":)" +
                                             Quote(sym.step_size) + "}";
                const std::string percent =
                    R"({"filterType":"PERCENT_PRICE","multiplierUp":"5","multiplierDown":"0.2","avgPriceMins":5})";
                const std::string notional = R"({"filterType":"MIN_NOTIONAL","minNotional":"0.00100000"})";
                // A symbol with percent_price_second puts PERCENT_PRICE between PRICE_FILTER and
                // LOT_SIZE, so readers must find each filter by its type and not by its position.
                const std::string filters =
                    sym.percent_price_second ? price_filter + "," + percent + "," + lot_size + "," + notional
                                             : price_filter + "," + lot_size + "," + notional;
                // The symbol is the uppercase base followed by the uppercase quote, and it must
                // match what B7 and FundsSuffice compare against.
                symbols +=
                    R"({"symbol":)" + Quote(ToUpper(sym.base + sym.quote)) +
                    R"(,"status":"TRADING","baseAsset":)" + Quote(ToUpper(sym.base)) +
                    R"(,"baseAssetPrecision":8,"quoteAsset":)" + Quote(ToUpper(sym.quote)) +
                    R"(,"quotePrecision":8,"orderTypes":["LIMIT","LIMIT_MAKER","MARKET","STOP_LOSS_LIMIT","TAKE_PROFIT_LIMIT"],)"
                    R"("icebergAllowed":true,"filters":[)" +
                    filters + "]}";
            }
            // The request-weight and order limits come from the same constants that OverLimit
            // enforces.
            return {
                200,
                R"({"timezone":"UTC","serverTime":)" + std::to_string(now) +
                    R"(,"rateLimits":[{"rateLimitType":"REQUEST_WEIGHT","interval":"MINUTE","intervalNum":1,"limit":)" +
                    std::to_string(kWeightPerMinute) +
                    R"(},{"rateLimitType":"ORDERS","interval":"SECOND","intervalNum":10,"limit":)" +
                    std::to_string(kOrdersPerTenSeconds) +
                    R"(},{"rateLimitType":"ORDERS","interval":"DAY","intervalNum":1,"limit":)" +
                    std::to_string(kOrdersPerDay) +
                    R"(},{"rateLimitType":"RAW_REQUESTS","interval":"MINUTE","intervalNum":5,"limit":61000}])"
                    R"(,"exchangeFilters":[],"symbols":[)" +
                    symbols + "]}"};
        });
    });

    // B5 GET /api/v3/account?recvWindow=5000&timestamp=T&signature=HEX
    signed_route("B5", "/api/v3/account", [this](const RecordedRequest&, const Items&) -> Answer {
        // Lists every balance with available as "free" and frozen as "locked"; the route is only
        // reached with a valid signature.
        const int64_t now = UnixMillis(Now());
        return Locked([&](const State& s) -> Answer {
            std::string balances;
            for (const auto& b : s.balances) {
                if (!balances.empty()) balances += ',';
                balances += R"({"asset":)" + Quote(b.currency) + R"(,"free":)" + Quote(b.available) +
                            R"(,"locked":)" + Quote(b.frozen) + "}";
            }
            return {200,
                    R"({"makerCommission":10,"takerCommission":10,"buyerCommission":0,"sellerCommission":0,)"
                    R"("canTrade":true,"canWithdraw":true,"canDeposit":true,"updateTime":)" +
                        std::to_string(now) + R"(,"balances":[)" + balances + "]}"};
        });
    });

    // B6 GET /api/v3/order?symbol=BTCUSDT&orderId=28&timestamp=T&signature=HEX
    // B7 POST /api/v3/order, body
    // symbol=..&side=..&type=..[&timeInForce=..]&quantity=..[&price=..]&timestamp=T&signature=HEX
    auto order_endpoint = [this](const RecordedRequest& r, const Items& params) -> Answer {
        // B6 and B7 share this handler. A POST places an order; any other method reads an order's
        // state.
        if (r.method == "POST") {
            const auto symbol = Find(params, "symbol");
            const auto side = Find(params, "side");
            const auto type = Find(params, "type");
            const auto quantity = Find(params, "quantity");
            const auto quote_quantity = Find(params, "quoteOrderQty");
            const auto price = Find(params, "price");
            const auto tif = Find(params, "timeInForce");
            auto missing = [](const char* name) {
                return Answer{400, Code(-1102, std::string("Mandatory parameter '") + name +
                                                   "' was not sent, was empty/null, or malformed.")};
            };
            // Checks run in order: the presence of symbol, side and type; then their values; then
            // the decimal format of whichever quantity and price were given. Last come the type's
            // needs: LIMIT requires timeInForce, quantity and price, and MARKET requires quantity
            // or quoteOrderQty.
            if (!symbol) return missing("symbol");
            if (!side) return missing("side");
            if (!type) return missing("type");
            if (*side != "BUY" && *side != "SELL") return {400, Code(-1116, "Invalid side.")};
            if (*type != "LIMIT" && *type != "MARKET") return {400, Code(-1116, "Invalid orderType.")};
            if (quantity && !LegalDecimal(*quantity)) return {400, Illegal("quantity")};
            if (quote_quantity && !LegalDecimal(*quote_quantity)) return {400, Illegal("quoteOrderQty")};
            if (price && !LegalDecimal(*price)) return {400, Illegal("price")};
            if (*type == "LIMIT") {
                if (!tif) return missing("timeInForce");
                if (!quantity) return missing("quantity");
                if (!price) return missing("price");
            } else if (!quantity && !quote_quantity) {
                return missing("quantity");
            }
            const bool listed = Locked([&](const State& s) {
                // With no symbols set up, every symbol counts as listed.
                if (s.symbols.empty()) return true;
                for (const auto& sym : s.symbols)
                    if (ToUpper(sym.base + sym.quote) == *symbol) return true;
                return false;
            });
            if (!listed) return {400, Code(-1121, "Invalid symbol.")};
            const bool buy = *side == "BUY";
            // `needed` is the quantity for a sell. For a limit buy it is quantity × price: 0.5 at
            // 6000 gives 3000. A market buy uses quoteOrderQty if given, else quantity × the last
            // ticker price, or 0 without a ticker.
            double needed = ParseDecimal(quantity.value_or("0"));
            if (buy) {
                if (*type == "LIMIT") {
                    needed *= ParseDecimal(*price);
                } else if (quote_quantity) {
                    needed = ParseDecimal(*quote_quantity);
                } else {
                    needed *= Locked([&](const State& s) {
                        const auto it = s.tickers.find(*symbol);
                        return it == s.tickers.end() ? 0.0 : ParseDecimal(it->second.last);
                    });
                }
            }
            // FundsSuffice is told how to name a FakeSymbol, as uppercase base+quote, so that it
            // matches the order's symbol text.
            if (!FundsSuffice(*symbol, buy, needed,
                              [](const FakeSymbol& s) { return ToUpper(s.base + s.quote); }))
                return {400, kInsufficientBalance};
            const int64_t now = UnixMillis(Now());
            // The counter is bumped and the order stored in the same Locked call. A market order
            // takes the market states and fills. The amount is quantity, or quoteOrderQty when
            // there is none. The raw body is kept with the order.
            const std::string id = Locked([&](State& s) {
                const std::string new_id =
                    std::to_string(kFirstOrderId + static_cast<int64_t>(s.next_order_number++));
                s.orders.push_back(FakeOrder{new_id, *symbol, *side, *type, price.value_or(""),
                                             quantity ? *quantity : quote_quantity.value_or(""), r.body,
                                             s.NewStates(*type == "MARKET"), 0,
                                             s.NewFilled(*type == "MARKET"), s.new_order_money});
                return new_id;
            });
            return {200, R"({"symbol":)" + Quote(*symbol) + R"(,"orderId":)" + id +
                             R"(,"clientOrderId":"6gCrw2kRUAF9CvJDGP16IP","transactTime":)" +
                             std::to_string(now) + "}"};
        }
        // B6: the order answered is the first id that StateAnswerIds gives for the asked one. Only
        // an id with an entry in state_answers skips the symbol match.
        const std::string symbol = Find(params, "symbol").value_or("");
        const std::string asked = Find(params, "orderId").value_or("");
        const bool redirected = Locked([&](const State& s) { return s.state_answers.count(asked) > 0; });
        const std::string id = StateAnswerIds(asked).front();
        const auto order = FindOrder(id);
        // An answer given in another order's place carries that order's symbol, whatever was asked.
        if (!order || (!redirected && order->symbol != symbol))
            return {400, Code(-2013, "Order does not exist.")};
        // Once no scripted read is left, the order reads as "NEW" with no filled or money text.
        const OrderRead read = NextOrderRead(id).value_or(OrderRead{"NEW", {}, {}});
        const std::string& state = read.state;
        // An order with no price shows "0.00000000". cummulativeQuoteQty appears only when the
        // read carries money text.
        return {200, R"({"symbol":)" + Quote(order->symbol) + R"(,"orderId":)" + id +
                         R"(,"clientOrderId":"6gCrw2kRUAF9CvJDGP16IP","price":)" +
                         Quote(order->price.empty() ? "0.00000000" : order->price) + R"(,"origQty":)" +
                         Quote(order->amount) + R"(,"executedQty":)" +
                         Quote(FilledText(read, *order, "0.00000000")) +
                         (read.money.empty() ? std::string() : R"(,"cummulativeQuoteQty":)" + Quote(read.money)) +
                         R"(,"status":)" + Quote(state) +
                         R"(,"timeInForce":"GTC","type":)" + Quote(order->type) + R"(,"side":)" +
                         Quote(order->side) +
                         R"(,"stopPrice":"0.0","icebergQty":"0.0","time":1499827319559,"isWorking":true})"};
    };
    // Both share one path. EndpointOf tells them apart by method.
    signed_route("B6", "/api/v3/order", order_endpoint);
    signed_route("B7", "/api/v3/order", order_endpoint);
}

// The server is stopped before the object's members are destroyed.
FakeBinance::~FakeBinance() { StopServing(); }

// Collects the CONNECT targets that the relay received, in the order they arrived.
std::vector<std::string> FakeBinance::ProxyConnectTargets() const {
    std::vector<std::string> out;
    for (const auto& e : m_proxy.requests())
        if (e.method == "CONNECT") out.push_back(e.target);
    return out;
}

// Binance has one word for both full and partial cancellation, so both map to "CANCELED".
FakeStateWords FakeBinance::StateWords() const {
    return {.open = "NEW",
            .partly_filled = "PARTIALLY_FILLED",
            .filled = "FILLED",
            .cancelled = "CANCELED",
            .partly_cancelled = "CANCELED",
            .cancelling = "PENDING_CANCEL",
            .rejected = "REJECTED",
            .expired = "EXPIRED"};
}

std::string FakeBinance::OrderStateEndpoint() const { return "B6"; }

// B4 and B5 weigh 20, B6 weighs 4, B7 weighs 1, any other named endpoint 2, and an unrouted
// request ("") 0.
int FakeBinance::Weight(const std::string& endpoint) {
    if (endpoint == "B4" || endpoint == "B5") return 20;
    if (endpoint == "B6") return 4;
    if (endpoint == "B7") return 1;
    return endpoint.empty() ? 0 : 2;
}

// The request about to be handled counts as well: weight starts at its own weight, and orders at 1
// for a B7. The windows follow the clock, so requests count only if they fall in the same minute
// (ms/60000) or the same ten seconds as now.
std::optional<FaultStep> FakeBinance::OverLimit(const std::string& endpoint, std::chrono::system_clock::time_point time,
                                                const std::vector<HandledRequest>& handled) const {
    const int64_t now_ms = UnixMillis(time);
    int64_t weight = Weight(endpoint);
    int64_t orders = endpoint == "B7" ? 1 : 0;
    for (const HandledRequest& request : handled) {
        const int64_t ms = UnixMillis(request.time);
        if (ms / 60000 == now_ms / 60000) weight += Weight(request.endpoint);
        if (request.endpoint == "B7" && ms / 10000 == now_ms / 10000) ++orders;
    }
    // Rounds up to whole seconds until the window ends. At now_ms 125300, (60000 - 5300 + 999) /
    // 1000 gives 55.
    const auto seconds_left = [now_ms](int64_t interval_ms) {
        return static_cast<int>((interval_ms - now_ms % interval_ms + 999) / 1000);
    };
    // Weight is checked before orders, so a request over both limits is refused for weight.
    if (weight > kWeightPerMinute)
        return FaultStep::RefuseWithRetryAfter(kTooManyRequests, kTooManyRequestsStatus, seconds_left(60000));
    if (orders > kOrdersPerTenSeconds)
        return FaultStep::RefuseWithRetryAfter(kTooManyOrders, kTooManyRequestsStatus, seconds_left(10000));
    return std::nullopt;
}

HeaderList FakeBinance::CountHeaders(const std::string& endpoint,
                                     const std::vector<HandledRequest>& handled) const {
    // The last handled request's time stands as now, and only requests in its minute and its ten
    // seconds are counted. The order count header is sent only for B7.
    if (handled.empty()) return {};
    // Binance counts by interval of the clock: a minute, ten seconds.
    const int64_t now_ms = UnixMillis(handled.back().time);
    int64_t weight = 0;
    int64_t orders = 0;
    for (const HandledRequest& request : handled) {
        const int64_t ms = UnixMillis(request.time);
        if (ms / 60000 == now_ms / 60000) weight += Weight(request.endpoint);
        if (request.endpoint == "B7" && ms / 10000 == now_ms / 10000) ++orders;
    }
    HeaderList headers{{"X-MBX-USED-WEIGHT-1M", std::to_string(weight)}};
    if (endpoint == "B7") headers.emplace_back("X-MBX-ORDER-COUNT-10S", std::to_string(orders));
    return headers;
}

// The endpoint is chosen by path alone, except /api/v3/order, which is split by method. An unknown
// path gives "", which Weight counts as 0.
std::string FakeBinance::EndpointOf(const std::string& method, const std::string& path) const {
    if (path == "/api/v3/ticker/price") return "B1";
    if (path == "/api/v3/ticker/24hr") return "B2";
    if (path == "/api/v3/klines") return "B3";
    if (path == "/api/v3/exchangeInfo") return "B4";
    if (path == "/api/v3/account") return "B5";
    if (path == "/api/v3/order") return method == "POST" ? "B7" : "B6";
    return {};
}

}  // namespace fakes
