// The lives of accepted orders on every fake exchange: the state scripts a life gives in the
// exchange's own words, a cancel at the exchange, and an order query that fails for a while.
#include <algorithm>

#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/fake_exchanges/fake_support.h"

namespace fakes {
namespace {

// This is the HTML body of the refusals queued by FailStateReads; only the status number varies
// between pages.
std::string ErrorPage(int status) {
    const std::string code = std::to_string(status);
    return "<html>\r\n<head><title>" + code + " Bad Gateway</title></head>\r\n<body>\r\n<center><h1>" + code +
           " Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
}

}  // namespace

std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> FakeExchange::StatesOf(
    const FakeOrderLife& life) const {
    // The script is open_reads copies of the open word, or of the partly filled word for a partial
    // life, then the end word. A parallel list carries fills. On OKEX, two reads ending
    // kPartlyFilledThenCancelled with "0.3" give states {"1","1","-1"} and filled
    // {"0.3","0.3","0.3"}. A negative open_reads counts as 0.
    const FakeStateWords words = StateWords();
    using End = FakeOrderLife::End;
    const size_t reads = static_cast<size_t>(std::max(life.open_reads, 0));
    const bool partly = life.end == End::kPartlyFilledThenCancelled;
    std::string end;
    switch (life.end) {
        case End::kFilled:
            end = words.filled;
            break;
        case End::kCancelled:
            end = words.cancelled;
            break;
        case End::kPartlyFilledThenCancelled:
            end = words.partly_cancelled;
            break;
        case End::kRejected:
            end = words.rejected;
            break;
        case End::kExpired:
            end = words.expired;
            break;
    }
    // If the exchange has no word for this end, it cannot express the life. Every Set* caller then
    // returns false and changes nothing.
    if (end.empty()) return std::nullopt;
    std::vector<std::string> states(reads, partly ? words.partly_filled : words.open);
    std::vector<std::string> filled(reads, partly ? life.partly_filled : std::string());
    states.push_back(end);
    filled.push_back(partly ? life.partly_filled : std::string());
    return std::make_pair(std::move(states), std::move(filled));
}

// This affects only orders placed afterwards, and it also sets the money reported with their
// fills.
bool FakeExchange::SetNewOrderLife(const FakeOrderLife& life) {
    auto script = StatesOf(life);
    if (!script) return false;
    Locked([&](State& s) {
        s.new_order_states = std::move(script->first);
        s.new_order_filled = std::move(script->second);
        s.new_order_money = life.partly_filled_money;
    });
    return true;
}

// Market orders get the states and fills as one pair; partly_filled_money is not stored here.
bool FakeExchange::SetNewMarketOrderLife(const FakeOrderLife& life) {
    auto script = StatesOf(life);
    if (!script) return false;
    Locked([&](State& s) { s.new_market_order = std::move(*script); });
    return true;
}

// This replaces an existing order's script and resets its read count, so the next query answers
// the first step. It returns false when no order has the id.
bool FakeExchange::SetOrderLife(const std::string& id, const FakeOrderLife& life) {
    auto script = StatesOf(life);
    if (!script) return false;
    return Locked([&](State& s) {
        for (auto& o : s.orders) {
            if (o.id != id) continue;
            o.states = std::move(script->first);
            o.filled = std::move(script->second);
            o.filled_money = life.partly_filled_money;
            o.queries = 0;
            return true;
        }
        return false;
    });
}

// This judges the order from the state it last answered. An order already answered as filled
// cannot be cancelled (false). A last fill above zero becomes the partly cancelled word with that
// fill kept. An unread order becomes plainly cancelled.
bool FakeExchange::CancelAtExchange(const std::string& id) {
    const FakeStateWords words = StateWords();
    return Locked([&](State& s) {
        for (auto& o : s.orders) {
            if (o.id != id) continue;
            std::string last_state, last_filled;
            // A fill before the cancel keeps its money.
            if (o.queries > 0 && !o.states.empty()) {
                // The index is clamped to the script's end: after 5 queries on a 3-step script,
                // the last answer was step 2.
                const size_t i = std::min(o.queries - 1, o.states.size() - 1);
                last_state = o.states[i];
                if (!o.filled.empty()) last_filled = o.filled[std::min(i, o.filled.size() - 1)];
            }
            if (!last_state.empty() && last_state == words.filled) return false;
            const bool partly = support::ParseDecimal(last_filled) > 0;
            o.states = {partly ? words.partly_cancelled : words.cancelled};
            o.filled = {partly ? last_filled : std::string()};
            o.queries = 0;
            return true;
        }
        return false;
    });
}

// This removes every order with the id and returns true if at least one was removed.
bool FakeExchange::ForgetOrder(const std::string& id) {
    return Locked([&](State& s) {
        return std::erase_if(s.orders, [&](const FakeOrder& order) { return order.id == id; }) > 0;
    });
}

// This queues one refusal per read, each carrying the HTML page and the given status; reads of 0
// or less queue nothing.
void FakeExchange::FailStateReads(int reads, int status) {
    // A refusal does none of the endpoint's work: the order's script stays where it is.
    for (int i = 0; i < reads; ++i)
        QueueFault(OrderStateEndpoint(), FaultStep::Refuse(ErrorPage(status), status));
}

// An empty list removes a scripted answer. Otherwise a state query for id is answered with these
// ids instead (see O4).
void FakeExchange::AnswerStateReadsWith(const std::string& id, std::vector<std::string> answered) {
    Locked([&](State& s) {
        if (answered.empty())
            s.state_answers.erase(id);
        else
            s.state_answers[id] = std::move(answered);
    });
}

// With nothing scripted, the query answers just the asked id.
std::vector<std::string> FakeExchange::StateAnswerIds(const std::string& id) const {
    return Locked([&](const State& s) {
        const auto it = s.state_answers.find(id);
        return it == s.state_answers.end() ? std::vector<std::string>{id} : it->second;
    });
}

// This reads the step at the query count, clamped to the last step, so the end state repeats on
// every later read. The fill index is clamped separately, and money is attached only when there is
// a fill. An empty script gives an empty read without counting it, and an unknown id gives
// nullopt.
std::optional<FakeExchange::OrderRead> FakeExchange::NextOrderRead(const std::string& id) {
    return Locked([&](State& s) -> std::optional<OrderRead> {
        for (auto& o : s.orders) {
            if (o.id != id) continue;
            if (o.states.empty()) return OrderRead{};
            const size_t i = std::min(o.queries, o.states.size() - 1);
            ++o.queries;
            OrderRead read{o.states[i], {}, {}};
            if (!o.filled.empty()) read.filled = o.filled[std::min(i, o.filled.size() - 1)];
            if (!read.filled.empty()) read.money = o.filled_money;
            return read;
        }
        return std::nullopt;
    });
}

// A scripted fill wins. Otherwise an order in the filled state reports its whole amount, and
// anything else reports `zero`.
std::string FakeExchange::FilledText(const OrderRead& read, const FakeOrder& order,
                                     const std::string& zero) const {
    if (!read.filled.empty()) return read.filled;
    if (read.state == StateWords().filled && !order.amount.empty()) return order.amount;
    return zero;
}

}  // namespace fakes
