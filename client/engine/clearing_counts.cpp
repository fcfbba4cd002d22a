// The counts kept by the clearings in flight of a task; see clearing_counts.h.
#include "client/engine/clearing_counts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <system_error>

#include "client/engine/price_compare.h"
#include "platform/number_text.h"

namespace engine {
namespace {

using Kind = TaskCount::Kind;

vantorel::ClearedCounts Fold(vantorel::ClearedCounts counts, const std::vector<TaskCount>& taken) {
    for (const TaskCount& count : taken) counts = Apply(counts, count);
    return counts;
}

bool ReadNumber(std::string_view text, double& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number, so "0.5x" is refused even though from_chars reads "0.5".
    return error == std::errc() && end == text.data() + text.size();
}

std::optional<TaskCount> ReadCount(std::string_view word) {
    // "r" and "d" carry no number. Every other word needs a kind letter and at least one more
    // character, so the empty word from a doubled space is refused.
    if (word == "r") return TaskCount{.kind = Kind::kReset};
    if (word == "d") return TaskCount{.kind = Kind::kResetBuys};
    if (word.size() < 2) return std::nullopt;
    const std::string_view rest = word.substr(1);
    TaskCount count;
    if (word[0] == 'b' || word[0] == 's') {
        count.kind = word[0] == 'b' ? Kind::kBuy : Kind::kSale;
        if (!ReadNumber(rest, count.quantity)) return std::nullopt;
        return count;
    }
    // "=2/0.3" is a kSet with buys 2 and quantity 0.3; both parts must be read completely.
    if (word[0] != '=') return std::nullopt;
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view buys = rest.substr(0, slash);
    const auto [end, error] = std::from_chars(buys.data(), buys.data() + buys.size(), count.buys);
    if (error != std::errc() || end != buys.data() + buys.size()) return std::nullopt;
    if (!ReadNumber(rest.substr(slash + 1), count.quantity)) return std::nullopt;
    count.kind = Kind::kSet;
    return count;
}

}  // namespace

vantorel::ClearedCounts Apply(vantorel::ClearedCounts counts, const TaskCount& count) {
    switch (count.kind) {
        case Kind::kBuy:
            // A buy adds one to ymcs and makes its quantity the last one; a sale keeps ymcs.
            return {counts.ymcs + 1, count.quantity};
        case Kind::kSale:
            return {counts.ymcs, count.quantity};
        case Kind::kReset:
            return {0, 0};
        case Kind::kResetBuys:
            return {0, counts.sccjl};
        case Kind::kSet:
            return {count.buys, count.quantity};
    }
    // Reached only for a kind outside the enumerators; the counts then stay as they were.
    return counts;
}

std::string ExactText(double value) {
    std::array<char, 32> buffer{};
    // to_chars without a format gives the shortest text that reads back as the same double, so 0.1
    // is written "0.1" and ReadNumber restores the exact value.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc()) return platform::FormatDouble(value);
    return std::string(buffer.data(), end);
}

std::string CountsText(const std::vector<TaskCount>& counts) {
    std::string text;
    for (const TaskCount& count : counts) {
        if (!text.empty()) text += ' ';
        switch (count.kind) {
            case Kind::kBuy:
                text += "b" + ExactText(count.quantity);
                break;
            case Kind::kSale:
                text += "s" + ExactText(count.quantity);
                break;
            case Kind::kReset:
                text += "r";
                break;
            case Kind::kResetBuys:
                text += "d";
                break;
            case Kind::kSet:
                text += "=" + std::to_string(count.buys) + "/" + ExactText(count.quantity);
                break;
        }
    }
    return text;
}

std::vector<TaskCount> ReadCounts(std::string_view text) {
    std::vector<TaskCount> counts;
    while (!text.empty()) {
        const size_t space = text.find(' ');
        // Each space-separated word is read on its own; one that does not parse is dropped, and
        // the words after it still count.
        if (const std::optional<TaskCount> count = ReadCount(text.substr(0, space))) counts.push_back(*count);
        if (space == std::string_view::npos) break;
        text.remove_prefix(space + 1);
    }
    return counts;
}

ClearingChain::ClearingChain(const std::vector<vantorel::PendingOrder>& orders) {
    // Only orders in flight with cleared counts set join, so every link's order.cleared holds a
    // value, and End relies on that.
    for (const vantorel::PendingOrder& order : orders)
        if (order.InFlight() && order.cleared)
            m_links.push_back({order, ReadCounts(order.countedSince), false});
    // Sorting by key puts the oldest clearing first and the newest last, where Take adds and
    // Counts reads.
    std::sort(m_links.begin(), m_links.end(),
              [](const Link& a, const Link& b) { return a.order.key < b.order.key; });
}

bool ClearingChain::Holds(int64_t key) const {
    return std::any_of(m_links.begin(), m_links.end(),
                       [key](const Link& link) { return link.order.key == key; });
}

// Calls back(), so the chain must not be Empty().
vantorel::ClearedCounts ClearingChain::Counts() const {
    // Every clearing of the chain counted, so the newest one's reset is where the counts start.
    return Fold({}, m_links.back().since);
}

void ClearingChain::Agree(const vantorel::ClearedCounts& counts) {
    if (m_links.empty()) return;
    const vantorel::ClearedCounts made = Counts();
    // Equal counts leave the chain untouched, so no record is marked changed.
    if (made.ymcs == counts.ymcs && Same(made.sccjl, counts.sccjl)) return;
    // The found counts become a kSet on the newest link, so later endings replay from them.
    Take({.kind = Kind::kSet, .quantity = counts.sccjl, .buys = counts.ymcs});
}

void ClearingChain::Take(const TaskCount& count) {
    if (m_links.empty()) return;
    m_links.back().since.push_back(count);
    Keep(m_links.back());
}

vantorel::ClearedCounts ClearingChain::End(int64_t key, bool sold) {
    const auto at = std::find_if(m_links.begin(), m_links.end(),
                                 [key](const Link& link) { return link.order.key == key; });
    // An unknown key changes nothing and gives the counts as they stand, or zeros for an empty
    // chain.
    if (at == m_links.end()) return m_links.empty() ? vantorel::ClearedCounts{} : Counts();
    // Copied because the erase below invalidates at.
    const Link ended = *at;
    // A clearing that sold keeps its reset, so the replay of its counts starts from zero; one that
    // sold nothing starts from the counts it took.
    const vantorel::ClearedCounts before = sold ? vantorel::ClearedCounts{} : *ended.order.cleared;
    if (at != m_links.begin()) {
        // The one before takes over what was counted since: after this one's reset when it sold.
        Link& previous = *(at - 1);
        // Say the previous link holds "b0.2" and the ended one holds "s0.1". Unsold, this gives
        // "b0.2 s0.1", which makes {1, 0.1}; sold, it gives "b0.2 r s0.1", which makes {0, 0.1}.
        if (sold) previous.since.push_back({.kind = Kind::kReset});
        previous.since.insert(previous.since.end(), ended.since.begin(), ended.since.end());
        Keep(previous);
    } else if (at + 1 != m_links.end()) {
        // The oldest: the next one's counts before it become those the task has without this one.
        Link& next = *(at + 1);
        // With before {3, 0.5} and since "b0.2", the next link's cleared becomes {4, 0.2}; its own
        // since is unchanged.
        next.order.cleared = Fold(before, ended.since);
        Keep(next);
    }
    m_links.erase(at);
    // When the last clearing leaves, the task's counts are the replay itself, because no later
    // reset is kept.
    return m_links.empty() ? Fold(before, ended.since) : Counts();
}

void ClearingChain::Keep(Link& link) {
    // The record's text is rewritten from the whole list, so the text and the list always match.
    link.order.countedSince = CountsText(link.since);
    link.changed = true;
}

std::vector<vantorel::PendingOrder> ClearingChain::Changed() const {
    std::vector<vantorel::PendingOrder> changed;
    for (const Link& link : m_links)
        if (link.changed) changed.push_back(link.order);
    return changed;
}

std::vector<vantorel::PendingOrder> ClearingChain::Links() const {
    std::vector<vantorel::PendingOrder> links;
    for (const Link& link : m_links) links.push_back(link.order);
    return links;
}

}  // namespace engine
