// The fake Huobi: H1-H7 and the signature version 2 check.
#include <algorithm>
#include <cstdlib>

#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/fake_exchanges/fake_support.h"

namespace fakes {
namespace {

using namespace support;

// Huobi order ids are decimal numbers offset by this base, so order number 0 becomes "59378".
constexpr int64_t kFirstOrderId = 59378;
// With the offset, the prerouted H7 ids run from 59378 to 59633.
constexpr int kPreroutedOrders = 256;

// Huobi errors use the string fields status, err-code and err-msg with a null data field. Every
// caller sends them with HTTP 200.
std::string Error(std::string_view code, std::string_view message) {
    return std::string(R"({"status":"error","err-code":)") + Quote(code) + R"(,"err-msg":)" + Quote(message) +
           R"(,"data":null})";
}

std::string SignatureError(std::string_view message) { return Error("api-signature-not-valid", message); }

}  // namespace

FakeHuobi::FakeHuobi() {
    // The default single spot account 100009 gets its H5 balance route at the end of the
    // constructor.
    m_accounts = {{100009, "spot"}};
    SetNewOrderStates({"submitted"});

    // The signature check of H4-H7: "" when the request passes, else the refusal reason.
    auto verify = [this](const RecordedRequest& r, std::string& refusal_body) -> std::string {
        // Signature is the only value that is percent-decoded. The other pairs stay encoded as
        // sent, because the signed text uses them raw.
        Items items = SplitRaw(r.query);
        std::string signature;
        Items rest;
        for (auto& item : items) {
            if (item.first == "Signature")
                signature = PercentDecode(item.second);
            else
                rest.push_back(std::move(item));
        }
        // The remaining pairs are sorted by name. stable_sort keeps repeated names in their sent
        // order, and the sorted list is joined with &.
        std::stable_sort(rest.begin(), rest.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string joined;
        for (const auto& [name, value] : rest) {
            if (!joined.empty()) joined += '&';
            joined += name + "=" + value;
        }
        // These values are read from the raw pairs, so Timestamp is still percent-encoded and is
        // decoded later only for the freshness check.
        const auto key = Find(rest, "AccessKeyId");
        const auto method = Find(rest, "SignatureMethod");
        const auto version = Find(rest, "SignatureVersion");
        const auto stamp = Find(rest, "Timestamp");
        // Any missing field, or an empty decoded signature, is refused with reason "parameters"
        // before the method or key is looked at.
        if (!key || !method || !version || !stamp || signature.empty()) {
            refusal_body = Error("missing-parameter", "Signature not valid: missing required parameter");
            return "parameters";
        }
        // Only HmacSHA256 with SignatureVersion "2" is accepted, and anything else is reason
        // "method".
        if (*method != "HmacSHA256" || *version != "2") {
            refusal_body = SignatureError("Signature not valid: signature method or version");
            return "method";
        }
        const auto secret = SecretOf(*key);
        if (!secret) {
            refusal_body = SignatureError("Signature not valid: Incorrect Access key [Access key错误]");
            return "key";
        }
        // The signed text is four lines: method, lower-cased Host, path, and the sorted query
        // without Signature. A body is never part of it.
        const std::string text = r.method + "\n" + ToLower(r.Header("Host")) + "\n" + r.path + "\n" + joined;
        if (!SameSecretText(HmacSha256Base64(*secret, text), signature)) {
            refusal_body = SignatureError("Signature not valid");
            return "signature";
        }
        // In strict mode the decoded Timestamp must parse as ISO seconds within five minutes of
        // now, either way. This runs after the signature check.
        if (Strict()) {
            const auto when = ParseIsoSeconds(PercentDecode(*stamp));
            const auto now = Now();
            if (!when || *when < now - std::chrono::minutes(5) || *when > now + std::chrono::minutes(5)) {
                refusal_body = Error("invalid-parameter", "invalid timestamp");
                return "timestamp";
            }
        }
        return {};
    };
    auto signed_route = [this, verify](const std::string& endpoint, const std::string& path, auto body) {
        Route(endpoint, path, [verify, body](const RecordedRequest& r, HandledRequest& h) -> Answer {
            std::string refusal_body;
            h.refusal = verify(r, refusal_body);
            // Unlike the FCoin fake, refusals are answered with HTTP 200 and the error carried in
            // the body.
            if (!h.refusal.empty()) return {200, refusal_body};
            return body(r);
        });
    };

    // H1 GET /market/detail/merged?symbol=btcusdt
    Route("H1", "/market/detail/merged", [this](const RecordedRequest& r, HandledRequest&) -> Answer {
        // H1 is unsigned. A missing symbol becomes "", which fails the ticker lookup and gets the
        // invalid-symbol error.
        const std::string symbol = Find(ParseForm(r.query), "symbol").value_or("");
        const int64_t ts = UnixMillis(Now());
        return Locked([&](const State& s) -> Answer {
            const auto it = s.tickers.find(symbol);
            if (it == s.tickers.end())
                return {
                    200,
                    R"({"status":"error","err-code":"invalid-parameter","err-msg":"invalid symbol","ts":)" +
                        std::to_string(ts) + "}"};
            const FakeTicker& t = it->second;
            // The tick's id and version are the current time in seconds (ts/1000). ask and bid are
            // each a price followed by a fixed size.
            return {200, R"({"status":"ok","ch":"market.)" + symbol + R"(.detail.merged","ts":)" +
                             std::to_string(ts) + R"(,"tick":{"amount":)" + t.volume + R"(,"open":)" +
                             t.open + R"(,"close":)" + t.last + R"(,"high":)" + t.high + R"(,"id":)" +
                             std::to_string(ts / 1000) + R"(,"count":12345,"low":)" + t.low +
                             R"(,"version":)" + std::to_string(ts / 1000) + R"(,"ask":[)" + t.ask +
                             R"(,0.5],"vol":)" + t.quote_volume + R"(,"bid":[)" + t.bid + ",1.25]}}"};
        });
    });

    // H2 GET /market/history/kline?period=15min&size=145&symbol=btcusdt (newest first)
    Route("H2", "/market/history/kline", [this](const RecordedRequest& r, HandledRequest&) -> Answer {
        const Items q = ParseForm(r.query);
        const std::string symbol = Find(q, "symbol").value_or("");
        const std::string period = Find(q, "period").value_or("");
        // size defaults to 150 when absent. A non-integer size becomes -1 so that it fails the 1
        // to 2000 range check below.
        const int64_t size = ParseInteger(Find(q, "size").value_or("150")).value_or(-1);
        static const std::vector<std::string> kPeriods = {"1min",  "5min", "15min", "30min", "60min",
                                                          "4hour", "1day", "1mon",  "1week", "1year"};
        if (std::find(kPeriods.begin(), kPeriods.end(), period) == kPeriods.end())
            return {200, Error("invalid-parameter", "invalid period")};
        if (size < 1 || size > 2000) return {200, Error("invalid-parameter", "invalid size")};
        const int64_t ts = UnixMillis(Now());
        return Locked([&](const State& s) -> Answer {
            const auto it = s.candles.find(symbol);
            if (it == s.candles.end()) return {200, Error("invalid-parameter", "invalid symbol")};
            std::string data;
            const auto& list = it->second;
            int64_t n = 0;
            // The candles are walked newest first and capped at size. amount and vol both carry
            // the candle volume.
            for (auto c = list.rbegin(); c != list.rend() && n < size; ++c, ++n) {
                if (!data.empty()) data += ',';
                data += R"({"id":)" + std::to_string(c->time_seconds) + R"(,"open":)" + c->open +
                        R"(,"close":)" + c->close + R"(,"low":)" + c->low + R"(,"high":)" + c->high +
                        R"(,"amount":)" + c->volume + R"(,"vol":)" + c->volume + R"(,"count":100})";
            }
            return {200, R"({"status":"ok","ch":"market.)" + symbol + ".kline." + period + R"(","ts":)" +
                             std::to_string(ts) + R"(,"data":[)" + data + "]}"};
        });
    });

    // H3 GET /v1/common/symbols
    Route("H3", "/v1/common/symbols", [this](const RecordedRequest&, HandledRequest&) -> Answer {
        return Locked([&](const State& s) -> Answer {
            std::string data;
            for (const auto& sym : s.symbols) {
                if (!data.empty()) data += ',';
                // The symbol is base and quote joined, matching the form that H6 checks orders
                // against.
                data += R"({"base-currency":)" + Quote(sym.base) + R"(,"quote-currency":)" +
                        Quote(sym.quote) + R"(,"price-precision":)" + std::to_string(sym.price_decimals) +
                        R"(,"amount-precision":)" + std::to_string(sym.amount_decimals) +
                        R"(,"symbol-partition":"main","symbol":)" + Quote(sym.base + sym.quote) + "}";
            }
            return {200, R"({"status":"ok","data":[)" + data + "]}"};
        });
    });

    // H4 GET /v1/account/accounts (signed)
    signed_route("H4", "/v1/account/accounts", [this](const RecordedRequest&) -> Answer {
        // The account list is guarded by its own mutex, not the state lock.
        std::lock_guard lock(m_accounts_mutex);
        std::string data;
        for (const auto& a : m_accounts) {
            if (!data.empty()) data += ',';
            data += R"({"id":)" + std::to_string(a.id) + R"(,"type":)" + Quote(a.type) +
                    R"(,"subtype":"","state":"working"})";
        }
        return {200, R"({"status":"ok","data":[)" + data + "]}"};
    });

    // H5 GET /v1/account/accounts/<id>/balance (signed)
    signed_route("H5", "/v1/account/accounts//balance", [this](const RecordedRequest& r) -> Answer {
        const std::string prefix = "/v1/account/accounts/";
        // The path is cut between the 21-character prefix and the 8-character "/balance" suffix,
        // so /v1/account/accounts/100009/balance gives "100009".
        const std::string id_text = r.path.substr(prefix.size(), r.path.size() - prefix.size() - 8);
        // The matching account is copied out so the account mutex is released before the state
        // lock is taken.
        std::optional<Account> account;
        {
            std::lock_guard lock(m_accounts_mutex);
            for (const auto& a : m_accounts)
                if (std::to_string(a.id) == id_text) account = a;
        }
        if (!account)
            return {200, Error("account-get-balance-account-inexistent-error",
                               "account for id `" + id_text + "` and user id 0 does not exist")};
        return Locked([&](const State& s) -> Answer {
            std::string list;
            for (const auto& b : s.balances) {
                if (!list.empty()) list += ',';
                // Each balance becomes two list entries: a "trade" entry with the available amount
                // and a "frozen" entry with the frozen amount.
                list += R"({"currency":)" + Quote(b.currency) + R"(,"type":"trade","balance":)" +
                        Quote(b.available) + R"(},{"currency":)" + Quote(b.currency) +
                        R"(,"type":"frozen","balance":)" + Quote(b.frozen) + "}";
            }
            return {200, R"({"status":"ok","data":{"id":)" + std::to_string(account->id) + R"(,"type":)" +
                             Quote(account->type) + R"(,"state":"working","list":[)" + list + "]}}"};
        });
    });

    // H6 POST /v1/order/orders/place (signed; the JSON body is not)
    signed_route("H6", "/v1/order/orders/place", [this](const RecordedRequest& r) -> Answer {
        const auto body = ParseFlatObject(r.body);
        if (!body) return {200, Error("invalid-parameter", "invalid json")};
        auto member = [&](const char* name) -> std::optional<std::string> {
            const auto it = body->find(name);
            if (it == body->end()) return std::nullopt;
            return it->second;
        };
        const auto account_id = member("account-id");
        const auto amount = member("amount");
        const auto symbol = member("symbol");
        const auto type = member("type");
        const auto price = member("price");
        // A missing account-id never matches, so it gets the inexistent-account error before any
        // other member is checked.
        bool known_account = false;
        {
            std::lock_guard lock(m_accounts_mutex);
            for (const auto& a : m_accounts)
                if (account_id && std::to_string(a.id) == *account_id) known_account = true;
        }
        if (!known_account)
            return {200, Error("account-frozen-account-inexistent-error", "account not exist")};
        // Checks run in this order: account, type, amount, price for limit orders, then symbol.
        // The first failure decides the error code.
        static const std::vector<std::string> kTypes = {"buy-limit", "sell-limit", "buy-market",
                                                        "sell-market"};
        if (!type || std::find(kTypes.begin(), kTypes.end(), *type) == kTypes.end())
            return {200, Error("invalid-parameter", "invalid type")};
        if (!amount || amount->empty()) return {200, Error("order-value-min-error", "order amount is empty")};
        // Any type containing "limit" is a limit order, so buy-limit and sell-limit need a
        // non-empty price.
        const bool limit = type->find("limit") != std::string::npos;
        if (limit && (!price || price->empty()))
            return {200, Error("order-limitorder-price-error", "price is empty")};
        // An empty symbol list accepts any symbol, but a missing symbol member is still refused by
        // the check that follows.
        const bool listed = Locked([&](const State& s) {
            if (s.symbols.empty()) return true;
            for (const auto& sym : s.symbols)
                if (symbol && sym.base + sym.quote == *symbol) return true;
            return false;
        });
        if (!symbol || !listed) return {200, Error("invalid-parameter", "invalid symbol")};
        const bool buy = type->starts_with("buy");
        // A limit buy needs amount times price, such as 2 at 30 needing 60. Sells and market buys
        // need the amount.
        const double needed =
            buy && limit ? ParseDecimal(*amount) * ParseDecimal(price.value_or("0")) : ParseDecimal(*amount);
        if (!FundsSuffice(*symbol, buy, needed, [](const FakeSymbol& s) { return s.base + s.quote; }))
            return {200, kInsufficientBalance};
        const std::string id = Locked([&](State& s) {
            // The id is the offset base plus the next order number, taken under the state lock.
            const std::string new_id =
                std::to_string(kFirstOrderId + static_cast<int64_t>(s.next_order_number++));
            // The side is the type up to its dash, so "sell-market" stores side "sell". The full
            // type is kept, and market orders store no price.
            FakeOrder order{new_id,
                            *symbol,
                            type->substr(0, type->find('-')),
                            *type,
                            limit ? price.value_or("") : "",
                            *amount,
                            r.body,
                            s.NewStates(!limit),
                            0,
                            s.NewFilled(!limit),
                            s.new_order_money};
            s.orders.push_back(std::move(order));
            return new_id;
        });
        // The H7 route for the new id is added outside the state lock.
        OnOrderAdded(id);
        return {200, R"({"status":"ok","data":")" + id + R"("})"};
    });

    // H7 GET /v1/order/orders/<id> (signed)
    signed_route("H7", "/v1/order/orders/", [this](const RecordedRequest& r) -> Answer {
        const std::string id = StateAnswerIds(r.path.substr(std::string("/v1/order/orders/").size())).front();
        const auto order = FindOrder(id);
        const auto read = NextOrderRead(id);
        // The not-found code can be set by the test. Only "base-record-invalid" gets the "record
        // invalid" message, and any other code reads "query order not exist".
        if (!order || !read) {
            std::lock_guard lock(m_accounts_mutex);
            return {200, m_no_such_order_code == "base-record-invalid"
                             ? Error("base-record-invalid", "record invalid")
                             : Error(m_no_such_order_code, "query order not exist")};
        }
        // An order with no recorded fill reports "0.0".
        const std::string filled = FilledText(*read, *order, "0.0");
        // The account mutex is taken while the state lock is held. account-id is the first
        // account's id, or "0" when there are no accounts.
        return Locked([&](const State&) -> Answer {
            std::string account_id;
            {
                std::lock_guard lock(m_accounts_mutex);
                account_id = m_accounts.empty() ? "0" : std::to_string(m_accounts.front().id);
            }
            return {
                200,
                R"({"status":"ok","data":{"id":)" + id + R"(,"symbol":)" + Quote(order->symbol) +
                    R"(,"account-id":)" + account_id + R"(,"amount":)" + Quote(order->amount) +
                    R"(,"price":)" + Quote(order->price.empty() ? "0.0" : order->price) +
                    R"(,"created-at":1528337700000,"type":)" + Quote(order->type) + R"(,"field-amount":)" +
                    Quote(filled) +
                    R"(,"field-cash-amount":)" + Quote(read->money.empty() ? "0.0" : read->money) +
                    R"(,"field-fees":"0.0","finished-at":0,"source":"api","state":)" +
                    Quote(read->state) + R"(,"canceled-at":0}})"};
        });
    });

    // The default account needs its balance path routed, because H5 has one path per account id.
    RouteAccountBalance(100009);
    for (int i = 0; i < kPreroutedOrders; ++i)
        RouteDynamic("H7", "/v1/order/orders/" + std::to_string(kFirstOrderId + i));
}

FakeHuobi::~FakeHuobi() { StopServing(); }

void FakeHuobi::SetNoSuchOrderCode(std::string code) {
    // The not-found code shares the account mutex, because H7 reads it under that lock.
    std::lock_guard lock(m_accounts_mutex);
    m_no_such_order_code = std::move(code);
}

// The list is replaced under the lock. Routes are then added for each new id, after the lock is
// released.
void FakeHuobi::SetAccounts(std::vector<Account> accounts) {
    {
        std::lock_guard lock(m_accounts_mutex);
        m_accounts = accounts;
    }
    for (const auto& a : accounts) RouteAccountBalance(a.id);
}

void FakeHuobi::RouteAccountBalance(int64_t id) {
    RouteDynamic("H5", "/v1/account/accounts/" + std::to_string(id) + "/balance");
}

void FakeHuobi::OnOrderAdded(const std::string& id) { RouteDynamic("H7", "/v1/order/orders/" + id); }

// H1 and H2 take the symbol from the query string, so no per-symbol routes are needed.
void FakeHuobi::OnSymbolData(const std::string&) {}

// Huobi has no words for rejected or expired, so those are left empty.
FakeStateWords FakeHuobi::StateWords() const {
    return {.open = "submitted",
            .partly_filled = "partial-filled",
            .filled = "filled",
            .cancelled = "canceled",
            .partly_cancelled = "partial-canceled",
            .cancelling = "canceling",
            .rejected = {},
            .expired = {}};
}

std::string FakeHuobi::OrderStateEndpoint() const { return "H7"; }

// The method is ignored. The balance test comes first, and the exact place path is tested before
// the H7 prefix, so any request to /v1/order/orders/place maps to H6.
std::string FakeHuobi::EndpointOf(const std::string& method, const std::string& path) const {
    (void)method;
    if (path == "/market/detail/merged") return "H1";
    if (path == "/market/history/kline") return "H2";
    if (path == "/v1/common/symbols") return "H3";
    if (path == "/v1/account/accounts") return "H4";
    if (path.starts_with("/v1/account/accounts/") && path.ends_with("/balance")) return "H5";
    if (path == "/v1/order/orders/place") return "H6";
    if (path.starts_with("/v1/order/orders/")) return "H7";
    return {};
}

}  // namespace fakes
