// The fake OKEX (v1): O1-O5 and the MD5 form signature check.
#include <algorithm>
#include <array>
#include <charconv>

#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/fake_exchanges/fake_support.h"

namespace fakes {
namespace {

using namespace support;

// Order ids are this base plus the fake's running order number, so the first order placed gets
// "10000591" and the next gets "10000592".
constexpr int64_t kFirstOrderId = 10000591;

// This builds every refusal body this fake sends. For example, ErrorCode(10008) gives
// {"result":false,"error_code":10008}, always with HTTP status 200 at the call sites.
std::string ErrorCode(int code) { return R"({"result":false,"error_code":)" + std::to_string(code) + "}"; }

// A JSON number that reads back as `value`.
std::string FormatNumber(double value) {
    // std::to_chars with no format writes the shortest text that reads back as the same double, so
    // 1.5 becomes "1.5". result.ptr marks the end, because no terminator is written.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

FakeOkex::FakeOkex() {
    // New orders start with the one-word state script "0", which is the open word in StateWords,
    // until a test sets another life.
    SetNewOrderStates({"0"});

    // sign = upper-hex MD5(sorted "name=value" joined by "&" + "&secret_key=" + secret).
    auto verify = [this](const RecordedRequest& r, Answer& refusal, Items& params) -> std::string {
        // The form body is decoded first. "sign" is taken out and every other item goes into
        // params in the order sent. On failure, refusal is filled and a reason word is returned;
        // success returns an empty string.
        Items items = ParseForm(r.body);
        std::string sign;
        for (auto& item : items) {
            if (item.first == "sign")
                sign = item.second;
            else
                params.push_back(item);
        }
        // A missing api_key and a key with no secret both answer 10005 with reason "key", so the
        // answer alone does not tell them apart.
        const auto key = Find(params, "api_key");
        if (!key) {
            refusal = {200, ErrorCode(10005)};
            return "key";
        }
        const auto secret = SecretOf(*key);
        if (!secret) {
            refusal = {200, ErrorCode(10005)};
            return "key";
        }
        // The sort is by name only and is stable, so repeated names keep their sent order. The
        // signed text uses decoded values. For example, api_key=K, symbol=btc_usdt, order_id=7
        // gives "api_key=K&order_id=7&symbol=btc_usdt&secret_key=S".
        Items sorted = params;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string text;
        for (const auto& [n, v] : sorted) text += (text.empty() ? "" : "&") + n + "=" + v;
        text += "&secret_key=" + *secret;
        // An empty sign is refused before any digest comparison. The comparison is case-sensitive,
        // so a lowercase hex signature is refused with 10007.
        if (sign.empty() || !SameSecretText(Md5UpperHex(text), sign)) {
            refusal = {200, ErrorCode(10007)};
            return "signature";
        }
        return {};
    };
    // signed_route runs the endpoint body only after verify passes. It stores the reason word in
    // h.refusal for the handled-request record, and hands the body the params without "sign".
    auto signed_route = [this, verify](const std::string& endpoint, const std::string& path, auto body) {
        Route(endpoint, path, [verify, body](const RecordedRequest& r, HandledRequest& h) -> Answer {
            Answer refusal;
            Items params;
            h.refusal = verify(r, refusal, params);
            if (!h.refusal.empty()) return refusal;
            return body(r, params);
        });
    };

    // O1 GET /api/v1/ticker.do?symbol=btc_usdt
    Route("O1", "/api/v1/ticker.do", [this](const RecordedRequest& r, HandledRequest&) -> Answer {
        // A missing symbol becomes "", which matches no ticker, so the answer is error 1007.
        const std::string symbol = Find(ParseForm(r.query), "symbol").value_or("");
        const int64_t now = UnixMillis(Now());
        return Locked([&](const State& s) -> Answer {
            const auto it = s.tickers.find(symbol);
            if (it == s.tickers.end()) return {200, R"({"error_code":1007,"result":false})"};
            const FakeTicker& t = it->second;
            // Every ticker figure goes through Quote, so prices and volume are JSON strings.
            // "date" is whole seconds, also quoted.
            return {200, R"({"date":")" + std::to_string(now / 1000) + R"(","ticker":{"buy":)" +
                             Quote(t.bid) + R"(,"high":)" + Quote(t.high) + R"(,"last":)" + Quote(t.last) +
                             R"(,"low":)" + Quote(t.low) + R"(,"sell":)" + Quote(t.ask) + R"(,"vol":)" +
                             Quote(t.volume) + "}}"};
        });
    });

    // O2 GET /api/v1/kline.do?size=145&symbol=btc_usdt&type=15min (oldest first)
    Route("O2", "/api/v1/kline.do", [this](const RecordedRequest& r, HandledRequest&) -> Answer {
        const Items q = ParseForm(r.query);
        const std::string symbol = Find(q, "symbol").value_or("");
        const std::string type = Find(q, "type").value_or("");
        // An absent size defaults to 2000. A size present but not an integer becomes -1, which the
        // size < 1 check refuses along with 0 and negatives.
        const int64_t size = ParseInteger(Find(q, "size").value_or("2000")).value_or(-1);
        static const std::vector<std::string> kTypes = {"1min",  "3min",  "5min",  "15min", "30min",
                                                        "1hour", "2hour", "4hour", "6hour", "12hour",
                                                        "1day",  "3day",  "1week"};
        // The type must equal one of these names exactly. It is checked before the symbol, so a
        // bad type with an unknown symbol answers 1014, not 1007.
        if (std::find(kTypes.begin(), kTypes.end(), type) == kTypes.end()) return {200, ErrorCode(1014)};
        if (size < 1) return {200, ErrorCode(1014)};
        return Locked([&](const State& s) -> Answer {
            const auto it = s.candles.find(symbol);
            if (it == s.candles.end()) return {200, R"({"error_code":1007,"result":false})"};
            const auto& list = it->second;
            // This keeps the newest `size` candles. With 200 stored and size=145, first is 55 and
            // entries 55..199 go out, oldest first. With fewer stored than size, all are sent.
            const size_t first =
                list.size() > static_cast<size_t>(size) ? list.size() - static_cast<size_t>(size) : 0;
            std::string out;
            for (size_t i = first; i < list.size(); ++i) {
                const FakeCandle& c = list[i];
                if (!out.empty()) out += ',';
                // Time is in milliseconds. The price and volume texts are inserted unquoted, so
                // stored candle texts must already be JSON numbers.
                out += "[" + std::to_string(c.time_seconds * 1000) + "," + c.open + "," + c.high + "," +
                       c.low + "," + c.close + "," + c.volume + "]";
            }
            return {200, "[" + out + "]"};
        });
    });

    // O3 POST /api/v1/userinfo.do, body api_key=K&sign=S
    signed_route("O3", "/api/v1/userinfo.do", [this](const RecordedRequest&, const Items&) -> Answer {
        // There is one member per balance, in s.balances order, and "free" and "freezed" name the
        // same currencies. With no balances, both objects are empty.
        return Locked([&](const State& s) -> Answer {
            std::string free_part, frozen_part;
            for (const auto& b : s.balances) {
                free_part += (free_part.empty() ? "" : ",") + Quote(b.currency) + ":" + Quote(b.available);
                frozen_part += (frozen_part.empty() ? "" : ",") + Quote(b.currency) + ":" + Quote(b.frozen);
            }
            return {200, R"({"info":{"funds":{"free":{)" + free_part + R"(},"freezed":{)" + frozen_part +
                             R"(}}},"result":true})"};
        });
    });

    // O4 POST /api/v1/order_info.do, body api_key=K&order_id=ID&symbol=btc_usdt&sign=S
    signed_route(
        "O4", "/api/v1/order_info.do", [this](const RecordedRequest&, const Items& params) -> Answer {
            const std::string id = Find(params, "order_id").value_or("");
            const std::string symbol = Find(params, "symbol").value_or("");
            // Both order_id and symbol are required; either missing answers 10008.
            if (id.empty() || symbol.empty()) return {200, ErrorCode(10008)};
            // StateAnswerIds gives just the asked id unless a test scripted other ids for it. Only
            // in that plain case are existence and symbol checked (10009). A scripted list skips
            // the check and silently drops ids with no order.
            const std::vector<std::string> ids = StateAnswerIds(id);
            if (ids.size() == 1 && ids.front() == id) {
                const auto order = FindOrder(id);
                if (!order || order->symbol != symbol) return {200, ErrorCode(10009)};
            }
            std::string list;
            for (const std::string& answered : ids) {
                const auto order = FindOrder(answered);
                if (!order) continue;
                // Each answered id advances that order's state script by one read.
                const OrderRead read = NextOrderRead(answered).value_or(OrderRead{"0", {}, {}});
                const std::string price = order->price.empty() ? "0" : order->price;
                // The answer names no money: a scripted one is told by the average price.
                const double dealt = ParseDecimal(read.filled);
                // When the read carries money and a positive fill, the average is money divided by
                // fill: money "150" with filled "3" gives "50". Otherwise the average is the
                // order's price, or "0" for an order stored without a price.
                const std::string average =
                    !read.money.empty() && dealt > 0 ? FormatNumber(ParseDecimal(read.money) / dealt) : price;
                // create_date is fixed. order_id and orders_id both carry the id unquoted, and
                // amount, price and status are inserted raw.
                list += std::string(list.empty() ? "" : ",") + R"({"amount":)" +
                        (order->amount.empty() ? "0" : order->amount) + R"(,"avg_price":)" + average +
                        R"(,"create_date":1528337700000,"deal_amount":)" + FilledText(read, *order, "0") +
                        R"(,"order_id":)" + answered + R"(,"orders_id":)" + answered + R"(,"price":)" +
                        price + R"(,"status":)" + read.state + R"(,"symbol":)" + Quote(order->symbol) +
                        R"(,"type":)" + Quote(order->type) + "}";
            }
            // If every id is dropped, the answer is still result true with "orders":[].
            return {200, R"({"result":true,"orders":[)" + list + "]}"};
        });

    // O5 POST /api/v1/trade.do, body [amount=..&]api_key=K[&price=..]&sign=S&symbol=btc_usdt&type=buy
    signed_route("O5", "/api/v1/trade.do", [this](const RecordedRequest& r, const Items& params) -> Answer {
        const auto symbol = Find(params, "symbol");
        const auto type = Find(params, "type");
        const auto amount = Find(params, "amount");
        const auto price = Find(params, "price");
        // The order type decides which fields are required: a limit order needs amount and price,
        // buy_market needs price, and sell_market needs amount. Any other type answers 10008.
        if (!symbol || !type) return {200, ErrorCode(10008)};
        if (*type == "buy" || *type == "sell") {
            if (!amount || !price) return {200, ErrorCode(10008)};
        } else if (*type == "buy_market") {
            if (!price) return {200, ErrorCode(10008)};
        } else if (*type == "sell_market") {
            if (!amount) return {200, ErrorCode(10008)};
        } else {
            return {200, ErrorCode(10008)};
        }
        // buy is true for "buy" and "buy_market". A limit buy needs amount times price in quote
        // funds (0.5 at 8000 needs 4000). A market buy needs its price figure, and both sells need
        // the amount.
        const bool buy = type->starts_with("buy");
        const double needed = *type == "buy"          ? ParseDecimal(*amount) * ParseDecimal(*price)
                              : *type == "buy_market" ? ParseDecimal(*price)
                                                      : ParseDecimal(*amount);
        // The lambda names a symbol as "base_quote". When funds fall short, no order is stored and
        // the order number does not advance.
        if (!FundsSuffice(*symbol, buy, needed, [](const FakeSymbol& s) { return s.base + "_" + s.quote; }))
            return {200, kInsufficientBalance};
        // The id is taken and the order stored under one lock. The stored side is the type text
        // before '_' ("buy_market" becomes "buy"). Market types take the market-order scripts
        // through NewStates(true) and NewFilled(true), and the raw body is kept.
        const std::string id = Locked([&](State& s) {
            const std::string new_id =
                std::to_string(kFirstOrderId + static_cast<int64_t>(s.next_order_number++));
            s.orders.push_back(FakeOrder{new_id, *symbol, type->substr(0, type->find('_')), *type,
                                         price.value_or(""), amount.value_or(""), r.body,
                                         s.NewStates(type->ends_with("_market")), 0,
                                         s.NewFilled(type->ends_with("_market")), s.new_order_money});
            return new_id;
        });
        return {200, R"({"result":true,"order_id":)" + id + "}"};
    });
}

// StopServing is called in the destructor body, before the members are destroyed.
FakeOkex::~FakeOkex() { StopServing(); }

// OKEX v1: -1 cancelled (also after a partial fill), 0 unfilled, 1 partially filled, 2 fully
// filled, 4 cancel in process.
FakeStateWords FakeOkex::StateWords() const {
    // A partial fill then a cancel shares "-1" with a plain cancel. Rejected and expired have no
    // words, so StatesOf refuses lives that end that way on this fake.
    return {.open = "0",
            .partly_filled = "1",
            .filled = "2",
            .cancelled = "-1",
            .partly_cancelled = "-1",
            .cancelling = "4",
            .rejected = {},
            .expired = {}};
}

// Order state reads go to O4, so FailStateReads queues its refusals on order_info.do.
std::string FakeOkex::OrderStateEndpoint() const { return "O4"; }

// OKEx's v1 spot REST document: userinfo.do "访问频率 6次/2秒", trade.do and order_info.do "20次/2秒";
// an earlier copy gives ticker.do "20次/2秒"; kline.do names none.
int FakeOkex::PerTwoSeconds(const std::string& endpoint) {
    // O2 and unknown endpoints get 0, which OverLimit treats as no limit.
    if (endpoint == "O3") return 6;
    if (endpoint == "O1" || endpoint == "O4" || endpoint == "O5") return 20;
    return 0;
}

std::optional<FaultStep> FakeOkex::OverLimit(const std::string& endpoint,
                                             std::chrono::system_clock::time_point time,
                                             const std::vector<HandledRequest>& handled) const {
    const int limit = PerTwoSeconds(endpoint);
    if (limit == 0) return std::nullopt;
    // The count starts at 1 for the request being judged and adds handled requests in the window
    // (time − 2s, time]. For O3, six requests already in the window make 7 > 6, so this one is
    // refused. A request exactly 2s old is not counted.
    int count = 1;
    for (const HandledRequest& request : handled)
        if (request.endpoint == endpoint && request.time > time - std::chrono::seconds(2) &&
            request.time <= time)
            ++count;
    if (count <= limit) return std::nullopt;
    return FaultStep::Refuse(kTooManyRequests, 200);
}

// The method is ignored and paths must match exactly, so any other path gives an empty endpoint
// name.
std::string FakeOkex::EndpointOf(const std::string&, const std::string& path) const {
    if (path == "/api/v1/ticker.do") return "O1";
    if (path == "/api/v1/kline.do") return "O2";
    if (path == "/api/v1/userinfo.do") return "O3";
    if (path == "/api/v1/order_info.do") return "O4";
    if (path == "/api/v1/trade.do") return "O5";
    return {};
}

}  // namespace fakes
