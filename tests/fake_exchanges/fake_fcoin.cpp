// The fake FCoin (v2): F1-F6 and the FC-ACCESS-* signature check.
#include <algorithm>
#include <cstdio>

#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/fake_exchanges/fake_support.h"

namespace fakes {
namespace {

using namespace support;

constexpr int kPreroutedOrders = 256;
const std::vector<std::string> kPeriods = {"M1", "M3", "M5", "M15", "M30", "H1",
                                           "H4", "H6", "D1", "W1",  "MN"};

std::string Status(int status, std::string_view message) {
    return R"({"status":)" + std::to_string(status) + R"(,"msg":)" + Quote(message) + "}";
}

// Order ids are 32 lower-case hex digits, as FCoin gives them.
std::string OrderId(uint64_t n) {
    // The buffer holds a 24-character prefix and at least 8 hex digits. %08llx zero-pads small
    // numbers, so order number 255 ends in "000000ff" and the id is 32 characters long.
    char buf[40];
    std::snprintf(buf, sizeof buf, "9d17a03b852e48c0b3920c74%08llx", static_cast<unsigned long long>(n));
    return buf;
}

}  // namespace

FakeFcoin::FakeFcoin() {
    // New FCoin orders start in "submitted", the same word StateWords gives for an open order.
    SetNewOrderStates({"submitted"});

    // FC-ACCESS-SIGNATURE = base64(HMAC-SHA1(secret, base64(METHOD + URL + TIMESTAMP + sorted body))).
    auto verify = [this](const RecordedRequest& r, Answer& refusal) -> std::string {
        // All three FC-ACCESS headers are required. If any one is empty, the request is refused
        // with 401 and status 6004 before the key is looked up.
        const std::string key = r.Header("FC-ACCESS-KEY");
        const std::string signature = r.Header("FC-ACCESS-SIGNATURE");
        const std::string stamp = r.Header("FC-ACCESS-TIMESTAMP");
        if (key.empty() || signature.empty() || stamp.empty()) {
            refusal = {401, Status(6004, "api key or signature or timestamp is missing")};
            return "parameters";
        }
        // The key must map to a configured secret, otherwise the reason is "key" and no HMAC is
        // computed.
        const auto secret = SecretOf(key);
        if (!secret) {
            refusal = {401, Status(6004, "api key not found")};
            return "key";
        }
        std::string payload = r.method + "https://" + r.Header("Host") + r.path;
        if (!r.query.empty()) {
            // Query pairs stay raw, without percent-decoding, and are reordered by name only.
            // stable_sort keeps repeated names in their sent order, so b=2&a=1 signs as a=1&b=2.
            Items q = SplitRaw(r.query);
            std::stable_sort(q.begin(), q.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::string sorted;
            for (const auto& [n, v] : q) sorted += (sorted.empty() ? "" : "&") + n + "=" + v;
            payload += "?" + sorted;
        }
        // The timestamp goes after the query and before any body text. Both sides must put them in
        // this order for the HMAC to match.
        payload += stamp;
        // Only POST bodies are signed. They must be flat JSON objects, and their members are
        // joined as name=value pairs with &.
        if (r.method == "POST") {
            const auto members = ParseFlatObject(r.body);
            // An unparseable body is refused with 400 and reason "body" before the signature is
            // checked, so a bad body never reports "signature".
            if (!members) {
                refusal = {400, Status(1002, "invalid json body")};
                return "body";
            }
            std::string sorted;
            for (const auto& [n, v] : *members)
                sorted += (sorted.empty() ? "" : "&") + n + "=" + v;  // map: sorted
            payload += sorted;
        }
        // The HMAC-SHA1 is taken over the Base64 of the whole payload, not over the payload
        // itself, and then compared with the sent signature.
        if (!SameSecretText(HmacSha1Base64(*secret, Base64(payload)), signature)) {
            refusal = {401, std::string(kSignatureRefusal)};
            return "signature";
        }
        // The freshness check runs only in strict mode and only after a good signature. The
        // timestamp must be integer milliseconds within 30000 ms of now, so a stamp 31 seconds old
        // gets status 6007.
        if (Strict()) {
            const auto when = ParseInteger(stamp);
            const int64_t now = UnixMillis(Now());
            if (!when || *when < now - 30000 || *when > now + 30000) {
                refusal = {401, Status(6007, "api timestamp expired")};
                return "timestamp";
            }
        }
        // An empty reason means the request passed, and signed_route then runs the endpoint body.
        return {};
    };
    // Each signed endpoint is wrapped so the refusal reason lands in h.refusal, and the body
    // lambda runs only when that reason is empty. F3 uses Route directly and is never checked.
    auto signed_route = [this, verify](const std::string& endpoint, const std::string& path, auto body) {
        Route(endpoint, path, [verify, body](const RecordedRequest& r, HandledRequest& h) -> Answer {
            Answer refusal;
            h.refusal = verify(r, refusal);
            if (!h.refusal.empty()) return refusal;
            return body(r);
        });
    };

    // F1 GET /v2/market/ticker/<symbol> (signed)
    signed_route("F1", "/v2/market/ticker/", [this](const RecordedRequest& r) -> Answer {
        // The symbol is everything after the ticker prefix, so /v2/market/ticker/btcusdt looks up
        // "btcusdt".
        const std::string symbol = r.path.substr(std::string("/v2/market/ticker/").size());
        return Locked([&](const State& s) -> Answer {
            const auto it = s.tickers.find(symbol);
            if (it == s.tickers.end()) return {400, Status(40003, "symbol not found")};
            const FakeTicker& t = it->second;
            // The ticker array has a fixed order: last, a 0.01 size, bid, a 1.2 size, ask, a 0.8
            // size, open, high, low, volume and quote volume. seq is a constant.
            return {200, R"({"status":0,"data":{"type":"ticker.)" + symbol + R"(","seq":680035,"ticker":[)" +
                             t.last + ",0.01," + t.bid + ",1.2," + t.ask + ",0.8," + t.open + "," + t.high +
                             "," + t.low + "," + t.volume + "," + t.quote_volume + "]}}"};
        });
    });

    // F2 GET /v2/market/candles/<period>/<symbol> (signed, newest first)
    signed_route("F2", "/v2/market/candles/M15/", [this](const RecordedRequest& r) -> Answer {
        // The path after the candles prefix is split at the first slash. candles/H1/btcusdt gives
        // period "H1" and symbol "btcusdt", and a path with no slash gives an empty symbol, which
        // ends in "symbol not found".
        const std::string rest = r.path.substr(std::string("/v2/market/candles/").size());
        const size_t slash = rest.find('/');
        const std::string period = rest.substr(0, slash);
        const std::string symbol = slash == std::string::npos ? "" : rest.substr(slash + 1);
        if (std::find(kPeriods.begin(), kPeriods.end(), period) == kPeriods.end())
            return {400, Status(40003, "invalid resolution")};
        // limit falls back to 20 when it is absent or is not an integer. A zero or negative limit
        // returns an empty data array.
        const int64_t limit = ParseInteger(Find(ParseForm(r.query), "limit").value_or("20")).value_or(20);
        return Locked([&](const State& s) -> Answer {
            const auto it = s.candles.find(symbol);
            if (it == s.candles.end()) return {400, Status(40003, "symbol not found")};
            std::string data;
            int64_t n = 0;
            // The stored list is walked from its end to match the newest-first answer. The walk
            // stops at limit or when the list runs out.
            for (auto c = it->second.rbegin(); c != it->second.rend() && n < limit; ++c, ++n) {
                if (!data.empty()) data += ',';
                // seq is time_seconds times 10. base_vol and quote_vol both carry the candle's
                // volume.
                data += R"({"id":)" + std::to_string(c->time_seconds) + R"(,"seq":)" +
                        std::to_string(c->time_seconds * 10) + R"(,"high":)" + c->high + R"(,"low":)" +
                        c->low + R"(,"open":)" + c->open + R"(,"close":)" + c->close +
                        R"(,"count":23,"base_vol":)" + c->volume + R"(,"quote_vol":)" + c->volume + "}";
            }
            return {200, R"({"status":0,"data":[)" + data + "]}"};
        });
    });

    // F3 GET /v2/public/symbols (not signed)
    Route("F3", "/v2/public/symbols", [this](const RecordedRequest&, HandledRequest&) -> Answer {
        return Locked([&](const State& s) -> Answer {
            std::string data;
            for (const auto& sym : s.symbols) {
                if (!data.empty()) data += ',';
                // A symbol's name is base and quote joined without a separator, such as btc and
                // usdt giving "btcusdt". F5 checks orders against this same form.
                data += R"({"name":)" + Quote(sym.base + sym.quote) + R"(,"base_currency":)" +
                        Quote(sym.base) + R"(,"quote_currency":)" + Quote(sym.quote) +
                        R"(,"price_decimal":)" + std::to_string(sym.price_decimals) +
                        R"(,"amount_decimal":)" + std::to_string(sym.amount_decimals) +
                        R"(,"tradable":true})";
            }
            return {200, R"({"status":0,"data":[)" + data + "]}"};
        });
    });

    // F4 GET /v2/accounts/balance (signed)
    signed_route("F4", "/v2/accounts/balance", [this](const RecordedRequest&) -> Answer {
        return Locked([&](const State& s) -> Answer {
            std::string data;
            for (const auto& b : s.balances) {
                if (!data.empty()) data += ',';
                // balance is the decimal sum of available and frozen, computed from their text
                // forms.
                data += R"({"currency":)" + Quote(b.currency) + R"(,"category":"spot","available":)" +
                        Quote(b.available) + R"(,"frozen":)" + Quote(b.frozen) + R"(,"balance":)" +
                        Quote(AddDecimalTexts(b.available, b.frozen)) + "}";
            }
            return {200, R"({"status":0,"data":[)" + data + "]}"};
        });
    });

    // F5 POST /v2/orders (signed, JSON body)
    signed_route("F5", "/v2/orders", [this](const RecordedRequest& r) -> Answer {
        // The body is parsed here a second time. The signature check has already parsed it, but
        // that result is not kept.
        const auto members = ParseFlatObject(r.body);
        if (!members) return {400, Status(1002, "invalid json body")};
        auto member = [&](const char* name) -> std::optional<std::string> {
            const auto it = members->find(name);
            if (it == members->end()) return std::nullopt;
            return it->second;
        };
        const auto symbol = member("symbol");
        const auto side = member("side");
        const auto type = member("type");
        const auto amount = member("amount");
        const auto price = member("price");
        // price is the only optional member, since market orders need none.
        if (!symbol || !side || !type || !amount) return {400, Status(1002, "missing parameter")};
        if (*side != "buy" && *side != "sell") return {400, Status(1002, "invalid side")};
        if (*type != "limit" && *type != "market") return {400, Status(1002, "invalid type")};
        if (*type == "limit" && !price) return {400, Status(1002, "price is required")};
        // An empty symbol list accepts any symbol, and a non-empty one needs an exact base+quote
        // match.
        const bool listed = Locked([&](const State& s) {
            if (s.symbols.empty()) return true;
            for (const auto& sym : s.symbols)
                if (sym.base + sym.quote == *symbol) return true;
            return false;
        });
        if (!listed) return {400, Status(40003, "symbol not found")};
        const bool buy = *side == "buy";
        // A limit buy needs quote funds of amount times price, so amount 0.5 at price 100 needs
        // 50. Sells and market buys need the amount as given.
        const double needed =
            buy && *type == "limit" ? ParseDecimal(*amount) * ParseDecimal(*price) : ParseDecimal(*amount);
        // A lack of funds is answered with HTTP 200 and the shared insufficient-balance body, not
        // with an error status.
        if (!FundsSuffice(*symbol, buy, needed, [](const FakeSymbol& s) { return s.base + s.quote; }))
            return {200, kInsufficientBalance};
        // The id number is taken and the order stored under one lock, so parallel posts never
        // share an id. A market order gets its own start states and fill from the State helpers.
        const std::string id = Locked([&](State& s) {
            const std::string new_id = OrderId(s.next_order_number++);
            s.orders.push_back(FakeOrder{new_id, *symbol, *side, *type, price.value_or(""), *amount, r.body,
                                         s.NewStates(*type == "market"), 0, s.NewFilled(*type == "market"),
                                         s.new_order_money});
            return new_id;
        });
        // The F6 route for the new id is added after the lock is released.
        OnOrderAdded(id);
        return {200, R"({"status":0,"data":")" + id + R"("})"};
    });

    // F6 GET /v2/orders/<id> (signed)
    signed_route("F6", "/v2/orders/", [this](const RecordedRequest& r) -> Answer {
        // The path remainder after /v2/orders/ goes through StateAnswerIds, and only its first id
        // is used.
        const std::string id = StateAnswerIds(r.path.substr(std::string("/v2/orders/").size())).front();
        const auto order = FindOrder(id);
        // Each query consumes the next scripted read for the order. A missing order or an
        // exhausted read both answer status 3008.
        const auto read = NextOrderRead(id);
        if (!order || !read) return {400, Status(3008, "order not found")};
        // A market order has no stored price, so it reports a zero price. An empty read amount
        // reports executed_value "0.0".
        return {200, R"({"status":0,"data":{"id":)" + Quote(id) + R"(,"symbol":)" + Quote(order->symbol) +
                         R"(,"type":)" + Quote(order->type) + R"(,"side":)" + Quote(order->side) +
                         R"(,"price":)" +
                         Quote(order->price.empty() ? "0.000000000000000000" : order->price) +
                         R"(,"amount":)" + Quote(order->amount) + R"(,"state":)" + Quote(read->state) +
                         R"(,"executed_value":)" + Quote(read->money.empty() ? "0.0" : read->money) +
                         R"(,"fill_fees":"0.0","filled_amount":)" + Quote(FilledText(*read, *order, "0.0")) +
                         R"(,"created_at":1528337700000,"source":"api"}})"};
    });

    // Ids for order numbers 0 to 255 are routed up front, in addition to the route OnOrderAdded
    // adds for each new order.
    for (int i = 0; i < kPreroutedOrders; ++i)
        RouteDynamic("F6", "/v2/orders/" + OrderId(static_cast<uint64_t>(i)));
}

// Serving is stopped here, while the routes and their captured lambdas still exist.
FakeFcoin::~FakeFcoin() { StopServing(); }

void FakeFcoin::OnOrderAdded(const std::string& id) { RouteDynamic("F6", "/v2/orders/" + id); }

// Per symbol, one ticker route and one candle route for each of the 11 periods are registered.
void FakeFcoin::OnSymbolData(const std::string& symbol) {
    RouteDynamic("F1", "/v2/market/ticker/" + symbol);
    for (const auto& period : kPeriods) RouteDynamic("F2", "/v2/market/candles/" + period + "/" + symbol);
}

// FCoin has no words for rejected or expired, so those are left empty.
FakeStateWords FakeFcoin::StateWords() const {
    return {.open = "submitted",
            .partly_filled = "partial_filled",
            .filled = "filled",
            .cancelled = "canceled",
            .partly_cancelled = "partial_canceled",
            .cancelling = "pending_cancel",
            .rejected = {},
            .expired = {}};
}

std::string FakeFcoin::OrderStateEndpoint() const { return "F6"; }

// The exact /v2/orders test comes before the /v2/orders/ prefix test. A non-POST request to
// /v2/orders maps to no endpoint.
std::string FakeFcoin::EndpointOf(const std::string& method, const std::string& path) const {
    if (path.starts_with("/v2/market/ticker/")) return "F1";
    if (path.starts_with("/v2/market/candles/")) return "F2";
    if (path == "/v2/public/symbols") return "F3";
    if (path == "/v2/accounts/balance") return "F4";
    if (path == "/v2/orders") return method == "POST" ? "F5" : "";
    if (path.starts_with("/v2/orders/")) return "F6";
    return {};
}

}  // namespace fakes
