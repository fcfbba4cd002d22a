// The lookup of a request's endpoint rule. See limit_rules.h.
#include "client/exchanges/limit_rules.h"

namespace exchanges {
namespace {

// The next segment of a path ("/a/b" -> "a", the rest "/b").
std::string_view NextSegment(std::string_view& path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    const size_t end = path.find('/');
    const std::string_view segment = path.substr(0, end);
    path = end == std::string_view::npos ? std::string_view() : path.substr(end);
    return segment;
}

// `path` matches `pattern` segment by segment, "*" matching any one (an empty one too: the
// exchange answers a missing id itself).
bool Matches(std::string_view pattern, std::string_view path) {
    if (pattern.empty() || path.empty() || pattern.front() != '/' || path.front() != '/') return false;
    while (!pattern.empty() || !path.empty()) {
        if (pattern.empty() || path.empty()) return false;
        const std::string_view want = NextSegment(pattern);
        const std::string_view have = NextSegment(path);
        if (want != "*" && want != have) return false;
    }
    return true;
}

}  // namespace

const EndpointRule* FindEndpointRule(const ExchangeLimitRules& rules, int method,
                                     std::string_view path_and_query) {
    const std::string_view path = path_and_query.substr(0, path_and_query.find('?'));
    for (const EndpointRule& rule : rules.endpoints)
        if (rule.method == method && Matches(rule.path, path)) return &rule;
    return nullptr;
}

}  // namespace exchanges
