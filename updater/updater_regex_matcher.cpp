#include "updater/updater_regex_matcher.h"

namespace updater {

bool UpdaterRegexMatcher::Execute(std::string_view pattern, std::string_view subject, bool caseSensitive,
                                  bool multiline, bool global, bool quoteMarker) {
    return m_matcher.Execute(pattern, subject, caseSensitive, multiline, global, quoteMarker);
}

int UpdaterRegexMatcher::GetMatchCount() const { return m_matcher.GetMatchCount(); }

std::string UpdaterRegexMatcher::GetMatchText(int n) const { return m_matcher.GetMatchText(n); }

}  // namespace updater
