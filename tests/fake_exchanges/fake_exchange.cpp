// The part every fake exchange shares: routing, recorder, fault queue, clock, state; and the
// test scopes that point the settings and the program state at the fakes.
#include <filesystem>
#include <thread>

#include "client/exchanges/exchange_limits.h"
#include "client/store/program_state.h"
#include "platform/settings.h"
#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/fake_exchanges/fake_support.h"

namespace fakes {
namespace {

// Canned HTML error page sent for a kHtmlPage fault with content type text/html, so the client
// receives markup where it expects JSON.
constexpr const char* kHtmlPage =
    "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1>"
    "</center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";

}  // namespace

// Each fake owns its own loopback server built with Tls::kValid. host() and port() read from that
// server, so they must not be called after StopServing has reset it.
FakeExchange::FakeExchange() : m_server(std::make_unique<LoopbackServer>(Tls::kValid)) {}

FakeExchange::~FakeExchange() { StopServing(); }

// A second call does nothing: the first call resets m_server and the check then returns early. The
// destructor depends on this after an explicit stop.
void FakeExchange::StopServing() {
    if (!m_server) return;
    m_server->Release();
    m_server.reset();
}

std::string FakeExchange::host() const { return m_server->host(); }
int FakeExchange::port() const { return m_server->port(); }

void FakeExchange::AddKey(const std::string& access_key, const std::string& secret_key) {
    Locked([&](State& s) { s.secrets[access_key] = secret_key; });
}

void FakeExchange::RemoveKeys() {
    Locked([](State& s) { s.secrets.clear(); });
}

void FakeExchange::SetClock(FakeClock clock) {
    Locked([&](State& s) { s.clock = std::move(clock); });
}

void FakeExchange::SetStrictTimestamps(bool strict) {
    Locked([&](State& s) { s.strict = strict; });
}

// The clock is copied out under Locked and called after Locked returns, so a clock function runs
// without the state lock held. With no clock set, real system time is used.
std::chrono::system_clock::time_point FakeExchange::Now() const {
    FakeClock clock = Locked([](const State& s) { return s.clock; });
    return clock ? clock() : std::chrono::system_clock::now();
}

bool FakeExchange::Strict() const {
    return Locked([](const State& s) { return s.strict; });
}

// Returns nullopt only for an unknown access key. A key stored with an empty secret still yields a
// value.
std::optional<std::string> FakeExchange::SecretOf(const std::string& access_key) const {
    return Locked([&](const State& s) -> std::optional<std::string> {
        const auto it = s.secrets.find(access_key);
        if (it == s.secrets.end()) return std::nullopt;
        return it->second;
    });
}

// Steps are consumed one per handled request, oldest first, by MakeHandler. The transport fault is
// rearmed because the new step may now be at the head of the queue.
void FakeExchange::QueueFault(const std::string& endpoint, FaultStep step) {
    {
        std::lock_guard lock(m_mutex);
        m_faults[endpoint].push_back(std::move(step));
    }
    UpdateTransportFault(endpoint);
}

// A standing switch rather than a queued step. While it is on, every request to the endpoint's
// paths is closed without an answer, whatever the queue head holds.
void FakeExchange::SetNoAnswer(const std::string& endpoint, bool on) {
    {
        std::lock_guard lock(m_mutex);
        m_no_answer[endpoint] = on;
    }
    UpdateTransportFault(endpoint);
}

void FakeExchange::UpdateTransportFault(const std::string& endpoint) {
    // The loopback server decides a request's fault before it calls the handler, so the head of
    // the queue is armed here, ahead of the request it is meant for.
    std::vector<std::string> paths;
    // Starts as kNone, so an empty queue with the switch off disarms any fault left on the server
    // for these paths.
    Fault transport = Fault::kNone;
    {
        std::lock_guard lock(m_mutex);
        const auto queue = m_faults.find(endpoint);
        if (queue != m_faults.end() && !queue->second.empty()) {
            // Only kNoAnswer and kCutBody act at the transport level. Any other kind at the head
            // leaves kNone here and is applied inside the handler instead.
            if (queue->second.front().kind == FaultStep::Kind::kNoAnswer)
                transport = Fault::kCloseWithoutAnswer;
            if (queue->second.front().kind == FaultStep::Kind::kCutBody) transport = Fault::kTruncatedBody;
        }
        const auto persistent = m_no_answer.find(endpoint);
        // Checked after the queue so the standing switch wins. For example, a kCutBody head plus
        // SetNoAnswer(on) yields kCloseWithoutAnswer.
        if (persistent != m_no_answer.end() && persistent->second) transport = Fault::kCloseWithoutAnswer;
        const auto range = m_paths.equal_range(endpoint);
        for (auto it = range.first; it != range.second; ++it) paths.push_back(it->second);
    }
    // Paths are copied under the lock and the server is called after the lock is released. An
    // endpoint routed on several paths gets the same fault on each of them.
    for (const auto& path : paths) m_server->SetFault(path, transport);
}

// A fixed answer replaces the handler's result only for requests that were not refused (see
// MakeHandler). Passing nullopt removes it.
void FakeExchange::SetAnswer(const std::string& endpoint, std::optional<std::string> body, int status) {
    std::lock_guard lock(m_mutex);
    if (body)
        m_fixed_answers[endpoint] = Answer{status, std::move(*body)};
    else
        m_fixed_answers.erase(endpoint);
}

// While on, this takes precedence in MakeHandler over both OverLimit and queued steps. A queued
// step is therefore not consumed while the endpoint is rate limited.
void FakeExchange::SetRateLimited(const std::string& endpoint, bool on, int retry_after) {
    std::lock_guard lock(m_mutex);
    if (on)
        m_rate_limited[endpoint] = retry_after;
    else
        m_rate_limited.erase(endpoint);
}

// Endpoints are collected from m_paths, with repeats when one endpoint has several paths. After
// the maps are cleared, every routed path is disarmed.
void FakeExchange::ClearFaults() {
    std::vector<std::string> endpoints;
    {
        std::lock_guard lock(m_mutex);
        m_rate_limited.clear();
        m_faults.clear();
        m_fixed_answers.clear();
        m_no_answer.clear();
        for (const auto& [endpoint, path] : m_paths) endpoints.push_back(endpoint);
    }
    for (const auto& endpoint : endpoints) UpdateTransportFault(endpoint);
}

std::vector<RecordedRequest> FakeExchange::requests() const { return m_server->requests(); }

// An empty endpoint counts every recorded request. Otherwise requests are matched by EndpointOf
// with no fallback, so a request whose path resolves to no endpoint appears only in the total.
size_t FakeExchange::request_count(const std::string& endpoint) const {
    if (endpoint.empty()) return m_server->request_count();
    return requests_of(endpoint).size();
}

std::vector<RecordedRequest> FakeExchange::requests_of(const std::string& endpoint) const {
    std::vector<RecordedRequest> out;
    for (auto& r : m_server->requests())
        if (EndpointOf(r.method, r.path) == endpoint) out.push_back(std::move(r));
    return out;
}

std::vector<HandledRequest> FakeExchange::handled() const {
    std::lock_guard lock(m_mutex);
    return m_handled;
}

// A handled entry counts as a refusal when its refusal text is non-empty.
size_t FakeExchange::refusal_count() const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const auto& h : m_handled)
        if (!h.refusal.empty()) ++n;
    return n;
}

// Clearing m_handled also resets the history that OverLimit and CountHeaders count over.
void FakeExchange::ClearRequests() {
    m_server->ClearRequests();
    std::lock_guard lock(m_mutex);
    m_handled.clear();
}

// OnSymbolData runs after the state update, so the hook sees the new ticker.
void FakeExchange::SetTicker(const std::string& symbol, FakeTicker ticker) {
    Locked([&](State& s) { s.tickers[symbol] = std::move(ticker); });
    OnSymbolData(symbol);
}

void FakeExchange::SetCandles(const std::string& symbol, std::vector<FakeCandle> candles) {
    Locked([&](State& s) { s.candles[symbol] = std::move(candles); });
    OnSymbolData(symbol);
}

void FakeExchange::AddSymbol(FakeSymbol symbol) {
    // The name is base followed by quote; for example, base "ABC" and quote "XYZ" give "ABCXYZ",
    // which is the text passed to OnSymbolData.
    const std::string name = symbol.base + symbol.quote;
    Locked([&](State& s) { s.symbols.push_back(std::move(symbol)); });
    OnSymbolData(name);
}

void FakeExchange::ClearSymbols() {
    Locked([](State& s) { s.symbols.clear(); });
}

void FakeExchange::SetBalances(std::vector<FakeBalance> balances) {
    Locked([&](State& s) { s.balances = std::move(balances); });
}

// The fill and money entries kept alongside the scripted states are cleared too, so a new script
// starts from nothing.
void FakeExchange::SetNewOrderStates(std::vector<std::string> states) {
    Locked([&](State& s) {
        s.new_order_states = std::move(states);
        s.new_order_filled.clear();
        s.new_order_money.clear();
    });
}

void FakeExchange::SetCheckFunds(bool on) {
    Locked([&](State& s) { s.check_funds = on; });
}

// Returns true when checking is off or when no symbol's listed name matches. Buying spends the
// quote currency and selling spends the base. Currencies match case-insensitively, the last
// matching balance wins, and a missing balance counts as 0.
bool FakeExchange::FundsSuffice(const std::string& symbol, bool buy, double needed,
                                const std::function<std::string(const FakeSymbol&)>& listed_name) const {
    return Locked([&](const State& s) {
        if (!s.check_funds) return true;
        for (const auto& sym : s.symbols) {
            if (listed_name(sym) != symbol) continue;
            const std::string currency = support::ToLower(buy ? sym.quote : sym.base);
            double available = 0;
            for (const auto& b : s.balances)
                if (support::ToLower(b.currency) == currency) available = support::ParseDecimal(b.available);
            // The 1e-12 tolerance absorbs rounding: available 0.1 against needed 0.1000000000001
            // passes, because 0.100000000001 is the larger value.
            return available + 1e-12 >= needed;
        }
        return true;
    });
}

// The id is copied before the order is moved. An order with a known id is replaced in place,
// keeping its position; otherwise it is appended. OnOrderAdded runs in both cases.
void FakeExchange::ScriptOrder(FakeOrder order) {
    const std::string id = order.id;
    Locked([&](State& s) {
        for (auto& o : s.orders) {
            if (o.id == order.id) {
                o = std::move(order);
                return;
            }
        }
        s.orders.push_back(std::move(order));
    });
    OnOrderAdded(id);
}

std::vector<FakeOrder> FakeExchange::Orders() const {
    return Locked([](const State& s) { return s.orders; });
}

std::optional<FakeOrder> FakeExchange::FindOrder(const std::string& id) const {
    return Locked([&](const State& s) -> std::optional<FakeOrder> {
        for (const auto& o : s.orders)
            if (o.id == id) return o;
        return std::nullopt;
    });
}

std::optional<std::string> FakeExchange::NextOrderState(const std::string& id) {
    std::optional<OrderRead> read = NextOrderRead(id);
    if (!read) return std::nullopt;
    // Only the state string of the read is kept; the rest of OrderRead is dropped.
    return std::move(read->state);
}

void FakeExchange::ServePathsOf(const std::string& text) {
    // The same text is fed to both the symbol-data hook and the order hook.
    OnSymbolData(text);
    OnOrderAdded(text);
}

// A second Route for the same endpoint replaces its handler, while RouteDynamic registers each
// endpoint and path pair only once.
void FakeExchange::Route(const std::string& endpoint, const std::string& path, EndpointHandler handler) {
    {
        std::lock_guard lock(m_mutex);
        m_handlers[endpoint] = std::move(handler);
    }
    RouteDynamic(endpoint, path);
}

// Returns early for a known pair, so the server never gets a second handler for it. A new path is
// registered and then given the endpoint's current transport fault.
void FakeExchange::RouteDynamic(const std::string& endpoint, const std::string& path) {
    {
        std::lock_guard lock(m_mutex);
        const auto range = m_paths.equal_range(endpoint);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == path) return;
        m_paths.emplace(endpoint, path);
    }
    m_server->On(path, MakeHandler(endpoint));
    UpdateTransportFault(endpoint);
}

Handler FakeExchange::MakeHandler(const std::string& endpoint) {
    // At most one fault applies per request, chosen in this order: an explicit rate limit, then
    // OverLimit over earlier requests, then the head of the queue.
    return [this, route_endpoint = endpoint](const RecordedRequest& request) -> Reply {
        // Two endpoints may share a path (Binance's order query and placement differ by method).
        std::string endpoint = EndpointOf(request.method, request.path);
        // When the path resolves to no endpoint, the endpoint the path was routed for is used.
        if (endpoint.empty()) endpoint = route_endpoint;
        // The time is taken once, so limit counting and the stored record share one instant.
        HandledRequest handled{endpoint, request, Now(), {}};
        EndpointHandler handler;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_handlers.find(endpoint);
            // Indexing m_handlers with operator[] inserts an empty handler when the routed
            // endpoint has none, and an empty handler leads to the 404 answer below.
            handler = it != m_handlers.end() ? it->second : m_handlers[route_endpoint];
        }
        std::optional<FaultStep> fault;
        {
            std::lock_guard lock(m_mutex);
            const auto limited = m_rate_limited.find(endpoint);
            if (limited != m_rate_limited.end()) {
                const LimitAnswer limit = RateLimitAnswer(endpoint);
                fault = FaultStep::RefuseWithRetryAfter(limit.body, limit.status, limited->second);
            }
        }
        if (!fault) {
            // The exchange's own limits, counted over what it handled before this request.
            std::lock_guard lock(m_mutex);
            // m_handled does not yet hold this request; it is appended further down.
            fault = OverLimit(endpoint, handled.time, m_handled);
        }
        if (!fault) {
            std::lock_guard lock(m_mutex);
            auto& queue = m_faults[endpoint];
            if (!queue.empty()) {
                fault = std::move(queue.front());
                queue.erase(queue.begin());
            }
        }
        // A refusal stands for the exchange's own: the endpoint does none of its work.
        const bool refuse = fault && fault->kind == FaultStep::Kind::kRefuse;
        // A fault status of 0 means the default for its kind: 200 for a refusal, and 502, 500, 200
        // or 302 for the kinds in the switch below.
        Answer answer = refuse    ? Answer{fault->status ? fault->status : 200, fault->body}
                        : handler ? handler(request, handled)
                                  : Answer{404, ""};
        std::string content_type = "application/json";
        HeaderList headers;
        {
            std::lock_guard lock(m_mutex);
            // A fixed answer is skipped when the handler recorded a refusal in handled or a
            // refusal fault applied.
            if (handled.refusal.empty() && !refuse) {
                const auto fixed = m_fixed_answers.find(endpoint);
                if (fixed != m_fixed_answers.end()) answer = fixed->second;
            }
            // Appended before CountHeaders, so the counts sent include this request.
            m_handled.push_back(handled);
            // A bare fault sends no count headers.
            if (!(fault && fault->bare))
                for (auto& header : CountHeaders(endpoint, m_handled)) headers.push_back(std::move(header));
        }
        // Arm or disarm the closing of connections for the next request of the endpoint.
        if (fault) UpdateTransportFault(endpoint);
        if (fault) {
            switch (fault->kind) {
                case FaultStep::Kind::kNoAnswer:  // the server has cut the connection already
                case FaultStep::Kind::kCutBody:   // the server cuts the answer it is given
                    break;
                case FaultStep::Kind::kEmptyBody:
                    answer = {200, ""};
                    break;
                case FaultStep::Kind::kDelay:
                    // The sleep comes after the handler has already done its work, so only
                    // delivery of the answer is delayed, and the thread serving this request is
                    // blocked meanwhile.
                    std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));
                    break;
                case FaultStep::Kind::kHtmlPage:
                    answer = {fault->status ? fault->status : 502, kHtmlPage};
                    content_type = "text/html";
                    break;
                case FaultStep::Kind::kHttpError:
                    answer = {fault->status ? fault->status : 500, fault->body};
                    break;
                case FaultStep::Kind::kCustomBody:
                    answer = {fault->status ? fault->status : 200, fault->body};
                    break;
                case FaultStep::Kind::kRedirect:
                    answer = {fault->status ? fault->status : 302, ""};
                    headers.emplace_back("Location", fault->location);
                    break;
                case FaultStep::Kind::kRefuse:
                    // A negative retry_after sends no Retry-After header.
                    if (fault->retry_after >= 0)
                        headers.emplace_back("Retry-After", std::to_string(fault->retry_after));
                    break;
            }
        }
        return Reply{.status = answer.status,
                     .body = std::move(answer.body),
                     .content_type = content_type,
                     .headers = std::move(headers)};
    };
}

// --- FakeExchangeScope ---------------------------------------------------------------------------

struct FakeExchangeScope::Saved {
    platform::Settings settings;
    // Built together with Saved in the scope's initializer, so it is in effect for the scope's
    // whole life and is destroyed with m_saved after the destructor body has run.
    TrustTestCa trust;
};

// Every setting is saved as it stands now; only the read retry pause is changed at this point.
FakeExchangeScope::FakeExchangeScope(int retry_pause_ms) : m_saved(std::make_unique<Saved>()) {
    m_saved->settings = platform::GetSettings();
    // TrustTestCa has changed ca_file already; keep the saved copy as it was before.
    platform::MutableSettings().read_retry_pause_ms = retry_pause_ms;
}

// Everything is restored except ca_file, which keeps its current value. TrustTestCa puts ca_file
// back when m_saved is destroyed just after this body.
FakeExchangeScope::~FakeExchangeScope() {
    const std::string ca_file = platform::GetSettings().ca_file;
    platform::Settings restored = m_saved->settings;
    restored.ca_file = ca_file;  // TrustTestCa restores its own value when it goes
    platform::MutableSettings() = restored;
}

void FakeExchangeScope::Use(FakeHuobi& fake) { platform::MutableSettings().huobi_host = fake.host(); }

// Both host fields point at the fake. The proxy is set to the fake's proxy address, or cleared
// when via_proxy is false.
void FakeExchangeScope::Use(FakeBinance& fake, bool via_proxy) {
    auto& s = platform::MutableSettings();
    s.binance_host = fake.host();
    s.binance_web_host = fake.host();
    s.binance_proxy = via_proxy ? fake.proxy_address() : std::string();
}

void FakeExchangeScope::Use(FakeFcoin& fake) { platform::MutableSettings().fcoin_host = fake.host(); }

void FakeExchangeScope::Use(FakeOkex& fake) { platform::MutableSettings().okex_host = fake.host(); }

// --- LinkedAccount -------------------------------------------------------------------------------

LinkedAccount::LinkedAccount(const std::string& exchange, const std::string& access_key,
                             const std::string& secret_key) {
    // Every LinkedAccount uses this same folder under the system temp directory.
    const std::string folder = (std::filesystem::temp_directory_path() / "vantorel-fake-exchanges").string();
    m_state = std::make_unique<vantorel::ProgramState>(folder);
    m_state->SetAccount({exchange, access_key, secret_key});
    // The previous globals, or null when none are set, are kept so the destructor can put them
    // back.
    m_previous = vantorel::HaveGlobals() ? &vantorel::Globals() : nullptr;
    vantorel::SetGlobals(m_state.get());
    m_limits = std::make_unique<exchanges::ExchangeLimitsSet>();
    m_previous_limits = exchanges::ProgramLimits();
    exchanges::SetProgramLimits(m_limits.get());
}

// Restores the limits and then the globals, the reverse of the install order. Nested accounts must
// be destroyed in reverse order of creation, or a stale pointer is restored.
LinkedAccount::~LinkedAccount() {
    exchanges::SetProgramLimits(m_previous_limits);
    vantorel::SetGlobals(m_previous);
}

}  // namespace fakes
