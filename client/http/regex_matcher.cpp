#include "client/http/regex_matcher.h"

namespace http {

struct RegexMatcher::Compiled {};
struct RegexMatcher::Matches {};

RegexMatcher::RegexMatcher() = default;
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(const RegexMatcher&) = default;
RegexMatcher& RegexMatcher::operator=(const RegexMatcher&) = default;
RegexMatcher::RegexMatcher(RegexMatcher&&) noexcept = default;
RegexMatcher& RegexMatcher::operator=(RegexMatcher&&) noexcept = default;
bool RegexMatcher::Execute(std::string_view, std::string_view, bool, bool, bool, bool) { return false; }
void RegexMatcher::Noop() const {}
std::string RegexMatcher::GetPattern() const { return {}; }
std::string RegexMatcher::Replace(std::string_view) const { return {}; }
int RegexMatcher::GetMatchCount() const { return 0; }
std::string RegexMatcher::GetMatchText(int, int*) const { return {}; }
std::string RegexMatcher::GetSubMatch(int, int, int*) const { return {}; }
int RegexMatcher::GetSubMatchCount() const { return 0; }

}  // namespace http
